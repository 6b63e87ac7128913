// The butterfly seek test of the on-site NTF suite.
#include "common/diagnostics/qordex_custom_test_butterfly.h"

#include <cstdio>
#include <new>

#include "common/qordex_handler_run.h"
#include "common/diagnostics/qordex_io_report.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::_QorButterflySeekStats;
using QordexCmdlib::QorDexCmdButterflySeek;

namespace QordexHandlers {
namespace {

const std::string kDashes57(57, '-');

}  // namespace

CliCmdCustomTests::CliCustomTestButterflySeek::CliCustomTestButterflySeek(CliCmdCustomTests* owner, uint32_t cycles,
                                                                        uint64_t startLba, uint64_t endLba)
    : CliCustomTest(owner, 22), m_cycles(cycles), m_startLba(startLba), m_endLba(endLba) {}

CliCmdCustomTests::CliCustomTestButterflySeek::~CliCustomTestButterflySeek() = default;

// Does the sweeps only when prepare has left m_status at 0; otherwise it just sets the percentage
// to 100 and returns the earlier code. The command lives in m_cmd while it runs so that
// addProgressData can read its counters from another thread.
qor_status_t CliCmdCustomTests::CliCustomTestButterflySeek::run(const std::string& deviceId, bool interactive) {
  m_percent = 0;
  m_interactive = interactive;
  if (m_status == 0) {
    const bool takeLock = !m_owner->isFlagSet("nx", "no_exclusive");
    qor_status_t itemStatus = 0;
    m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      std::unique_ptr<QorDexCmdButterflySeek> made(
          new (std::nothrow) QorDexCmdButterflySeek(deviceId, m_cycles, m_startLba, m_endLba, takeLock, 0, 0));
      // The nothrow new gives null when memory runs out, which becomes code 8 here instead of an
      // exception.
      if (!made) return QOR_LIB_STATUS(8);
      // Taken before the move below empties made; the pointer stays valid until m_cmd is reset.
      QorDexCmdButterflySeek* cmd = made.get();
      {
        // Held only while the pointer is stored. Holding it through execute would block
        // addProgressData for the whole sweep.
        std::lock_guard<std::mutex> guard(m_cmdMutex);
        m_cmd = std::move(made);
      }
      qor_status_t status = cmd->isIoTestSupported();
      if (status == 0) {
        CliRunningCmd running(*m_owner, cmd);
        if (!m_verbose) cmd->regProgressNotifier(seekProgressNotifier, this);
        status = cmd->execute();
        // The counters, the outcome and the sense code are all fetched before the reset below
        // destroys the command.
        const _QorButterflySeekStats stats = cmd->getOpStatistics();
        const QordexCmdlib::_QorDriveOutcome outcome = cmd->getDriveOutcome();
        // Failed verifies do not stop the sweeps: their LBAs are listed too.
        if (status == 0 || stats.cmdFailCount != 0) printStatistics(stats, outcome, cmd->getDeviceId());
        m_senseCode = cmd->getCmdSenseCode();
        itemStatus = addSeekItems(stats, outcome, cmd->getDeviceId());
        // The notifier was given this test as its user pointer, so it is taken off once the
        // results are in.
        if (!m_verbose) cmd->unregProgressNotifier();
      }
      // Destroying the command under the lock keeps addProgressData from reading its counters
      // halfway through.
      std::lock_guard<std::mutex> guard(m_cmdMutex);
      m_cmd.reset();
      return status;
    });
    // A throw on the way leaves the command to go with the test.
    std::lock_guard<std::mutex> guard(m_cmdMutex);
    m_cmd.reset();
    // The sweep's own error takes precedence over an error from building the items.
    if (m_status == 0) m_status = itemStatus;
  }
  m_percent = 100;
  return m_status;
}

void CliCmdCustomTests::CliCustomTestButterflySeek::seekProgressNotifier(QorDexCmdButterflySeek::_NtfStage stage,
                                                                         uint64_t total, uint64_t remaining,
                                                                         void* user) {
  auto* test = static_cast<CliCustomTestButterflySeek*>(user);
  if (test == nullptr) return;
  // The checks rule out a division by zero and an unsigned wrap. A total of 1000 with 250
  // remaining gives 75. This is a plain store, so the figure follows the latest report even if
  // that is lower.
  if (total != 0 && remaining <= total) test->m_percent = uint8_t((total - remaining) * 100 / total);
  if (!test->m_interactive || test->m_verbose) return;
  // Shows the count while LBAs remain; the finished stage or a remaining count of 0 only blanks
  // the line.
  if (stage != QorDexCmdButterflySeek::QOR_BFS_FINISHED && remaining != 0)
    test->m_owner->progressf("\r%30s\rRemained %s: %llu", " ", "Lba(s)", (unsigned long long)remaining);
  else
    test->m_owner->progressf("\r%30s\r", " ");
}

void CliCmdCustomTests::CliCustomTestButterflySeek::printStatistics(const _QorButterflySeekStats& stats,
                                                                     const QordexCmdlib::_QorDriveOutcome& outcome,
                                                                     const std::string& deviceId) {
  std::stringstream& out = m_details;
  out << "\n" << deviceId << ": " << getName() << "\n" << kDashes57 << "\n";
  out << handlers_counter_line("Butterfly Seek command count", stats.cmdCount);
  out << handlers_counter_line("Butterfly Seek LBA count", stats.lbaCount);
  out << handlers_counter_line("Butterfly Seek command failure count", stats.cmdFailCount);
  out << handlers_counter_line("Butterfly Seek LBA failure count", stats.lbaFailCount);
  out << kDashes57 << "\n\n";
  // The list block is left out when no LBA failed.
  if (stats.lbaFailCount != 0) {
    out << handlers_lba_list_block(deviceId + ":  Butterfly operation failed on following LBA(s)::\n",
                                   stats.failedLbas.begin(), stats.failedLbas.end(), stats.lbaFailCount);
  }
  // This writes to m_details, the same stream as out, so the drive's lines land between the failed
  // LBAs and the closing verdict.
  reportDriveLines(handlers_drive_outcome_text(deviceId, "Butterfly", outcome));
  // The verdict follows the failed command count, not the LBA count.
  out << "\n" << deviceId << ": " << " Butterfly operation on all LBA(s) in given range '"
      << (stats.cmdFailCount != 0 ? "failed" : "passed") << "' on device.\n\n";
}

// Shared by the final result and the live progress so that both carry the same item names. It
// stops at the first item that cannot be added.
qor_status_t CliCmdCustomTests::CliCustomTestButterflySeek::addCounters(CliContainerItem& container,
                                                                        const _QorButterflySeekStats& stats) {
  qor_status_t s = container.addNum(stats.cmdCount, "Command sent", true);
  if (s == 0) s = container.addNum(stats.lbaCount, "LBA done", true);
  if (s == 0) s = container.addNum(stats.cmdFailCount, "Command failed", true);
  if (s == 0) s = container.addNum(stats.lbaFailCount, "LBA failed", true);
  return s;
}

// Fills the object under the drive item of m_result after failed sweeps as well. Exceptions are
// turned into status codes here, so run still gets to take the notifier off and reset the command.
qor_status_t CliCmdCustomTests::CliCustomTestButterflySeek::addSeekItems(const _QorButterflySeekStats& stats,
                                                                         const QordexCmdlib::_QorDriveOutcome& outcome,
                                                                         const std::string& deviceId) {
  try {
    CliContainerItem* drive = nullptr;
    if (qor_status_t s = handlers_add_drive_item(m_result, deviceId, drive)) return s;
    CliObjectItem object(getTitle());
    qor_status_t s = addCounters(object, stats);
    if (s == 0) s = handlers_add_drive_outcome_items(object, outcome);
    if (s == 0) s = drive->addItem(&object);
    return s;
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

// Adds the live counters while run holds a command. Before the command is stored and after it is
// reset there is nothing to add, and the answer is still 0. The lock is kept until the counters
// are copied, so run cannot destroy the command meanwhile.
qor_status_t CliCmdCustomTests::CliCustomTestButterflySeek::addProgressData(CliContainerItem& container) {
  std::lock_guard<std::mutex> guard(m_cmdMutex);
  if (!m_cmd) return 0;
  return addCounters(container, m_cmd->getOpStatistics());
}

}  // namespace QordexHandlers
