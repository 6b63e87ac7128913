// The life figures of a simulated SATA drive. The drive keeps them once, in
// the raw values of its SMART attributes: power-on hours in attribute 09h
// (the low 32 bits; drives pack other counts above them) and the
// temperatures in attribute C2h (current, lowest and highest, a 16-bit word
// each from the low end). Every other report of them (the life time stamps
// of its logs, the internal log's Timer and Environment Event Log) is read
// from there, so a drive shows one figure through every command.
#pragma once

#include <cstdint>
#include <optional>

namespace QordexSim {

struct SimAtaState;

constexpr uint8_t kSimAttrReallocated = 0x05;
constexpr uint8_t kSimAttrPowerOnHours = 0x09;
constexpr uint8_t kSimAttrPowerCycles = 0x0C;
constexpr uint8_t kSimAttrLoadCycles = 0xC1;
constexpr uint8_t kSimAttrTemperature = 0xC2;
constexpr uint8_t kSimAttrPending = 0xC5;

// The raw value of the drive's attribute id; none when it keeps no such
// attribute.
std::optional<uint64_t> simAtaAttributeRaw(const SimAtaState& s, uint8_t id);
// Sets the raw value of attribute id, adding the attribute (with those
// flags, value and worst 100) to a drive that keeps none.
void simAtaSetAttributeRaw(SimAtaState& s, uint8_t id, uint64_t raw, uint16_t flagsIfNew = 0x0032);
// The power-on hours; 0 for a drive that keeps no attribute 09h.
uint32_t simAtaPowerOnHours(const SimAtaState& s);
// The power-on time in seconds, held at the 32 bits the logs give it.
uint32_t simAtaPowerOnSeconds(const SimAtaState& s);
// The life time stamp of a log descriptor: the power-on hours in 16 bits,
// which wrap on a drive older than 65535 hours as the counter's copy does.
uint16_t simAtaLifeTimestamp(const SimAtaState& s);
// The temperatures of attribute C2h's raw value, in degrees Celsius.
struct SimAtaTemperatures {
  uint16_t now = 0, lowest = 0, highest = 0;
};
// None for a drive without attribute C2h.
std::optional<SimAtaTemperatures> simAtaTemperatures(const SimAtaState& s);
// Sets them, adding attribute C2h to a drive without it.
void simAtaSetTemperatures(SimAtaState& s, const SimAtaTemperatures& t);
// The highest temperature the drive has met: the highest word's value, or
// the current one when that is higher (attributes described with words
// that disagree); 0 for a drive without attribute C2h.
uint8_t simAtaHighestTemperature(const SimAtaState& s);
// The lowest: the lowest word's value, or the current one when that is
// lower; 0 for a drive without attribute C2h.
uint8_t simAtaLowestTemperature(const SimAtaState& s);

}  // namespace QordexSim
