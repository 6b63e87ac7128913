// A simulated SAS drive whose MODE SENSE(10) goes through a hook of the
// test's choosing: to answer with hand-made mode data, or to edit what the
// drive's own MODE SENSE returns. The drive joins the set of a
// VirtualDrives scope as its next PHYSICALDRIVEn.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"
#include "testutil/sim_drives.h"

namespace QorTest {

class ModeSenseHookDrive : public QordexSim::SimSasDrive {
 public:
  using Hook = std::function<QordexSim::SimScsiOutcome(QordexSim::SimDrive&, const QordexSim::SimScsiCommand&)>;
  ModeSenseHookDrive(QordexSim::SimIdentity identity, Hook hook) : SimSasDrive(std::move(identity)), hook_(std::move(hook)) {}

  // A copy of drive 0 of the set with the hook, added to the set.
  static QordexSim::SimDrive& addTo(VirtualDrives& drives, Hook hook) {
    auto drive = std::make_unique<ModeSenseHookDrive>(drives.drive(0).identity(), std::move(hook));
    drive->setPlacement(drives.drive(0).placement());
    drives.host().drives().add(std::move(drive));
    return drives.drive(drives.size() - 1);
  }

 protected:
  std::span<const QordexSim::SimScsiRow> scsiTable() const override {
    if (rows_.empty()) {
      auto base = SimSasDrive::scsiTable();
      rows_.push_back({0x5A, -1, modeSense});
      rows_.insert(rows_.end(), base.begin(), base.end());
    }
    return rows_;
  }

 private:
  static QordexSim::SimScsiOutcome modeSense(QordexSim::SimDrive& drive, const QordexSim::SimScsiCommand& cmd) {
    return static_cast<ModeSenseHookDrive&>(drive).hook_(drive, cmd);
  }

  Hook hook_;
  mutable std::vector<QordexSim::SimScsiRow> rows_;
};

}  // namespace QorTest
