// The test program's global operator new: malloc, except for the one
// allocation a FailingAllocation of the thread asks to fail.
#include "testutil/alloc_failure.h"

#include <cstdlib>
#include <new>

namespace {

enum class Armed { No, Yes, Spent };
thread_local Armed t_armed = Armed::No;

}  // namespace

void* operator new(std::size_t size) {
  if (t_armed == Armed::Yes) {
    t_armed = Armed::Spent;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qortest {

FailingAllocation::FailingAllocation() { t_armed = Armed::Yes; }
FailingAllocation::~FailingAllocation() { t_armed = Armed::No; }
bool FailingAllocation::spent() const { return t_armed == Armed::Spent; }

}  // namespace qortest
