// Memory allocation of the OS layer.
#include "osl/osl_alloc.h"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdlib>

void* osl_alloc_mem(size_t size) { return std::malloc(size); }
void* osl_alloc_zeroed(size_t size) { return std::calloc(1, size); }
void osl_alloc_free(void* pointer) { std::free(pointer); }

int osl_alloc_tune_heap() {
#if defined(__GLIBC__)
  // The same values the C library's own dynamic thresholds end at: the
  // largest buffer it still takes from the heap, and twice that kept on
  // free. (A larger step for growing the heap was measured too: it makes
  // more page faults, not fewer, and is left at the library's default.)
  constexpr int kMapFrom = 32 << 20;
  constexpr int kKeepUpTo = 64 << 20;
  bool set = mallopt(M_MMAP_THRESHOLD, kMapFrom) == 1;
  set = mallopt(M_TRIM_THRESHOLD, kKeepUpTo) == 1 && set;
  return set ? 0 : 1;
#else
  return 0;
#endif
}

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

void* osl_alloc_block(size_t size) {
  if (size == 0) return nullptr;
  if (size < kOslLargeBlockBytes) return std::malloc(size);
  // size is rounded up to whole large pages; one large page more is mapped,
  // so that an aligned run of them lies inside, and the rest is unmapped
  // again.
  constexpr uintptr_t kLarge = kOslLargePageBytes;
  size_t bytes = osl_alloc_block_size(size);
  if (bytes > ~size_t(0) - kLarge) return nullptr;
  void* mapped = mmap(nullptr, bytes + kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t first = (start + kLarge - 1) & ~(kLarge - 1);
  uintptr_t end = start + bytes + kLarge;
  if (first > start) munmap(mapped, first - start);
  if (first + bytes < end) munmap(reinterpret_cast<void*>(first + bytes), end - first - bytes);
  osl_alloc_advise_filled(reinterpret_cast<void*>(first), bytes);
  return reinterpret_cast<void*>(first);
}

void osl_alloc_free_block(void* pointer, size_t size) {
  if (pointer == nullptr) return;
  if (size < kOslLargeBlockBytes)
    std::free(pointer);
  else
    munmap(pointer, osl_alloc_block_size(size));
}
