// A stand-in for the arcSDK storage library: the SDK factory builds an
// object tree (system, adapters, channels, hard drives) from the drives of
// the state, and the hard drives pass SCSI commands to simulated drives.
// Tests reach its state through storarc_standin_state().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "querylib/arcsdk_api.h"
#include "sim/sim_drive.h"

namespace QorStandIn {

struct StorArcDrive {
  StorArcDrive(uint32_t adapterId, uint32_t channelId, uint32_t deviceId, QordexSim::SimDrive* simDrive,
               uint32_t interface = 0, uint32_t zoned = 0)
      : adapter(adapterId), channel(channelId), device(deviceId), drive(simDrive), interfaceType(interface),
        zonedType(zoned) {}
  uint32_t adapter = 0;
  uint32_t channel = 0;
  uint32_t device = 0;
  QordexSim::SimDrive* drive = nullptr;  // answers the commands; gives the texts
  uint32_t interfaceType = 0;
  uint32_t zonedType = 0;
};

// One command as the hard drive received it.
struct StorArcCommand {
  std::vector<uint8_t> cdb;
  arcSDK::EnumDirection direction = arcSDK::DIRECTION_NO_DATA;
  uint32_t senseSize = 0;  // of the sense buffer attached
  uint32_t readSize = 0;
  uint32_t writeSize = 0;
};

struct StorArcState {
  bool factoryFails = false;
  std::vector<StorArcDrive> drives;  // read when the SDK is created
  std::optional<arcSDK::Ret> forcedRet;  // answers every command without the drive
  std::vector<uint8_t> forcedSense;      // the sense data of a forced answer
  std::vector<StorArcCommand> commands;
  int liveSdks = 0;  // SDK objects created and not yet deleted
  int configBuffersOut = 0;  // configuration texts handed out and not freed
};

// The SDK's returns for a drive that ends a command with CHECK CONDITION, and
// with another non-GOOD status.
constexpr int32_t kStorArcCheckCondition = -10;
constexpr int32_t kStorArcFailed = -1;

}  // namespace QorStandIn

extern "C" QorStandIn::StorArcState* storarc_standin_state();
