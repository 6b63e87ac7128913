// The error duplication test: do the LBAs a drive has recorded as failing
// still fail? Target LBAs are collected from the drive's error records,
// widened into windows of neighbouring LBAs and verified; when asked, the
// failing sectors are rewritten with zeros and verified again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_drive_answer.h"
#include "cmdlib/cmdlib_event.h"
#include "cmdlib/cmdlib_gencmd.h"
#include "cmdlib/cmdlib_lbaop.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class QorDexErrDupTest : public QorDexCmd {
 public:
  // The eight LBA lists.
  enum _LbaType : uint32_t {
    QOR_ERRDUP_TARGET = 0,           // collected, aligned, unique, ascending
    QOR_ERRDUP_OUT_OF_RANGE = 1,     // targets not below the capacity
    QOR_ERRDUP_TARGET_PASSED = 2,    // targets whose physical sector verified
    QOR_ERRDUP_FAILED = 3,           // first LBAs of sectors that failed verification
    QOR_ERRDUP_REWRITTEN = 4,        // rewritten without error
    QOR_ERRDUP_REWRITE_FAILED = 5,   // whose rewrite failed
    QOR_ERRDUP_RECOVERED = 6,        // rewritten, then verified
    QOR_ERRDUP_NOT_RECOVERED = 7,    // rewritten, then failed verification
  };
  static constexpr unsigned kLbaLists = 8;

  // Stages reported to the callback.
  enum : uint8_t {
    QOR_ERRDUP_NOT_STARTED = 0,
    QOR_ERRDUP_COLLECTING = 1,
    QOR_ERRDUP_VERIFYING = 2,
    QOR_ERRDUP_VERIFY_STOPPED = 3,
    QOR_ERRDUP_LIMIT_REACHED = 4,
    QOR_ERRDUP_REWRITING = 5,
    QOR_ERRDUP_FINISHED = 7,
    QOR_ERRDUP_FINISHED_ERROR = 8,
    QOR_ERRDUP_TIMED_OUT = 9,
    QOR_ERRDUP_REWRITE_STOPPED = 10,
  };
  typedef void (*Callback)(uint8_t stage, uint64_t value, void* user);

  // A window of LBAs around a target, first and last inclusive.
  struct Window {
    uint64_t target = 0;
    uint64_t first = 0;
    uint64_t last = 0;
    bool valid = true;
  };

  // Throws a failure to prepare the sector buffer or to read the capacity.
  QorDexErrDupTest(std::string deviceId, bool rewrite, uint64_t failureLimit, unsigned int nsid, bool takeLock,
                   bool selfTestSource, bool fixedWindowRewrite, bool fallbackCollection, uint32_t testTimeout,
                   unsigned int cmdTimeout);
  ~QorDexErrDupTest() override;

  qor_status_t execute() override;
  // Stops the test before its next command and waits for it to finish.
  _QorCmdAbortType abort(_QorCmdAbortType (*callback)()) override;
  void regProgressNotifier(Callback callback, void* user);
  void unregProgressNotifier();

  // Where the drive ended the latest run, if it did, and its transient
  // failures (cmdlib_drive_answer.h).
  _QorDriveOutcome getDriveOutcome() const { return m_outcome; }
  _QorLbaOpStatistics getVerifyStatistics() const { return m_readStats; }
  _QorLbaOpStatistics getWriteStatistics() const { return m_writeStats; }
  _QorLbaOpStatistics getRecoveryStatistics() const { return m_recoveryStats; }
  // A type above 7 gives list 0's iterators and a count of 0.
  std::vector<uint64_t>::const_iterator lbaBegin(uint32_t type) const { return list(type).begin(); }
  std::vector<uint64_t>::const_iterator lbaEnd(uint32_t type) const { return list(type).end(); }
  uint64_t lbaCount(uint32_t type) const { return type < kLbaLists ? m_lists[type].size() : 0; }
  void copyLbaList(uint32_t type, std::vector<uint64_t>& out) const;
  qor_status_t cmdlibGetTargetLbaData(std::vector<uint64_t>& out) const;
  qor_status_t cmdlibGetErrDupData(std::vector<DezozuDevlib::QorGenDev::_extCompErr>& out) const;
  qor_status_t isTimedOut(bool& timedOut) const;
  qor_status_t cmdlibisErrorDupPerformed(bool& performed) const;

  // The windows around sorted unique targets below capacity (the others
  // are returned in outOfRange), merged where they touch or overlap and
  // aligned down to perPhysical.
  static std::vector<Window> prepareLbaRange(std::vector<uint64_t>& targets, uint64_t halfWidth, uint64_t capacity,
                                             uint8_t perPhysical, std::vector<uint64_t>& outOfRange);
  // Empty markers dropped, the rest rounded down to perPhysical, the first
  // occurrence of each kept in order.
  static void alignTargetLbatoPhysicalSecSize(std::vector<uint64_t>& targets, uint8_t perPhysical);

 private:
  const std::vector<uint64_t>& list(uint32_t type) const { return m_lists[type < kLbaLists ? type : 0]; }
  void clearAll();
  qor_status_t collectTargets();
  qor_status_t performReadVerify();
  qor_status_t performWriteVerify();
  // Sends one command of the test until the drive settles it, noting what
  // the answer says of the run.
  _QorDriveAnswer ask(unsigned short failureCode, uint64_t lba, const std::function<qor_status_t()>& send);
  // Whether the run ends at answer: the drive busy, lost or refusing, or
  // too many failures that did not repeat.
  bool endsRun(const _QorDriveAnswer& answer) const;
  // Sets the stage and pauses so that the notifier sees it.
  void enterStage(uint8_t stage, uint16_t pauseMs);
  // Enters a stage that ends the run early (a stop, the limit, the timeout)
  // with the progress value it reports. The notifier reports it before the
  // run's end even when it did not wake during the pause.
  void enterEndingStage(uint8_t stage);
  bool stopped() const { return m_stop.load() || m_timedOut.load(); }
  static uint32_t notifierThread(void* argument);
  static uint32_t timeoutThread(void* argument);

  bool m_rewrite;
  uint64_t m_failureLimit;
  bool m_selfTestSource;
  bool m_fixedWindowRewrite;
  bool m_fallbackCollection;
  uint32_t m_testTimeout;

  uint8_t m_perPhysical = 1;
  uint64_t m_capacity = 0;
  QorBuffer m_data;
  QorBuffer m_extra;
  std::string m_model;
  std::atomic<uint8_t> m_stage{QOR_ERRDUP_NOT_STARTED};
  std::atomic<uint64_t> m_progress{0};
  // The ending stage entered, with its progress value; NOT_STARTED when none.
  std::atomic<uint8_t> m_endingStage{QOR_ERRDUP_NOT_STARTED};
  std::atomic<uint64_t> m_endingValue{0};
  Callback m_callback = nullptr;
  void* m_user = nullptr;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_timedOut{false};
  std::atomic<bool> m_running{false};
  QorCmdEvent m_stopped;  // set by abort: cuts the stage pauses short
  QorCmdEvent m_ended;    // set when a run ends: ends the other threads' waits
  bool m_performed = false;
  std::vector<Window> m_windows;
  std::vector<uint64_t> m_lists[kLbaLists];
  std::vector<DezozuDevlib::QorGenDev::_extCompErr> m_extErrors;
  _QorLbaOpStatistics m_readStats;
  _QorLbaOpStatistics m_writeStats;
  _QorLbaOpStatistics m_recoveryStats;
  _QorDriveOutcome m_outcome;
};

}  // namespace QordexCmdlib

QORDEX_API_END
