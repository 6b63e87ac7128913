// The SMART NTF judgement: the library commands of one run, the four
// criteria, the table in the log file and the result items.
#include "common/analysis/qordex_analyze_smartntf.h"

#include <algorithm>

#include "cli/qordex_applog.h"
#include "cmdlib/cmdlib_devinfo.h"
#include "cmdlib/cmdlib_devlogs.h"
#include "cmdlib/cmdlib_identify.h"
#include "cmdlib/cmdlib_selftest.h"
#include "cmdlib/cmdlib_smart.h"
#include "common/qordex_handler_run.h"

// Identifies the drive, creates and runs the library commands its type needs, then judges their
// answers row by row. A judged fault and a library failure travel separately: the fault sets
// m_customerCode while the judging methods return 0, and a failure is returned as a status.
// execute joins the two, and print, buildOutput and getExitCode later work from the stored rows,
// verdict and code. The commands are gone by then, so anything these need must be kept in members
// during the run.
#define QOR_STATUS_UNIT "qordex_analyze"

namespace QordexHandlers {

using namespace QordexCmdlib;

namespace {

// These names serve as table text and as keys of m_commands. The map sorts them, so the commands
// run as DST Log, Error Log, SMART Attribute, SMART Status, which is not the order of judging.
constexpr char kStatusRow[] = "SMART Status";
constexpr char kAttributeRow[] = "SMART Attribute";
constexpr char kErrorLogRow[] = "Error Log";
constexpr char kSelfTestRow[] = "DST Log";

// Customer codes of the failing criterion, in row order.
enum : int { kCodeStatus = 1, kCodeAttribute = 2, kCodeErrorLog = 3, kCodeSelfTest = 4 };
// A status word carrying a customer code in its code byte.
constexpr qor_status_t kCustomerMark = 0x800000;
constexpr uint32_t kExitFailed = 0x80000000u;

constexpr uint8_t kPendingSectors = 197;
constexpr uint32_t kNoNamespace = 0xFFFFFFFFu;
constexpr int kSata = OSL_DEV_ATA;
constexpr int kSas = OSL_DEV_SCSI;

constexpr char kNotAvailable[] = "(Attribute not available)";
constexpr char kTableRule[] = "---------------------------------------------------------------";

std::string tableLine(const std::string& name, const std::string& result) {
  char line[128];
  // The widths pad but do not cut, so a longer result such as a SKIP with its reason is printed in
  // full.
  snprintf(line, sizeof line, "%-31s %-9s", name.c_str(), result.c_str());
  return line;
}

// Self-test outcomes that fail the log of a SAS drive.
bool sasEntryFailed(const _QorSelfTestResult& entry) {
  return entry.status == DezozuDevlib::QOR_SELFTEST_COMPONENT_ERROR ||
         entry.status == DezozuDevlib::QOR_SELFTEST_LBA_ERROR || entry.status == DezozuDevlib::QOR_SELFTEST_HARDWARE_ERROR;
}

}  // namespace

CliCmdSmartNtf::CliCmdSmartNtf(CliOptionMap& options) : CliCmdAsyncOp("smart_ntf:Smart NTF Judgement", options) {}

CliCmdSmartNtf::~CliCmdSmartNtf() {
  m_rows.clear();
  releaseCommands();
}

// The factories hand over ownership: the caller puts each result straight into a unique_ptr.
DezOzuDevIdentify* CliCmdSmartNtf::newIdentify() { return new DezOzuDevIdentify(m_deviceId, 0, false, 0); }
QorDexSmartInfo* CliCmdSmartNtf::newSmartInfo() {
  return new QorDexSmartInfo(m_deviceId, false, kNoNamespace, true, false, 0);
}
QorDexSmartAttr* CliCmdSmartNtf::newSmartAttr() { return new QorDexSmartAttr(m_deviceId, "", 0); }
QorDexSmartNtfErrorLog* CliCmdSmartNtf::newErrorLog() { return new QorDexSmartNtfErrorLog(m_deviceId, 0); }
QorDexSelfTestResult* CliCmdSmartNtf::newSelfTestResult() { return new QorDexSelfTestResult(m_deviceId, 0); }

void CliCmdSmartNtf::releaseCommands() {
  // These pointers only borrow from m_commands, so they are cleared before the map deletes the
  // objects.
  m_smartInfo = nullptr;
  m_smartAttr = nullptr;
  m_errorLog = nullptr;
  m_selfTests = nullptr;
  m_commands.clear();
}

qor_status_t CliCmdSmartNtf::execute(bool) {
  // The table goes to the log file, which must outlive a successful run.
  applog_keep_log();
  qor_status_t status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&] { return run(); });
  releaseCommands();
  m_done = true;
  // A library failure takes precedence; only a clean run reports the customer code. Code 2 becomes
  // 0x800002.
  if (status == 0 && m_customerCode != 0) status = qor_status_t(m_customerCode) | kCustomerMark;
  m_status = status;
  return status;
}

qor_status_t CliCmdSmartNtf::run() {
  {
    std::unique_ptr<DezOzuDevIdentify> identify(newIdentify());
    if (qor_status_t status = identify->execute(); status != 0) return status;
    // Must be known before createCommands and the judging, which both branch on it.
    m_deviceType = int(identify->getDevProperty().dev_type);
  }
  if (qor_status_t status = createCommands(); status != 0) return status;
  if (qor_status_t status = runCommands(); status != 0) return status;
  qor_status_t status = judge();
  // Only an exact "FAIL" counts, so skipped rows, with or without a reason, leave the verdict at
  // PASS.
  bool failed = std::any_of(m_rows.begin(), m_rows.end(), [](const SmartNtfRow& row) { return row.result == "FAIL"; });
  m_finalResult = failed ? "FAIL" : "PASS";
  return status;
}

qor_status_t CliCmdSmartNtf::createCommands() {
  m_smartInfo = newSmartInfo();
  m_commands[kStatusRow].reset(m_smartInfo);
  // On other drives m_smartAttr stays null, and judgeAttribute has to test the type before using
  // it.
  if (m_deviceType == kSata) {
    m_smartAttr = newSmartAttr();
    m_commands[kAttributeRow].reset(m_smartAttr);
  }
  m_errorLog = newErrorLog();
  m_commands[kErrorLogRow].reset(m_errorLog);
  m_selfTests = newSelfTestResult();
  m_commands[kSelfTestRow].reset(m_selfTests);
  // The rows are added in judging order, and judge picks them by index. All four exist on each
  // drive type, so the table keeps its shape even without an attribute command.
  for (const char* name : {kStatusRow, kAttributeRow, kErrorLogRow, kSelfTestRow}) m_rows.push_back({name, "SKIP"});
  return 0;
}

qor_status_t CliCmdSmartNtf::runCommands() {
  for (auto& [name, command] : m_commands) {
    setAbortCmd(command.get());
    qor_status_t status = command->execute();
    // Comes before the status test so that a command that failed is cleared as well.
    clearAbortCmd();
    if (status != 0) return status;
  }
  return 0;
}

qor_status_t CliCmdSmartNtf::judge() {
  SmartNtfRow& status = m_rows[0];
  if (m_smartInfo->getTripFailureStatus() != 0) {
    status.result = "FAIL";
    m_customerCode = kCodeStatus;
    return 0;
  }
  status.result = "PASS";
  // Stops for either reason: a library failure returns its status, while a failed criterion
  // returns 0 and is known by m_customerCode. Later rows then keep "SKIP".
  if (qor_status_t failed = judgeAttribute(m_rows[1]); failed != 0 || m_customerCode != 0) return failed;
  if (qor_status_t failed = judgeErrorLog(m_rows[2]); failed != 0 || m_customerCode != 0) return failed;
  judgeSelfTests(m_rows[3]);
  return 0;
}

qor_status_t CliCmdSmartNtf::judgeAttribute(SmartNtfRow& row) {
  // The type test must stay on the left, as it keeps the null pointer of a non-SATA drive from
  // being used.
  if (m_deviceType != kSata || !m_smartAttr->isAttrAvailable(kPendingSectors)) {
    // The longer text no longer equals "SKIP", so print does not blame an earlier failure for this
    // row.
    row.result += std::string(" ") + kNotAvailable;
    return 0;
  }
  uint64_t pending = 0;
  if (qor_status_t status = m_smartAttr->getSmartAttribute(kPendingSectors, QorDexSmartAttr::QOR_ATTR_RAW, pending);
      status != 0)
    return status;
  // There is no tolerance here: one pending sector fails the drive.
  if (pending > 0) {
    row.result = "FAIL";
    m_customerCode = kCodeAttribute;
  } else {
    row.result = "PASS";
  }
  return 0;
}

qor_status_t CliCmdSmartNtf::judgeErrorLog(SmartNtfRow& row) {
  uint64_t write = 0, read = 0, verify = 0;
  bool writeValid = false, readValid = false, verifyValid = false;
  if (m_deviceType == kSata) {
    if (qor_status_t status = m_errorLog->getWriteErrCount(write, writeValid); status != 0) return status;
    if (!writeValid) return 0;  // the drive keeps no such count: the row stays unjudged
  } else {
    // Each counter stands on its own valid flag.
    m_errorLog->getWriteErrCount(write, writeValid);
    m_errorLog->getReadErrCount(read, readValid);
    m_errorLog->getVerifyErrCount(verify, verifyValid);
    if (!writeValid && !readValid && !verifyValid) {
      row.result += kNotAvailable;
      return 0;
    }
  }
  // A counter without its valid flag is ignored. On SATA the read and verify flags stay false, so
  // the write count alone decides; on SAS, write 0 and verify 3, both valid, fail the row.
  bool errors = (writeValid && write != 0) || (readValid && read != 0) || (verifyValid && verify != 0);
  row.result = errors ? "FAIL" : "PASS";
  if (errors) m_customerCode = kCodeErrorLog;
  return 0;
}

void CliCmdSmartNtf::judgeSelfTests(SmartNtfRow& row) {
  std::vector<_QorSelfTestResult> entries;
  m_selfTests->getResults(entries, true);
  bool failed = std::any_of(entries.begin(), entries.end(), [&](const _QorSelfTestResult& entry) {
    // SAS entries are judged by their status, those of other drives by a checkpoint other than 0.
    // An empty log has no failing entry and passes.
    return m_deviceType == kSas ? sasEntryFailed(entry) : entry.checkpoint != 0;
  });
  row.result = failed ? "FAIL" : "PASS";
  if (failed) m_customerCode = kCodeSelfTest;
}

qor_status_t CliCmdSmartNtf::print(FILE*) {
  qor_status_t status = m_status;
  // A judged fault also has a nonzero status, but its mark lets the table through; other failures
  // print nothing.
  if (status != 0 && (status & kCustomerMark) == 0) return status;
  applog_print_log("%s\n", tableLine("ATTRIBUTE", "RESULT").c_str());
  applog_print_log("%s\n", kTableRule);
  for (SmartNtfRow& row : m_rows) {
    // A row that judging never reached says why.
    if (row.result == "SKIP") row.result = "SKIP (Failure in previous attribute)";
    applog_print_log("%s\n", tableLine(row.name, row.result).c_str());
  }
  applog_print_log("%s\n", kTableRule);
  applog_print_out_log("\nSMART NTF Judgement for %s: %s\n", m_deviceId.c_str(), m_finalResult.c_str());
  return status;
}

qor_status_t CliCmdSmartNtf::buildOutput(CliContainerItem& container) {
  try {
    CliRootItem root(kHandlersApplicationName);
    CliContainerItem* drive = nullptr;
    qor_status_t status = handlers_add_drive_item(root, m_deviceId, drive);
    // Each step runs only while the status is 0, which also keeps drive from being used when the
    // drive item could not be added.
    if (status == 0) status = drive->addStr("SMART NTF Judgement", "");
    if (status == 0) status = drive->addStr(m_finalResult, "Final Result");
    for (const SmartNtfRow& row : m_rows) {
      if (status == 0) status = drive->addStr(row.name, "Attribute");
      if (status == 0) status = drive->addStr(row.result, "Result");
    }
    if (status != 0) return status;
    // The tree is built apart and copied last, so a failed step adds nothing to the caller's
    // container.
    return root.copyChildrenTo(&container);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

uint32_t CliCmdSmartNtf::getExitCode() {
  // The code moves to bits 8 to 15 here, unlike in the status from execute: code 2 gives
  // 0x80800200.
  if (m_customerCode != 0) return kExitFailed | uint32_t(kCustomerMark) | uint32_t(m_customerCode) << 8;
  return CliCmdAsyncOp::getExitCode();
}

qor_status_t CliCmdSmartNtf::getProgress(uint8_t& percent, int& state) {
  // No partial progress is reported: the value jumps from 0 to 100 once execute has released the
  // commands.
  percent = m_done ? 100 : 0;
  state = m_done ? CLI_PROGRESS_COMPLETED : CLI_PROGRESS_RUNNING;
  return 0;
}

}  // namespace QordexHandlers
