// The test program's global operator new: malloc, except for the one
// allocation a FailingAllocation of the thread asks to fail.
#include "testutil/alloc_failure.h"

#include <cstdlib>
#include <new>

namespace {

enum class Armed { No, Yes, Spent };
thread_local Armed t_armed = Armed::No;

}  // namespace

// Every replaceable form that allocates with malloc is replaced together, so
// that no block is released by a different family than the one that made it
// (AddressSanitizer's allocation-mismatch check sees to that).
namespace {

void* allocate(std::size_t size) {
  if (t_armed == Armed::Yes) {
    t_armed = Armed::Spent;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace qortest {

FailingAllocation::FailingAllocation() { t_armed = Armed::Yes; }
FailingAllocation::~FailingAllocation() { t_armed = Armed::No; }
bool FailingAllocation::spent() const { return t_armed == Armed::Spent; }

}  // namespace qortest
