// The life figures of a SATA drive, read from its SMART attributes.
#include "sim/sim_ata_life.h"

#include <algorithm>
#include <optional>

#include "sim/sim_ata_state.h"

namespace QordexSim {
namespace {

// The temperature words of attribute C2h, 16 bits each from the low end.
constexpr unsigned kNowWord = 0, kLowestWord = 1, kHighestWord = 2;
// The cast drops the words above the wanted one: raw 0x002D00140023 gives 35 for word 0, 20 for
// word 1 and 45 for word 2.
uint16_t wordOf(uint64_t raw, unsigned word) { return uint16_t(raw >> (16 * word)); }

}  // namespace

std::optional<uint64_t> simAtaAttributeRaw(const SimAtaState& s, uint8_t id) {
  for (const SimSmartAttribute& a : s.smartAttributes)
    if (a.id == id) return a.raw;
  return std::nullopt;
}

void simAtaSetAttributeRaw(SimAtaState& s, uint8_t id, uint64_t raw, uint16_t flagsIfNew) {
  for (SimSmartAttribute& a : s.smartAttributes)
    if (a.id == id) {
      // An attribute already there keeps its flags, value and worst; only the first match is
      // written, the same one simAtaAttributeRaw reads.
      a.raw = raw;
      return;
    }
  s.smartAttributes.push_back({id, flagsIfNew, 100, 100, raw, 0});
}

uint32_t simAtaPowerOnHours(const SimAtaState& s) {
  return uint32_t(simAtaAttributeRaw(s, kSimAttrPowerOnHours).value_or(0));
}

uint32_t simAtaPowerOnSeconds(const SimAtaState& s) {
  // Multiplied in 64 bits so the cap sees the true product: 1193046 hours still fit as 4294965600
  // seconds, one hour more is held at UINT32_MAX.
  return uint32_t(std::min<uint64_t>(uint64_t(simAtaPowerOnHours(s)) * 3600, UINT32_MAX));
}

uint16_t simAtaLifeTimestamp(const SimAtaState& s) { return uint16_t(simAtaPowerOnHours(s)); }

std::optional<SimAtaTemperatures> simAtaTemperatures(const SimAtaState& s) {
  std::optional<uint64_t> raw = simAtaAttributeRaw(s, kSimAttrTemperature);
  if (!raw) return std::nullopt;
  return SimAtaTemperatures{wordOf(*raw, kNowWord), wordOf(*raw, kLowestWord), wordOf(*raw, kHighestWord)};
}

void simAtaSetTemperatures(SimAtaState& s, const SimAtaTemperatures& t) {
  // Each word is widened before its shift, since shifting a promoted int by 32 is undefined. The
  // whole raw value is replaced, so bits 48-63 become 0.
  const uint64_t raw = uint64_t(t.now) << (16 * kNowWord) | uint64_t(t.lowest) << (16 * kLowestWord) |
                       uint64_t(t.highest) << (16 * kHighestWord);
  simAtaSetAttributeRaw(s, kSimAttrTemperature, raw, 0x0022);
}

uint8_t simAtaHighestTemperature(const SimAtaState& s) {
  SimAtaTemperatures t = simAtaTemperatures(s).value_or(SimAtaTemperatures{});
  // The internal log keeps a byte of degrees.
  return uint8_t(std::min<uint16_t>(std::max(t.now, t.highest), 0xFF));
}

uint8_t simAtaLowestTemperature(const SimAtaState& s) {
  SimAtaTemperatures t = simAtaTemperatures(s).value_or(SimAtaTemperatures{});
  // Capped before the narrowing cast, so 300 reads as 255 and not as 44. With now 18 and lowest 20
  // the result is 18.
  return uint8_t(std::min<uint16_t>(std::min(t.now, t.lowest), 0xFF));
}

}  // namespace QordexSim
