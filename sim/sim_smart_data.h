// The life figures a simulated drive reports, chosen by the drive
// description's "smart_data" object:
//
//   "smart_data": {"power_on_hours": 1000, "temperature": 38, "max_temperature": 41,
//                  "power_cycles": 77, "load_cycles": 150}
//
// Each key is optional; a figure left out keeps the drive's own. Each means
// the same on both transports:
//   power_on_hours   the hours the drive has been powered on;
//   temperature      its temperature now, in degrees Celsius;
//   max_temperature  the highest temperature it has met since shipment; a
//                    drive has met the temperature it is at, so a figure
//                    below that is refused, and a temperature above the
//                    highest so far raises the highest with it;
//   power_cycles, load_cycles  the power-on and load/unload cycle counts.
// A SATA drive keeps them in the raw values of its SMART attributes 9, 194
// (the temperature now in the low 16 bits, the lowest in the next 16, the
// highest in the 16 above), 12 and 193. A SAS drive keeps the power-on
// hours and the temperatures in its life figures (sim_sas_life.h), the
// load/unload cycles in the Start-Stop Cycle Counter page, and, in an
// internal log of given modes, the highest temperature (a byte) and the
// power cycles (32 bits, little-endian) in mode 01h at the places the
// layout of that mode's size gives; a layout without them refuses them.
// The drive's age in days comes from the date code of its serial number,
// as on the real drives.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>

namespace QordexSim {

class SimDrive;

struct SimSmartData {
  std::optional<uint64_t> powerOnHours;
  std::optional<uint64_t> temperature;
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
