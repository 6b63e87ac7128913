/*
 * Covers the conversion of text to unsigned numbers of 64, 32, 16 and 8 bits. Table rows give
 * text, radix, status and value; one test runs the 64-bit function directly, the other sends the
 * narrower ones through a common template that also captures what they print. Malformed input is
 * reported under module 5, a number too large for its type as 6/34, and in both cases the output
 * keeps its old value.
 */
#include "osl/osl_strconv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testutil/status_expect.h"

namespace {

using qortest::moduleCode;

// In 8 bits this narrows to 9 (777 - 3 * 256), so comparisons must narrow it in the same way.
constexpr uint64_t kKept = 777;

struct Row {
  const char* text;
  unsigned radix;
  const char* status;  // module/code
  uint64_t value;      // kKept: out is left alone
};

TEST(OslStrconv, To64Bits) {
  // Radix 0 goes by the prefix, so "017" is octal 15; radix 3 is refused. The whole text must be
  // used up, which fails "12abc", yet a leading blank is skipped. Null and empty text share 5/21,
  // while a lone blank is 5/35. The largest value is 2^64 - 1, and one more gives 6/34.
  const Row kRows[] = {
      {"1", 3, "5/3", kKept},
      {"0x1F", 16, "0", 31},
      {"0x1F", 0, "0", 31},
      {"017", 0, "0", 15},
      {"101", 2, "0", 5},
      {"0x1F", 10, "5/35", kKept},
      {"12abc", 10, "5/35", kKept},
      {"abc", 10, "5/35", kKept},
      {" ", 10, "5/35", kKept},
      {"", 10, "5/21", kKept},
      {nullptr, 10, "5/21", kKept},
      {"18446744073709551615", 10, "0", UINT64_MAX},
      {"18446744073709551616", 10, "6/34", kKept},
      {"1FFFFFFFFFFFFFFFF", 16, "6/34", kKept},
      {" 42", 10, "0", 42},
  };
  for (const auto& row : kRows) {
    uint64_t value = kKept;
    EXPECT_EQ(moduleCode(osl_strtou64(row.text, row.radix, value)), row.status) << (row.text ? row.text : "null");
    EXPECT_EQ(value, row.value) << (row.text ? row.text : "null");
  }
}

template <typename T>
std::string convert(qor_status_t (*fn)(const char*, unsigned, T&), const Row& row, std::string* printed) {
  T value = T(kKept);
  testing::internal::CaptureStdout();
  std::string status = moduleCode(fn(row.text, row.radix, value));
  // Text still buffered in stdout must be flushed while the capture is running, or it could be
  // missed here.
  std::fflush(stdout);
  *printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(uint64_t(value), row.value == kKept ? uint64_t(T(kKept)) : row.value) << row.text;
  return status;
}

TEST(OslStrconv, NarrowWidthsAndTheirMessages) {
  struct Case {
    const char* width;
    Row row;
    const char* printed;
  };
  // Only the range failure of the 8-bit and 16-bit functions prints a message; "zz" fails
  // silently. The limits are tried from both sides: FF and 1FF (511), FFFF and 10000 (65536).
  const Case kCases[] = {
      {"8", {"1FF", 16, "6/34", kKept}, "osl_strtou8: Number represented by String:1FF is out of range \n"},
      {"8", {"FF", 16, "0", 255}, ""},
      {"8", {"255", 10, "0", 255}, ""},
      {"8", {"256", 10, "6/34", kKept}, "osl_strtou8: Number represented by String:256 is out of range \n"},
      {"8", {"zz", 16, "5/35", kKept}, ""},
      {"16", {"10000", 16, "6/34", kKept}, "osl_strtou16: Number represented by String:10000 is out of range \n"},
      {"16", {"FFFF", 16, "0", 65535}, ""},
      // The 32-bit conversion is always decimal and prints nothing.
      {"32", {"1F", 16, "5/35", kKept}, ""},
      {"32", {"4294967295", 16, "0", 4294967295u}, ""},
      {"32", {"4294967296", 10, "6/34", kKept}, ""},
  };
  for (const auto& c : kCases) {
    std::string printed;
    std::string status;
    std::string width = c.width;
    // A width without a branch here would leave the status empty, which matches no row, so a
    // mistyped case fails instead of being passed over.
    if (width == "8") status = convert<uint8_t>(osl_strtou8, c.row, &printed);
    if (width == "16") status = convert<uint16_t>(osl_strtou16, c.row, &printed);
    if (width == "32") status = convert<uint32_t>(osl_strtou32, c.row, &printed);
    EXPECT_EQ(status, c.row.status) << width << " " << c.row.text;
    EXPECT_EQ(printed, c.printed) << width << " " << c.row.text;
  }
}

}  // namespace
