#include "testutil/sim_time.h"

#include <atomic>

#include "sim/sim_clock.h"

namespace qortest {
namespace {

// A fixed day (2026-01-01), so that times a run saves read the same in
// every run of the tests.
std::atomic<int64_t> g_now{1767225600000};

int64_t testNow() { return g_now.load(); }

const bool kInstalled = (QordexSim::simSetClock(testNow), true);

}  // namespace

void simTimePass(int64_t milliseconds) { g_now += milliseconds; }

int64_t simTimeNow() {
  (void)kInstalled;
  return g_now.load();
}

}  // namespace qortest
