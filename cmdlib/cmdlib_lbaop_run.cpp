// A run of the IO test engine: the worker threads, the notifier thread, the
// tolerance thresholds and abort.
//
// The run's shared state lives only while execute runs. One mutex guards
// its cursor, counters, countdowns and flags and the workers' first errors;
// it is never held across a drive command. Drive commands go through the
// one drive object, one at a time. Logging that a threshold
// quietens is quietened through a mask cell bound to this run's workers
// only, so a run never silences another drive's run in the same process.
//
// Nothing waits by polling: the threads block until the run's start (or its
// calling off) is signalled, an abort is seen before the next transfer, and
// the notifier's pause between reports ends as soon as the last worker
// does, so a run costs no more than its transfers.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <new>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_lbaop.h"
#include "osl/osl_event.h"
#include "osl/osl_log.h"
#include "osl/osl_system.h"
#include "osl/osl_thread.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "cmdlib_diagtest"

namespace QordexCmdlib {

namespace {

constexpr unsigned short kAborted = 130;  // "Application aborted due to abort signal"
constexpr uint16_t kSequentialPeriodMs = 200;
constexpr uint16_t kRandomPeriodMs = 1000;
constexpr unsigned char kInfoMask = 3;
constexpr unsigned char kErrorMask = 0;
constexpr unsigned char kFullMask = 7;

}  // namespace

struct QorDexCmdLbaOp::RunState {
  QorDexCmdLbaOp* owner = nullptr;
  std::mutex mutex;
  // The run begins (start) or is called off before it began (stop).
  std::condition_variable startOrStop;
  bool start = false;
  bool stop = false;
  std::atomic<bool> terminate{false};
  // Workers still to end; ended is set when the last one does.
  unsigned workersLeft = 0;
  osl_event_t ended = nullptr;
  // Sequential: the window every worker shares, its cursor and the blocks
  // left in this pass; the passes still to begin after it.
  uint64_t cursor = 0;
  uint64_t perCycle = 0;
  uint64_t remaining = 0;
  uint64_t cyclesLeft = 0;
  std::atomic<uint64_t> totalRemaining{0};  // sequential: what the notifier reports
  std::atomic<uint64_t> remainingCount{0};  // random: transfers or seconds left
  uint64_t infoCountdown = 0;
  uint64_t errCountdown = 0;
  bool infoMasked = false;
  bool errMasked = false;
  std::atomic<unsigned char> logMask{kFullMask};

  ~RunState() {
    if (ended != nullptr) osl_thread_close(&ended);
  }
  // Sets the flags and wakes every thread waiting for them.
  void signal(bool started, bool stopped) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      start = start || started;
      stop = stop || stopped;
    }
    startOrStop.notify_all();
  }
  // Waits until the run begins; false when it is called off instead.
  bool waitForStart() {
    std::unique_lock<std::mutex> guard(mutex);
    startOrStop.wait(guard, [this] { return start || stop; });
    return !stop;
  }
  void workerEnded() {
    std::lock_guard<std::mutex> guard(mutex);
    if (workersLeft > 0 && --workersLeft == 0) osl_event_set(ended);
  }
};

namespace {

// The calling worker's log messages pass through the run's mask cell while
// it lives; the cell the worker had is bound again after.
class BoundLogMask {
 public:
  explicit BoundLogMask(const std::atomic<unsigned char>& cell)
      : m_found(DezozuDevlib::qorlib_bind_thread_log_mask(&cell)) {}
  ~BoundLogMask() { DezozuDevlib::qorlib_bind_thread_log_mask(m_found); }
  BoundLogMask(const BoundLogMask&) = delete;
  BoundLogMask& operator=(const BoundLogMask&) = delete;

 private:
  const std::atomic<unsigned char>* m_found;
};

}  // namespace

qor_status_t QorDexCmdLbaOp::execute() {
  if (qor_status_t status = isIoTestSupported()) return status;
  qor_status_t result = runIoThreads();
  // The drive may hold written data in its cache; the flush is best effort.
  setIgnoreError();
  m_device->flushCache();
  unsetIgnoreError();
  return result;
}

qor_status_t QorDexCmdLbaOp::runIoThreads() {
  const uint64_t perWorker = m_lbaCount / m_blocks;
  if (perWorker < m_workerCount) m_workerCount = uint8_t(perWorker + (m_lbaCount % m_blocks != 0 ? 1 : 0));

  std::unique_ptr<RunState> run(new (std::nothrow) RunState);
  if (!run) return QOR_LIB_STATUS(kCmdOutOfMemory);
  run->owner = this;
  const bool sequential = m_ioType == QOR_IO_SEQUENTIAL;
  run->infoCountdown = m_infoLogCount;
  run->errCountdown = m_errThreshold;

  if (osl_event_create(&run->ended) != 0) return QOR_LIB_STATUS(kCmdOutOfMemory);

  {
    std::lock_guard<std::mutex> deviceGuard(m_deviceMutex);
    m_keeping = FailureKeeping{};
  }
  {
    std::lock_guard<std::mutex> guard(m_statsMutex);
    for (unsigned i = 0; i < kMaxWorkers; ++i) {
      Worker& worker = m_workers[i];
      worker = Worker{};
      worker.owner = this;
      worker.run = run.get();
      worker.number = uint8_t(i + 1);
    }
  }
  if (sequential)
    initSequentialThreadData(*run);
  else
    initRandomThreadData(*run);
  m_pending = sequential ? run->totalRemaining.load() : run->remainingCount.load();

  {
    std::lock_guard<std::mutex> guard(m_runGuard);
    m_run = run.get();
  }
  std::vector<osl_thread_t> threads;
  qor_status_t status = 0;
  for (unsigned i = 0; i < m_workerCount && status == 0; ++i) {
    osl_thread_t thread = nullptr;
    status = osl_thread_create(&thread, workerThread, &m_workers[i]);
    if (status == 0) threads.push_back(thread);
  }
  {
    std::lock_guard<std::mutex> guard(run->mutex);
    run->workersLeft = unsigned(threads.size());
  }
  if (status == 0 && m_callback != nullptr) {
    osl_thread_t thread = nullptr;
    status = osl_thread_create(&thread, notifierThread, run.get());
    if (status == 0) threads.push_back(thread);
  }
  run->signal(true, status != 0);
  if (!threads.empty()) osl_thread_wait_all(threads.data(), unsigned(threads.size()));
  for (osl_thread_t& thread : threads) osl_thread_close(&thread);
  {
    std::lock_guard<std::mutex> guard(m_runGuard);
    m_run = nullptr;
  }
  if (status != 0) return status;

  // The highest-numbered failing worker's error is the run's.
  qor_status_t result = 0;
  std::lock_guard<std::mutex> guard(m_statsMutex);
  m_opTotals = _QorLbaOpStatistics{};
  for (unsigned i = 0; i < m_workerCount; ++i) {
    Worker& worker = m_workers[i];
    if (worker.firstError != 0) result = worker.firstError;
    m_opTotals += worker.opStats;
    m_verTotals += worker.verStats;
    m_failedLbas.insert(m_failedLbas.end(), worker.failed.begin(), worker.failed.end());
    m_mismatchLbas.insert(m_mismatchLbas.end(), worker.mismatched.begin(), worker.mismatched.end());
    worker.run = nullptr;
  }
  return result;
}

// Every sequential worker shares one window. With the random start the pass
// begins at a random point of the range and runs to the range's end: the
// window never reaches past the blocks the operator chose.
void QorDexCmdLbaOp::initSequentialThreadData(RunState& run) {
  uint64_t start = m_startLba;
  if (m_randomStart == 1 && m_lbaCount > m_blocks) {
    uint64_t draw = 0;
    if (osl_clib_rand64(&draw) == 0) start += draw % (m_lbaCount - m_blocks);
  }
  const uint64_t length = m_startLba + m_lbaCount - start;
  run.cursor = start;
  run.perCycle = length;
  run.remaining = length;
  run.cyclesLeft = std::max<uint64_t>(m_cycles, 1);
  run.totalRemaining = run.cyclesLeft * length;
  for (unsigned i = 0; i < m_workerCount; ++i) {
    m_workers[i].windowStart = start;
    m_workers[i].windowLength = length;
  }
}

// The range is cut into one slice per worker, end to end. A slice is at
// least one transfer long, so the last slices may be short or empty; none
// reaches past the range.
void QorDexCmdLbaOp::initRandomThreadData(RunState& run) {
  run.remainingCount = m_cycles != 0 ? m_cycles : m_duration;
  const uint64_t workers = m_workerCount;
  const uint64_t slice = std::max<uint64_t>((m_lbaCount + m_lbaCount % workers) / workers, m_blocks);
  const uint64_t end = m_startLba + m_lbaCount;
  uint64_t next = m_startLba;
  for (unsigned i = 0; i < m_workerCount; ++i) {
    const uint64_t length = i + 1 == m_workerCount ? end - next : std::min(slice, end - next);
    m_workers[i].windowStart = next;
    m_workers[i].windowLength = length;
    next += length;
  }
}

qor_status_t QorDexCmdLbaOp::getNextRandomLba(uint64_t start, uint64_t range, uint64_t& lba) {
  uint64_t draw = 0;
  if (qor_status_t status = osl_clib_rand64(&draw)) return status;
  lba = start + (range != 0 ? draw % range : 0);
  return 0;
}

uint32_t QorDexCmdLbaOp::workerThread(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  RunState& run = *worker.run;
  if (run.waitForStart()) {
    BoundLogMask mask(run.logMask);
    if (worker.owner->m_ioType == QOR_IO_SEQUENTIAL)
      worker.owner->sequentialIo(worker);
    else
      worker.owner->randomIo(worker);
  }
  run.workerEnded();
  return 0;
}

void QorDexCmdLbaOp::sequentialIo(Worker& worker) {
  RunState& run = *worker.run;
  QorBuffer data;
  QorBuffer verify;
  QorBuffer metadata;
  uint16_t prepared = m_blocks;
  qor_status_t status = setIoBuf(prepared, data, metadata, verify);
  if (status != 0) afterTransfer(worker, status);
  bool rangeDone = false;
  while (status == 0 && !run.terminate.load()) {
    uint64_t lba = 0;
    uint16_t blocks = 0;
    {
      std::lock_guard<std::mutex> guard(run.mutex);
      if (run.remaining == 0) {
        rangeDone = run.cyclesLeft <= 1;
        if (rangeDone) break;
        --run.cyclesLeft;
        run.cursor = worker.windowStart;
        run.remaining = run.perCycle;
      }
      lba = run.cursor;
      blocks = uint16_t(std::min<uint64_t>(run.remaining, m_blocks));
      run.cursor += blocks;
      run.remaining -= blocks;
      run.totalRemaining -= blocks;
      m_pending = run.totalRemaining.load();
    }
    if (blocks != prepared) {
      prepared = blocks;
      if (qor_status_t prep = setIoBuf(prepared, data, metadata, verify)) {
        afterTransfer(worker, prep);
        untested(run, blocks);
        break;
      }
    }
    qor_status_t result = 0;
    if (!transfer(worker, lba, blocks, data, verify, metadata, result)) {
      untested(run, blocks);
      break;
    }
    afterTransfer(worker, result);
  }
  // A run stopped before its range was done (by the drive, a failure
  // threshold or the operator) leaves what it did not test counted.
  if (!rangeDone) return;
  std::lock_guard<std::mutex> guard(run.mutex);
  run.totalRemaining = 0;
  m_pending = 0;
}

void QorDexCmdLbaOp::untested(RunState& run, uint64_t blocks) {
  if (blocks == 0) return;
  std::lock_guard<std::mutex> guard(run.mutex);
  run.totalRemaining += blocks;
  m_pending = run.totalRemaining.load();
}

// A transfer never reaches past the worker's slice: it is at most the
// slice long, and it starts no later than the slice's end less its length.
void QorDexCmdLbaOp::randomIo(Worker& worker) {
  RunState& run = *worker.run;
  const uint64_t slice = worker.windowLength;
  const uint16_t blocks = uint16_t(std::min<uint64_t>(m_blocks, slice));
  const uint64_t range = slice > blocks ? slice - blocks : 1;
  QorBuffer data;
  QorBuffer verify;
  QorBuffer metadata;
  const int64_t started = m_cycles == 0 ? osl_clib_time(nullptr) : 0;
  uint64_t done = 0;
  uint64_t elapsed = 0;
  while (blocks != 0 && !run.terminate.load() &&
         ((m_duration != 0 && elapsed < m_duration) || (m_cycles != 0 && done < m_cycles))) {
    uint64_t lba = 0;
    qor_status_t status = getNextRandomLba(worker.windowStart, range, lba);
    if (status == 0) {
      std::lock_guard<std::mutex> guard(run.mutex);
      run.remainingCount = m_cycles != 0 ? m_cycles - done : m_duration - elapsed;
      m_pending = run.remainingCount.load();
    }
    if (status == 0) status = setIoBuf(blocks, data, metadata, verify);
    if (status != 0) {
      afterTransfer(worker, status);
      break;
    }
    qor_status_t result = 0;
    if (!transfer(worker, lba, blocks, data, verify, metadata, result)) break;
    afterTransfer(worker, result);
    if (m_cycles != 0) {
      ++done;
    } else {
      const int64_t now = osl_clib_time(nullptr);
      elapsed = now > started ? uint64_t(now - started) : 0;
    }
  }
  // A run stopped early leaves the transfers (or seconds) it did not run
  // counted.
  if (run.terminate.load() || (m_cycles != 0 && done < m_cycles) || (m_duration != 0 && elapsed < m_duration)) return;
  std::lock_guard<std::mutex> guard(run.mutex);
  run.remainingCount = 0;
  m_pending = 0;
}

// The drive object keeps one sense buffer and one command record, so the
// workers send their commands through it one at a time. The transfer's
// counts are added to the worker's statistics in one step, so a reader
// during the run sees whole transfers only. Once the drive has stopped
// answering or stayed busy, every worker stops: a worker that was waiting
// for the drive sends nothing more.
bool QorDexCmdLbaOp::transfer(Worker& worker, uint64_t lba, uint16_t blocks, QorBuffer& data, QorBuffer& verify,
                              QorBuffer& metadata, qor_status_t& status) {
  _QorLbaOpStatistics op;
  _QorLbaOpStatistics ver;
  uint64_t notTested = 0;
  {
    std::lock_guard<std::mutex> guard(m_deviceMutex);
    if (m_keeping.outcome.runEnded()) return false;
    status = performOperation(lba, blocks, data, verify, metadata, op, ver, worker.failed, worker.mismatched);
    const _QorDriveOutcome& outcome = m_keeping.outcome;
    if (outcome.runEnded()) {
      worker.run->terminate = true;
      // The drive ended the run at this transfer: what it did not answer
      // from there on is untested (a transfer that completed only when
      // sent again, one too many of those, was tested).
      if (outcome.end != _QorDriveOutcome::QOR_RUN_TRANSIENTS && m_ioType == QOR_IO_SEQUENTIAL)
        notTested = outcome.endLba >= lba && outcome.endLba < lba + blocks ? lba + blocks - outcome.endLba : blocks;
    }
  }
  untested(*worker.run, notTested);
  std::lock_guard<std::mutex> guard(m_statsMutex);
  worker.opStats += op;
  worker.verStats += ver;
  return true;
}

void QorDexCmdLbaOp::afterTransfer(Worker& worker, qor_status_t status) {
  RunState& run = *worker.run;
  if (status == 0) {
    checkInfoThreshold(run);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(run.mutex);
    if (worker.firstError == 0) worker.firstError = status;
  }
  checkErrThreshold(run);
}

void QorDexCmdLbaOp::checkInfoThreshold(RunState& run) {
  std::lock_guard<std::mutex> guard(run.mutex);
  if (run.infoCountdown > 0) --run.infoCountdown;
  if (run.infoCountdown != 0 || m_infoLogCount == 0 || run.infoMasked) return;
  osl_log_print(OSL_LOG_INFO, "Info: IO information log reached tolerance threshold (%llu). Masking info logs.\n",
                (unsigned long long)m_infoLogCount);
  run.logMask = std::min(run.logMask.load(), kInfoMask);
  run.infoMasked = true;
}

void QorDexCmdLbaOp::checkErrThreshold(RunState& run) {
  std::lock_guard<std::mutex> guard(run.mutex);
  if (run.errCountdown > 0) --run.errCountdown;
  if (run.errCountdown != 0) return;
  if (m_terminate) {
    if (run.terminate.load()) return;
    osl_log_print(OSL_LOG_ERROR, "Error: IO Failure reached tolerance threshold (%llu). Terminating IO.\n",
                  (unsigned long long)m_errThreshold);
    run.terminate = true;
  } else if (m_maskErrorLogs && !run.errMasked) {
    osl_log_print(OSL_LOG_ERROR, "Error: IO Failure reached tolerance threshold (%llu). Masking error logs.\n",
                  (unsigned long long)m_errThreshold);
    run.logMask = kErrorMask;
    run.errMasked = true;
  }
}

uint32_t QorDexCmdLbaOp::notifierThread(void* argument) {
  RunState& run = *static_cast<RunState*>(argument);
  QorDexCmdLbaOp& self = *run.owner;
  if (!run.waitForStart()) return 0;
  const bool sequential = self.m_ioType == QOR_IO_SEQUENTIAL;
  const std::atomic<uint64_t>& counter = sequential ? run.totalRemaining : run.remainingCount;
  for (uint64_t value = counter.load(); value != 0 && !osl_event_is_set(run.ended); value = counter.load()) {
    self.m_callback(self.m_ioType, value, self.m_user);
    // The pause ends early when the workers are done.
    osl_event_wait(run.ended, sequential ? kSequentialPeriodMs : kRandomPeriodMs);
  }
  // The last report is what the run left untested: 0 when it did it all.
  self.m_callback(self.m_ioType, counter.load(), self.m_user);
  return 0;
}

_QorCmdAbortType QorDexCmdLbaOp::abort(_QorCmdAbortType (*)()) {
  // The notice gets through whatever mask the calling thread (the signal
  // watcher's) has set.
  unsigned char previous = DezozuDevlib::qorlib_mask_app_log(kFullMask);
  osl_log_print(OSL_LOG_NOTICE, "Notice: Abort signal received for IO test. Aborting all IO threads.\n");
  DezozuDevlib::qorlib_mask_app_log(previous);
  std::lock_guard<std::mutex> guard(m_runGuard);
  if (m_run != nullptr) {
    std::lock_guard<std::mutex> runGuard(m_run->mutex);
    m_run->terminate = true;
    for (unsigned i = 0; i < m_workerCount; ++i) m_workers[i].firstError = QOR_LIB_STATUS(kAborted);
  }
  return QOR_CMD_ABORT_DONE;
}

}  // namespace QordexCmdlib
