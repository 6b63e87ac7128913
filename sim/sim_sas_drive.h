// A simulated SAS drive of the maker: answers SCSI commands from its tables.
#pragma once

#include "sim/sim_drive.h"

namespace QordexSim {

class SimSasDrive : public SimDrive {
 public:
  explicit SimSasDrive(SimIdentity identity) : SimDrive(std::move(identity), SimAttach::Sas) {}

  SimDriveKind kind() const override { return SimDriveKind::Sas; }
  std::string inquiryVendor() const override { return identity().vendor; }
  std::string inquiryProduct() const override { return identity().model; }
  std::string inquiryRevision() const override { return identity().firmware; }
  std::span<const SimVpdRow> vpdTable() const override;

 protected:
  std::span<const SimScsiRow> scsiTable() const override;
};

}  // namespace QordexSim
