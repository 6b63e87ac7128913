// The boundary write test: the zones, the writes on the caller's thread and
// the notifier thread.
#include "cmdlib/cmdlib_boundary.h"

#include <algorithm>
#include <vector>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_lbaop.h"
#include "osl/osl_event.h"
#include "osl/osl_log.h"
#include "osl/osl_thread.h"

#define QOR_STATUS_UNIT "cmdlib_diagtest"

namespace QordexCmdlib {

namespace {

constexpr unsigned short kAborted = 130;
constexpr uint16_t kNotifyPeriodMs = 200;

}  // namespace

QorDexCmdBoundaryWrite::QorDexCmdBoundaryWrite(std::string deviceId, uint64_t startLba, uint64_t endLba,
                                               uint64_t boundaryBytes, unsigned int nsid, bool takeLock,
                                               unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, nsid, takeLock, false), m_boundaryBytes(boundaryBytes) {
  setLbas(startLba, endLba);
  if (qor_status_t status = m_ended.create()) raiseException(status, "");
}

QorDexCmdBoundaryWrite::~QorDexCmdBoundaryWrite() = default;

void QorDexCmdBoundaryWrite::setLbas(uint64_t start, uint64_t end) {
  if (end == 0) end = m_diskCapacity;
  if (end == 0 || end - 1 < start) raiseException(QOR_LIB_STATUS(kCmdLbaRangeTooSmall), "");
  m_startLba = start;
  m_lastLba = end - 1;
}

qor_status_t QorDexCmdBoundaryWrite::isIoTestSupported() {
  return m_device->isIoSupported() ? 0 : QOR_LIB_STATUS(kCmdUnsupportedFeature);
}

void QorDexCmdBoundaryWrite::regProgressNotifier(Callback callback, void* user) {
  m_callback = callback;
  m_user = user;
}

void QorDexCmdBoundaryWrite::unregProgressNotifier() { m_callback = nullptr; }

// Zone 1 is [start, start + n - 1] and zone 2 [last - n + 1, last], n LBAs
// each (they overlap on a range shorter than 2n, and the overlap is written
// twice); a range no longer than n + 1 LBAs is one zone. No LBA outside the
// zones is written. A boundary shorter than a block still writes one LBA at
// each end.
qor_status_t QorDexCmdBoundaryWrite::execute() {
  m_stats = _QorBoudryWRStats{};
  m_status = 0;
  const uint64_t zone =
      std::max<uint64_t>(1, m_boundaryBytes / m_sectorSize + (m_sectorSize % 512 != 0 ? 1 : 0));
  const uint64_t span = m_lastLba - m_startLba;
  struct Zone {
    uint64_t first;
    uint64_t last;
  };
  std::vector<Zone> zones;
  if (span <= zone)
    zones = {{m_startLba, m_lastLba}};
  else
    zones = {{m_startLba, m_startLba + zone - 1}, {m_lastLba - zone + 1, m_lastLba}};
  uint64_t total = 0;
  for (const Zone& z : zones) total += z.last - z.first + 1;
  m_total = total;
  m_remaining = total;
  m_currentLba = m_startLba;
  m_stage = QOR_BW_FIRST_ZONE;
  osl_event_reset(m_ended);

  QorBuffer block;
  qor_status_t status = QorDexCmdLbaOp::setIoBuf(1, m_sectorSize, 0, false, false, &block, nullptr, nullptr, 0);
  if (status == 0 && m_callback != nullptr) status = osl_thread_create(&m_notifier, notifierThread, this);
  bool failed = status != 0;
  m_outcome = _QorDriveOutcome{};
  size_t index = 0;
  while (!failed && index < zones.size() && !m_abort.load()) {
    const bool zoneLast = m_currentLba == zones[index].last;
    m_stage = index == 0 ? (zoneLast ? QOR_BW_FIRST_ZONE_LAST : QOR_BW_FIRST_ZONE)
                         : (zoneLast ? QOR_BW_SECOND_ZONE_LAST : QOR_BW_SECOND_ZONE);
    // One block a command: a write the drive fails is asked once more
    // before it stands.
    const _QorDriveAnswer answer = qorAskDrive(
        *m_device, kCmdWriteFailed, [&] { return m_device->writeLba(m_currentLba, block); }, true);
    // Too many failures that did not repeat end the run as a failure too,
    // though the write that ended it completed.
    const bool ended = m_outcome.note(answer, m_currentLba);
    if (answer.passed()) ++m_stats.successCount;
    if (ended || !answer.passed()) {
      status = m_outcome.verdict(answer.passed() ? 0 : answer.status, kCmdWriteFailed);
      failed = true;
      break;
    }
    --m_remaining;
    if (!zoneLast)
      ++m_currentLba;
    else if (++index < zones.size())
      m_currentLba = zones[index].first;
  }
  const bool finished = index == zones.size();
  if (failed) m_status = status;
  m_stage = QOR_BW_FINISHED;
  osl_event_set(m_ended);
  if (m_notifier != nullptr) {
    osl_thread_join(&m_notifier);
    osl_thread_close(&m_notifier);
  }
  m_stats.failed = failed;
  if (failed) {
    m_stats.failedLba = m_currentLba;
    return status;
  }
  // An aborted run ends with the abort's status, not with success. A write
  // that completed only when sent again is a transient: the run goes on.
  return finished ? 0 : QOR_LIB_STATUS(kAborted);
}

uint32_t QorDexCmdBoundaryWrite::notifierThread(void* argument) {
  auto& self = *static_cast<QorDexCmdBoundaryWrite*>(argument);
  if (self.m_callback == nullptr) return 0;
  while (self.m_stage.load() != QOR_BW_FINISHED && !self.m_abort.load() && self.m_status.load() == 0) {
    self.m_callback(self.m_stage.load(), self.m_total.load(), self.m_remaining.load(), self.m_user);
    osl_event_wait(self.m_ended, kNotifyPeriodMs);  // ends early with the run
  }
  self.m_callback(self.m_stage.load(), self.m_total.load(), self.m_remaining.load(), self.m_user);
  return 0;
}

_QorCmdAbortType QorDexCmdBoundaryWrite::abort(_QorCmdAbortType (*)()) {
  osl_log_print(OSL_LOG_NOTICE, "Notice: Abort signal received for IO test. Aborting all Boundry Write threads.\n");
  m_abort = true;
  m_status = QOR_LIB_STATUS(kAborted);
  return QOR_CMD_ABORT_DONE;
}

}  // namespace QordexCmdlib
