// A stand-in for one StoreLib library: controllers with simulated drives
// behind them, answering the command records of the StoreLib entry point
// (library init and shut-down, controller list and information, drive list
// and information, SCSI and STP pass-through into the simulated drives).
// Tests reach its state through storelib_standin_state().
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/sim_drive.h"

namespace QorStandIn {

struct StoreLibDrive {
  StoreLibDrive(uint16_t id, QordexSim::SimDrive* simDrive, uint8_t type = 0)
      : deviceId(id), drive(simDrive), peripheralType(type) {}
  uint16_t deviceId = 0;
  QordexSim::SimDrive* drive = nullptr;  // answers the pass-through; gives the INQUIRY texts
  uint8_t peripheralType = 0;            // in the drive list and the information block
  uint8_t interfaceType = 0;             // 0: by the drive's kind (2 SAS, 3 SATA)
  bool solidState = false;
  bool infoFails = false;  // the information query fails
};

struct StoreLibController {
  explicit StoreLibController(uint32_t ctrlId, std::vector<StoreLibDrive> pds = {})
      : id(ctrlId), drives(std::move(pds)) {}
  uint32_t id = 0;
  std::vector<StoreLibDrive> drives;
  uint32_t maxTransferBlocks = 0;
  bool infoFails = false;
  std::optional<uint32_t> reportedDriveCount;  // the count written into the drive list
};

// One call of the entry point as it arrived.
struct StoreLibCall {
  uint8_t cmdType = 0;
  uint8_t cmd = 0;
  uint32_t ctrlId = 0;
  uint16_t deviceId = 0;
  uint32_t dataSize = 0;
  std::vector<uint8_t> record;  // the bytes of a pass-through record
};

struct StoreLibState {
  std::vector<StoreLibController> controllers;
  uint32_t initResult = 0;
  uint32_t shutdownResult = 0;
  uint32_t listResult = 0;
  std::optional<uint16_t> reportedControllerCount;
  std::vector<StoreLibCall> calls;
};

// The result for a controller or drive the stand-in does not have.
constexpr uint32_t kStoreLibNotFound = 0x0C;

}  // namespace QorStandIn

extern "C" QorStandIn::StoreLibState* storelib_standin_state();
