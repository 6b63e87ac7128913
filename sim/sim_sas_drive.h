// A simulated SAS drive of the maker: answers SCSI commands from its tables.
// Besides media it keeps mode pages, log pages, the Command Sequence Log, the
// maker's internal log and the background operation an immediate FORMAT UNIT or SANITIZE leaves
// running.
#pragma once

#include <optional>

#include "sim/sim_drive.h"
#include "sim/sim_internal_log.h"
#include "sim/sim_log_pages.h"
#include "sim/sim_mode_pages.h"

namespace QordexSim {

// A format or sanitize running in the background: the additional sense code
// the drive answers with meanwhile, and its progress in 65536ths.
struct SimBackgroundOp {
  SimAsc code;
  uint32_t progress = 0;
};

class SimSasDrive : public SimDrive {
 public:
  explicit SimSasDrive(SimIdentity identity);

  SimDriveKind kind() const override { return SimDriveKind::Sas; }
  std::string inquiryVendor() const override { return identity().vendor; }
  std::string inquiryProduct() const override { return identity().model; }
  std::string inquiryRevision() const override { return identity().firmware; }
  std::span<const SimVpdRow> vpdTable() const override;

  SimModePages& modePages() { return modePages_; }
  SimLogPages& logPages() { return logPages_; }
  // The Command Sequence Log image (whole 4096-byte pages unless a test
  // gives another length); empty: the drive keeps none.
  const Bytes& commandSequenceLog() const { return commandSequenceLog_; }
  void setCommandSequenceLogLength(uint32_t length);
  SimInternalLog& internalLog() { return internalLog_; }

  // The background operation, if one runs. Every REQUEST SENSE moves it on
  // by progressStep (so a test polls without waiting); it ends when it
  // reaches 65536.
  std::optional<SimBackgroundOp>& operation() { return operation_; }
  static constexpr uint32_t kProgressStep = 0x4000;

  // The spindle: START STOP UNIT stops and starts it. While it is stopped,
  // TEST UNIT READY and the media commands answer NOT READY, INITIALIZING
  // COMMAND REQUIRED.
  bool stopped() const { return stopped_; }
  void setStopped(bool stopped) { stopped_ = stopped; }

  // SECURITY PROTOCOL OUT is answered (and reported) only with a TPer.
  void attachTper(std::unique_ptr<SimTper> tper) override;

 protected:
  std::span<const SimScsiRow> scsiTable() const override;
  // While an operation runs, every command but INQUIRY, REQUEST SENSE and
  // REPORT LUNS is answered NOT READY with the operation's progress.
  std::optional<SimScsiOutcome> busyOutcome(const SimScsiCommand& cmd) override;

 private:
  SimModePages modePages_;
  SimLogPages logPages_;
  Bytes commandSequenceLog_;
  SimInternalLog internalLog_;
  std::optional<SimBackgroundOp> operation_;
  bool stopped_ = false;
};

// The SAS drive behind a handler's drive reference (the SAS table's
// handlers are only ever called for a SAS drive).
inline SimSasDrive& simSas(SimDrive& drive) { return static_cast<SimSasDrive&>(drive); }

}  // namespace QordexSim
