// The JSON description of the simulated drives (QORDEX_VIRTUAL_DRIVES): the
// loader checks every key and value and either builds the drive set or
// reports where the text is wrong.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/sim_drive_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  QordexSim::SimDriveSet drives;
  std::string error;
  QordexSim::SimDriveSet::parse(std::string_view(reinterpret_cast<const char*>(data), size), &drives, &error);
  return 0;
}
