// Memory allocation of the OS layer. Null on exhaustion, no status: callers
// turn a null result into status 8.
#pragma once

#include <cstddef>

void* osl_alloc_mem(size_t size);
void* osl_alloc_zeroed(size_t size);
void osl_alloc_free(void* pointer);
