// Memory allocation of the OS layer. Null on exhaustion, no status: callers
// turn a null result into status 8.
#pragma once

#include <cstddef>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

void* osl_alloc_mem(size_t size);
void* osl_alloc_zeroed(size_t size);
void osl_alloc_free(void* pointer);
// Overwrites size bytes with zeros in a way the compiler keeps even when
// the memory is not read again: a secret is gone before its memory is
// given back.
void osl_alloc_wipe(void* pointer, size_t size);

// Frees with osl_alloc_free: the deleter of a std::unique_ptr that holds an
// allocation of the OS layer.
struct OslAllocFree {
  void operator()(void* pointer) const { osl_alloc_free(pointer); }
};

// Tells the system that the size bytes at pointer, a large allocation not
// yet written, will be filled at once: it may back them with large pages,
// so that filling them takes far fewer page faults. Only a hint.
void osl_alloc_advise_filled(void* pointer, size_t size);

// The size of a large page, the unit of osl_alloc_large_page.
constexpr size_t kOslLargePageBytes = size_t(2) << 20;
// One large page's worth of memory (kOslLargePageBytes), aligned to a large
// page and marked as filled at once, taken straight from the system rather
// than from the heap, so that it is given back whole when freed; null on
// exhaustion. Freed with osl_alloc_free_large_page.
void* osl_alloc_large_page();
void osl_alloc_free_large_page(void* pointer);

QORDEX_API_END
