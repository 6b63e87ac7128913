// Memory allocation of the OS layer.
#include "osl/osl_alloc.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

void* osl_alloc_mem(size_t size) { return std::malloc(size); }
void* osl_alloc_zeroed(size_t size) { return std::calloc(1, size); }
void osl_alloc_free(void* pointer) { std::free(pointer); }

void osl_alloc_wipe(void* pointer, size_t size) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(pointer);
  for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

void osl_alloc_advise_filled(void* pointer, size_t size) {
  // The hint covers the whole large pages inside the range.
  constexpr uintptr_t kLarge = kOslLargePageBytes;
  uintptr_t first = (reinterpret_cast<uintptr_t>(pointer) + kLarge - 1) & ~(kLarge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(pointer) + size) & ~(kLarge - 1);
  if (pointer != nullptr && end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void* osl_alloc_large_page() {
  // Twice the size is mapped, so that an aligned page lies inside; the
  // rest is unmapped again.
  constexpr size_t kLarge = kOslLargePageBytes;
  void* mapped = mmap(nullptr, 2 * kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t page = (start + kLarge - 1) & ~uintptr_t(kLarge - 1);
  uintptr_t end = start + 2 * kLarge;
  if (page > start) munmap(mapped, page - start);
  if (page + kLarge < end) munmap(reinterpret_cast<void*>(page + kLarge), end - page - kLarge);
  osl_alloc_advise_filled(reinterpret_cast<void*>(page), kLarge);
  return reinterpret_cast<void*>(page);
}

void osl_alloc_free_large_page(void* pointer) {
  if (pointer != nullptr) munmap(pointer, kOslLargePageBytes);
}
