// A simulated SATA drive of the maker. Its ATA side answers taskfiles from a
// command table; its SCSI side is a SCSI-to-ATA translation front (SAT) that
// answers a few SCSI commands itself and hands ATA PASS-THROUGH to the ATA
// side.
#pragma once

#include "sim/sim_drive.h"

namespace QordexSim {

class SimSataDrive;

// How an ATA command moves data.
enum class SimAtaProtocol { NonData, PioIn, PioOut, DmaIn, DmaOut };

struct SimAtaRow {
  uint8_t command;
  SimAtaProtocol protocol;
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
  // The table row of an ATA command, or none.
  static const SimAtaRow* ataRow(uint8_t command);

  const Bytes& identifyData() const { return identify_; }

 protected:
  std::span<const SimScsiRow> scsiTable() const override;
  std::optional<uint8_t> ataCommandIn(std::span<const uint8_t> cdb) const override;

 private:
  Bytes identify_;
};

// Outcomes of the ATA side.
SimAtaOutcome simAtaGood(const SimAtaCommand& cmd);
SimAtaOutcome simAtaAbort(const SimAtaCommand& cmd, uint8_t status, uint8_t error);
// Copies a data-in response to the host's buffer.
SimAtaOutcome simAtaRespond(const SimAtaCommand& cmd, std::span<const uint8_t> data);

}  // namespace QordexSim
