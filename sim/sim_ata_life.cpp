// The life figures of a SATA drive, read from its SMART attributes.
#include "sim/sim_ata_life.h"

#include <algorithm>
#include <optional>

#include "sim/sim_ata_state.h"

namespace QordexSim {
namespace {

std::optional<uint64_t> rawOf(const SimAtaState& s, uint8_t id) {
  for (const SimSmartAttribute& a : s.smartAttributes)
    if (a.id == id) return a.raw;
  return std::nullopt;
}

// The temperature words of attribute C2h: a byte of degrees in each.
constexpr unsigned kCurrentWord = 0;
constexpr unsigned kHighestWord = 2;
uint8_t degreesIn(uint64_t raw, unsigned word) { return uint8_t(raw >> (16 * word)); }

}  // namespace

uint32_t simAtaPowerOnHours(const SimAtaState& s) { return uint32_t(rawOf(s, kSimAttrPowerOnHours).value_or(0)); }

uint16_t simAtaLifeTimestamp(const SimAtaState& s) { return uint16_t(simAtaPowerOnHours(s)); }

uint8_t simAtaHighestTemperature(const SimAtaState& s) {
  uint64_t raw = rawOf(s, kSimAttrTemperature).value_or(0);
  return std::max(degreesIn(raw, kCurrentWord), degreesIn(raw, kHighestWord));
}

}  // namespace QordexSim
