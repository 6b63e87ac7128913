#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "osl/osl_alloc.h"

// Blocks of any size can be written whole, as many bytes as
// osl_alloc_block_size says, and two of them do not overlap; from a quarter
// of a large page on they are whole large pages, starting on a large-page
// boundary.
TEST(OslAlloc, BlocksAreWholeApartAndLargeOnesAligned) {
  struct Case {
    size_t size;
    size_t bytes;  // what the block really has
  };
  const Case cases[] = {
      {1000, 1000},
      {kOslLargeBlockBytes - 8, kOslLargeBlockBytes - 8},
      {kOslLargeBlockBytes, kOslLargePageBytes},
      {kOslLargePageBytes, kOslLargePageBytes},
      {kOslLargePageBytes + 1, 2 * kOslLargePageBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_EQ(osl_alloc_block_size(c.size), c.bytes);
    unsigned char* first = static_cast<unsigned char*>(osl_alloc_block(c.size));
    unsigned char* second = static_cast<unsigned char*>(osl_alloc_block(c.size));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    if (c.size >= kOslLargeBlockBytes) {
      for (unsigned char* block : {first, second}) EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kOslLargePageBytes, 0u);
    }
    EXPECT_TRUE(first + c.bytes <= second || second + c.bytes <= first);
    std::memset(first, 0xA5, c.bytes);
    std::memset(second, 0x5A, c.bytes);
    EXPECT_EQ(first[0], 0xA5);
    EXPECT_EQ(first[c.bytes - 1], 0xA5);
    EXPECT_EQ(second[c.bytes - 1], 0x5A);
    osl_alloc_free_block(first, c.size);
    osl_alloc_free_block(second, c.size);
  }
  EXPECT_EQ(osl_alloc_block(0), nullptr);
  osl_alloc_free_block(nullptr, kOslLargePageBytes);
}

#if defined(__GLIBC__)
#include <malloc.h>

#include <cstdlib>

// A sanitizer build puts an allocator of its own in place of the C
// library's heap, which then has no policy to set.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QOR_TEST_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QOR_TEST_OWN_ALLOCATOR 1
#endif
#endif

// Under the program's heap policy a buffer of several MiB (a log, a
// transfer) comes from the heap, not from a mapping of its own that freeing
// would give back to the system; one above 32 MiB still gets its own.
TEST(OslAlloc, ProgramHeapPolicyKeepsDriveSizedBuffersOnTheHeap) {
#if defined(QOR_TEST_OWN_ALLOCATOR)
  GTEST_SKIP() << "a sanitizer's allocator stands in for the C library's heap in this build";
#endif
  ASSERT_EQ(osl_alloc_tune_heap(), 0);
  struct Case {
    size_t size;
    bool mapped;
  };
  for (Case c : {Case{8u << 20, false}, Case{(32u << 20) - 4096, false}, Case{40u << 20, true}}) {
    SCOPED_TRACE(c.size);
    // Earlier tests in this process may have left a top of the heap large
    // enough for the request, which malloc would take before mapping: the
    // heap is trimmed first, so that the policy alone decides.
    malloc_trim(0);
    size_t mappedBefore = mallinfo2().hblks;
    void* buffer = std::malloc(c.size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore + (c.mapped ? 1 : 0));
    std::free(buffer);
  }
}
#endif
