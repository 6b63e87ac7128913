// The error duplication test: target collection, windows, read
// verification, write recovery, and the notifier and timeout threads.
#include "cmdlib/cmdlib_errdup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cmdlib/cmdlib_codes.h"
#include "osl/osl_event.h"
#include "osl/osl_thread.h"
#include "osl/osl_time.h"

// Collects the LBAs a drive has recorded as failing, verifies the neighbourhood of each and can
// overwrite the sectors that fail. execute runs the steps in order on the caller's thread:
// collectTargets, alignment and prepareLbaRange, performReadVerify, then performWriteVerify over
// the failed list the read pass left. The test's verifies and writes go through ask, which feeds
// m_outcome, and endsRun then decides whether the run goes on. Two helper threads share only
// atomics and events with the run: one reports m_stage and m_progress to the callback, the other
// sets m_timedOut. m_stop carries an early end from one step to the next.
#define QOR_STATUS_UNIT "cmdlib_diagtest"

namespace QordexCmdlib {

using DezozuDevlib::_QorDevFeatureId;
using DezozuDevlib::_QorDevProperty;

namespace {

constexpr unsigned short kTimedOut = 203;  // "Command execution timed out"
// Empty markers of 48-bit and 28-bit LBA fields in the drive's records.
constexpr uint64_t kEmptyLba48 = 0xFFFFFFFFFFFFull;
constexpr uint64_t kEmptyLba28 = 0xFFFFFFFull;
// Counted in LBAs, not bytes, so the span of a window in bytes grows with the sector size.
constexpr uint64_t kFixedHalfWidth = 50000;
constexpr uint64_t kHalfWidthBytes = 52428800;  // 50 MiB either side of a target
// Both pauses are longer than kNotifyPeriodMs, so a notifier that polls on time sees a stage at
// least once before the run moves on.
constexpr uint16_t kStagePauseMs = 500;
constexpr uint16_t kStopPauseMs = 250;
constexpr uint16_t kNotifyPeriodMs = 200;
constexpr uint16_t kTimeoutPollMs = 1000;
// Models whose internal log carries no usable error LBAs.
constexpr const char* kNoInternalLogModels[] = {"RQ41THT", "RQ42THT"};
// The position in this array is also the index into restore in performWriteVerify.
constexpr _QorDevFeatureId kCaches[] = {DezozuDevlib::QOR_FEATURE_WRITE_CACHE, DezozuDevlib::QOR_FEATURE_READ_CACHE};

// Duplicates are let in here; alignTargetLbatoPhysicalSecSize removes them later, once rounding
// has shown which targets share a sector.
void append(std::vector<uint64_t>& to, const std::vector<uint64_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

// Besides the buffer and the capacity, a failure to create either event is raised too, since the
// pauses and the waits of the helper threads depend on them.
QorDexErrDupTest::QorDexErrDupTest(std::string deviceId, bool rewrite, uint64_t failureLimit, unsigned int nsid,
                                   bool takeLock, bool selfTestSource, bool fixedWindowRewrite,
                                   bool fallbackCollection, uint32_t testTimeout, unsigned int cmdTimeout)
    : QorDexCmd(std::move(deviceId), cmdTimeout, nsid, takeLock, false),
      m_rewrite(rewrite),
      m_failureLimit(failureLimit),
      m_selfTestSource(selfTestSource),
      m_fixedWindowRewrite(fixedWindowRewrite),
      m_fallbackCollection(fallbackCollection),
      m_testTimeout(testTimeout) {
  // m_perPhysical keeps its default of 1 when the drive gives no value or gives 0, because it is
  // used as a divisor and as a buffer size factor further on.
  uint8_t perPhysical = 1;
  if (m_device->getLogicalPerPhysical(perPhysical) == 0 && perPhysical != 0) m_perPhysical = perPhysical;
  if (qor_status_t status = QorDexCmdLbaOp::setIoBuf(1, m_perPhysical * m_sectorSize, 0, false, false, &m_data,
                                                     &m_extra, nullptr, 0))
    raiseException(status, "");
  uint32_t sectorSize = 0;
  if (qor_status_t status = m_device->getCapacity(m_capacity, sectorSize, false)) raiseException(status, "");
  if (qor_status_t status = m_stopped.create()) raiseException(status, "");
  if (qor_status_t status = m_ended.create()) raiseException(status, "");
}

QorDexErrDupTest::~QorDexErrDupTest() = default;

// Register before execute, which looks at m_callback once to decide whether to start the notifier.
// The callback then runs on that thread, not on the caller's, and user is handed back unchanged.
void QorDexErrDupTest::regProgressNotifier(Callback callback, void* user) {
  m_callback = callback;
  m_user = user;
}

// Meant for between runs: the notifier checks m_callback once at its start and then calls it at
// each report.
void QorDexErrDupTest::unregProgressNotifier() {
  m_callback = nullptr;
  m_user = nullptr;
}

// For a type outside the lists, out keeps what it held.
void QorDexErrDupTest::copyLbaList(uint32_t type, std::vector<uint64_t>& out) const {
  if (type < kLbaLists) out = m_lists[type];
}

qor_status_t QorDexErrDupTest::cmdlibGetTargetLbaData(std::vector<uint64_t>& out) const {
  out = m_lists[QOR_ERRDUP_TARGET];
  return 0;
}

// Filled only by the last step of the fallback collection, when no other source gave a target.
qor_status_t QorDexErrDupTest::cmdlibGetErrDupData(std::vector<DezozuDevlib::QorGenDev::_extCompErr>& out) const {
  out = m_extErrors;
  return 0;
}

qor_status_t QorDexErrDupTest::isTimedOut(bool& timedOut) const {
  timedOut = m_timedOut.load();
  return 0;
}

// Becomes true just before the first verify is sent, so it tells that a command was tried, not
// that one succeeded.
qor_status_t QorDexErrDupTest::cmdlibisErrorDupPerformed(bool& performed) const {
  performed = m_performed;
  return 0;
}

// m_outcome has to be renewed with the lists: an end left in it from an earlier run would make
// endsRun true at the first command.
void QorDexErrDupTest::clearAll() {
  m_stage = QOR_ERRDUP_NOT_STARTED;
  m_progress = 0;
  m_endingStage = QOR_ERRDUP_NOT_STARTED;
  m_windows.clear();
  for (auto& list : m_lists) list.clear();
  m_readStats = m_writeStats = m_recoveryStats = _QorLbaOpStatistics{};
  m_outcome = _QorDriveOutcome{};
}

// Asks without the confirm option. For verifies the repeat comes from performReadVerify, which
// sends each sector of a failed transfer again on its own.
_QorDriveAnswer QorDexErrDupTest::ask(unsigned short failureCode, uint64_t lba,
                                      const std::function<qor_status_t()>& send) {
  _QorDriveAnswer answer = qorAskDrive(*m_device, failureCode, send);
  m_outcome.note(answer, lba);
  // One failure that did not repeat too many ends the run as a failure.
  if (answer.passed() && m_outcome.runEnded()) answer.status = QOR_LIB_STATUS(failureCode);
  return answer;
}

// The second half catches an answer that is harmless by itself but was the transient that went
// past the bound. As the outcome keeps its end, this stays true for the rest of the run.
bool QorDexErrDupTest::endsRun(const _QorDriveAnswer& answer) const {
  return answer.endsRun() || m_outcome.runEnded();
}

// The pause keeps the stage visible to the notifier; an abort cuts it short.
void QorDexErrDupTest::enterStage(uint8_t stage, uint16_t pauseMs) {
  m_stage = stage;
  osl_event_wait(m_stopped, pauseMs);
}

// The caller sets m_progress first. The value is stored before the stage, so a notifier that sees
// the ending stage also finds the value belonging to it.
void QorDexErrDupTest::enterEndingStage(uint8_t stage) {
  m_endingValue = m_progress.load();
  m_endingStage = stage;
  enterStage(stage, kStopPauseMs);
}

qor_status_t QorDexErrDupTest::execute() {
  // Returns before anything is cleared, so the results of an earlier run stay readable.
  if (!m_device->isIoSupported()) return QOR_LIB_STATUS(kCmdUnsupportedFeature);
  _QorDevProperty property{};
  m_device->getDevProperty(property);
  // The length is bounded at 40 because the model text may fill its field without a terminator.
  m_model.assign(property.model, ::strnlen(property.model, 40));
  trimStr(m_model);
  clearAll();
  m_finished = false;
  // Reset before m_running is set: otherwise an abort from another thread could find the event
  // still set by the last run and return at once.
  osl_event_reset(m_ended);
  m_running = true;

  osl_thread_t notifier = nullptr;
  osl_thread_t timer = nullptr;
  // A notifier that cannot be started costs only the progress reports; the test runs on without
  // it.
  if (m_callback != nullptr && osl_thread_create(&notifier, notifierThread, this) != 0) notifier = nullptr;
  if (m_testTimeout != 0 && osl_thread_create(&timer, timeoutThread, this) != 0) {
    timer = nullptr;
    std::fputs("Cannot create timeout thread. '--timeout' argument is ignored. \r\n", stdout);
  }

  m_stage = QOR_ERRDUP_COLLECTING;
  qor_status_t result = collectTargets();
  // With no targets the run ends here with status 0, without sending a verify.
  if (result == 0 && !m_lists[QOR_ERRDUP_TARGET].empty() && !m_stop.load()) {
    alignTargetLbatoPhysicalSecSize(m_lists[QOR_ERRDUP_TARGET], m_perPhysical);
    // The byte-based width gives 52428800 / 512 = 102400 LBAs on a drive with 512-byte sectors and
    // 12800 with 4096-byte ones.
    const uint64_t halfWidth =
        m_fixedWindowRewrite || m_fallbackCollection ? kFixedHalfWidth : kHalfWidthBytes / m_sectorSize;
    m_windows = prepareLbaRange(m_lists[QOR_ERRDUP_TARGET], halfWidth, m_capacity, m_perPhysical,
                                m_lists[QOR_ERRDUP_OUT_OF_RANGE]);
    result = performReadVerify();
    // The early exits of performReadVerify set m_stop, including the one at the failure limit, so
    // rewriting starts only after all windows were gone through. Its status then replaces that of
    // the read pass, so sectors that failed the first verify but were recovered do not fail the
    // test.
    if (!m_stop.load() && (m_fixedWindowRewrite || m_rewrite)) result = performWriteVerify();
  }

  m_device->getCmdSenseCode(m_senseCode);
  // The final stage is stored before m_ended is set: the event wakes the notifier, which must then
  // find a finished stage to leave its loop.
  m_stage = result == 0 ? QOR_ERRDUP_FINISHED : QOR_ERRDUP_FINISHED_ERROR;
  osl_event_set(m_ended);
  if (notifier != nullptr) {
    osl_thread_join(&notifier);
    osl_thread_close(&notifier);
  }
  // Set after the notifier is joined and before the timer is, as the timer's second way out of its
  // loop.
  m_finished = true;
  if (timer != nullptr) {
    osl_thread_join(&timer);
    osl_thread_close(&timer);
  }
  m_running = false;
  return result;
}

// The error log is always read first. With m_selfTestSource the self-test records are added to it
// whatever it gave; with m_fallbackCollection the further sources are tried one after another,
// each only while there is still no target. A stop between sources returns 0 and leaves the
// decision to execute.
qor_status_t QorDexErrDupTest::collectTargets() {
  std::vector<uint64_t>& targets = m_lists[QOR_ERRDUP_TARGET];
  std::vector<uint64_t> found;
  if (qor_status_t status = m_device->getErrLogLbaList(found)) return status;
  append(targets, found);
  if (m_selfTestSource) {
    if (m_stop.load()) return 0;
    found.clear();
    if (qor_status_t status = m_device->getSelfTestErrLbaList(found)) return status;
    append(targets, found);
    return 0;
  }
  if (!m_fallbackCollection) return 0;
  // True when the model name contains none of the listed strings; the match may be anywhere in the
  // name.
  const bool internalLogUsable = std::none_of(std::begin(kNoInternalLogModels), std::end(kNoInternalLogModels),
                                              [&](const char* model) { return m_model.find(model) != std::string::npos; });
  if (targets.empty() && !m_stop.load() && internalLogUsable) {
    found.clear();
    if (qor_status_t status = m_device->getIntLogErrLbaList(found)) return status;
    append(targets, found);
  }
  if (targets.empty() && !m_stop.load()) {
    found.clear();
    if (qor_status_t status = m_device->getSelfTestErrLbaList(found)) return status;
    append(targets, found);
  }
  // These entries go to m_extErrors and not to the targets, so a run that gets this far verifies
  // nothing.
  if (targets.empty() && !m_stop.load())
    if (qor_status_t status = m_device->getExtCompErrList(m_extErrors)) return status;
  return 0;
}

void QorDexErrDupTest::alignTargetLbatoPhysicalSecSize(std::vector<uint64_t>& targets, uint8_t perPhysical) {
  const uint64_t p = perPhysical != 0 ? perPhysical : 1;
  std::vector<uint64_t> aligned;
  for (uint64_t lba : targets) {
    // The markers must be tested before rounding: with 8 LBAs per physical sector 0xFFFFFFF would
    // become 0xFFFFFF8 and pass for a real address.
    if (lba == kEmptyLba48 || lba == kEmptyLba28) continue;
    lba -= lba % p;
    // Rounding makes neighbours equal: with 8 LBAs per sector, 1003 and 1006 both become 1000 and
    // are kept once.
    if (std::find(aligned.begin(), aligned.end(), lba) == aligned.end()) aligned.push_back(lba);
  }
  targets = std::move(aligned);
}

std::vector<QorDexErrDupTest::Window> QorDexErrDupTest::prepareLbaRange(std::vector<uint64_t>& targets,
                                                                         uint64_t halfWidth, uint64_t capacity,
                                                                         uint8_t perPhysical,
                                                                         std::vector<uint64_t>& outOfRange) {
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  std::vector<Window> windows;
  for (uint64_t t : targets) {
    // Everything below relies on t < capacity: it keeps capacity - t above zero and capacity - 1
    // from wrapping.
    if (t >= capacity) {
      outOfRange.push_back(t);
      continue;
    }
    Window w;
    w.target = t;
    // Both ends are compared before adding or subtracting, so the unsigned values cannot wrap.
    // With capacity 1000 and halfWidth 100, target 50 gives 0 to 150 and target 950 gives 850 to
    // 999.
    w.first = t < halfWidth ? 0 : t - halfWidth;
    w.last = halfWidth >= capacity - t ? capacity - 1 : t + halfWidth;
    windows.push_back(w);
  }
  auto byFirst = [](const Window& a, const Window& b) { return a.first < b.first; };
  std::sort(windows.begin(), windows.end(), byFirst);
  // Windows are sorted by first, so one sweep over j suffices while windows[i].last grows. With
  // halfWidth 100, targets 1000, 1150 and 1351 give 900-1100, 1050-1250 and 1251-1451; the first
  // takes in the second by overlap and the third because it starts right after 1250, ending as
  // 900-1451. Absorbed windows are only marked invalid, not erased, because each still carries its
  // own target.
  for (size_t i = 0; i < windows.size(); ++i) {
    if (!windows[i].valid) continue;
    for (size_t j = 0; j < windows.size(); ++j) {
      if (j == i || !windows[j].valid) continue;
      if (windows[j].first >= windows[i].first && windows[j].first <= windows[i].last) {
        windows[i].last = std::max(windows[i].last, windows[j].last);
        windows[j].valid = false;
      } else if (windows[j].first == windows[i].last + 1) {
        windows[i].last = windows[j].last;
        windows[j].valid = false;
      }
    }
  }
  std::sort(windows.begin(), windows.end(), byFirst);
  const uint64_t p = perPhysical != 0 ? perPhysical : 1;
  for (Window& w : windows) {
    if (!w.valid) continue;
    w.first -= w.first % p;
    // From here last is the start of the window's final physical sector, not its final LBA. With 8
    // LBAs per sector, 900-1451 becomes 896-1448, and the sector at 1448 is still verified whole.
    w.last -= w.last % p;
  }
  return windows;
}

// Verifies each valid window in large transfers and goes sector by sector only through a transfer
// that failed. Returns the status of the first failing sector, unless a stop, a buffer failure or
// the timeout sets another.
qor_status_t QorDexErrDupTest::performReadVerify() {
  // Without any rewriting or fallback mode the first failing sector already answers the question,
  // and the pass stops there.
  const bool readOnly = !(m_fixedWindowRewrite || m_fallbackCollection || m_rewrite);
  const uint64_t p = m_perPhysical;
  uint64_t toVerify = 0;
  for (const Window& w : m_windows)
    if (w.valid) toVerify += w.last - w.first + 1;
  // During this stage the progress value counts down the LBAs still to verify.
  m_progress = toVerify;
  enterStage(QOR_ERRDUP_VERIFYING, kStagePauseMs);

  // Physical sectors per transfer; a transfer of at least one sector even
  // where the drive's maximum is below P sectors.
  uint32_t maxBytes = 0;
  // Counts physical sectors: 131072 bytes with 512-byte LBAs and 8 per sector give 32. The next
  // line rounds down to a multiple of P, so 20 becomes 16, while 5, which would round to 0, stays
  // 5.
  uint64_t perTransfer = m_device->getMaxTransferLen(maxBytes) == 0 ? maxBytes / (uint64_t(m_sectorSize) * p) : p;
  perTransfer = perTransfer / p * p != 0 ? perTransfer / p * p : std::max<uint64_t>(perTransfer, 1);

  // Targets on the physical-sector starts of [lba, lba + sectors × P).
  auto passTargets = [&](uint64_t lba, uint64_t sectors) {
    // Walks the invalid windows as well, since a merged window's target is recorded nowhere else
    // in m_windows.
    for (const Window& w : m_windows)
      if (w.target >= lba && w.target < lba + sectors * p && (w.target - lba) % p == 0)
        m_lists[QOR_ERRDUP_TARGET_PASSED].push_back(w.target);
  };
  auto lowerProgress = [&](uint64_t by) {
    // The counter is unsigned and the window sizes were taken with last aligned down, so a step
    // larger than what is left is not subtracted.
    if (m_progress.load() >= by) m_progress -= by;
  };
  auto stopAt = [&](uint8_t stage, uint64_t value) {
    m_progress = value;
    enterEndingStage(stage);
  };

  qor_status_t firstError = 0;
  bool internalStop = false;
  for (const Window& w : m_windows) {
    if (!w.valid) continue;
    uint64_t sectors = perTransfer;
    for (uint64_t lba = w.first; lba <= w.last && !internalStop; lba += sectors * p) {
      // Leaves only this window's loop; the windows after it break at the same check, and control
      // reaches the timeout test at the end.
      if (stopped()) break;
      // With last at 24, lba at 0 and P = 8, (24 - 0) / 8 + 1 = 4 sectors remain, the one starting
      // at 24 included.
      sectors = std::min(sectors, (w.last - lba) / p + 1);
      // verifyLba is given only a start and m_data, so the buffer is sized anew for each transfer;
      // the sector search below shrinks it.
      if (qor_status_t status = QorDexCmdLbaOp::setIoBuf(1, uint32_t(sectors * p * m_sectorSize), 0, false, false,
                                                         &m_data, &m_extra, nullptr, 0)) {
        stopAt(QOR_ERRDUP_VERIFY_STOPPED, lba);
        m_stop = true;
        return status;
      }
      m_performed = true;
      ++m_readStats.cmdCount;
      const _QorDriveAnswer whole = ask(kCmdVerifyFailed, lba, [&] { return m_device->verifyLba(lba, m_data); });
      // A verify that completed only when sent again is a transient, and its
      // sectors verified.
      if (endsRun(whole)) {
        // A verify that completed is no failed command, also when the run
        // ends at it on one failure that did not repeat too many.
        if (!whole.passed() || whole.endsRun()) ++m_readStats.cmdFailCount;
        // Every further verify would wait for the same silence or business.
        stopAt(QOR_ERRDUP_VERIFY_STOPPED, lba);
        m_stop = true;
        return firstError != 0 ? firstError : whole.status;
      }
      if (whole.passed()) {
        lowerProgress(sectors * p);
        m_readStats.lbaCount += sectors * p;
        passTargets(lba, sectors);
        continue;
      }
      if (qor_status_t status =
              QorDexCmdLbaOp::setIoBuf(1, uint32_t(p * m_sectorSize), 0, false, false, &m_data, &m_extra, nullptr, 0)) {
        stopAt(QOR_ERRDUP_VERIFY_STOPPED, lba);
        m_stop = true;
        return status;
      }
      // Compared after the search to tell whether any sector of this transfer failed again.
      const uint64_t failedBefore = m_lists[QOR_ERRDUP_FAILED].size();
      for (uint64_t k = 0; k < sectors && !internalStop && !stopped(); ++k) {
        const uint64_t sector = lba + k * p;
        ++m_readStats.cmdCount;
        // A failed transfer added nothing to lbaCount or the progress, so its LBAs are counted
        // here, once each.
        m_readStats.lbaCount += p;
        const _QorDriveAnswer answer =
            ask(kCmdVerifyFailed, sector, [&] { return m_device->verifyLba(sector, m_data); });
        const qor_status_t status = answer.status;
        lowerProgress(p);
        if (!answer.passed() || answer.endsRun()) ++m_readStats.cmdFailCount;
        if (endsRun(answer)) {
          stopAt(QOR_ERRDUP_VERIFY_STOPPED, sector);
          m_stop = true;
          return firstError != 0 ? firstError : status;
        }
        if (answer.passed()) {
          passTargets(sector, 1);
          continue;
        }
        ++m_readStats.lbaFailCount;
        if (firstError == 0) firstError = status;
        std::vector<uint64_t>& failed = m_lists[QOR_ERRDUP_FAILED];
        failed.push_back(sector);
        if (readOnly) {
          stopAt(QOR_ERRDUP_VERIFY_STOPPED, sector);
          internalStop = true;
        } else if (m_rewrite && m_failureLimit != 0 && failed.size() >= m_failureLimit) {
          stopAt(QOR_ERRDUP_LIMIT_REACHED, failed.size());
          internalStop = true;
        }
      }
      // A failed transfer none of whose sectors fails again is a transient.
      if (!internalStop && !stopped() && m_lists[QOR_ERRDUP_FAILED].size() == failedBefore) {
        _QorTransient transient;
        transient.lba = lba;
        transient.blocks = uint32_t(sectors * p);
        transient.searched = true;
        transient.failure = whole.first;
        if (m_outcome.noteTransient(transient)) {
          stopAt(QOR_ERRDUP_VERIFY_STOPPED, lba);
          m_stop = true;
          return firstError != 0 ? firstError : QOR_LIB_STATUS(kCmdVerifyFailed);
        }
      }
    }
    if (internalStop) break;
  }
  if (internalStop) {
    // Keeps execute from going on to rewriting.
    m_stop = true;
    return firstError;
  }
  // The timeout status takes precedence over firstError here; the failed sectors stay in their
  // list.
  if (m_timedOut.load() && !m_lists[QOR_ERRDUP_TARGET].empty()) {
    enterEndingStage(QOR_ERRDUP_TIMED_OUT);
    m_stop = true;
    return QOR_LIB_STATUS(kTimedOut);
  }
  // Reached without m_stop being set when sectors failed but the pass went through, which is what
  // lets execute rewrite them.
  return firstError;
}

// Overwrites each failed sector with zeros and verifies it at once, before the next is touched.
// The first sector whose write or second verify fails ends the pass, so later ones remain as they
// were.
qor_status_t QorDexErrDupTest::performWriteVerify() {
  const std::vector<uint64_t>& failed = m_lists[QOR_ERRDUP_FAILED];
  qor_status_t result = 0;
  bool internalStop = false;
  if (!failed.empty()) {
    m_progress = failed.size();
    enterStage(QOR_ERRDUP_REWRITING, kStagePauseMs);

    // Caches are off while sectors are rewritten, so that each write and
    // verify reaches the medium; those switched off are switched on again.
    uint32_t restore[2] = {0, 0};
    qor_status_t lastCacheStatus = 0;
    bool stillOn = false;
    // The first pass switches off each cache that reads as on and remembers its value; the second
    // only reads them again, to notice one that is still on although the change was accepted.
    for (int pass = 0; pass < 2; ++pass) {
      for (int c = 0; c < 2; ++c) {
        if (!m_device->isFeatureSupported(kCaches[c])) continue;
        bool supported = false;
        uint32_t value = 0;
        lastCacheStatus = m_device->getFeature(kCaches[c], supported, value);
        if (pass == 1) {
          stillOn = stillOn || (lastCacheStatus == 0 && value != 0);
        } else if (lastCacheStatus == 0 && value != 0) {
          lastCacheStatus = m_device->setFeature(kCaches[c], 0, 0);
          if (lastCacheStatus == 0) restore[c] = value;
        }
      }
    }

    if (!stillOn && lastCacheStatus == 0) {
      QorDexCmdLbaOp::setIoBuf(1, m_perPhysical * m_sectorSize, 0, false, false, &m_data, &m_extra, nullptr, 0);
      // The zeroed buffer of one physical sector is what each write below puts on the drive,
      // replacing the sector's former content.
      m_data.resetZero();
      auto stopAt = [&](uint64_t lba, qor_status_t status) {
        m_progress = lba;
        enterEndingStage(QOR_ERRDUP_REWRITE_STOPPED);
        internalStop = true;
        result = status;
      };
      for (uint64_t lba : failed) {
        // Checked between sectors only, so a sector that was written is also verified, even when
        // an abort or the timeout comes in between.
        if (stopped() || internalStop) break;
        ++m_writeStats.cmdCount;
        ++m_writeStats.lbaCount;
        m_performed = true;
        _QorDriveAnswer answer = ask(kCmdWriteFailed, lba, [&] { return m_device->writeLba(lba, m_data); });
        if (m_progress.load() > 0) --m_progress;
        if (!answer.passed() || answer.endsRun()) ++m_writeStats.cmdFailCount;
        // A drive that stopped answering, stayed busy or refused said
        // nothing of the sector: it is not listed as one whose rewrite failed.
        // A write that completed is listed rewritten, also when the run ends
        // at it on one failure that did not repeat too many.
        if (endsRun(answer)) {
          if (!answer.endsRun()) m_lists[QOR_ERRDUP_REWRITTEN].push_back(lba);
          stopAt(lba, answer.status);
          break;
        }
        if (!answer.passed()) {
          ++m_writeStats.lbaFailCount;
          m_lists[QOR_ERRDUP_REWRITE_FAILED].push_back(lba);
          stopAt(lba, answer.status);
          break;
        }
        m_lists[QOR_ERRDUP_REWRITTEN].push_back(lba);
        ++m_recoveryStats.cmdCount;
        ++m_recoveryStats.lbaCount;
        answer = ask(kCmdVerifyFailed, lba, [&] { return m_device->verifyLba(lba, m_data); });
        if (!answer.passed() || answer.endsRun()) ++m_recoveryStats.cmdFailCount;
        if (endsRun(answer)) {
          if (!answer.endsRun()) m_lists[QOR_ERRDUP_RECOVERED].push_back(lba);
          stopAt(lba, answer.status);
          break;
        }
        if (!answer.passed()) {
          ++m_recoveryStats.lbaFailCount;
          m_lists[QOR_ERRDUP_NOT_RECOVERED].push_back(lba);
          stopAt(lba, answer.status);
          break;
        }
        m_lists[QOR_ERRDUP_RECOVERED].push_back(lba);
      }
    }
    // The loop above leaves by break and never by return, so the caches are restored on its
    // failures too. A zero entry marks a cache this run did not switch off.
    for (int c = 0; c < 2; ++c)
      if (restore[c] != 0) m_device->setFeature(kCaches[c], restore[c], 0);
  }
  if (internalStop) {
    m_stop = true;
    return result;
  }
  if (m_timedOut.load()) {
    enterEndingStage(QOR_ERRDUP_TIMED_OUT);
    return QOR_LIB_STATUS(kTimedOut);
  }
  return 0;
}

// Reports at each period while the run goes on, then the ending stage if it was missed, and last
// the final stage, once.
uint32_t QorDexErrDupTest::notifierThread(void* argument) {
  auto& self = *static_cast<QorDexErrDupTest*>(argument);
  if (self.m_callback == nullptr) return 0;
  while (self.m_stage.load() == QOR_ERRDUP_NOT_STARTED) osl_event_wait(self.m_ended, kNotifyPeriodMs);
  // Reads the stage afresh at each call; only the two finished stages end the loop, so an ending
  // stage is still reported as an ordinary one.
  auto done = [&] {
    uint8_t stage = self.m_stage.load();
    return stage == QOR_ERRDUP_FINISHED || stage == QOR_ERRDUP_FINISHED_ERROR;
  };
  uint8_t reported = QOR_ERRDUP_NOT_STARTED;
  while (!done()) {
    reported = self.m_stage.load();
    self.m_callback(reported, self.m_progress.load(), self.m_user);
    osl_event_wait(self.m_ended, kNotifyPeriodMs);  // ends early with the run
  }
  // A busy machine may keep this thread asleep through an ending stage's
  // pause: its line (where and why the run stopped) still comes first.
  const uint8_t ending = self.m_endingStage.load();
  if (ending != QOR_ERRDUP_NOT_STARTED && ending != reported)
    self.m_callback(ending, self.m_endingValue.load(), self.m_user);
  self.m_callback(self.m_stage.load(), self.m_progress.load(), self.m_user);
  return 0;
}

// Only raises m_timedOut. The run notices it through stopped() before its next command, so a
// command already sent is still waited for.
uint32_t QorDexErrDupTest::timeoutThread(void* argument) {
  auto& self = *static_cast<QorDexErrDupTest*>(argument);
  const int64_t started = osl_clib_time(nullptr);
  for (;;) {
    // A set event means the run has ended; otherwise the wait lapses and the elapsed time is
    // checked, so the limit may be noticed up to one poll late.
    if (osl_event_wait(self.m_ended, kTimeoutPollMs)) return 0;
    const int64_t now = osl_clib_time(nullptr);
    if (now - started >= int64_t(self.m_testTimeout)) {
      self.m_timedOut = true;
      return 0;
    }
    if (self.m_finished.load()) return 0;
  }
}

// m_stop comes before the event, so a pause cut short by it finds the stop already in place. The
// callback argument is not used. m_ended is set before execute joins its threads, so execute may
// still be returning when this does.
_QorCmdAbortType QorDexErrDupTest::abort(_QorCmdAbortType (*)()) {
  m_stop = true;
  osl_event_set(m_stopped);
  if (m_running.load()) osl_event_wait_set(m_ended);
  return QOR_CMD_ABORT_DONE;
}

}  // namespace QordexCmdlib
