// Starting a self-test (replacing a running one when allowed), following it
// to its end, its progress for the diagnostics, and aborting it.
#include <memory>

#include "cmdlib/cmdlib_selftest.h"
#include "common/qordex_handler_run.h"
#include "common/maintenance/qordex_selftest.h"
#include "common/qordex_tree_read.h"
#include "osl/osl_time.h"

// Starts a short or extended drive self-test, can follow it to its end, and answers progress and
// abort requests about it. execute first settles what happens to a test already running and then
// starts the new one. An interactive run with poll waits for the end and loads the latest log
// entry into m_results, from which print makes its output and verdict. A non-interactive start is
// followed through isRunning and getProgress instead, and getProgress loads that entry once the
// test has ended, ahead of buildOutput. m_status and m_attempted carry the outcome of the start to
// these later calls.
#define QOR_STATUS_UNIT "qordex_selftest"

namespace QordexHandlers {

using namespace DezozuDevlib;
using QordexCmdlib::QorDexSelfTestAbort;
using QordexCmdlib::QorDexSelfTestRun;

namespace {

constexpr unsigned kShortWaitSeconds = 10;
constexpr unsigned kExtendedWaitSeconds = 300;
constexpr uint8_t kHalveAtRemaining = 10;
constexpr unsigned kDotsPerLine = 30;
constexpr const char* kStructuredOptions[] = {"t", "terse", "j", "json", "xml", "hex"};

}  // namespace

qor_status_t CliCmdSelftestExec::execute(bool interactive) {
  m_poll = isFlagSet("p", "poll");
  uint32_t maxPollTime = 0;
  if (qor_status_t status = getOptionU32(maxPollTime, "maxpolltime", "maxpolltime", 0, 0xFFFFFFFF, 0, 0); status != 0)
    return m_status = status;
  // Without following there is no result to show: the plain form, except
  // that a structured form asked for stays one document (the progress of
  // the start alone) with the operator's lines on standard error.
  m_structured = isStructuredOutput();
  if (!m_poll && !m_structured)
    for (const char* name : kStructuredOptions) m_options.erase(name);

  qor_status_t status = checkRunningTest(interactive);
  // m_force is still set here only when a test is active, because checkRunningTest clears it
  // otherwise; an idle drive gets no abort.
  if (status == 0 && m_force) status = replaceRunningTest();
  if (status != 0) return m_status = status;

  status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexSelfTestRun run(m_deviceId, m_kind, 0);
    run.getRecommendedPollingTime(m_recommendedPollingTime);
    // From here on getProgress asks the drive; until then it reports a running state at 0 percent
    // without a query.
    m_attempted = true;
    // A maxpolltime of 0 means no limit. With a limit of 60, a recommended time of 120 ends with
    // code 203, while exactly 60 still starts.
    if (maxPollTime != 0 && m_recommendedPollingTime > maxPollTime) {
      // A test that would outlast the caller's limit is not started; that is
      // a failure to say, not a success.
      applog_print_err_log("%s: self-test not started: the drive's recommended polling time (%u s) exceeds "
                           "maxpolltime (%u s).\n",
                           m_deviceId.c_str(), m_recommendedPollingTime, maxPollTime);
      return QOR_LIB_STATUS(203);
    }
    return run.execute();
  });
  if (status == 0) {
    if (interactive) {
      std::string name = std::string(m_kind == QOR_SELFTEST_SHORT ? "Short" : "Extended") + " self-test";
      handlers_print_success(nullptr, m_deviceId, name, true, !m_structured);
      if (m_structured) say("\n" + m_deviceId + ": " + name + " started successfully.\n\n");
      if (m_poll) {
        status = pollUntilDone();
        if (status == 0) status = readResults(m_deviceId, false, false);
      }
    } else {
      // Only this flag lets abort() act, so a start that failed or was made interactively is left
      // alone there.
      m_background = true;
    }
  }
  return m_status = status;
}

// Decides whether the start may go on when a test is active: force wins over silent, silent
// answers code 124, and otherwise the operator is asked, with code 64 when the confirmation fails.
// A confirmed question sets m_force, so that execute goes on to replaceRunningTest.
qor_status_t CliCmdSelftestExec::checkRunningTest(bool interactive) {
  bool silent = isFlagSet("s", "silent");
  m_force = isFlagSet("f", "force");
  uint8_t remaining = 0;
  int state = 0;
  if (qor_status_t status = selftest_query_status(m_deviceId, remaining, state, false, false); status != 0)
    return status;
  if (state != QOR_SELFTEST_ACTIVE) {
    m_force = false;
    return 0;
  }
  if (interactive) {
    say("Another instance of self-test is already running on device.\n");
    say("Running new self-test will abort the old self-test.\n");
  } else {
    // There is no operator to ask in this case, so without force the start ends with code 124.
    silent = true;
  }
  if (m_force) return 0;
  if (silent) return QOR_LIB_STATUS(124);
  if (!handlers_confirm(true, m_structured)) return QOR_LIB_STATUS(64);
  m_force = true;
  return 0;
}

qor_status_t CliCmdSelftestExec::replaceRunningTest() {
  return handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexSelfTestAbort abort(m_deviceId, 0);
    handlers_log_cmd_dev_property(abort);
    // An ATA drive ends the running test by itself when a new one starts.
    if (abort.getDeviceType() != OSL_DEV_SCSI) return 0;
    qor_status_t aborted = abort.execute();
    if (aborted == 0) return 0;
    // The old test may have ended between the check and the abort, so a failed abort counts only
    // if the drive still reports an active test.
    uint8_t remaining = 0;
    int state = 0;
    if (qor_status_t status = selftest_query_status(m_deviceId, remaining, state, false, false); status != 0)
      return status;
    return state == QOR_SELFTEST_ACTIVE ? aborted : 0;
  });
}

// Waits first and queries afterwards, until the state is no longer active or a query fails.
// m_elapsed sums the waits alone, not the time the queries take, so the duration is as coarse as
// the wait.
qor_status_t CliCmdSelftestExec::pollUntilDone() {
  unsigned wait = m_kind == QOR_SELFTEST_SHORT ? kShortWaitSeconds : kExtendedWaitSeconds;
  bool halved = false;
  m_elapsed = 0;
  for (;;) {
    const std::string clear = "\r" + std::string(60, ' ') + "\r";
    for (unsigned i = 1; i <= wait; ++i) {
      say(".", true);
      if (i % kDotsPerLine == 0) say(clear, true);
      osl_clib_msleep(1000);
    }
    say(clear, true);
    uint8_t remaining = 0;
    int state = 0;
    if (qor_status_t status = selftest_query_status(m_deviceId, remaining, state, false, false); status != 0)
      return status;
    say("[Self-test status: " + selftest_status_str(state, false) + "] [Remained: " +
        selftest_remained_str(state, remaining) + "]\n");
    // The wait just slept is added before it can be halved. A short test at 40 percent after 10
    // seconds, at 5 percent after 20 and finished at the next query has waited 10 + 10 + 5 = 25
    // seconds.
    m_elapsed += wait;
    // The flag limits the halving to one time; without it the wait would shrink at each query near
    // the end, down to 0 and a loop without pauses.
    if (remaining <= kHalveAtRemaining && !halved) {
      wait /= 2;
      halved = true;
    }
    if (state != QOR_SELFTEST_ACTIVE) return 0;
  }
}

qor_status_t CliCmdSelftestExec::fillTree(CliRootItem& root) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t added = handlers_add_drive_item(root, m_deviceId, drive); added != 0) return added;
  // Only pollUntilDone counts m_elapsed, so a test followed through getProgress shows a duration
  // of 0.
  return addResultItems(*drive, true, m_elapsed);
}

void CliCmdSelftestExec::say(const std::string& text, bool progress) {
  applog_console_print(m_structured, progress)("%s", text.c_str());
}

// A structured run without poll writes its one document even after a failed start. Otherwise a
// failed start or a run without poll prints nothing and answers 0, and a followed test prints its
// log entry and answers the verdict on it.
qor_status_t CliCmdSelftestExec::print(FILE* stream) {
  if (m_structured && !m_poll) {
    CliRootItem root(kHandlersApplicationName);
    CliContainerItem* drive = nullptr;
    qor_status_t added = handlers_add_drive_item(root, m_deviceId, drive);
    if (added == 0) added = CliCmdAsyncOp::buildOutput(*drive);
    if (added != 0) return added;
    return handlers_print_tree(root, getOutputFormat(), stream, QOR_LIB_STATUS(1), [](int) { return qor_status_t(0); });
  }
  if (m_status != 0 || !m_poll) return 0;
  CliRootItem root(kHandlersApplicationName);
  qor_status_t printed = fillTree(root);
  if (printed == 0) printed = printOutput(getOutputFormat(), root, stream, true);
  if (printed != 0) return printed;
  // A test followed to its end that left no log entry did not run.
  qor_status_t verdict =
      m_results.empty() ? QOR_LIB_STATUS(206) : selftest_result_status(int(m_results.front().status));
  if (m_status == 0) m_status = verdict;
  return verdict;
}

qor_status_t CliCmdSelftestExec::buildOutput(CliContainerItem& container) {
  if (qor_status_t status = CliCmdAsyncOp::buildOutput(container); status != 0) return status;
  const CliStrItem* progress = tree_find_str(&container, "Progress");
  // The log entry is added only once the base reports a progress other than "ongoing", compared
  // without regard to case.
  if (progress == nullptr || strcasecmp(progress->value.c_str(), "ongoing") == 0) return 0;
  CliRootItem root(kHandlersApplicationName);
  if (qor_status_t status = fillTree(root); status != 0) return status;
  const CliItem* drives = root.findChild("drive");
  return drives != nullptr ? container.addItem(drives) : QOR_LIB_STATUS(1);
}

bool CliCmdSelftestExec::isRunning() {
  uint8_t percent = 0;
  int state = 0;
  // A failed query counts as not running, so a caller that loops on this method stops.
  if (getProgress(percent, state) != 0) return false;
  return state == CLI_PROGRESS_RUNNING;
}

qor_status_t CliCmdSelftestExec::getProgress(uint8_t& percent, int& state) {
  percent = 0;
  if (m_status != 0) {
    state = CLI_PROGRESS_FAILED;
    return 0;
  }
  state = CLI_PROGRESS_RUNNING;
  if (!m_attempted) return 0;
  uint8_t remaining = 0;
  int selftest = 0;
  // Errors are ignored in this query, unlike in the checks around the start, where a failure ends
  // the command.
  if (qor_status_t status = selftest_query_status(m_deviceId, remaining, selftest, true, false); status != 0)
    return status;
  switch (selftest) {
    case QOR_SELFTEST_ACTIVE:
      // The drive reports what is left and the caller wants what is done: 30 remaining gives 70.
      // The cap keeps a value above 100 from wrapping, so 120 gives 0 and not 236.
      percent = uint8_t(100 - std::min<unsigned>(remaining, 100));
      break;
    case QOR_SELFTEST_COMPONENT_ERROR:
    case QOR_SELFTEST_LBA_ERROR:
      state = CLI_PROGRESS_FAILED;
      break;
    case QOR_SELFTEST_ABORTED:
      state = CLI_PROGRESS_ABORTED;
      break;
    case QOR_SELFTEST_COMPLETED:
      percent = 100;
      state = CLI_PROGRESS_COMPLETED;
      break;
    default:
      state = 15;
      break;
  }
  // Once the test has ended its log entry is loaded for the output.
  return state != CLI_PROGRESS_RUNNING ? readResults(m_deviceId, false, false) : 0;
}

int CliCmdSelftestExec::abort() {
  if (!m_background) return 0;
  uint8_t remaining = 0;
  int state = 0;
  if (selftest_query_status(m_deviceId, remaining, state, true, false) != 0 || state != QOR_SELFTEST_ACTIVE) return 3;
  // Starting from 3 makes an exception in the guarded body count as a failure too, since the
  // status of handlers_run_guarded is dropped here.
  int answer = 3;
  handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    auto command = std::make_unique<QorDexSelfTestAbort>(m_deviceId, 0);
    setAbortCmd(command.get());
    // The drive gets the abort only when the base's abort answers 0.
    if (CliCmdAbort::abort() == 0) answer = command->execute() != 0 ? 3 : 0;
    clearAbortCmd();
    return 0;
  });
  return answer;
}

qor_status_t CliCmdSelftestAbort::execute(bool) {
  uint8_t remaining = 0;
  int state = 0;
  // The result of this query does not decide anything: the abort is sent whether or not a test is
  // active.
  selftest_query_status(m_deviceId, remaining, state, true, false);
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexSelfTestAbort abort(m_deviceId, 0);
    handlers_log_cmd_dev_property(abort);
    m_deviceId = abort.getDeviceId();
    return abort.execute();
  });
  return m_status;
}

qor_status_t CliCmdSelftestAbort::print(FILE* stream) {
  // A failure prints nothing here and stays in m_status, as execute left it.
  if (m_status == 0) handlers_print_success(stream, m_deviceId, "Aborting self-test", false, true);
  return 0;
}

}  // namespace QordexHandlers
