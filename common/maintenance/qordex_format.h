// The format commands of SCSI drives: starting a format (and following it),
// its status (and following it), and the fast format to another sector
// size.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_format.h"
#include "common/maintenance/qordex_secerase.h"

namespace QordexHandlers {

// What the library's format notifier reported last, and whether its lines
// are shown. The notifier runs on the thread that called execute.
class CliCmdFormatProgress {
 public:
  virtual ~CliCmdFormatProgress() = default;

  bool printEnabled = true;
  // The format start's warning that the format runs, shown once the drive
  // has taken the format (with or without the progress lines).
  bool announceStart = false;
  // The lines go to standard error while standard output carries a
  // structured document.
  bool toErrorStream = false;
  std::atomic<int> stage{QordexCmdlib::QorDexFormat::FMT_STAGE_START};
  std::atomic<uint8_t> percent{0};
};

// The notifier callback; user is the handler's CliCmdFormatProgress.
void format_progress_cb(QordexCmdlib::QorDexFormat::_QorFmtStage stage, uint8_t percent, void* user);

class CliCmdFormatUnit : public CliCmdFormatProgress, public CliCmdDataErase {
 public:
  explicit CliCmdFormatUnit(CliOptionMap& options) : CliCmdDataErase("format_unit:Format Unit", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
  bool isRunning() override;
  uint32_t getPollInterval() override { return 30000; }
  qor_status_t getProgress(uint8_t& percent, int& state) override;
};

class CliCmdFormatStatus : public CliCmdFormatProgress, public CliCmdPropRead {
 public:
  explicit CliCmdFormatStatus(CliOptionMap& options) : CliCmdPropRead("format_status:Format Progress", options) {}
  qor_status_t validate() override { return checkDeviceType(OSL_DEV_SCSI); }
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  qor_status_t addStatusItems(CliContainerItem& root) const;

  bool m_inProgress = false;
  uint8_t m_percent = 0;
};

class CliCmdFastFormat : public CliCmdSyncOp {
 public:
  explicit CliCmdFastFormat(CliOptionMap& options) : CliCmdSyncOp("format_fast:Format Fast", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
};

}  // namespace QordexHandlers
