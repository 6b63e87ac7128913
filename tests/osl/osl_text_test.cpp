/*
 * Exercises the bounded copy and print functions, comparisons, trimming, byte replacement, hex
 * dumps and the escaping of text for logs. The copy and print tests fill the buffer with '#' and
 * pass a size smaller than the real one, so a write past the limit shows. The dumps go to a
 * captured stream and are compared as whole text, blanks at line ends included.
 */
#include "osl/osl_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "osl/osl_hexdump.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

TEST(OslText, BoundedCopiesStayInsideTheirBuffer) {
  char buffer[8];
  auto fresh = [&buffer] { std::memset(buffer, '#', sizeof buffer); };
  struct Row {
    const char* name;
    const char* start;  // text before the call, or null for "#" filling
    // Lambdas without captures convert to plain function pointers, which lets each row fix its own
    // count and size while the loop calls them all alike.
    char* (*call)(char*, const char*);
    const char* result;
  };
  // Sizes include the terminating zero, so size 6 leaves 5 characters. The two counts differ:
  // strncpy with count 3 yields "ab", its count including the zero, while strncat with count 2
  // appends two full characters. With both limits given, the tighter one decides.
  const Row kRows[] = {
      {"strcpy fits", nullptr, [](char* d, const char* s) { return osl_clib_strcpy(d, s, 6); }, "abcde"},
      {"strcpy cut", nullptr, [](char* d, const char* s) { return osl_clib_strcpy(d, s, 4); }, "abc"},
      {"strcat cut", "xy", [](char* d, const char* s) { return osl_clib_strcat(d, s, 5); }, "xyab"},
      {"strncpy count", nullptr, [](char* d, const char* s) { return osl_clib_strncpy(d, s, 3, 6); }, "ab"},
      {"strncpy size", nullptr, [](char* d, const char* s) { return osl_clib_strncpy(d, s, 9, 3); }, "ab"},
      {"strncat count", "xy", [](char* d, const char* s) { return osl_clib_strncat(d, s, 2, 6); }, "xyab"},
      {"strncat size", "xy", [](char* d, const char* s) { return osl_clib_strncat(d, s, 9, 6); }, "xyabc"},
  };
  for (const auto& row : kRows) {
    fresh();
    if (row.start != nullptr) std::strcpy(buffer, row.start);
    EXPECT_EQ(row.call(buffer, "abcdefgh"), buffer) << row.name;
    EXPECT_STREQ(buffer, row.result) << row.name;
    // No row passes a size above 6, so the last byte lies outside every limit and must keep its
    // filling.
    EXPECT_EQ(buffer[7], '#') << row.name;
  }
}

TEST(OslText, FormattedPrintIsBounded) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(osl_clib_snprintf(buffer, 6, 5, "%d", 12345), 5);
  EXPECT_STREQ(buffer, "12345");
  // Cut output returns -1, not the full length that the standard snprintf reports. The buffer
  // still holds the part that fits, ended by a zero.
  EXPECT_EQ(osl_clib_snprintf(buffer, 6, 5, "%d", 123456), -1);
  EXPECT_STREQ(buffer, "12345");
  EXPECT_EQ(osl_clib_snprintf(buffer, 6, 2, "%s", "abc"), -1);
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(buffer[6], '#');
}

TEST(OslText, Comparisons) {
  // The results are exactly -1, 0 and 1, where the standard strcmp promises only the sign.
  EXPECT_EQ(osl_clib_strcmp("abc", "abd"), -1);
  EXPECT_EQ(osl_clib_strcmp("abc", "abc"), 0);
  EXPECT_EQ(osl_clib_strcmp("b", "a"), 1);
  EXPECT_EQ(osl_clib_strcmp("\x80", "a"), 1);  // bytes compare unsigned
  EXPECT_EQ(osl_clib_stricmp("QORDEX", "qordex"), 0);
  // Only the first 6 characters count, so the extra D does not matter.
  EXPECT_EQ(osl_clib_strnicmp("QORDEXD", "qordex", 6), 0);
  EXPECT_EQ(osl_clib_isprint(0xE9), 0);
  EXPECT_EQ(osl_clib_isspace(-1), 0);
}

TEST(OslText, TrimAndReplace) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row kRows[] = {{"  a b \t\n", "a b"}, {"", ""}, {" \t ", ""}, {"ab", "ab"}};
  for (const auto& row : kRows) {
    char text[16];
    std::strcpy(text, row.in);
    EXPECT_EQ(osl_clib_trim(text), 0u);
    EXPECT_STREQ(text, row.out);
  }
  EXPECT_EQ(qortest::moduleCode(osl_clib_trim(nullptr)), "5/25");

  unsigned char bytes[] = {'A', ' ', 'B', ' ', ' '};
  // Replacement runs back from the end and stops at the first other byte, so the blank between A
  // and B stays and 2 is returned. The calls below work on this result: the two new zeros are what
  // replace_char then turns into '_'.
  EXPECT_EQ(osl_clib_replace_trailing(bytes, sizeof bytes, ' ', 0), 2u);
  EXPECT_EQ(std::memcmp(bytes, "A B\0\0", 5), 0);
  EXPECT_EQ(osl_clib_replace_trailing(bytes, sizeof bytes, 'x', 0), 0u);
  EXPECT_EQ(osl_clib_replace_char(bytes, sizeof bytes, 0, '_'), 2u);
  EXPECT_EQ(std::memcmp(bytes, "A B__", 5), 0);
}

TEST(OslHexDump, StreamLayouts) {
  unsigned char bytes[20];
  // The values run from 3Eh to 51h, so the text column shows readable characters from '?' to 'Q'.
  // Byte 0 is then set to zero to get one that prints as a dot.
  for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = (unsigned char)(0x3E + i);
  bytes[0] = 0x00;
  // As wide as a full line without its last blank: 10 characters of offset and 16 times 3 for the
  // bytes, less one.
  const std::string rule(57, '-');
  struct Row {
    const char* name;
    void (*dump)(FILE*, const void*, size_t);
    size_t count;
    std::string expected;
  };
  // Lines hold 16 bytes, and exactly 16 must not start an empty second line. Without data the
  // plain dump still prints both rules, while the one with characters prints nothing.
  const Row kRows[] = {
      {"hex 20", osl_clib_hex_dump, 20,
       rule + "\n00000000: 00 3f 40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d \n00000010: 4e 4f 50 51 \n" + rule + "\n"},
      {"hex 16", osl_clib_hex_dump, 16,
       rule + "\n00000000: 00 3f 40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d \n" + rule + "\n"},
      {"hex 0", osl_clib_hex_dump, 0, rule + "\n" + rule + "\n"},
      {"chars 20", osl_clib_hex_char_dump, 20,
       "00000000: 00 3f 40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d |.?@ABCDEFGHIJKLM|\n"
       "00000010: 4e 4f 50 51 |NOPQ|\n"},
      {"chars 0", osl_clib_hex_char_dump, 0, ""},
  };
  for (const auto& row : kRows) {
    qortest::CapturedStream out;
    row.dump(out.file(), bytes, row.count);
    EXPECT_EQ(out.text(), row.expected) << row.name;
  }
}

}  // namespace

TEST(OslLogSafe, ControlCharactersAreWrittenAsEscapes) {
  EXPECT_EQ(osl_log_safe("plain text, 100% \\ ok"), "plain text, 100% \\ ok");
  // The length is given, and the zero byte is added as a string of its own, because a string built
  // from a plain literal ends at the first zero.
  EXPECT_EQ(osl_log_safe(std::string("a\nb\r\t\x1b[0m\x7f", 10) + std::string(1, '\0')),
            "a\\x0ab\\x0d\\x09\\x1b[0m\\x7f\\x00");
  EXPECT_EQ(osl_log_safe("caf\xc3\xa9"), "caf\xc3\xa9") << "bytes above 7Fh are text";
}
