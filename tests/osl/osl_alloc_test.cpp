#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "osl/osl_alloc.h"

// A large page starts on a large-page boundary and all of it can be
// written; two of them do not overlap.
TEST(OslAlloc, LargePagesAreAlignedWholeAndApart) {
  unsigned char* first = static_cast<unsigned char*>(osl_alloc_large_page());
  unsigned char* second = static_cast<unsigned char*>(osl_alloc_large_page());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (unsigned char* page : {first, second}) EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % kOslLargePageBytes, 0u);
  EXPECT_TRUE(first + kOslLargePageBytes <= second || second + kOslLargePageBytes <= first);
  std::memset(first, 0xA5, kOslLargePageBytes);
  std::memset(second, 0x5A, kOslLargePageBytes);
  EXPECT_EQ(first[0], 0xA5);
  EXPECT_EQ(first[kOslLargePageBytes - 1], 0xA5);
  EXPECT_EQ(second[kOslLargePageBytes - 1], 0x5A);
  osl_alloc_free_large_page(first);
  osl_alloc_free_large_page(second);
  osl_alloc_free_large_page(nullptr);
}
