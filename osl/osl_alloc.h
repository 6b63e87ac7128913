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

// The size of a large page.
constexpr size_t kOslLargePageBytes = size_t(2) << 20;
// Blocks of at least this size are taken as whole large pages.
constexpr size_t kOslLargeBlockBytes = kOslLargePageBytes / 4;

// A block of size bytes that is about to be filled at once (a holder's
// items, a table's records). From kOslLargeBlockBytes on it is whole large
// pages (size rounded up), aligned to a large page, taken straight from the
// system and marked as filled at once, so that filling it takes one page
// fault per large page instead of one per 4 KiB, and it is given back whole
// when freed; a smaller block comes from the heap. Null on exhaustion (or
// for size 0). Freed with osl_alloc_free_block and the same size.
void* osl_alloc_block(size_t size);
void osl_alloc_free_block(void* pointer, size_t size);
// The bytes a block of size bytes really has: size, or from
// kOslLargeBlockBytes on, size rounded up to whole large pages. A caller
// may use all of them.
constexpr size_t osl_alloc_block_size(size_t size) {
  if (size < kOslLargeBlockBytes || size > ~size_t(0) - kOslLargePageBytes) return size;
  return (size + kOslLargePageBytes - 1) & ~(kOslLargePageBytes - 1);
}

// The heap policy of a process that works on drive-sized buffers (logs and
// images of many MiB, transfers of MiBs, a drive list per command): buffers
// up to 32 MiB come from the heap and are used again when freed, and up to
// 64 MiB of freed memory stays with the process, instead of each large
// buffer being mapped from the system and given back at once, its pages
// faulted and zero-filled again by the next command or transfer. The C
// library reaches about these settings by itself once it has freed a buffer
// of that size; set from the start, no command pays before that. Giving
// memory back and taking it again also makes the threads of a multi-drive
// run wait for each other on the process's address space. For the
// program's own process (and what measures it), not for a process that
// only uses the library: that process's heap is its own. Returns 0, or 1
// when the C library refused a setting (the process then keeps its defaults
// for it, which only costs speed).
int osl_alloc_tune_heap();

QORDEX_API_END
