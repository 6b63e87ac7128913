// The self-test test and the self-test log check of the suites.
//
// The self-test test blocks the suite's thread for the whole self-test: the
// drive is asked every 5 seconds how far it is, without a time limit, and
// the newest entry of its log then decides the verdict.
#include "common/diagnostics/qordex_custom_test_selftest.h"

#include <cstdio>

#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_selftest.h"
#include "common/qordex_handler_run.h"
#include "common/maintenance/qordex_selftest.h"
#include "osl/osl_time.h"

// The self-test test goes through fixed steps: read the state, abort a self-test that is still
// active, start the new one, poll until it is no longer active, then read the log. Members carry
// the stage, percentage and texts from these steps to the progress query and the final report. The
// log check is the plain counterpart: it reads the same log once, prints and lists the entries and
// does not judge them. In both, a failed command outranks a failure to add result items.
#define QOR_STATUS_UNIT "qordex_diagtest"

using namespace DezozuDevlib;
using QordexCmdlib::QorDexSelfTestAbort;
using QordexCmdlib::QorDexSelfTestResult;
using QordexCmdlib::QorDexSelfTestRun;
using QordexCmdlib::QorDexSelfTestStatus;

namespace QordexHandlers {
namespace {

constexpr uint16_t kPollMs = 5000;
constexpr unsigned short kSelfTestFailed = 206;  // "Self-test command failed"
constexpr unsigned short kFeatureUnsupported = 83;
const std::string kDashes105(105, '-');
const std::string kDashes77(77, '-');
const std::string kDashes76(76, '-');

// Indexed by the value of m_stage, so the order has to follow the stage constants.
constexpr const char* kStageTexts[] = {
    "None",
    "Getting Previous Self Test Status",
    "Aborting Previour Self Test",
    "Execute Self Test",
    "Getting Current Self Test status",
    "Self Test completed",
};

}  // namespace

// Any kind other than the short one is named the long self-test. The name is used again in the
// report and as part of a result key.
CliCmdCustomTests::CliCustomTestSelfTest::CliCustomTestSelfTest(CliCmdCustomTests* owner, _QorSelfTestCmd kind)
    : CliCustomTest(owner, 14, kind == QOR_SELFTEST_SHORT ? "Short self test" : "Long self test",
                    custom_test_info(14).weight, custom_test_info(14).continueOnFailure),
      m_kind(kind) {}

const char* CliCmdCustomTests::CliCustomTestSelfTest::stageText(int stage) {
  // The table has six texts, so stages 0 to 5 are valid; -1 or 6 gives "None".
  return stage >= 0 && stage < int(std::size(kStageTexts)) ? kStageTexts[stage] : kStageTexts[0];
}

qor_status_t CliCmdCustomTests::CliCustomTestSelfTest::addProgressData(CliContainerItem& container) {
  return container.addStr(stageText(m_stage.load()), "Self Test Status");
}

qor_status_t CliCmdCustomTests::CliCustomTestSelfTest::run(const std::string& deviceId, bool interactive) {
  m_status = 0;
  m_interactive = interactive;
  m_percent = 0;
  // These members keep their values between runs, so they are reset here; otherwise an old error
  // text could show up in a new report.
  m_stage = kStageReadPrevious;
  m_errorText.clear();
  m_statusText.clear();
  m_itemsStatus = 0;
  m_lastState = QOR_SELFTEST_COMPLETED;
  // Starts as the caller's id so that the report has a name even if runSteps ends before replacing
  // it.
  std::string id = deviceId;
  m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() { return runSteps(deviceId, id); });
  // Printed before the items status is merged in, so the word in the report tells the outcome of
  // the self-test and not that of the result items.
  printReport(id);
  m_stage = kStageCompleted;
  m_percent = 100;
  // A failure to add items counts only if the self-test itself passed.
  if (m_status == 0) m_status = m_itemsStatus;
  return m_status;
}

qor_status_t CliCmdCustomTests::CliCustomTestSelfTest::runSteps(const std::string& deviceId, std::string& id) {
  // Each failing step names itself in the report; its status is the test's.
  auto failed = [&](qor_status_t status, const char* text) {
    m_errorText = text;
    return status;
  };
  QorDexSelfTestStatus previous(deviceId, 0);
  // Taken before the command runs, so a failed execute is already reported under this id.
  id = previous.getDeviceId();
  qor_status_t status = previous.execute();
  m_senseCode = previous.getCmdSenseCode();
  if (status != 0) return failed(status, "Getting Self Test Status Failed");
  // The command gives the part still to do, so 90 remaining means 10 percent done. Here the figure
  // belongs to the earlier self-test; the polling below replaces it.
  m_percent = uint8_t(100 - previous.getCompletionPercentage());
  // Only an active self-test is aborted; in any other state the new one is started directly.
  if (previous.getSelfTestStatus() == QOR_SELFTEST_ACTIVE) {
    m_stage = kStageAbortPrevious;
    QorDexSelfTestAbort abort(id, 0);
    status = abort.execute();
    m_senseCode = abort.getCmdSenseCode();
    if (status != 0) return failed(status, "Aborting previous Self Test Failed");
  }

  m_stage = kStageExecute;
  QorDexSelfTestRun start(id, m_kind, 0);
  status = start.execute();
  m_senseCode = start.getCmdSenseCode();
  if (status != 0) return failed(status, "Self Test execute Failed");

  m_stage = kStageReadCurrent;
  QorDexSelfTestStatus current(id, 0);
  status = current.execute();
  m_senseCode = current.getCmdSenseCode();
  if (status != 0) return failed(status, "Getting Self Test Status Failed");
  // The progress line rewrites itself with carriage returns, so it is shown only in interactive
  // runs without verbose output.
  const bool showProgress = m_interactive && !m_verbose;
  for (;;) {
    const uint8_t remaining = current.getCompletionPercentage();
    m_lastState = int(current.getSelfTestStatus());
    m_percent = uint8_t(100 - remaining);
    // The state is tested before the wait, so a self-test that has already ended costs no delay.
    if (m_lastState != QOR_SELFTEST_ACTIVE) break;
    if (showProgress) m_owner->progressf("\rRemained: %3u%%", unsigned(remaining));
    osl_clib_msleep(kPollMs);
    status = current.execute();
    m_senseCode = current.getCmdSenseCode();
    // One failed poll ends the run: the log is not read, no result items are added and
    // m_itemsStatus stays 0.
    if (status != 0) return failed(status, "Getting Self Test Status Failed");
  }
  // The progress text is 14 characters long, so 20 blanks wipe it fully.
  if (showProgress) m_owner->progressf("\r%20s\r", " ");

  // The newest entry of the log is this test's outcome; a log without one
  // says nothing about it, which is no pass.
  QorDexSelfTestResult result(id, 0);
  status = result.execute();
  m_senseCode = result.getCmdSenseCode();
  std::vector<_QorSelfTestResult> entries;
  // If the log cannot be read, the status of the command is returned and the status text stays
  // empty.
  if (status == 0) {
    result.getResults(entries, false);
    if (entries.empty()) {
      m_statusText = "Unknown";
      status = QOR_LIB_STATUS(kSelfTestFailed);
    } else {
      m_statusText = selftest_status_str(int(entries.front().status), true);
      // The front entry is the newest. Its status gives both the text above and the verdict, while
      // older entries are only listed.
      status = selftest_result_status(int(entries.front().status));
    }
  }
  // Also reached after a failed log read, then with no entries. The outcome is kept apart so that
  // it cannot hide the verdict.
  m_itemsStatus = addItems(id, entries);
  return status;
}

qor_status_t CliCmdCustomTests::CliCustomTestSelfTest::addItems(const std::string& id,
                                                               const std::vector<_QorSelfTestResult>& entries) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t status = handlers_add_drive_item(m_result, id, drive)) return status;
  CliObjectItem object(getTitle());
  // Shows the state from the last poll, which is a different source from the log entries added
  // next. The key is built from the name, for example "Short self test Status".
  qor_status_t status = object.addStr(selftest_status_str(m_lastState, false), m_name + " Status");
  if (status == 0) status = diagtest_add_selftest_results(object, entries);
  if (status == 0) status = drive->addItem(&object);
  return status;
}

void CliCmdCustomTests::CliCustomTestSelfTest::printReport(const std::string& id) {
  // Status code 83 reads as skipped; any other failure, such as 206 for a log without entries,
  // reads as failure.
  const char* word = m_status == 0                                            ? "Success"
                     : qor_status_code(m_status) == kFeatureUnsupported ? "Skipped"
                                                                             : "Failure";
  // str("") empties the text and clear() resets the stream's error flags; neither does the work of
  // the other. A new run thus replaces the report.
  m_details.str("");
  m_details.clear();
  m_details << "\n::" << m_name << " for " << id << "::\n" << kDashes105 << "\n";
  m_details << "\n" << m_name << " command status : " << word << "\n";
  if (!m_statusText.empty()) m_details << "\n" << m_name << " status : " << m_statusText << "\n";
  if (!m_errorText.empty()) m_details << "\nError : " << m_errorText << "\n";
  m_details << kDashes105 << "\n\n";
}

qor_status_t CliCmdCustomTests::CliCustomTestLogCheck::run(const std::string& deviceId, bool interactive) {
  m_status = 0;
  m_interactive = interactive;
  m_percent = 0;
  m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexSelfTestResult result(deviceId, 0);
    const std::string id = result.getDeviceId();
    qor_status_t status = result.execute();
    m_senseCode = result.getCmdSenseCode();
    std::vector<_QorSelfTestResult> entries;
    if (status == 0) {
      result.getResults(entries, false);
      std::stringstream dump;
      // There may be no raw buffer; the dump then stays empty and the report shows its heading
      // alone.
      if (QorBuffer* raw = result.resultBuffer()) raw->hexDump(dump);
      printReport(id, entries, dump.str());
    }
    qor_status_t items = addItems(id, entries);
    // The entries' own statuses are not evaluated here, so a log that records failed self-tests
    // can still pass.
    return status != 0 ? status : items;
  });
  m_percent = 100;
  return m_status;
}

void CliCmdCustomTests::CliCustomTestLogCheck::printReport(const std::string& id,
                                                          const std::vector<_QorSelfTestResult>& entries,
                                                          const std::string& hexDump) {
  m_details.str("");
  m_details.clear();
  m_details << "\n::Self test log check for " << id << "::\n" << kDashes77 << "\n";
  // The widths 8, 20, 18 and 12 are repeated in the row format below and have to change together
  // with it. The time stamp column holds power-on hours.
  m_details << common_format("%-8s%-20s%-18s%-12s%s\n", "ENTRY", "Type", "Status", "Time-Stamp", "Failed LBA") << "\n";
  m_details << kDashes76 << "\n\n";
  for (const _QorSelfTestResult& e : entries)
    m_details << common_format("%-8u%-20s%-18s%-12u%-12s\n\n", unsigned(e.number),
                           selftest_type_str(int(e.type), e.captive != 0).c_str(),
                           selftest_status_str(int(e.status), true).c_str(), unsigned(e.power_on_hours),
                           selftest_failed_lba_str(int(e.status), e.failing_lba).c_str());
  m_details << kDashes76 << "\n\n::Hexdump::\n" << kDashes76 << "\n\n";
  if (!hexDump.empty()) m_details << hexDump << "\n";
}

qor_status_t CliCmdCustomTests::CliCustomTestLogCheck::addItems(const std::string& id,
                                                               const std::vector<_QorSelfTestResult>& entries) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t status = handlers_add_drive_item(m_result, id, drive)) return status;
  CliObjectItem object(getTitle());
  qor_status_t status = diagtest_add_selftest_results(object, entries);
  if (status == 0) status = drive->addItem(&object);
  return status;
}

}  // namespace QordexHandlers
