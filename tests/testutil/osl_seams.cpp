/*
 * Swaps the OS layer's sleep, random source and clock for plain functions, and puts the former
 * ones back when the owning object goes. The functions keep their state at file scope, so it is
 * shared by every thread that calls them: the sleep counts sit under a mutex, the draw index and
 * the time in atomics.
 */
#include "testutil/osl_seams.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "osl/osl_system.h"
#include "testutil/sim_time.h"

namespace QorTest {
namespace {

std::mutex g_mutex;
std::map<unsigned, unsigned> g_counts;

void quickSleep(unsigned milliseconds) {
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    ++g_counts[milliseconds];
  }
  // The guard's block has ended by now, so threads that sleep at once do not hold each other up.
  qortest::simTimePass(milliseconds);
  std::this_thread::sleep_for(std::chrono::microseconds(100));
}

std::vector<uint64_t> g_draws;
std::atomic<unsigned> g_drawn{0};
osl_random_t g_previousRandom = nullptr;

qor_status_t scriptedDraw(uint64_t* out) {
  // Each call takes its own index: with three draws the fourth call gets n = 3, and 3 % 3 = 0
  // starts the list again.
  unsigned n = g_drawn.fetch_add(1);
  *out = g_draws.empty() ? 0 : g_draws[n % g_draws.size()];
  return 0;
}

std::atomic<int64_t> g_now{1700000000};
std::atomic<int64_t> g_step{1};

// Returns the time before the step is added: with a step of 5 the reads give 1700000000, then
// 1700000005.
int64_t steppingClock() { return g_now.fetch_add(g_step.load()); }

}  // namespace

QuickSleeper::QuickSleeper() : previous_(osl_clib_set_sleeper(quickSleep)) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_counts.clear();
}

QuickSleeper::~QuickSleeper() { osl_clib_set_sleeper(previous_); }

unsigned QuickSleeper::count(unsigned milliseconds) const {
  std::lock_guard<std::mutex> guard(g_mutex);
  auto it = g_counts.find(milliseconds);
  return it == g_counts.end() ? 0 : it->second;
}

std::map<unsigned, unsigned> QuickSleeper::counts() const {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_counts;
}

ScriptedRandom::ScriptedRandom(std::initializer_list<uint64_t> draws) {
  g_draws = draws;
  g_drawn = 0;
  g_previousRandom = osl_clib_set_random(scriptedDraw);
}

ScriptedRandom::~ScriptedRandom() { osl_clib_set_random(g_previousRandom); }

unsigned ScriptedRandom::drawn() const { return g_drawn.load(); }

SteppingClock::SteppingClock(int64_t step) {
  g_step = step;
  previous_ = osl_clib_set_clock(steppingClock);
}

SteppingClock::~SteppingClock() { osl_clib_set_clock(previous_); }

}  // namespace QorTest
