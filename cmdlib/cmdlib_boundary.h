// The boundary write test: zeros are written, one LBA at a time, over a
// zone at the start and a zone at the end of an LBA range; the test stops at
// the first failing write.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_drive_answer.h"
#include "cmdlib/cmdlib_event.h"
#include "cmdlib/cmdlib_gencmd.h"
#include "osl/osl_handle.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

struct _QorBoudryWRStats {
  uint64_t successCount = 0;  // writes completed
  uint64_t failedLba = 0;     // the LBA whose write failed
  bool failed = false;
};

class QorDexCmdBoundaryWrite : public QorDexCmd {
 public:
  enum _NtfStage : uint32_t {
    QOR_BW_FIRST_ZONE = 1,
    QOR_BW_FIRST_ZONE_LAST = 2,
    QOR_BW_SECOND_ZONE = 3,
    QOR_BW_SECOND_ZONE_LAST = 4,  // the range's last LBA
    QOR_BW_FINISHED = 5,
  };
  typedef void (*Callback)(_NtfStage stage, uint64_t total, uint64_t remaining, void* user);

  // endLba is exclusive; 0 means the end of the medium. A range without an
  // LBA gives code 160.
  QorDexCmdBoundaryWrite(std::string deviceId, uint64_t startLba, uint64_t endLba, uint64_t boundaryBytes,
                         unsigned int nsid, bool takeLock, unsigned int timeout);
  ~QorDexCmdBoundaryWrite() override;

  qor_status_t execute() override;
  // Stops the run before its next write; the run then returns 130.
  _QorCmdAbortType abort(_QorCmdAbortType (*callback)()) override;
  qor_status_t isIoTestSupported();
  void regProgressNotifier(Callback callback, void* user);
  void unregProgressNotifier();
  _QorBoudryWRStats getOpStatistics() const { return m_stats; }
  // Where the drive ended the latest run, if it did, and its transient
  // failures; readable once execute has returned.
  _QorDriveOutcome getDriveOutcome() const { return m_outcome; }

 private:
  void setLbas(uint64_t start, uint64_t end);
  static uint32_t notifierThread(void* argument);

  uint64_t m_startLba = 0;
  uint64_t m_lastLba = 0;
  uint64_t m_boundaryBytes = 0;
  uint64_t m_currentLba = 0;
  Callback m_callback = nullptr;
  void* m_user = nullptr;
  std::atomic<uint64_t> m_total{0};
  std::atomic<uint64_t> m_remaining{0};
  std::atomic<_NtfStage> m_stage{QOR_BW_FIRST_ZONE};
  std::atomic<bool> m_abort{false};
  std::atomic<qor_status_t> m_status{0};
  _QorBoudryWRStats m_stats;
  _QorDriveOutcome m_outcome;
  osl_thread_t m_notifier = nullptr;
  QorCmdEvent m_ended;  // set when a run ends: cuts the notifier's pause short
};

}  // namespace QordexCmdlib

QORDEX_API_END
