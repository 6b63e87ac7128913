// Memory allocation of the OS layer. Null on exhaustion, no status: callers
// turn a null result into status 8.
#pragma once

#include <cstddef>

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
