// A simulated SATA drive described by the default description with extra
// keys, opened as a SATA device of class Dev (QorSataDev or a subclass that
// shows members), with the commands of the construction cleared.
#pragma once

#include <memory>
#include <string_view>

#include "sim/sim_sata_drive.h"
#include "testutil/sim_drives.h"

namespace QorTest {

template <class Dev>
struct OpenSataDrive {
  explicit OpenSataDrive(std::string_view extraKeys = {})
      : drives(sataDriveJson(extraKeys)), dev(std::make_unique<Dev>("PHYSICALDRIVE0", false)) {
    drives.drive(0).clearCommands();
  }
  QordexSim::SimSataDrive& sim() { return static_cast<QordexSim::SimSataDrive&>(drives.drive(0)); }
  // The command the drive received last.
  const QordexSim::SimCommandRecord& last() { return drives.commands(0).back(); }

  VirtualDrives drives;
  std::unique_ptr<Dev> dev;
};

}  // namespace QorTest
