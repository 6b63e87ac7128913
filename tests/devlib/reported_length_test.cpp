// Lengths a drive reports size the second read only up to what the command
// can return.
#include "devlib/qorlib_reported_length.h"

#include <gtest/gtest.h>

#include "testutil/log_capture.h"
#include "testutil/status_expect.h"

namespace {

using DezozuDevlib::qorlib_reported_length;
using qortest::libCode;

// The total is header plus reported length. Up to the limit it is returned with code 0; above it
// the result is code 6, and a log message that must appear in the refused rows only.
TEST(ReportedLength, SizesUpToWhatTheCommandCanReturn) {
  struct Case {
    const char* name;
    uint64_t reported;
    unsigned header;
    uint64_t limit;
    int code;
    unsigned length;
  };
  // At the edge, 0xFFFB + 4 = 0xFFFF still fits and 0xFFFC + 4 = 0x10000 does not. In 64 bits ~0 +
  // 4 wraps to 3, which a plain comparison of the sum would accept.
  const Case kCases[] = {
      {"a log page", 0x40, 4, 0xFFFF, 0, 0x44},
      {"the longest LOG SENSE answer", 0xFFFB, 4, 0xFFFF, 0, 0xFFFF},
      {"one byte past it", 0xFFFC, 4, 0xFFFF, 6, 0},
      {"MODE SENSE(10) data length 0xFFFF", 0xFFFF, 2, 0xFFFF, 6, 0},  // would wrap a 16-bit length
      {"MODE SENSE(6) at its end", 0xFE, 1, 0xFF, 0, 0xFF},
      {"all op codes within the transfer limit", 4096, 4, 131072, 0, 4100},
      {"all op codes claiming 4 GiB", 0xFFFFFFFF, 4, 131072, 6, 0},
      {"a length that would wrap 64 bits", ~0ull, 4, ~0ull, 6, 0},
  };
  for (const Case& c : kCases) {
    QorTest::LogCapture log;
    // Starts at 0, which is also what the refused rows expect to find afterwards.
    unsigned length = 0;
    EXPECT_EQ(libCode(qorlib_reported_length(c.reported, c.header, c.limit, length)), c.code) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
    EXPECT_EQ(log.contains("more than the command can return"), c.code != 0) << c.name;
  }
}

}  // namespace
