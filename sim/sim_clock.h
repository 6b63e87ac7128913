// The time the simulated drives run on: milliseconds since the epoch, from
// the system's clock unless a test puts its own in place (so that a
// self-test of minutes ends as soon as the test lets its time pass). A
// drive's long operations take their progress from it, never from how
// often the host asks.
#pragma once

#include <cstdint>

namespace QordexSim {

using SimClock = int64_t (*)();

int64_t simNowMs();
// Puts clock in place (null: the system's) and returns the previous one.
SimClock simSetClock(SimClock clock);

// How far an operation of durationMs begun at startMs has come at nowMs, in
// 65536ths (65536: it has ended; a zero duration has ended at once).
uint32_t simProgress(int64_t startMs, int64_t durationMs, int64_t nowMs);
constexpr uint32_t kSimProgressDone = 0x10000;

}  // namespace QordexSim
