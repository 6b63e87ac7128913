// The output details test (30) and the SMART error-log test (31): reports
// gathered from the tests that ran before them in the same suite.
#include "common/diagnostics/qordex_custom_test_output.h"

#include <cstring>

#include "common/diagnostics/qordex_custom_test_checks.h"
#include "common/diagnostics/qordex_custom_test_collect.h"
#include "common/qordex_handler_run.h"

// Both tests walk the owner's test list, recognise their sources by dynamic type and copy the
// values into their own members. The report and the result object are then made from these
// members, so gathering has to come first. A source that is absent is no error: its fields stay
// empty or 0, and the status comes from adding the result object alone. The second test also fills
// the owner's CSV record once its object was added.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {
namespace {

const std::string kDashes125(125, '-');
// Labels may not be longer than this, because writeRows subtracts their length in unsigned
// arithmetic. "Max Temperature" has 15 characters and gets 19 blanks.
constexpr size_t kLabelWidth = 34;

using Rows = std::vector<std::pair<const char*, std::string>>;
using Numbers = std::vector<std::pair<const char*, uint64_t>>;

// The frame both reports share: the test's name, the column header, then
// one row per value, its label padded to the value column.
void writeRows(std::stringstream& details, const std::string& name, const char* header, const Rows& rows) {
  details << "\n::" << name << " ::\n" << kDashes125 << "\n\n" << header << "\n" << kDashes125 << "\n";
  for (const auto& [label, value] : rows)
    details << label << std::string(kLabelWidth - std::strlen(label), ' ') << value << "\n";
  details << kDashes125 << "\n\n";
}

// An object named title under the drive object, holding texts and then
// numbers (hexadecimal flag) in order; the first failing addition stops it.
qor_status_t addTitledObject(CliRootItem& result, const std::string& deviceId, const std::string& title,
                             const Rows& texts, const Numbers& numbers) {
  return handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    CliContainerItem* drive = nullptr;
    if (qor_status_t status = handlers_add_drive_item(result, deviceId, drive)) return status;
    CliObjectItem object(title);
    // The rows hold the key first, while addStr and addNum take the value first, hence the swapped
    // order in the calls.
    for (const auto& [key, text] : texts)
      if (qor_status_t status = object.addStr(text, key)) return status;
    for (const auto& [key, value] : numbers)
      if (qor_status_t status = object.addNum(value, key, true)) return status;
    return drive->addItem(&object);
  });
}

template <class Source>
Source* as(CliCmdCustomTests::CliCustomTest* test) {
  // Gives null when the test is of another type, which lets the callers try one type after the
  // other.
  return dynamic_cast<Source*>(test);
}

void takeFigures(const CliCmdCustomTests::CliCustomSmartDataCheck& check, CliSmartLifeFigures& figures) {
  // All five figures have the same type, so the compiler would not notice two swapped arguments;
  // the order has to match getSmartValues.
  check.getSmartValues(figures.lifetime, figures.maxTemperature, figures.elapsedDays, figures.powerCycles,
                       figures.loadCycles);
}

}  // namespace

qor_status_t CliCmdCustomTests::CliCustomDetailOutput::run(const std::string& deviceId, bool) {
  m_status = 0;
  m_percent = 0;
  gather();
  writeReport();
  m_status = addResultItems(deviceId);
  m_percent = 100;
  return m_status;
}

void CliCmdCustomTests::CliCustomDetailOutput::gather() {
  if (m_owner == nullptr) return;
  // The list is walked in suite order and each match overwrites the values of the one before. This
  // test is in no matching class itself, so meeting itself in the list does nothing.
  for (CliCustomTest* test : m_owner->getTests()) {
    if (auto* identify = as<CliCustomTestIdentify>(test)) {
      identify->getIdentity(m_firmwareRevision, m_modelNumber, m_serialNumber);
    } else if (auto* data = as<CliCustomSmartDataCheck>(test)) {
      // Replaces all five figures together, so they come from one and the same check.
      takeFigures(*data, m_figures);
    } else if (auto* glist = as<CliCustomGlist>(test); glist != nullptr && glist->isPost()) {
      // Only a check with isPost() set counts here; the other gathering test takes the opposite
      // ones. With 3 found before and 5 after the IO steps, this report shows 5 and the other
      // shows 3.
      m_glistCount = glist->getGlistCount();
    } else {
      // Skips the line below, so that unrelated tests do not change the sense code, which ends up
      // as that of the last source matched.
      continue;
    }
    m_senseCode = test->getSenseCode();
  }
}

void CliCmdCustomTests::CliCustomDetailOutput::writeReport() {
  // The lifetime is not among these rows; it appears only in the result object. The keys there are
  // also spelled differently from these labels, so a change to one list does not carry over to the
  // other.
  writeRows(m_details, m_name, "Field                             Value",
            {
                {"Firmware Version", m_firmwareRevision},
                {"Model Number", m_modelNumber},
                {"Serial Number", m_serialNumber},
                {"Max Temperature", std::to_string(m_figures.maxTemperature)},
                {"Elapsed Date", std::to_string(m_figures.elapsedDays)},
                {"Power Cycles", std::to_string(m_figures.powerCycles)},
                {"Load/Unload Cycles", std::to_string(m_figures.loadCycles)},
                {"G-list", std::to_string(m_glistCount)},
            });
}

qor_status_t CliCmdCustomTests::CliCustomDetailOutput::addResultItems(const std::string& deviceId) {
  return addTitledObject(m_result, deviceId, getTitle(),
                         {{"Fw Revision", m_firmwareRevision}, {"Model No", m_modelNumber}, {"Serial No", m_serialNumber}},
                         {
                             {"Elapse Date", m_figures.elapsedDays},
                             {"Max HDA Temp", m_figures.maxTemperature},
                             {"Power Cycle", m_figures.powerCycles},
                             {"Lifetime", m_figures.lifetime},
                             {"Lul Cycle", m_figures.loadCycles},
                             {"Glist", m_glistCount},
                         });
}

qor_status_t CliCmdCustomTests::CliCustomSmartErrorLog::run(const std::string& deviceId, bool) {
  m_status = 0;
  m_percent = 0;
  gather();
  writeReport();
  qor_status_t status = addResultItems(deviceId);
  // The CSV record is left untouched if the result object could not be added or there is no owner.
  if (status == 0 && m_owner != nullptr) {
    // The reference matters: the assignments have to reach the owner's record and not a copy.
    CliCsvDataRecord& csv = m_owner->csvData();
    csv.lifeTime = m_figures.lifetime;
    csv.gList = m_glistCount;
    csv.lulCycle = m_figures.loadCycles;
    csv.maxHdaTemp = m_figures.maxTemperature;
  }
  m_status = status;
  m_percent = 100;
  return m_status;
}

void CliCmdCustomTests::CliCustomSmartErrorLog::gather() {
  if (m_owner == nullptr) return;
  for (CliCustomTest* test : m_owner->getTests()) {
    if (auto* data = as<CliCustomSmartDataCheck>(test)) {
      takeFigures(*data, m_figures);
    } else if (auto* glist = as<CliCustomGlist>(test); glist != nullptr && !glist->isPost()) {
      m_glistCount = glist->getGlistCount();
    } else if (auto* check = as<CliCustomSmartCheck>(test); check != nullptr && !check->isPost()) {
      // This text is shown in the report only; neither the result object nor the CSV record gets
      // it. It is separate from m_senseCode, which is taken below from each matched test.
      m_senseCodeText = check->getStatusValue();
    } else {
      continue;
    }
    m_senseCode = test->getSenseCode();
  }
}

void CliCmdCustomTests::CliCustomSmartErrorLog::writeReport() {
  writeRows(m_details, m_name, "Field                              Value      ",
            {
                {"Lifetime", std::to_string(m_figures.lifetime)},
                {"Load/Unload Cycles", std::to_string(m_figures.loadCycles)},
                {"G-list", std::to_string(m_glistCount)},
                {"SenseCode", m_senseCodeText},
            });
}

qor_status_t CliCmdCustomTests::CliCustomSmartErrorLog::addResultItems(const std::string& deviceId) {
  // The empty list means that the object has no texts, only the three numbers.
  return addTitledObject(m_result, deviceId, getTitle(), {},
                         {{"Lifetime", m_figures.lifetime}, {"Lul Cycle", m_figures.loadCycles}, {"Glist", m_glistCount}});
}

}  // namespace QordexHandlers
