// The SMART data check: five life counters of the drive held against the
// configured limits.
#include <cstdio>

#include "cmdlib/cmdlib_smart.h"
#include "common/diagnostics/qordex_custom_test_checks.h"
#include "common/qordex_handler_run.h"

// Reads five counters from the drive and fails the test with code 197 if one of them exceeds its
// limit. limits() pairs every limit with its counter, row format and mask, and the verdict in run,
// the report and the items all work from that table, so they agree with each other. The counters
// must be read before limits() is called, because it takes their values at that moment.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::QorDexSmartData;

namespace QordexHandlers {
namespace {

const std::string kDashes100(100, '-');
const std::string kDashes125(125, '-');
constexpr uint64_t kLow32 = 0xFFFFFFFF;
// Cuts a counter to the byte that is judged: 0x00120030 becomes 0x30, that is 48, and the higher
// bytes have no effect on the verdict.
constexpr uint64_t kLow8 = 0xFF;
constexpr unsigned short kThresholdExceeded = 197;

}  // namespace

// The limits are only stored here; nothing is compared until run has read the counters.
CliCmdCustomTests::CliCustomSmartDataCheck::CliCustomSmartDataCheck(CliCmdCustomTests* owner, uint32_t ltlimit,
                                                                   uint8_t mtlimit, uint32_t edlimit, uint32_t pclimit,
                                                                   uint32_t lulclimit)
    : CliCustomTest(owner, 27),
      m_ltlimit(ltlimit),
      m_edlimit(edlimit),
      m_pclimit(pclimit),
      m_lulclimit(lulclimit),
      m_mtlimit(mtlimit) {}

// Hands out what the last successful read stored. A failed command leaves these members as they
// were, so a caller needs the status of run to know whether they are current.
void CliCmdCustomTests::CliCustomSmartDataCheck::getSmartValues(uint64_t& lifetime, uint64_t& maxTemperature,
                                                                uint64_t& elapsedDays, uint64_t& powerCycles,
                                                                uint64_t& loadCycles) const {
  lifetime = m_lifetime;
  maxTemperature = m_maxTemperature;
  elapsedDays = m_elapsedDays;
  powerCycles = m_powerCycles;
  loadCycles = m_loadCycles;
}

// The temperature limit is a byte, so only the counter's low byte is held
// against it; the others are 32-bit limits over the counters' low 32 bits.
std::vector<CliCmdCustomTests::CliCustomSmartDataCheck::Limit>
CliCmdCustomTests::CliCustomSmartDataCheck::limits() const {
  // Each format must take an unsigned, an unsigned long long and a string, in the order
  // writeReport passes them. "lulclimit" is two letters longer than the other keys, so its limit
  // is padded to 18 instead of 20 and the column still ends at character 34.
  return {
      {"ltlimit", "ltlimit       %20u        %20llu      %20s", m_ltlimit, m_lifetime, kLow32},
      {"mtlimit", "mtlimit       %20u        %20llu      %20s", m_mtlimit, m_maxTemperature, kLow8},
      {"edlimit", "edlimit       %20u        %20llu      %20s", m_edlimit, m_elapsedDays, kLow32},
      {"pclimit", "pclimit       %20u        %20llu      %20s", m_pclimit, m_powerCycles, kLow32},
      {"lulclimit", "lulclimit       %18u        %20llu      %20s", m_lulclimit, m_loadCycles, kLow32},
  };
}

qor_status_t CliCmdCustomTests::CliCustomSmartDataCheck::run(const std::string& deviceId, bool interactive) {
  m_interactive = interactive;
  m_percent = 0;
  if (m_status == 0) {
    m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      QorDexSmartData data(deviceId, 0);
      qor_status_t status = data.execute();
      // Kept apart from the command's status so that an exceeded limit does not stop the report or
      // the items. The order at the end is command failure, then exceeded limit, then item
      // failure.
      qor_status_t judged = 0;
      if (status == 0) {
        data.getSmartData(m_lifetime, m_maxTemperature, m_elapsedDays, m_powerCycles, m_loadCycles);
        // The loop needs no early exit: one exceeded limit or five give the same code, and the
        // report shows which ones failed.
        for (const Limit& limit : limits())
          if (limit.exceeded()) judged = QOR_LIB_STATUS(kThresholdExceeded);
        writeReport();
      }
      // Taken whether or not the command succeeded, so a failure keeps its sense code too.
      m_senseCode = data.getCmdSenseCode();
      qor_status_t items = addResultItems(deviceId);
      if (status != 0) return status;
      return judged != 0 ? judged : items;
    });
  }
  m_percent = 100;
  return m_status;
}

void CliCmdCustomTests::CliCustomSmartDataCheck::writeReport() {
  m_details << "\n::" << m_name << " ::\n" << kDashes125 << "\n\n";
  m_details << "SMART Data              Threshold Value               Current Value                 Result\n";
  m_details << kDashes100 << "\n";
  for (const Limit& limit : limits()) {
    char row[160];
    // The casts make the arguments match %u and %llu exactly, as a variadic call requires. A row
    // comes to 88 characters at most, well within the buffer.
    std::snprintf(row, sizeof row, limit.rowFormat, unsigned(limit.limit), static_cast<unsigned long long>(limit.value),
                  limit.exceeded() ? "Fail" : "Pass");
    m_details << row << "\n";
  }
  m_details << kDashes125 << "\n\n";
}

// Each field is added only while the status is 0, so the first failure is the one returned.
qor_status_t CliCmdCustomTests::CliCustomSmartDataCheck::addLimitItem(CliObjectItem& object, const std::string& result,
                                                                     uint64_t value, uint64_t limit) {
  qor_status_t status = object.addStr(result, "Result");
  if (status == 0) status = object.addNum(value, "Value", true);
  if (status == 0) status = object.addNum(limit, "Threshold", true);
  return status;
}

qor_status_t CliCmdCustomTests::CliCustomSmartDataCheck::addResultItems(const std::string& deviceId) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t status = handlers_add_drive_item(m_result, deviceId, drive)) return status;
  const std::vector<Limit> judged = limits();
  CliObjectItem data("smart data");
  // The items follow this order, not that of the printed rows. A key must be spelled as in
  // limits(): one without a match there would be left out without an error.
  for (const char* key : {"lulclimit", "edlimit", "pclimit", "mtlimit", "ltlimit"}) {
    for (const Limit& limit : judged) {
      // Converting to std::string compares the text; comparing the two pointers would not be
      // reliable.
      if (std::string(limit.key) != key) continue;
      CliObjectItem object(key);
      qor_status_t status = addLimitItem(object, limit.exceeded() ? "FAIL" : "PASS", limit.value, limit.limit);
      if (status == 0) status = data.addItem(&object);
      if (status != 0) return status;
    }
  }
  // The nesting is drive, test title, "smart data", then one object per limit. The drive's entry
  // receives it last, when all limits have been added.
  CliObjectItem object(getTitle());
  if (qor_status_t status = object.addItem(&data)) return status;
  return drive->addItem(&object);
}

}  // namespace QordexHandlers
