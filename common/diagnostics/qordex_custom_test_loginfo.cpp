// The item tests of the on-site NTF suite: the HDA temperature history (39)
// and the device statistics (37). They print and list the library
// command's items unchanged.
#include <cstdio>

#include "cmdlib/cmdlib_devinfo.h"
#include "common/diagnostics/qordex_custom_test_logpages.h"
#include "common/qordex_handler_run.h"

// Both tests run a library command that yields a list of items, print that list as text and hand
// it to addItemArray, which turns it into a result array. They differ in how support is decided
// and in the fields each entry gets, which a small fill function supplies. The command has to be
// executed before the report and the result items, as both walk its items. A failed read still
// gets a result object but no text report.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::DezOzuDevInfo;
using QordexCmdlib::QorDexStatsInfo;
using QordexCmdlib::QorDexTempInfo;

namespace QordexHandlers {
namespace {

constexpr unsigned short kFeatureUnsupported = 83;

const std::string kDashes104(104, '-');
const std::string kDashes105(105, '-');

// Builds the titled object with one array of per-item objects, then adds
// it to the drive object; the first failing addition ends the building.
template <class FillEntry>
qor_status_t addItemArray(CliRootItem& result, const std::string& deviceId, const std::string& title,
                          const std::string& arrayName, DezOzuDevInfo& info, FillEntry fill) {
  // The tree is built from the inside out: entries go into the array, the array into the object,
  // and the object into the drive item last. An early return therefore leaves no half-filled
  // object under the drive. With no items, an empty array is still added.
  try {
    CliContainerItem* drive = nullptr;
    if (qor_status_t status = handlers_add_drive_item(result, deviceId, drive)) return status;
    CliObjectItem object(title);
    CliArrayItem array(arrayName);
    for (auto item = info.itemBegin(); item != info.itemEnd(); ++item) {
      CliObjectItem entry("");
      qor_status_t status = fill(entry, *item);
      // Runs only if the fill succeeded, so an entry that lacks a field is not added to the array.
      if (status == 0) status = array.addItem(&entry);
      if (status != 0) return status;
    }
    if (qor_status_t status = object.addItem(&array)) return status;
    return drive->addItem(&object);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

}  // namespace

CliCmdCustomTests::CliCustomTestHDATemperatureHistory::CliCustomTestHDATemperatureHistory(CliCmdCustomTests* owner)
    : CliCustomTest(owner, 39) {
  m_continueOnFailure = true;
}

qor_status_t CliCmdCustomTests::CliCustomTestHDATemperatureHistory::run(const std::string& deviceId, bool) {
  m_status = 0;
  m_percent = 0;
  // Stays the result when the device is not ATA; the command is then not created.
  qor_status_t status = QOR_LIB_STATUS(kFeatureUnsupported);
  if (m_owner->getDeviceType() == OSL_DEV_ATA)
    status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      QorDexTempInfo history(deviceId, 0);
      qor_status_t read = history.execute();
      if (read == 0) writeReport(history);
      m_senseCode = history.getCmdSenseCode();
      qor_status_t items = addResultItems(history);
      // The read status wins; a failure to add items shows only after a good read.
      return read != 0 ? read : items;
    });
  m_percent = 100;
  m_status = status;
  return status;
}

void CliCmdCustomTests::CliCustomTestHDATemperatureHistory::writeReport(DezOzuDevInfo& history) {
  m_details << kDashes104 << "\n\n==== " << getTitle() << " ====\n";
  // An empty list ends the report here, without the closing dashes.
  if (history.itemCount() == 0) {
    m_details << "Not available\n";
    return;
  }
  for (auto item = history.itemBegin(); item != history.itemEnd(); ++item) {
    char line[512];
    // The name is padded to 30 characters and cut at 255. The buffer holds 511 characters, so
    // after a name of 255 and the "= " there is room for 254 characters of text; snprintf cuts the
    // rest.
    std::snprintf(line, sizeof line, "%-30.255s= %s", item->name.c_str(), item->text.c_str());
    m_details << line << "\n";
  }
  m_details << kDashes105 << "\n\n";
}

qor_status_t CliCmdCustomTests::CliCustomTestHDATemperatureHistory::addResultItems(DezOzuDevInfo& history) {
  // The title names both the object and the array inside it.
  return addItemArray(m_result, history.getDeviceId(), getTitle(), getTitle(), history,
                      [](CliObjectItem& entry, const DezozuDevlib::_QorDataItem& item) {
                        qor_status_t status = entry.addStr(item.name, "field");
                        if (status == 0) status = entry.addStr(item.text, "Strvalue");
                        return status;
                      });
}

CliCmdCustomTests::CliCustomTestDeviceStatistics::CliCustomTestDeviceStatistics(CliCmdCustomTests* owner)
    : CliCustomTest(owner, 37) {
  m_continueOnFailure = true;
}

qor_status_t CliCmdCustomTests::CliCustomTestDeviceStatistics::run(const std::string& deviceId, bool) {
  m_status = 0;
  m_percent = 0;
  qor_status_t status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexStatsInfo statistics(deviceId, false, 0);
    // The command itself is asked for support, not the device type. This return comes before the
    // sense code is taken and before any result item is added.
    if (!statistics.isInfoSupported()) return QOR_LIB_STATUS(kFeatureUnsupported);
    qor_status_t read = statistics.execute();
    if (read == 0) writeReport(statistics);
    m_senseCode = statistics.getCmdSenseCode();
    qor_status_t items = addResultItems(statistics);
    return read != 0 ? read : items;
  });
  m_percent = 100;
  m_status = status;
  return status;
}

void CliCmdCustomTests::CliCustomTestDeviceStatistics::writeReport(DezOzuDevInfo& statistics) {
  m_details << "\n::General Statistics " << statistics.getDeviceId() << "::\n" << kDashes104 << "\n";
  if (statistics.itemCount() == 0) {
    m_details << "Not available\n";
    return;
  }
  for (auto item = statistics.itemBegin(); item != statistics.itemEnd(); ++item) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", unsigned(item->id));
    char name[256];
    // The bracketed id adds 13 characters, so names of up to 242 characters fit in full; a longer
    // one loses part of the id.
    std::snprintf(name, sizeof name, "%s [%s]", item->name.c_str(), id);
    char line[512];
    // The conversion gives the value the exact type that %llu and %llX expect. A value of 255
    // prints as "255 (0xFF)".
    const unsigned long long value = item->value;
    std::snprintf(line, sizeof line, "%-85s: %llu (0x%llX)", name, value, value);
    m_details << line << "\n";
  }
  m_details << kDashes105 << "\n\n";
}

qor_status_t CliCmdCustomTests::CliCustomTestDeviceStatistics::addResultItems(DezOzuDevInfo& statistics) {
  return addItemArray(m_result, statistics.getDeviceId(), getTitle(), "Statistics", statistics,
                      [](CliObjectItem& entry, const DezozuDevlib::_QorDataItem& item) {
                        char id[16];
                        // The result item has the id in lowercase hexadecimal, the report in
                        // uppercase: 26 becomes 0x0000001a here and 0x0000001A there.
                        std::snprintf(id, sizeof id, "0x%08x", unsigned(item.id));
                        qor_status_t status = entry.addStr(id, "id");
                        if (status == 0) status = entry.addStr(item.name, "field");
                        if (status == 0) status = entry.addNum(item.value, "value", true);
                        return status;
                      });
}

}  // namespace QordexHandlers
