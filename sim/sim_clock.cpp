/*
 * Time comes from a single atomic function pointer that can be swapped between calls, and progress
 * is plain integer arithmetic on timestamps that the caller passes in.
 */
#include "sim/sim_clock.h"

#include <atomic>
#include <chrono>

namespace QordexSim {
namespace {

int64_t systemMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::atomic<SimClock> g_clock{systemMs};

}  // namespace

int64_t simNowMs() { return g_clock.load()(); }

SimClock simSetClock(SimClock clock) { return g_clock.exchange(clock ? clock : systemMs); }

uint32_t simProgress(int64_t startMs, int64_t durationMs, int64_t nowMs) {
  if (durationMs <= 0 || nowMs - startMs >= durationMs) return kSimProgressDone;
  if (nowMs <= startMs) return 0;
  // Halfway through, 500 of 1000 ms gives 500 * 65536 / 1000 = 32768.
  return uint32_t((nowMs - startMs) * int64_t(kSimProgressDone) / durationMs);
}

}  // namespace QordexSim
