// The life figures of a simulated SAS drive, kept once: its power-on hours
// and its current and highest temperatures. Every place that reports one
// of them (the Temperature, Background Scan Results, Informational
// Exceptions and vendor SMART log pages, the time stamps of the Self-Test
// Results page, the generated internal log's Timer and Environment Event
// Log) reads it from here, so one fault shows the same way through every
// command.
#pragma once

#include <cstdint>

namespace QordexSim {

class SimLogPages;

// A drive of nearly three years that has run at 35 degrees and met 46.
constexpr uint32_t kSimSasPowerOnHours = 25000;

struct SimSasLife {
  uint32_t powerOnHours = kSimSasPowerOnHours;
  uint8_t temperature = 35;         // now, in degrees Celsius
  uint8_t highestTemperature = 46;  // since shipment
};

// The largest power-on time the drive keeps: the internal log's Timer
// counts it in seconds in 32 bits.
constexpr uint32_t kSimSasMaxPowerOnHours = 0xFFFFFFFFu / 3600;

// Puts the figures into the log pages that report them; LOG SENSE calls it
// before it answers, so the pages show the figures as they are now.
void simShowSasLife(const SimSasLife& life, SimLogPages& pages);

// The figures as the generated internal log keeps them.
inline uint32_t simSasPowerOnSeconds(const SimSasLife& life) { return life.powerOnHours * 3600; }

}  // namespace QordexSim
