// The I/O control requests the virtual backend answers, one handler per
// control code.
#pragma once

#include <cstdint>
#include <span>

#include "sim/sim_drive.h"

namespace QordexSim {

struct SimIoctl {
  SimDrive& drive;
  size_t index;                   // the drive's device number
  std::span<const uint8_t> in;
  std::span<uint8_t> out;
  uint32_t returned = 0;
  uint32_t osError = 0;           // set with a false return
};

struct SimIoctlRow {
  uint32_t code;
  bool (*handler)(SimIoctl& request);
};

std::span<const SimIoctlRow> simIoctlTable();

}  // namespace QordexSim
