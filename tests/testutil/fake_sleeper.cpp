#include "testutil/fake_sleeper.h"

namespace QorTest {
namespace {

std::vector<unsigned> g_waits;

void recordWait(unsigned milliseconds) { g_waits.push_back(milliseconds); }

}  // namespace

FakeSleeper::FakeSleeper() : previous_(osl_clib_set_sleeper(recordWait)) { g_waits.clear(); }

FakeSleeper::~FakeSleeper() { osl_clib_set_sleeper(previous_); }

const std::vector<unsigned>& FakeSleeper::waits() const { return g_waits; }

void FakeSleeper::clear() { g_waits.clear(); }

}  // namespace QorTest
