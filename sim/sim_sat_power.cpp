// The translation front's power commands: START STOP UNIT becomes IDLE
// IMMEDIATE or STANDBY IMMEDIATE on the ATA side, and TEST UNIT READY
// answers LOGICAL UNIT NOT READY, SANITIZE IN PROGRESS with its progress
// while a sanitize runs, and INITIALIZING COMMAND REQUIRED while the drive
// is spun down, as a bridge does for a drive in standby.
#include "sim/sim_sata_drive.h"
#include "sim/sim_scsi_common.h"

namespace QordexSim {
namespace {

constexpr SimBits kSsuPowerCondition{4, 4, 4};
constexpr SimBits kSsuStart{4, 0, 1};
constexpr uint8_t kIdleImmediate = 0xE1;
constexpr uint8_t kStandbyImmediate = 0xE0;
constexpr uint8_t kStandbyMode = 0x00;

}  // namespace

SimScsiOutcome simSatStartStopUnit(SimDrive& base, const SimScsiCommand& cmd) {
  auto& drive = static_cast<SimSataDrive&>(base);
  if (getBits(cmd.cdb, kSsuPowerCondition) != 0) return {};
  SimAtaCommand power;
  power.regs.current[kRegCommand] = getBits(cmd.cdb, kSsuStart) != 0 ? kIdleImmediate : kStandbyImmediate;
  SimAtaOutcome out = drive.runAta(power);
  if (out.regs.current[kRegStatus] & kAtaErr) return drive.checkCondition(kKeyAbortedCommand, kAscNone);
  return {};
}

SimScsiOutcome simSatTestUnitReady(SimDrive& base, const SimScsiCommand&) {
  auto& drive = static_cast<SimSataDrive&>(base);
  SimAtaState& s = drive.ataState();
  simSettleSanitize(s);
  if (simSanitizing(s))
    return simCheckCondition(
        simSenseWithProgress(kKeyNotReady, kAscSanitizeInProgress, simSanitizeProgress(s), drive.descriptorSense()));
  if (s.powerMode == kStandbyMode) return drive.checkCondition(kKeyNotReady, kAscInitCommandRequired);
  return {};
}

}  // namespace QordexSim
