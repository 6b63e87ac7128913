// The IO test commands' progress, statistics, LBA lists and result tree.
#include <cstdio>

#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "cli/qordex_handler_helpers.h"
#include "common/diagnostics/qordex_diagtest_io.h"
#include "common/qordex_handler_run.h"
#include "common/diagnostics/qordex_io_report.h"

// Follows an IO test while it runs and reports it afterwards. The progress callback stores the
// remaining count in a shared record, and progressPercent and getProgress work out from it what a
// poller sees. Statistics, LBA lists and the outcome become text for the console or the log, and
// buildOutput places the same counters in a result tree. Since the tree can be requested in
// mid-run, it first refreshes the counters from the live operation under the command's mutex.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

using QordexCmdlib::QorDexCmdLbaOp;
using QordexCmdlib::QorDexCmdWriteIo;

namespace {

const std::string kDashes40(40, '-');

// Labels and values pair up by index, so both arrays need the same order and the loop bound has to
// match their length. Name and label are joined before padding to 30 columns, which lines up the
// colons.
std::string counterLines(const std::string& name, const QordexCmdlib::_QorLbaOpStatistics& s) {
  const char* labels[] = {" command count", " LBA count", " command failure count", " LBA failure count"};
  const uint64_t values[] = {s.cmdCount, s.lbaCount, s.cmdFailCount, s.lbaFailCount};
  std::string text;
  for (unsigned i = 0; i < 4; ++i)
    text += common_format("%-30s: %llu\n", (name + labels[i]).c_str(), static_cast<unsigned long long>(values[i]));
  return text;
}

}  // namespace

// The user pointer must be the CliDiagIoProgress record, which has to outlive the registration.
void diagtest_io_progress_cb(QordexCmdlib::_QorIoType type, uint64_t remaining, void* user) {
  auto* progress = static_cast<CliDiagIoProgress*>(user);
  // One-shot flag: the first report ends the line already on the console before drawing in place.
  // It is cleared even when nothing is printed.
  if (progress->newlinePending) {
    if (progress->printProgress) applog_print_out("\n");
    progress->newlinePending = false;
  }
  // Stored before the print check, so a poller gets a current count from a silent run too.
  progress->remaining = remaining;
  if (!progress->printProgress) return;
  // Sequential IO counts LBAs even if cycleMode is set; the flag matters only for the other types.
  const char* unit = type == QordexCmdlib::QOR_IO_SEQUENTIAL ? "LBA(s)" : progress->cycleMode ? "cycle(s)" : "time";
  // Thirty blanks wipe the old line before the new one is drawn; otherwise going from 1000 to 999
  // would leave a stray digit behind.
  applog_progress_out("\r%30s\rRemained %s: %llu", " ", unit, static_cast<unsigned long long>(remaining));
}

uint8_t CliCmdDiagTestIO::progressPercent() const {
  const uint64_t total = m_progressTotal.load();
  if (total == 0) return 0;
  const uint64_t remaining = m_progress.remaining.load();
  // A remaining count above the total would wrap the unsigned subtraction, so it counts as nothing
  // done. With total 200 and remaining 50, done is 150 and the result 75.
  const uint64_t done = remaining > total ? 0 : total - remaining;
  return uint8_t(done * 100 / total);
}

qor_status_t CliCmdDiagTestIO::getProgress(uint8_t& percent, int& state) {
  // Loaded once, so the branches below judge the same stage even if the run moves on meanwhile.
  const uint8_t stage = m_stage.load();
  const uint8_t p = progressPercent();
  if (stage < 2) {
    state = CLI_PROGRESS_RUNNING;
    percent = 0;
  } else if (stage == 2) {
    state = CLI_PROGRESS_RUNNING;
    // Held at 99 while the stage is still 2: the last LBA may be done before the run has finished,
    // and 100 is kept for the end.
    percent = p >= 100 ? 99 : p;
  } else {
    const qor_status_t status = m_status;
    // An abort request wins over the status, so an aborted run is not shown as failed. The
    // percentage follows the status alone: a nonzero one leaves it where the run stopped.
    state = isAbortRequested() ? CLI_PROGRESS_ABORTED : status != 0 ? CLI_PROGRESS_FAILED : CLI_PROGRESS_COMPLETED;
    percent = status != 0 ? p : 100;
  }
  return 0;
}

uint32_t CliCmdDiagTestIO::getPollInterval() {
  const uint64_t total = m_progressTotal.load();
  if (m_ioType == QordexCmdlib::QOR_IO_RANDOM) return total < 1000 ? 1000 : total < 100000 ? 5000 : 10000;
  if (total <= 100000) return 1000;
  // This return also keeps a zero capacity away from the division below.
  if (m_diskCapacity <= 10000000) return 2000;
  // Share of the disk in whole percent. On 100000000 LBAs, a total of 300000 gives 0 and polls at
  // 1000, 10000000 gives 10 and 2000, and 30000000 gives 30 and 5000.
  const uint64_t ratio = total * 100 / m_diskCapacity;
  return ratio == 0 ? 1000 : ratio > 25 ? 5000 : 2000;
}

void CliCmdDiagTestIO::report(bool console, const std::string& text) {
  if (console)
    applog_print_verbose("%s", text.c_str());
  else
    logf("%s", text.c_str());
}

void CliCmdDiagTestIO::printStatistics(QorDexCmdLbaOp& op, bool console, qor_status_t status) {
  // Kept in the member so that buildOutput still has the counters once the operation object is
  // gone.
  m_stats = op.getOpStatistics();
  const std::string& id = getDeviceId();
  std::string text = common_format("\n%s: %s IO Statistics::\n", id.c_str(), m_opText.c_str()) + kDashes40 + "\n";
  text += counterLines(m_opText, m_stats);
  // Only a write operation with verification has a second set of counters, from reading the data
  // back; the cast tells whether this is one.
  if (m_verify && dynamic_cast<QorDexCmdWriteIo*>(&op) != nullptr) text += counterLines("Read", op.getVerStatistics());
  text += kDashes40 + "\n\n";
  if (status != 0) {
    if (op.failedLbaCount() != 0)
      text += handlers_lba_list_block(
          common_format("%s: %s operation failed on following LBA(s)::\n", id.c_str(), m_opText.c_str()),
          op.failedLbaBegin(), op.failedLbaEnd(), op.failedLbaCount());
    if (op.mismatchLbaCount() != 0)
      text += handlers_lba_list_block(
          common_format("%s: Data mismatch was detected on following LBA(s) during %s operation::\n", id.c_str(),
                        m_opText.c_str()),
          op.mismatchLbaBegin(), op.mismatchLbaEnd(), op.mismatchLbaCount());
  }
  report(console, text);
}

void CliCmdDiagTestIO::printRunOutcome(bool console) {
  const std::string text = handlers_lbaop_outcome_text(getDeviceId(), m_opText, m_outcome);
  if (text.empty()) return;
  if (console)
    applog_print_err_log("%s", text.c_str());
  else
    logf("%s", text.c_str());
}

qor_status_t CliCmdDiagTestIO::buildOutput(CliContainerItem& container) {
  if (qor_status_t base = CliCmdAsyncOp::buildOutput(container)) return base;
  try {
    QorDexCmdLbaOp::RunOutcome outcome;
    {
      // The lock covers just the copying; the tree is built after it is released, so the running
      // operation is not held up by it.
      std::lock_guard lock(m_opMutex);
      if (m_lbaOp) m_stats = m_lbaOp->getOpStatistics();
      outcome = m_outcome;
    }
    CliRootItem root(kHandlersApplicationName);
    CliContainerItem* drive = nullptr;
    if (qor_status_t s = handlers_add_drive_item(root, getDeviceId(), drive)) return s;
    const qor_status_t status = m_status;
    // A failed run gets an error item and the tree is still completed. From here s tells whether
    // building worked, not how the run ended.
    qor_status_t s = status != 0 ? handlers_add_error_item(*drive, status, getDeviceId()) : 0;
    const uint8_t stage = m_stage.load();
    const char* stageText = stage < 2    ? "Initialization"
                            : stage == 2 ? "IO execution"
                            : status == 0 ? "Completed"
                                          : "Error";
    CliObjectItem diagtest("Diagtest");
    CliObjectItem ioStatus("IO status");
    CliObjectItem ioStatistics("IO statistics");
    // Each step runs only if the earlier ones succeeded, so the first error is the one returned.
    if (s == 0) s = diagtest.addStr(m_opText, "IO type");
    if (s == 0) s = ioStatus.addStr(stageText, "Stage");
    if (s == 0) s = handlers_add_lbaop_outcome_items(ioStatus, outcome);
    if (s == 0) s = diagtest.addItem(&ioStatus);
    if (s == 0) s = ioStatistics.addNum(m_stats.cmdCount, "Command sent", true);
    if (s == 0) s = ioStatistics.addNum(m_stats.lbaCount, "LBA done", true);
    if (s == 0) s = ioStatistics.addNum(m_stats.cmdFailCount, "Command failed", true);
    if (s == 0) s = ioStatistics.addNum(m_stats.lbaFailCount, "LBA failed", true);
    if (s == 0) s = diagtest.addItem(&ioStatistics);
    if (s == 0) s = drive->addItem(&diagtest);
    // Comes last, so a step that fails earlier leaves no partial drive tree in the caller's
    // container.
    if (s == 0) s = root.copyChildrenTo(&container);
    return s;
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

}  // namespace QordexHandlers
