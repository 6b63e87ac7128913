// A simulated SATA drive of the maker. Its ATA side answers taskfiles from a
// command table; its SCSI side is a SCSI-to-ATA translation front (SAT) that
// answers a few SCSI commands itself and hands ATA PASS-THROUGH to the ATA
// side.
#pragma once

#include <optional>

#include "sim/sim_ata_state.h"
#include "sim/sim_drive.h"

namespace QordexSim {

class SimSataDrive;

// How an ATA command moves data.
enum class SimAtaProtocol { NonData, PioIn, PioOut, DmaIn, DmaOut };

// One row of the ATA command table. feature < 0: any (the command code alone
// decides); otherwise it must equal the Feature register, for commands whose
// subcommands move data differently.
struct SimAtaRow {
  uint8_t command;
  int feature;
  SimAtaProtocol protocol;
  bool lba48;  // a 48-bit command: it reads the extension registers
  SimAtaOutcome (*handler)(SimSataDrive& drive, const SimAtaCommand& cmd);
};

class SimSataDrive : public SimDrive {
 public:
  SimSataDrive(SimIdentity identity, SimAttach attach);

  SimDriveKind kind() const override { return SimDriveKind::Sata; }
  std::string inquiryVendor() const override { return "ATA"; }
  std::string inquiryProduct() const override;
  std::string inquiryRevision() const override;
  std::span<const SimVpdRow> vpdTable() const override;

  // The native path: recorded, the injected faults applied, then the ATA side.
  SimAtaOutcome ata(const SimAtaCommand& cmd) override;
  // The ATA side, shared by the native path and ATA PASS-THROUGH: records
  // the taskfile with the current command, applies an ATA error fault, then
  // the command table answers; an unknown command is aborted.
  SimAtaOutcome runAta(const SimAtaCommand& cmd);
  // The table row of an ATA command and its Feature register, or none.
  static const SimAtaRow* ataRow(uint8_t command, uint8_t feature);

  const Bytes& identifyData() const { return identify_; }
  // Replaces IDENTIFY word (0-254) and makes the integrity word fit again.
  void setIdentifyWord(unsigned word, uint16_t value);
  SimAtaState& ataState() { return ataState_; }
  // Gives the drive the Device Configuration Overlay feature set (and its
  // IDENTIFY bit, word 83 bit 11).
  void setDcoSupported();

  // With a TPer, IDENTIFY word 48 reports the trusted computing feature set.
  void attachTper(std::unique_ptr<SimTper> tper) override;

  // How the translation front returns the ATA registers in sense data:
  // always in descriptor format (the default), or, as SAT has it, in the
  // format the Control mode page's D_SENSE bit selects (fixed format, with
  // only 24 LBA and 8 count bits, while it is 0).
  void setAtaReturnFollowsDSense(bool on) { ataReturnFollowsDSense_ = on; }
  bool ataReturnFollowsDSense() const { return ataReturnFollowsDSense_; }
  // A front whose Control mode page is saveable (PS set): it keeps saved
  // values, which MODE SELECT with SP replaces and the current values start
  // from. Without it, a request for saved values or to save is refused.
  void setControlPageSaveable(bool on) { controlPageSaveable_ = on; }
  bool controlPageSaveable() const { return controlPageSaveable_; }
  bool savedDescriptorSense() const { return savedDescriptorSense_; }
  void setSavedDescriptorSense(bool on) { savedDescriptorSense_ = on; }
  // A front that returns the Informational Exceptions log page cut to this
  // page length: 0 the header alone, 4 the IE parameter's header without its
  // ASC and ASCQ. Unset: the whole page.
  void setIePageLength(std::optional<uint8_t> length) { iePageLength_ = length; }
  std::optional<uint8_t> iePageLength() const { return iePageLength_; }
  // The registers of the last ATA command the front ran, for a request to
  // return them (ATA PASS-THROUGH protocol 15).
  const SimAtaOutcome& lastAtaReturn() const { return lastAtaReturn_; }
  bool lastAtaReturnExt48() const { return lastAtaReturnExt48_; }
  void setLastAtaReturn(const SimAtaOutcome& out, bool ext48) {
    lastAtaReturn_ = out;
    lastAtaReturnExt48_ = ext48;
  }

 protected:
  std::span<const SimScsiRow> scsiTable() const override;
  std::optional<uint8_t> ataCommandIn(std::span<const uint8_t> cdb) const override;

 private:
  Bytes identify_;
  SimAtaState ataState_;
  bool ataReturnFollowsDSense_ = false;
  bool controlPageSaveable_ = false;
  bool savedDescriptorSense_ = false;
  std::optional<uint8_t> iePageLength_;
  SimAtaOutcome lastAtaReturn_;
  bool lastAtaReturnExt48_ = false;
};

// The ATA command table (sim_ata_commands.cpp).
std::span<const SimAtaRow> simAtaCommands();
// While a sanitize runs the drive aborts every command but those that
// report on it (IDENTIFY DEVICE, the log reads, SMART RETURN STATUS,
// REQUEST SENSE DATA EXT and SANITIZE STATUS EXT): the answer to a command
// as the device reads it, none when it runs (sim_ata_commands.cpp).
std::optional<SimAtaOutcome> simSanitizeRefusal(SimSataDrive& drive, const SimAtaCommand& cmd);

// The returned registers as a Register Device-to-Host FIS (20 bytes), the
// form a controller's SATA tunnel hands back.
Bytes simRegisterFis(const SimAtaRegisters& regs);

// The translation front's power commands (sim_sat_power.cpp).
SimScsiOutcome simSatStartStopUnit(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simSatTestUnitReady(SimDrive& drive, const SimScsiCommand& cmd);
// Its Control mode page (sim_sat_mode.cpp).
SimScsiOutcome simSatModeSense10(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simSatModeSelect10(SimDrive& drive, const SimScsiCommand& cmd);

// Outcomes of the ATA side.
SimAtaOutcome simAtaGood(const SimAtaCommand& cmd);
SimAtaOutcome simAtaAbort(const SimAtaCommand& cmd, uint8_t status, uint8_t error);
// Copies a data-in response to the host's buffer.
SimAtaOutcome simAtaRespond(const SimAtaCommand& cmd, std::span<const uint8_t> data);

}  // namespace QordexSim
