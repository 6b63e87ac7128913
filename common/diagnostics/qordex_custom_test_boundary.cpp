// The boundary write test of the extended suite.
#include "common/diagnostics/qordex_custom_test_boundary.h"

#include <memory>

#include "common/diagnostics/qordex_io_report.h"
#include "common/qordex_handler_run.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::QorDexCmdBoundaryWrite;

namespace QordexHandlers {
namespace {

const std::string kDashes40(40, '-');

}  // namespace

qor_status_t CliCmdCustomTests::CliCustomTestBoundaryWrite::prepare() {
  // The upper bound leaves out 0xFFFFFFFF, the NVMe id for all namespaces. A refused value stays
  // in m_status and makes run skip the write.
  m_status = m_owner->getOptionU32(m_nsId, "ns", "namespace", 0, 0xFFFFFFFEu, 1, 1);
  return m_status;
}

qor_status_t CliCmdCustomTests::CliCustomTestBoundaryWrite::run(const std::string& deviceId, bool interactive) {
  m_percent = 0;
  m_interactive = interactive;
  // Asked before any command is built, so a refusal means nothing has been written; it replaces
  // whatever status prepare left.
  if (qor_status_t refused = CliCmdHandler::refuseZonedWrites(m_owner->getRestriction())) m_status = refused;
  if (m_status == 0) {
    const bool takeLock = !m_owner->isFlagSet("nx", "no_exclusive");
    // Kept apart from the write's status so that a failure to build the result items cannot hide a
    // failed write.
    qor_status_t itemStatus = 0;
    m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      QorDexCmdBoundaryWrite cmd(deviceId, 0, 0, kBoundaryBytes, m_nsId, takeLock, 0);
      qor_status_t status = cmd.isIoTestSupported();
      if (status != 0) return status;
      // Declared after cmd and so destroyed before it: its pointer does not outlive the command.
      CliRunningCmd running(*m_owner, &cmd);
      if (!m_verbose) cmd.regProgressNotifier(writeProgressNotifier, this);
      status = cmd.execute();
      if (status == 0) printStatistics(cmd);
      reportDriveLines(handlers_drive_outcome_text(cmd.getDeviceId(), "Boundary write", cmd.getDriveOutcome()));
      // The items are added after a failed write too, and then carry the failed LBA; the
      // statistics text above is for a success only.
      itemStatus = addWriteItems(cmd);
      if (!m_verbose) cmd.unregProgressNotifier();
      return status;
    });
    // An item error counts only when the write itself succeeded.
    if (m_status == 0) m_status = itemStatus;
  }
  m_percent = 100;
  return m_status;
}

void CliCmdCustomTests::CliCustomTestBoundaryWrite::writeProgressNotifier(QorDexCmdBoundaryWrite::_NtfStage stage,
                                                                          uint64_t total, uint64_t remaining,
                                                                          void* user) {
  auto* test = static_cast<CliCustomTestBoundaryWrite*>(user);
  // A zero total would divide by zero below, and remaining equal to total means nothing has been
  // written yet.
  if (test == nullptr || total == 0 || remaining == total) return;
  // With a total of 200000 and 50000 remaining this gives 75. Should remaining exceed total, the
  // unsigned subtraction wraps, as 100 less 101 does, and the range test below drops the huge
  // result.
  const uint64_t percent = (total - remaining) * 100 / total;
  if (percent <= 100) test->raisePercent(uint8_t(percent));
  // The percentage has been raised by now, so a silent run still reports its progress; only the
  // console line is left out.
  if (!test->m_interactive || test->m_verbose || stage == 0) return;
  if (stage == QorDexCmdBoundaryWrite::QOR_BW_FINISHED) {
    // Blanks 40 columns and returns to the line start, so that the next output does not mix with
    // the old progress text.
    test->m_owner->progressf("\r%40s\r", " ");
    return;
  }
  const bool endOfDrive =
      stage == QorDexCmdBoundaryWrite::QOR_BW_SECOND_ZONE || stage == QorDexCmdBoundaryWrite::QOR_BW_SECOND_ZONE_LAST;
  test->m_owner->progressf("\r%40s\r[Range:%u] Remained LBA(s): %llu", " ", endOfDrive ? 2u : 1u,
                          (unsigned long long)remaining);
}

void CliCmdCustomTests::CliCustomTestBoundaryWrite::printStatistics(QorDexCmdBoundaryWrite& cmd) {
  const QordexCmdlib::_QorBoudryWRStats stats = cmd.getOpStatistics();
  std::stringstream& out = m_details;
  out << "\nBoundary-write IO statistics\n" << kDashes40 << "\n";
  out << "Operation status            : " << (stats.failed ? "failed" : "passed") << "\n";
  out << "Command success count       : " << stats.successCount << "\n";
  // std::hex stays set on the stream, so std::dec has to follow or later numbers in m_details
  // would come out in hex.
  if (stats.failed) out << "Failed LBA                  : 0x" << std::hex << stats.failedLba << std::dec << "\n";
  out << kDashes40 << "\n\n";
}

// Turns exceptions into status codes, with a thrown qor_status_t passed on as it is. Each step
// runs only while s is 0, so the object reaches the drive item only when it is complete. Its title
// is the name addOutputItems searches for.
qor_status_t CliCmdCustomTests::CliCustomTestBoundaryWrite::addWriteItems(QorDexCmdBoundaryWrite& cmd) {
  try {
    const QordexCmdlib::_QorBoudryWRStats stats = cmd.getOpStatistics();
    CliContainerItem* drive = nullptr;
    if (qor_status_t s = handlers_add_drive_item(m_result, cmd.getDeviceId(), drive)) return s;
    CliObjectItem object(getTitle());
    qor_status_t s = object.addNum(stats.successCount, "Success command count", true);
    if (s == 0) s = object.addCStr(stats.failed ? "FAIL" : "PASS", "Operation Status");
    if (s == 0 && stats.failed) s = object.addNum(stats.failedLba, "Failed LBA", true);
    if (s == 0) s = handlers_add_drive_outcome_items(object, cmd.getDriveOutcome());
    if (s == 0) s = drive->addItem(&object);
    return s;
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

}  // namespace QordexHandlers
