// Memory allocation of the OS layer.
#include "osl/osl_alloc.h"

#include <cstdlib>

void* osl_alloc_mem(size_t size) { return std::malloc(size); }
void* osl_alloc_zeroed(size_t size) { return std::calloc(1, size); }
void osl_alloc_free(void* pointer) { std::free(pointer); }

void osl_alloc_wipe(void* pointer, size_t size) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(pointer);
  for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}
