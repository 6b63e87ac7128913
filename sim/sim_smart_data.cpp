// The life figures of the simulated drives: power-on hours, temperatures,
// power cycles and load/unload cycles, each where its transport keeps it.
#include "sim/sim_smart_data.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "osl/osl_text.h"
#include "sim/sim_ata_life.h"
#include "sim/sim_json.h"
#include "sim/sim_sas_drive.h"
#include "sim/sim_sata_drive.h"

namespace QordexSim {
namespace {

using rapidjson::Value;
using SimJson::readNumber;

constexpr uint64_t kRaw48 = 0xFFFFFFFFFFFFull;

constexpr uint64_t kTemperatureBits = 0xFFFF;  // a word of the temperature attribute's raw value

// A SAS drive's Start-Stop Cycle Counter page keeps the accumulated
// load/unload cycles in parameter 0006h.
constexpr uint8_t kStartStopCycles = 0x0E;
constexpr uint16_t kLoadUnloadCycles = 0x0006;

// Where the layouts of mode 01h keep the maximum temperature (one byte) and
// the power cycles (little-endian 32 bits), by the mode's total size.
constexpr uint8_t kDriveStatus = 0x01;
struct LifePlaces {
  uint32_t modeSize;
  uint32_t maxTemperature;
  uint32_t powerCycles;
};
constexpr LifePlaces kLifePlaces[] = {
    {841944, 137744, 137492},    {1026264, 343568, 343316},   {1550560, 343568, 343316},
    {1669344, 327184, 326932},   {2897572, 1089680, 1087576}, {3319044, 1089680, 1087576},
    {4448628, 2047340, 2045048},
};

// The temperatures as the description sets them over the drive's own: the
// highest never below the temperature now.
template <typename Degrees>
std::optional<std::string> setTemperatures(const SimSmartData& data, Degrees& now, Degrees& highest) {
  if (data.temperature) {
    now = Degrees(*data.temperature);
    highest = std::max(highest, now);
  }
  if (data.maxTemperature) {
    if (*data.maxTemperature < now)
      return ".max_temperature: below the drive's temperature now (" + std::to_string(unsigned(now)) + ")";
    highest = Degrees(*data.maxTemperature);
  }
  return std::nullopt;
}

std::optional<std::string> applySata(const SimSmartData& data, SimSataDrive& drive) {
  if (data.temperature && *data.temperature > kTemperatureBits)
    return std::string(".temperature: more than the attribute's 16 bits");
  if (data.maxTemperature && *data.maxTemperature > kTemperatureBits)
    return std::string(".max_temperature: more than the attribute's 16 bits");
  SimAtaState& state = drive.ataState();
  if (data.temperature || data.maxTemperature) {
    // A drive that kept no temperatures has met only the one it is at.
    std::optional<SimAtaTemperatures> kept = simAtaTemperatures(state);
    uint16_t start = uint16_t(data.temperature.value_or(data.maxTemperature.value_or(0)));
    SimAtaTemperatures t = kept.value_or(SimAtaTemperatures{start, start, start});
    if (auto problem = setTemperatures(data, t.now, t.highest)) return problem;
    t.lowest = std::min(t.lowest, t.now);
    simAtaSetTemperatures(state, t);
  }
  if (data.powerOnHours) simAtaSetAttributeRaw(state, kSimAttrPowerOnHours, *data.powerOnHours);
  if (data.powerCycles) simAtaSetAttributeRaw(state, kSimAttrPowerCycles, *data.powerCycles);
  if (data.loadCycles) simAtaSetAttributeRaw(state, kSimAttrLoadCycles, *data.loadCycles);
  return std::nullopt;
}

// The places of the highest temperature and the power cycles in the mode
// 01h of a log of given modes; none when its layout keeps neither.
const LifePlaces* lifePlacesOf(SimInternalLog& log) {
  const auto& modes = log.modes();
  auto mode = std::find_if(modes.begin(), modes.end(), [](const SimInternalLog::Mode& m) { return m.code == kDriveStatus; });
  if (mode == modes.end()) return nullptr;
  for (const LifePlaces& row : kLifePlaces)
    if (row.modeSize == mode->size) return &row;
  return nullptr;
}

std::optional<std::string> applySas(const SimSmartData& data, SimSasDrive& drive) {
  if (data.powerOnHours && *data.powerOnHours > kSimSasMaxPowerOnHours)
    return std::string(".power_on_hours: more seconds than the internal log's 32 bits");
  if (data.loadCycles && *data.loadCycles > 0xFFFFFFFFull) return std::string(".load_cycles: more than 32 bits");
  if (data.powerCycles && *data.powerCycles > 0xFFFFFFFFull) return std::string(".power_cycles: more than 32 bits");
  if (data.temperature && *data.temperature > 0xFF) return std::string(".temperature: more than a byte");
  if (data.maxTemperature && *data.maxTemperature > 0xFF) return std::string(".max_temperature: more than a byte");
  SimSasLife& life = drive.life();
  const uint8_t highestBefore = life.highestTemperature;
  if (auto problem = setTemperatures(data, life.temperature, life.highestTemperature)) return problem;
  if (data.powerOnHours) life.powerOnHours = uint32_t(*data.powerOnHours);
  if (data.loadCycles) drive.logPages().setValue(kStartStopCycles, kLoadUnloadCycles, *data.loadCycles);
  // A generated internal log takes the temperature from the drive when it
  // is made; a log of given modes keeps it at its layout's place. Either
  // keeps the power cycles there.
  const bool placeHighest =
      (data.maxTemperature || life.highestTemperature != highestBefore) && !drive.generatesLog();
  if (!placeHighest && !data.powerCycles) return std::nullopt;

  SimInternalLog& log = drive.internalLog();
  const LifePlaces* places = lifePlacesOf(log);
  // A highest temperature that only followed the temperature now goes
  // where the layout keeps one; the figures asked for must have a place.
  const bool highestAsked = placeHighest && data.maxTemperature;
  if (places == nullptr && (highestAsked || data.powerCycles))
    return std::string(highestAsked ? ".max_temperature" : ".power_cycles") +
           ": the internal log's mode 01h has no layout that keeps it (see \"internal_log_modes\")";
  if (places == nullptr) return std::nullopt;
  if (placeHighest) log.place(kDriveStatus, places->maxTemperature, Bytes{life.highestTemperature});
  if (data.powerCycles) {
    Bytes cycles(4);
    putLe(cycles, {0, 4}, *data.powerCycles);
    log.place(kDriveStatus, places->powerCycles, cycles);
  }
  return std::nullopt;
}

}  // namespace

bool simReadSmartData(const Value& v, SimSmartData* out, std::string* problem) {
  if (!v.IsObject()) {
    *problem = ": not an object";
    return false;
  }
  const std::pair<const char*, std::optional<uint64_t> SimSmartData::*> keys[] = {
      {"power_on_hours", &SimSmartData::powerOnHours},
      {"temperature", &SimSmartData::temperature},
      {"max_temperature", &SimSmartData::maxTemperature},
      {"power_cycles", &SimSmartData::powerCycles},
      {"load_cycles", &SimSmartData::loadCycles},
  };
  for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
    std::string name(m->name.GetString(), m->name.GetStringLength());
    auto key = std::find_if(std::begin(keys), std::end(keys), [&](const auto& k) { return name == k.first; });
    if (key == std::end(keys)) {
      const std::string shown = osl_shown_word(name);
      *problem = "." + shown + ": unknown key";
      return false;
    }
    uint64_t n = 0;
    if (!readNumber(m->value, kRaw48, &n)) {
      *problem = "." + name + ": invalid value";
      return false;
    }
    out->*(key->second) = n;
  }
  return true;
}

std::optional<std::string> simApplySmartData(const SimSmartData& data, SimDrive& drive) {
  if (auto* sata = dynamic_cast<SimSataDrive*>(&drive)) return applySata(data, *sata);
  if (auto* sas = dynamic_cast<SimSasDrive*>(&drive)) return applySas(data, *sas);
  return std::nullopt;
}

}  // namespace QordexSim
