// The self-test texts, the progress query, the log read and its result
// items, tables and hex dump, and the status and result commands.
#include "common/maintenance/qordex_selftest.h"

#include <memory>

#include "cmdlib/cmdlib_selftest.h"
#include "common/qordex_handler_run.h"
#include "common/qordex_tree_read.h"

// Turns the library's self-test queries into command output. A read stores its outcome in the
// handler, fillTree builds an item tree under the drive from that, and the tree is then either
// printed or copied into a caller's container. The plain result table is read back out of that
// same tree by item name, so the names used when adding items and when looking them up have to
// stay identical. A handler's execute must run before its print or buildOutput, which work from
// what it stored.
#define QOR_STATUS_UNIT "qordex_selftest"

namespace QordexHandlers {

using namespace DezozuDevlib;
using QordexCmdlib::QorDexSelfTestResult;
using QordexCmdlib::QorDexSelfTestStatus;

namespace {

// Indexed by the library's status number, so the order is tied to that enum. The completed status
// is answered before the lookup and needs no text here.
constexpr const char* kStatusTexts[] = {"",        "Active",  "Component Error", "LBA Error",
                                        "Aborted", "Unknown", "Hardware Error"};
// Indexed by the library's test type; slot 0 is only a filler, since the lookup requires a type
// above 0.
constexpr const char* kTypeNames[] = {"", "Short", "Extended", "Conveyance", "Selective"};
// All 64 bits set; treated like 0, as an entry that carries no failing address.
constexpr uint64_t kNoLba = ~uint64_t(0);

}  // namespace

// The completed flag picks the wording for a finished test: the result log passes true, while the
// live status passes false because there it means that nothing is running now. A number outside
// the table gives an empty text instead of reading past its end.
std::string selftest_status_str(int status, bool completed) {
  if (status == QOR_SELFTEST_COMPLETED) return completed ? "Completed" : "Not Running";
  if (status < 0 || status >= int(std::size(kStatusTexts))) return "";
  return kStatusTexts[status];
}

// Apart from the offline routine, the text is mode plus name: type 2 with captive set gives
// "Captive Extended", and a type of 5 or more gives "Captive Unknown" or "Offline Unknown".
std::string selftest_type_str(int type, bool captive) {
  if (type == QOR_SELFTEST_OFFLINE) return "Offline Routine";
  std::string text = captive ? "Captive " : "Offline ";
  return text + (type > 0 && type < int(std::size(kTypeNames)) ? kTypeNames[type] : "Unknown");
}

// The address means something only for an LBA error, so every other status shows "NA" whatever the
// field holds. For an LBA error, 4096 becomes "0x1000"; the longest text, "0x" with 16 digits and
// the terminator, takes 19 of the 24 bytes.
std::string selftest_failed_lba_str(int status, uint64_t lba) {
  if (status != QOR_SELFTEST_LBA_ERROR || lba == 0 || lba == kNoLba) return "NA";
  char text[24];
  std::snprintf(text, sizeof text, "0x%01llx", (unsigned long long)lba);
  return text;
}

std::string selftest_remained_str(int status, uint8_t remaining) {
  if (status != QOR_SELFTEST_ACTIVE) return "NA";
  return std::to_string(remaining) + "%";
}

// Maps a test's outcome to the command's status. An aborted or still active test is not counted as
// a failure and gives 0, as does a number that is not listed.
qor_status_t selftest_result_status(int status) {
  switch (status) {
    case QOR_SELFTEST_COMPONENT_ERROR:
    case QOR_SELFTEST_LBA_ERROR:
    case QOR_SELFTEST_UNKNOWN:
    case QOR_SELFTEST_HARDWARE_ERROR:
      return QOR_LIB_STATUS(206);
    default:
      return 0;
  }
}

// The id is replaced by the library's own before the query runs, so it can change even when the
// read then fails. The remaining and status outputs are written only on success; on failure the
// caller keeps its old values.
qor_status_t selftest_query_status(std::string& deviceId, uint8_t& remaining, int& status, bool ignoreErrors,
                                   bool logProperty) {
  return handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexSelfTestStatus query(deviceId, 0);
    deviceId = query.getDeviceId();
    if (logProperty) handlers_log_cmd_dev_property(query);
    if (ignoreErrors) query.setIgnoreError();
    qor_status_t result = query.execute();
    // Switched off before the result is checked, so a failed query leaves by the same path with
    // the setting restored.
    if (ignoreErrors) query.unsetIgnoreError();
    if (result != 0) return result;
    remaining = query.getCompletionPercentage();
    status = int(query.getSelfTestStatus());
    applog_print_log("Current status: [%s] [%s]\n", selftest_status_str(status, false).c_str(),
                     selftest_remained_str(status, remaining).c_str());
    return 0;
  });
}

qor_status_t selftest_add_status_items(CliContainerItem& container, uint8_t remaining, int status) {
  bool active = status == QOR_SELFTEST_ACTIVE;
  CliObjectItem selftest("Selftest");
  qor_status_t added = selftest.addBool(active, "Active");
  // A test that is not active reports 0 here, whatever number the caller passed.
  if (added == 0) added = selftest.addNum(active ? remaining : 0, "Remained", true);
  return added == 0 ? container.addItem(&selftest) : added;
}

void selftest_print_result_table(FILE* stream, const CliContainerItem& root, bool withDuration) {
  const CliContainerItem* drives = tree_find_array(&root, "Drive");
  for (unsigned d = 0; drives != nullptr && d < drives->childCount(); ++d) {
    const CliContainerItem* drive = tree_object_at(drives, d);
    const CliStrItem* name = tree_find_str(drive, "Physical drive");
    if (name == nullptr) continue;
    applog_fprint(stream, "\nSELF-TEST RESULT on %s\n", name->value.c_str());
    applog_fprint(stream, "%-8s%-20s%-18s%-12s%s%s\n", "ENTRY", "Type", "Status", "Time-Stamp",
                  withDuration ? "Test duration " : "", "Failed LBA");
    // The 14 extra dashes match the width of the optional duration column.
    applog_fprint(stream, "%s%s\n", withDuration ? "--------------" : "", std::string(76, '-').c_str());
    const CliContainerItem* entries = tree_find_array(tree_find_object(drive, "Selftest result"), "Entry");
    unsigned printed = 0;
    for (unsigned e = 0; entries != nullptr && e < entries->childCount(); ++e) {
      const CliContainerItem* entry = tree_object_at(entries, e);
      const CliNumItem* number = tree_find_num(entry, "Entry no");
      const CliStrItem* type = tree_find_str(entry, "Test type");
      const CliStrItem* status = tree_find_str(entry, "Test status");
      const CliNumItem* hours = tree_find_num(entry, "Life timestamp (in Hours)");
      const CliStrItem* lba = tree_find_str(entry, "Failed LBA");
      // An entry lacking one of these five items is skipped and not counted, so a drive with only
      // such entries gets the "not found" line.
      if (number == nullptr || type == nullptr || status == nullptr || hours == nullptr || lba == nullptr) continue;
      char duration[32] = "";
      if (withDuration) {
        const CliNumItem* seconds = tree_find_num(entry, "Test duration (in seconds)");
        // A duration of 0 is shown as "Unknown", the same as a missing one.
        if (seconds != nullptr && seconds->value != 0)
          std::snprintf(duration, sizeof duration, "%-14llu", (unsigned long long)seconds->value);
        else
          std::snprintf(duration, sizeof duration, "%-14s", "Unknown");
      }
      // The hours are added to the tree as a 16-bit hex item but printed here in decimal: 0x0100
      // shows as 256.
      applog_fprint(stream, "%-8llu%-20s%-18s%-12llu%s%s\n\n", (unsigned long long)number->value, type->value.c_str(),
                    status->value.c_str(), (unsigned long long)hours->value, duration, lba->value.c_str());
      ++printed;
    }
    if (printed == 0) applog_fprint(stream, "Self-test result(s) not found\n\n");
  }
}

qor_status_t CliSelftestUtils::readResults(std::string& deviceId, bool all, bool logProperty) {
  return handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexSelfTestResult query(deviceId, 0);
    m_deviceType = uint8_t(query.getDeviceType());
    if (logProperty) handlers_log_cmd_dev_property(query);
    deviceId = query.getDeviceId();
    qor_status_t status = query.execute();
    // Leaving here keeps the results and hex dump of an earlier read untouched.
    if (status != 0) return status;
    QorBuffer* raw = query.resultBuffer();
    applog_print_log("Self-test hexdump:\n");
    // Stands in when the query has no raw buffer, so that the log and the dump below need no
    // separate path.
    QorBuffer empty;
    applog_dump_buffer(raw != nullptr ? *raw : empty);
    query.getResults(m_results, all);
    // Emptying the text and resetting the stream's state are separate steps; without the first, a
    // repeated read would append to the old dump.
    m_hexDump.str("");
    m_hexDump.clear();
    std::stringstream dump;
    (raw != nullptr ? raw : &empty)->hexDump(dump);
    m_hexDump << dump.str();
    return 0;
  });
}

// The single duration is written to each entry. With no results the "Entry" array is still added,
// empty, and the table then reports that nothing was found. The container is touched last, so a
// failure while building the entries adds nothing to it.
qor_status_t diagtest_add_selftest_results(CliContainerItem& container, const std::vector<_QorSelfTestResult>& results,
                                           bool withDuration, uint64_t duration) {
  CliObjectItem result("Selftest result");
  CliArrayItem entries("Entry");
  qor_status_t added = 0;
  for (const _QorSelfTestResult& r : results) {
    CliObjectItem entry("");
    added = entry.addNum(r.number, "Entry no", true);
    if (added == 0) added = entry.addStr(selftest_type_str(int(r.type), r.captive != 0), "Test type");
    if (added == 0) added = entry.addStr(selftest_status_str(int(r.status), true), "Test status");
    if (added == 0) added = entry.addHex16(r.power_on_hours, "Life timestamp (in Hours)");
    if (added == 0) added = entry.addStr(selftest_failed_lba_str(int(r.status), r.failing_lba), "Failed LBA");
    if (added == 0 && withDuration) added = entry.addNum(duration, "Test duration (in seconds)", true);
    if (added == 0) added = entries.addItem(&entry);
    if (added != 0) return added;
  }
  added = result.addItem(&entries);
  return added == 0 ? container.addItem(&result) : added;
}

qor_status_t CliSelftestUtils::addResultItems(CliContainerItem& drive, bool withDuration, uint64_t duration) {
  return diagtest_add_selftest_results(drive, m_results, withDuration, duration);
}

qor_status_t CliSelftestUtils::printOutput(int format, CliRootItem& root, FILE* stream, bool withDuration) {
  // The callback receives the format number: hex prints the dump stored by readResults, and other
  // values that reach it get the table built from the tree.
  return handlers_print_tree(root, format, stream, QOR_LIB_STATUS(1), [&](int refused) -> qor_status_t {
    if (refused == CLI_OUTPUT_HEX)
      applog_fprint(stream, "%s\n", m_hexDump.str().c_str());
    else
      selftest_print_result_table(stream, root, withDuration);
    return 0;
  });
}

qor_status_t CliCmdSelftestStatus::execute(bool) {
  m_status = selftest_query_status(m_deviceId, m_remaining, m_state, false, true);
  return m_status;
}

qor_status_t CliCmdSelftestStatus::fillTree(CliRootItem& root) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t added = handlers_add_drive_item(root, m_deviceId, drive); added != 0) return added;
  return selftest_add_status_items(*drive, m_remaining, m_state);
}

qor_status_t CliCmdSelftestStatus::print(FILE* stream) {
  // A failed read prints nothing and is not a print error; the failure stays in m_status.
  if (m_status != 0) return 0;
  CliRootItem root(kHandlersApplicationName);
  if (qor_status_t status = fillTree(root); status != 0) return status;
  return handlers_print_tree(root, m_outputFormat, stream, QOR_LIB_STATUS(1), [&](int) -> qor_status_t {
    applog_fprint(stream, "\nSELF-TEST STATUS\n\n%-18s%-32s%-10s\n", "PHYSICAL-DRIVE", "SELF_TEST-STATUS", "REMAINED");
    applog_fprint(stream, "%s\n", std::string(60, '-').c_str());
    applog_fprint(stream, "\n%-18s%-32s%s\n\n", m_deviceId.c_str(), selftest_status_str(m_state, false).c_str(),
                  selftest_remained_str(m_state, m_remaining).c_str());
    return 0;
  });
}

qor_status_t CliCmdSelftestStatus::buildOutput(CliContainerItem& container) {
  CliRootItem root(kHandlersApplicationName);
  if (qor_status_t status = fillTree(root); status != 0) return status;
  return root.copyChildrenTo(&container);
}

qor_status_t CliCmdSelftestResult::execute(bool) {
  // Both flags are kept in members because print needs them later to decide whether the latest
  // test's outcome becomes the command's status.
  m_all = isFlagSet("a", "all");
  m_hex = isFlagSet("hex", "hex");
  m_status = readResults(m_deviceId, m_all, true);
  return m_status;
}

qor_status_t CliCmdSelftestResult::fillTree(CliRootItem& root) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t added = handlers_add_drive_item(root, m_deviceId, drive); added != 0) return added;
  return addResultItems(*drive, false, 0);
}

// Besides printing, this can change m_status. That happens after the output, because the check at
// the top would otherwise suppress the table of a failed test.
qor_status_t CliCmdSelftestResult::print(FILE* stream) {
  if (m_status != 0) return 0;
  CliRootItem root(kHandlersApplicationName);
  qor_status_t printed = fillTree(root);
  if (printed == 0) printed = printOutput(m_outputFormat, root, stream, false);
  // The latest test's failure is the command's, unless every entry or the
  // raw log was asked for.
  if (!m_all && !m_hex && !m_results.empty() && m_status == 0)
    m_status = selftest_result_status(int(m_results.front().status));
  // Reports only whether building and printing worked; a failed self-test is passed on through
  // m_status.
  return printed;
}

qor_status_t CliCmdSelftestResult::buildOutput(CliContainerItem& container) {
  CliRootItem root(kHandlersApplicationName);
  if (qor_status_t status = fillTree(root); status != 0) return status;
  // Only the children are copied, so the caller's container does not receive a second root.
  return root.copyChildrenTo(&container);
}

}  // namespace QordexHandlers
