// The state file the simulated drives keep between runs of the program: the
// reader takes every key and value strictly and either gives the drives
// their state or leaves them as described, saying why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/sim_drive_set.h"
#include "sim/sim_kept_state.h"

namespace {

constexpr std::string_view kDrives = R"({"drives": [
  {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010", "lba_count": 100000,
   "sanitize_steps": 3},
  {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0002", "firmware": "RP05", "lba_count": 100000}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  QordexSim::SimDriveSet drives;
  std::string error;
  if (QordexSim::SimDriveSet::parse(kDrives, &drives, &error) != 0) return 0;
  QordexSim::SimKeptState kept("/nonexistent/state.json");
  kept.restoreFrom(std::string_view(reinterpret_cast<const char*>(data), size), drives);
  return 0;
}
