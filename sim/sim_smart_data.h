// The life figures a simulated drive reports, chosen by the drive
// description's "smart_data" object:
//
//   "smart_data": {"power_on_hours": 1000, "max_temperature": 41,
//                  "power_cycles": 77, "load_cycles": 150}
//
// Each key is optional; a figure left out keeps the drive's own. A SATA
// drive keeps them in the raw values of its SMART attributes 9, 194 (the
// low 16 bits), 12 and 193; a SAS drive keeps the power-on time in the
// Background Scan Results page (as minutes), the load/unload cycles in the
// Start-Stop Cycle Counter page, and the maximum temperature (a byte) and
// the power cycles (32 bits, little-endian) in mode 01h of its internal log,
// at the places the layout of that mode's size gives; a layout without them
// refuses the two keys. The drive's age in days comes from the date code of
// its serial number, as on the real drives.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>

namespace QordexSim {

class SimDrive;

struct SimSmartData {
  std::optional<uint64_t> powerOnHours;
  std::optional<uint64_t> maxTemperature;
  std::optional<uint64_t> powerCycles;
  std::optional<uint64_t> loadCycles;
};

// Reads a "smart_data" object; false with what was wrong in problem.
bool simReadSmartData(const rapidjson::Value& v, SimSmartData* out, std::string* problem);
// Gives the drive the figures; what the drive cannot keep is named in the
// answer (".max_temperature: ..."), none when all went in.
std::optional<std::string> simApplySmartData(const SimSmartData& data, SimDrive& drive);

}  // namespace QordexSim
