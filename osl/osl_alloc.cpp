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
  // Large pages are 2 MiB; the hint covers the whole ones inside the range.
  constexpr uintptr_t kLarge = uintptr_t(2) << 20;
  uintptr_t first = (reinterpret_cast<uintptr_t>(pointer) + kLarge - 1) & ~(kLarge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(pointer) + size) & ~(kLarge - 1);
  if (pointer != nullptr && end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
