#include "testutil/fake_sleeper.h"

#include <mutex>

#include "testutil/sim_time.h"

namespace QorTest {
namespace {

// Waits may come from the threads a command starts (notifiers, workers)
// while the test reads them.
std::mutex g_mutex;
std::vector<unsigned> g_waits;

void recordWait(unsigned milliseconds) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_waits.push_back(milliseconds);
  qortest::simTimePass(milliseconds);
}

}  // namespace

FakeSleeper::FakeSleeper() : previous_(osl_clib_set_sleeper(recordWait)) { clear(); }

FakeSleeper::~FakeSleeper() { osl_clib_set_sleeper(previous_); }

std::vector<unsigned> FakeSleeper::waits() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_waits;
}

void FakeSleeper::clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_waits.clear();
}

}  // namespace QorTest
