// Memory allocation of the OS layer. Null on exhaustion, no status: callers
// turn a null result into status 8.
#pragma once

#include <cstddef>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

void* osl_alloc_mem(size_t size);
void* osl_alloc_zeroed(size_t size);
void osl_alloc_free(void* pointer);

// Frees with osl_alloc_free: the deleter of a std::unique_ptr that holds an
// allocation of the OS layer.
struct OslAllocFree {
  void operator()(void* pointer) const { osl_alloc_free(pointer); }
};

QORDEX_API_END
