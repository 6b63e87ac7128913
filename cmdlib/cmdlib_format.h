// Low-level format with progress polling, the format progress query and the
// fast format that changes the logical block length.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_gencmd.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

// The base of the format commands: polls the drive's format progress on the
// caller's thread and reports it to a callback.
class QorDexFormat : public QorDexCmd {
 public:
  enum _QorFmtStage : uint32_t {
    FMT_STAGE_START = 0,
    FMT_STAGE_PROGRESS = 1,  // with a percentage
    FMT_STAGE_TICK = 2,      // between two progress reports
    FMT_STAGE_COMPLETED = 3,
    FMT_STAGE_ERROR = 4,
    FMT_STAGE_ABORTED = 5,
    // The drive took the format and formats on its own; it was not followed.
    FMT_STAGE_STARTED = 6,
    // The format command got no answer (or a bare status): the drive may or
    // may not be formatting.
    FMT_STAGE_UNSURE = 7,
  };
  typedef void (*FmtCallback)(_QorFmtStage stage, uint8_t percent, void* user);

  // The poll flag is poll and whether the device needs its progress polled.
  QorDexFormat(std::string deviceId, bool poll, unsigned int namespaceId, bool takeLock, unsigned int timeout);

  void regFmtNotifier(FmtCallback callback, void* user);
  void unregFmtNotifier();
  // Stops the polling within about a second; the drive goes on formatting,
  // so a held lock stays until execute has ended. Answers 3.
  _QorCmdAbortType abort(_QorCmdAbortType (*callback)()) override;

 protected:
  // Follows the format until the drive reports it done, five progress
  // queries in a row fail, or abort is called; reports stage 3, 4 or 5.
  qor_status_t poll();
  void notify(_QorFmtStage stage, uint8_t percent);

  bool m_poll;
  std::atomic<bool> m_aborted{false};
  FmtCallback m_callback = nullptr;
  void* m_user = nullptr;
};

// Starts a format with an LBA format (below 16: else 35, context
// "lba_format") and a format option.
class QorDexFormatUnit : public QorDexFormat {
 public:
  QorDexFormatUnit(std::string deviceId, unsigned int namespaceId, uint32_t lbaFormat, bool poll, bool takeLock,
                   unsigned int timeout, uint8_t formatOption);
  // What refuses the format before anything is sent: 83 on a drive without
  // FORMAT UNIT; the drive's states as refuseWhileOperationUnderWay names
  // them, 167 while a format runs already, 143 while a sanitize runs, the
  // drive is locked or reserved by another host; else the progress query's
  // failure.
  qor_status_t checkStart();
  // checkStart's refusal; else the format's status, or with polling the
  // polling's. Reports stage 6 when the format started and is not followed,
  // 7 when its command got no answer, 4 when the drive failed it.
  qor_status_t execute() override;
  // One progress query.
  qor_status_t getCurStatus(bool& inProgress, uint8_t& percent);

 private:
  uint32_t m_lbaFormat;
  uint8_t m_formatOption;
};

// The format progress; with poll, follows a running format (168 when none
// runs).
class QorDexFormatStatus : public QorDexFormat {
 public:
  QorDexFormatStatus(std::string deviceId, bool poll, unsigned int namespaceId);
  qor_status_t execute() override;
  void getStatus(bool& inProgress, uint8_t& percent) const {
    inProgress = m_inProgress;
    percent = m_percent;
  }

 private:
  bool m_inProgress = false;
  uint8_t m_percent = 0;
};

// Formats the drive to a new logical block length.
class QorDexFastFormat : public QorDexCmd {
 public:
  // takeLock: hold the device-operation lock while the object lives.
  QorDexFastFormat(std::string deviceId, uint16_t blockLength, bool takeLock = false);
  // What refuses the fast format before anything is sent: 83 for a drive
  // without FORMAT UNIT's fast format (every SATA drive; a SAS drive that
  // does not show both FFMT bits), a format (167) or sanitize (143) under
  // way or a reservation the run met (143), else the query's failure; 0 for
  // a drive class that cannot tell.
  qor_status_t checkStart();
  qor_status_t execute() override;

 private:
  uint16_t m_blockLength;
};

}  // namespace QordexCmdlib

QORDEX_API_END
