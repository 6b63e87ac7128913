// The butterfly seek test: the plan of sweeps, the run on the caller's
// thread and its notifier thread.
#include "cmdlib/cmdlib_butterfly.h"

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

QorDexCmdButterflySeek::QorDexCmdButterflySeek(std::string deviceId, uint32_t cycles, uint64_t startLba,
                                               uint64_t endLba, bool takeLock, unsigned int timeout, unsigned int nsid)
    : QorDexCmd(std::move(deviceId), timeout, nsid, takeLock, false) {
  if (cycles == 0) raiseException(QOR_LIB_STATUS(kCmdInvalidArgument), "cycle");
  m_cycles = cycles;
  setLbas(startLba, endLba);
  if (qor_status_t status = m_ended.create()) raiseException(status, "");
}

QorDexCmdButterflySeek::~QorDexCmdButterflySeek() = default;

void QorDexCmdButterflySeek::setLbas(uint64_t start, uint64_t end) {
  if (end == 0) end = m_diskCapacity - 1;
  if (start >= m_diskCapacity) raiseException(QOR_LIB_STATUS(kCmdLbaBeyondCapacity), "start_lba");
  if (end < start) raiseException(QOR_LIB_STATUS(kCmdLbaRangeTooSmall), "");
  if (end >= m_diskCapacity) raiseException(QOR_LIB_STATUS(kCmdLbaBeyondCapacity), "end_lba");
  m_startLba = start;
  m_endLba = end;
}

qor_status_t QorDexCmdButterflySeek::isIoTestSupported() {
  return m_device->isIoSupported() ? 0 : QOR_LIB_STATUS(kCmdUnsupportedFeature);
}

void QorDexCmdButterflySeek::regProgressNotifier(Callback callback, void* user) {
  m_callback = callback;
  m_user = user;
}

void QorDexCmdButterflySeek::unregProgressNotifier() { m_callback = nullptr; }

std::vector<QorDexCmdButterflySeek::Sweep> QorDexCmdButterflySeek::plan(uint64_t start, uint64_t end,
                                                                          uint32_t cycles) {
  const uint64_t span = end - start + 1;
  const uint64_t step = cycles <= span ? span / cycles : 1;
  uint64_t current = cycles != 1 ? start + span / 2 : start;
  std::vector<Sweep> sweeps;
  for (uint64_t i = 1; i <= cycles; ++i) {
    Sweep sweep;
    sweep.from = current;
    sweep.forward = i % 2 == 1;
    const bool last = i + 1 >= cycles;  // the last two sweeps reach the range's ends
    const uint64_t swing = i * step;
    if (sweep.forward) {
      sweep.to = last ? end : std::min(current + swing - 1, end);
    } else {
      sweep.to = last || swing >= current ? start : std::max(current - swing + 1, start);
    }
    sweep.count = (sweep.forward ? sweep.to - sweep.from : sweep.from - sweep.to) + 1;
    current = sweep.to;
    sweeps.push_back(sweep);
  }
  return sweeps;
}

_QorButterflySeekStats QorDexCmdButterflySeek::getOpStatistics() const {
  std::lock_guard<std::mutex> guard(m_statsMutex);
  return m_stats;
}

qor_status_t QorDexCmdButterflySeek::execute() {
  m_stage = QOR_BFS_PREPARING;
  osl_event_reset(m_ended);
  m_running = true;
  QorBuffer block;
  qor_status_t status = QorDexCmdLbaOp::setIoBuf(1, m_sectorSize, 0, false, false, &block, nullptr, nullptr, 0);
  if (status == 0 && m_callback != nullptr) status = osl_thread_create(&m_notifier, notifierThread, this);
  if (status != 0) {
    m_stage = QOR_BFS_FINISHED;
    m_running = false;
    osl_event_set(m_ended);
    return status;
  }

  m_stage = QOR_BFS_RUNNING;
  const std::vector<Sweep> sweeps = plan(m_startLba, m_endLba, m_cycles);
  uint64_t total = m_sectorSize % 512 != 0 ? 1 : 0;
  for (const Sweep& sweep : sweeps) total += sweep.count;
  m_total = total;
  m_remaining = total;

  qor_status_t firstFailure = 0;
  m_outcome = _QorDriveOutcome{};
  for (const Sweep& sweep : sweeps) {
    if (m_abort.load() || m_stage.load() == QOR_BFS_FINISHED || m_outcome.runEnded()) break;
    // An abort is seen before the next command, not only between sweeps:
    // a sweep may span half the drive. A drive that stopped answering or
    // stayed busy ends the sweeps.
    for (uint64_t n = 0; n < sweep.count && !m_abort.load() && !m_outcome.runEnded(); ++n) {
      m_currentLba = sweep.forward ? sweep.from + n : sweep.from - n;
      // One block a command: a verify the drive fails is asked once more
      // before the block counts as failing.
      const _QorDriveAnswer answer = qorAskDrive(
          *m_device, kCmdVerifyFailed, [&] { return m_device->verifyLba(m_currentLba, block); }, true);
      m_outcome.note(answer, m_currentLba);
      // Only an LBA whose verify the drive failed each time is listed; one
      // that verified when sent again is a transient, and one the drive
      // answered no more (busy, lost, refusing) failed a command.
      const bool failed = !answer.passed();
      {
        std::lock_guard<std::mutex> guard(m_statsMutex);
        ++m_stats.cmdCount;
        ++m_stats.lbaCount;
        if (answer.kind == _QorDriveAnswer::QOR_ANSWER_FAILED) {
          m_stats.failedLbas.insert(m_currentLba);
          m_stats.lbaFailCount = m_stats.failedLbas.size();
        }
        if (failed) ++m_stats.cmdFailCount;
      }
      if (--m_remaining == 0) m_stage = QOR_BFS_FINISHED;
      if (failed) {
        if (firstFailure == 0) firstFailure = answer.status;
        m_device->getCmdSenseCode(m_senseCode);
      }
    }
  }
  // An aborted run reports the abort, unless a verify failed before it.
  const bool aborted = m_abort.load() && m_remaining.load() != 0 && !m_outcome.runEnded();
  m_stage = QOR_BFS_FINISHED;
  osl_event_set(m_ended);
  if (m_notifier != nullptr) {
    osl_thread_join(&m_notifier);
    osl_thread_close(&m_notifier);
  }
  m_running = false;
  if (qor_status_t verdict = m_outcome.verdict(firstFailure, kCmdVerifyFailed)) return verdict;
  return aborted ? QOR_LIB_STATUS(kAborted) : 0;
}

uint32_t QorDexCmdButterflySeek::notifierThread(void* argument) {
  auto& self = *static_cast<QorDexCmdButterflySeek*>(argument);
  if (self.m_callback == nullptr || self.m_user == nullptr) return 0;
  while (self.m_stage.load() != QOR_BFS_FINISHED && !self.m_abort.load() && self.m_status.load() == 0) {
    self.m_callback(self.m_stage.load(), self.m_total.load(), self.m_remaining.load(), self.m_user);
    osl_event_wait(self.m_ended, kNotifyPeriodMs);  // ends early with the run
  }
  self.m_callback(self.m_stage.load(), self.m_total.load(), self.m_remaining.load(), self.m_user);
  return 0;
}

_QorCmdAbortType QorDexCmdButterflySeek::abort(_QorCmdAbortType (*)()) {
  osl_log_print(OSL_LOG_NOTICE, "Notice: Abort signal received for IO test. Aborting all Butterfly Seek threads.\n");
  m_abort = true;
  if (!m_running.load()) return QOR_CMD_ABORT_DONE;
  osl_event_wait_set(m_ended);  // the run stops before its next command
  m_status = QOR_LIB_STATUS(kAborted);
  return QOR_CMD_ABORT_DONE;
}

}  // namespace QordexCmdlib
