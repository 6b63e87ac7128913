// The butterfly seek test: single-LBA verifies along sweeps that start in
// the middle of a range and swing alternately up and down with growing
// amplitude until they reach the range's ends, which exercises the drive's
// seek mechanics. The failing LBAs are collected.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_drive_answer.h"
#include "cmdlib/cmdlib_event.h"
#include "cmdlib/cmdlib_gencmd.h"
#include "osl/osl_handle.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

struct _QorButterflySeekStats {
  uint64_t cmdCount = 0;      // verify commands issued
  uint64_t cmdFailCount = 0;  // of them failed
  uint64_t lbaCount = 0;      // LBAs verified
  uint64_t lbaFailCount = 0;  // distinct LBAs that failed
  std::set<uint64_t> failedLbas;
};

class QorDexCmdButterflySeek : public QorDexCmd {
 public:
  enum _NtfStage : uint32_t {
    QOR_BFS_PREPARING = 0,
    QOR_BFS_RUNNING = 1,
    QOR_BFS_FINISHED = 2,
  };
  typedef void (*Callback)(_NtfStage stage, uint64_t total, uint64_t remaining, void* user);

  // One sweep of the plan: from and to inclusive.
  struct Sweep {
    uint64_t from = 0;
    uint64_t to = 0;
    uint64_t count = 0;
    bool forward = true;
    bool operator==(const Sweep&) const = default;
  };

  // endLba 0 means the medium's last LBA. Refusals: cycles 0 (25, "cycle"),
  // a start at or past the capacity (91, "start_lba"), an end below the
  // start (160), an end at or past the capacity (91, "end_lba").
  QorDexCmdButterflySeek(std::string deviceId, uint32_t cycles, uint64_t startLba, uint64_t endLba, bool takeLock,
                         unsigned int timeout, unsigned int nsid);
  ~QorDexCmdButterflySeek() override;

  qor_status_t execute() override;
  // Stops the run before its next command and waits for it to end; the run
  // then returns 130 unless a verify failed.
  _QorCmdAbortType abort(_QorCmdAbortType (*callback)()) override;
  qor_status_t isIoTestSupported();
  void regProgressNotifier(Callback callback, void* user);
  void unregProgressNotifier();
  // A copy of the counters; safe while the run goes on in another thread.
  _QorButterflySeekStats getOpStatistics() const;
  // Where the drive ended the latest run, if it did, and its transient
  // failures; readable once execute has returned.
  _QorDriveOutcome getDriveOutcome() const { return m_outcome; }

  // The sweeps over [start, end] for cycles (at least 1).
  static std::vector<Sweep> plan(uint64_t start, uint64_t end, uint32_t cycles);

 private:
  void setLbas(uint64_t start, uint64_t end);
  static uint32_t notifierThread(void* argument);

  uint64_t m_startLba = 0;
  uint64_t m_endLba = 0;
  uint32_t m_cycles = 0;
  uint64_t m_currentLba = 0;
  Callback m_callback = nullptr;
  void* m_user = nullptr;
  std::atomic<uint64_t> m_total{0};
  std::atomic<uint64_t> m_remaining{0};
  std::atomic<_NtfStage> m_stage{QOR_BFS_PREPARING};
  std::atomic<bool> m_abort{false};
  std::atomic<bool> m_running{false};
  std::atomic<qor_status_t> m_status{0};
  mutable std::mutex m_statsMutex;
  _QorButterflySeekStats m_stats;  // guarded by m_statsMutex
  _QorDriveOutcome m_outcome;
  osl_thread_t m_notifier = nullptr;
  // Set when a run ends: it cuts the notifier's pause short and ends the
  // wait of an abort.
  QorCmdEvent m_ended;
};

}  // namespace QordexCmdlib

QORDEX_API_END
