/*
 * Checks views that read and write numbers and text straight in a byte array owned by the caller.
 * A numeric view takes the bytes from an offset, joins them into a word in the given byte order
 * and works on a range of its bits; writing goes back the same way and leaves the neighbouring
 * bits alone. Text views cover a fixed number of bytes, cutting or padding what is written. Since
 * a view keeps no bytes of its own, the array must outlive it, and copies of a view change the
 * same array.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/qorlib_ascfield.h"
#include "devlib/qorlib_field.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using qortest::thrownLibCode;

TEST(QorBufField, WordsInEitherByteOrder) {
  unsigned char bytes[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  struct Case {
    const char* name;
    QorBufField field;
    uint64_t expected;
  };
  // The offset picks the first byte and the order decides which end is high: the big-endian dword
  // at 1 covers 34 56 78 9A and reads 0x3456789A.
  const Case kCases[] = {
      {"word le", QorWordField(bytes, 0, "w", QOR_LITTLE_ENDIAN), 0x3412},
      {"word be", QorWordField(bytes, 0, "w", QOR_BIG_ENDIAN), 0x1234},
      {"word other values read big-endian", QorWordField(bytes, 0, "w", _QorByteEndianess(0)), 0x1234},
      {"dword be at 1", QorDwordField(bytes, 1, "d", QOR_BIG_ENDIAN), 0x3456789A},
      {"dword le at 4", QorDwordField(bytes, 4, "d", QOR_LITTLE_ENDIAN), 0xF0DEBC9A},
      {"byte", QorByteField(bytes, 7, "b"), 0xF0},
      {"qword is little-endian", QorQwordField(bytes, 0, "q"), 0xF0DEBC9A78563412ull},
      {"24 bits le", QorBufField(bytes, 0, 0, 23, "c", QOR_LITTLE_ENDIAN), 0x563412},
      {"24 bits be", QorBufField(bytes, 0, 0, 23, "c", QOR_BIG_ENDIAN), 0x123456},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.field.value(), c.expected) << c.name;
    // The pair 64, 64 is no real range; it asks for the whole field.
    EXPECT_EQ(c.field.bits(64, 64), c.expected) << c.name;
    EXPECT_TRUE(c.field == c.expected && c.field <= c.expected && c.field >= c.expected) << c.name;
    EXPECT_TRUE(c.field != c.expected + 1 && c.field < c.expected + 1 && c.field > c.expected - 1)
        << c.name;
    EXPECT_FALSE(c.field.isSingleBit()) << c.name;
  }
}

TEST(QorBufBits, BitRangeReadsAndWritesInPlace) {
  unsigned char bytes[2] = {0xAB, 0xCD};
  // The bytes form the word 0xABCD, whose bits 4 to 11 are 0xBC.
  QorBufBits view(bytes, 0, 4, 11, QOR_BIG_ENDIAN);
  EXPECT_EQ(view.value(), 0xBCu);
  // 0x123 becomes 0x23 and the word 0xA23D: the outer digits A and D lie outside the range and
  // must survive the write.
  view.setValue(0x123);  // cut to the 8 bits of the field
  EXPECT_EQ(bytes[0], 0xA2);
  EXPECT_EQ(bytes[1], 0x3D);
  EXPECT_EQ(view.value(), 0x23u);

  unsigned char le[2] = {0xCD, 0xAB};
  // The swapped bytes give the same word 0xABCD in little-endian order, so the same bit range
  // selects the same value.
  QorBufBits same(le, 0, 4, 11, QOR_LITTLE_ENDIAN);
  EXPECT_EQ(same.value(), 0xBCu);
  same.setValue(0x23);
  EXPECT_EQ(le[0], 0x3D);
  EXPECT_EQ(le[1], 0xA2);
}

TEST(QorBufBits, RangesOutsideTheWordThrow) {
  unsigned char bytes[8] = {};
  struct Case {
    unsigned char low, high;
    int thrown;
  };
  // A range needs low <= high <= 63; -1 stands for no exception. The pair 64, 64, which bits()
  // accepts as the whole field, is refused when building a view.
  const Case kCases[] = {{5, 4, 7}, {0, 64, 7}, {64, 64, 7}, {0, 63, -1}, {63, 63, -1}, {3, 3, -1}};
  for (const Case& c : kCases)
    EXPECT_EQ(thrownLibCode([&] { QorBufBits v(bytes, 0, c.low, c.high, QOR_BIG_ENDIAN); }), c.thrown)
        << int(c.low) << ".." << int(c.high);
}

TEST(QorBufBits, SixtyFourBitView) {
  unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  QorBufBits whole(bytes, 0, 0, 63, QOR_BIG_ENDIAN);
  EXPECT_EQ(whole.value(), 0x0102030405060708ull);
  EXPECT_EQ(whole.bits(64, 64), whole.value());
  EXPECT_EQ(whole.bits(0, 63), whole.value());
  // A full-width mask can't be made as (1 << 64) - 1, since shifting a 64-bit value by 64 is
  // undefined in C++.
  EXPECT_EQ(whole.widthMask(64, 64), ~0ull);
  whole.setValue(~0ull);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 8), std::vector<unsigned char>(8, 0xFF));
  // Bit 63 of a little-endian word is the top bit of the last byte, so clearing it turns 0xFF into
  // 0x7F.
  QorBufBits top(bytes, 0, 63, 63, QOR_LITTLE_ENDIAN);
  top.setValue(0);
  EXPECT_EQ(bytes[7], 0x7F);
}

TEST(QorBufBits, SingleBitsAndSubRanges) {
  unsigned char bytes[2] = {0b10101000, 0x00};
  // Two numberings are in use: bit() counts from the field's low bit, while bits() and widthMask()
  // take bit numbers of the word. So bit(4) is word bit 7, but bits(5, 7) starts at word bit 5.
  QorBufField field(bytes, 0, 3, 7, "f", QOR_LITTLE_ENDIAN);
  EXPECT_TRUE(field.bit(0));   // word bit 3
  EXPECT_FALSE(field.bit(1));  // word bit 4
  EXPECT_TRUE(field.bit(4));   // word bit 7
  EXPECT_FALSE(field.bit(9));  // beyond the high bit
  EXPECT_FALSE(field.bit(0xFFFFFFFFu));
  EXPECT_EQ(field.bits(5, 7), 0b101u);
  EXPECT_EQ(field.bits(1, 6), 0b0101u);  // 1 falls back to the low bit 3
  EXPECT_EQ(field.bits(7, 5), 0u);       // inverted range
  EXPECT_EQ(field.widthMask(5, 7), 0b111u);
  // The field spans bits 3 to 7, five bits in all, hence five ones.
  EXPECT_EQ(field.widthMask(64, 64), 0b11111u);
  EXPECT_EQ(field.widthMask(7, 5), 0u);
  EXPECT_EQ(field.getName(), "f");

  QorBufField one(bytes, 0, 3, 3, "one", QOR_LITTLE_ENDIAN);
  QorBufField two(bytes, 0, 3, 4, "two", QOR_LITTLE_ENDIAN);
  EXPECT_TRUE(one.isSingleBit());
  EXPECT_FALSE(two.isSingleBit());
  QorBufField copy = one;  // a copy keeps its own name and the same bytes
  copy.setValue(0);
  EXPECT_EQ(copy.getName(), "one");
  EXPECT_EQ(bytes[0], 0b10100000);
}

TEST(QorBufConstFld, WritesItsValueWhenBuilt) {
  unsigned char bytes[3] = {0xFF, 0xFF, 0xFF};
  // Building the field is itself a write. Only the low byte of 0x101 fits, so byte 1 becomes 0x01
  // and its neighbours stay 0xFF.
  QorBufConstFld version(0x101, bytes, 1, "Version");
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0x01);
  EXPECT_EQ(bytes[2], 0xFF);
  EXPECT_EQ(version.getName(), "Version");
}

TEST(QorBufAscFld, TextValues) {
  struct Case {
    const char* name;
    std::string bytes;  // the field's 8 bytes
    std::string value, raw;
  };
  // rawValue() drops NULs wherever they stand and keeps blanks; value() also trims the blanks at
  // both ends. Text made of blanks alone is the exception and comes back untrimmed.
  const Case kCases[] = {
      {"trailing NULs", std::string("AB\0\0\0\0\0\0", 8), "AB", "AB"},
      {"blanks around", "  AB    ", "AB", "  AB    "},
      {"blanks only", "        ", "        ", "        "},
      {"NULs inside", std::string("A\0B C\0 ", 8), "AB C", "AB C "},
      {"all NUL", std::string(8, '\0'), "", ""},
  };
  for (const Case& c : kCases) {
    // The marks on both sides would turn up in the result if the view read outside its 8 bytes.
    std::string bytes = "#" + c.bytes + "#";
    QorBufAscFld field(reinterpret_cast<unsigned char*>(bytes.data()), 1, 8, "Model", QOR_BIG_ENDIAN);
    EXPECT_EQ(field.value(), c.value) << c.name;
    EXPECT_EQ(field.rawValue(), c.raw) << c.name;
  }
  unsigned char ab[8] = {'A', 'B'};
  QorBufAscStr text(ab, 0, 8, QOR_LITTLE_ENDIAN);
  // Comparison covers the full field with its NULs, so text that equals value() can still compare
  // as different.
  EXPECT_FALSE(text == "AB");  // length 2, not 8
  EXPECT_TRUE(text != "AB");
  EXPECT_TRUE(text == std::string("AB\0\0\0\0\0\0", 8));
}

TEST(QorBufAscFld, SetValueCutsAndPads) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // the 8 bytes after the write
  };
  const Case kCases[] = {
      {"over-long text is cut", "ABCDEFGHIJ", "ABCDEFGH"},
      {"short text is NUL-padded", "XY", std::string("XY\0\0\0\0\0\0", 8)},
      {"empty text changes nothing", "", "qrstuvwx"},
  };
  for (const Case& c : kCases) {
    std::string bytes = "[qrstuvwx]";
    QorBufAscFld field(reinterpret_cast<unsigned char*>(bytes.data()), 1, 8, "f", QOR_LITTLE_ENDIAN);
    // Empty text is no way to clear a field: the old bytes stay.
    field.setValue(c.text);
    EXPECT_EQ(bytes, "[" + c.expected + "]") << c.name;
  }
  unsigned char header[10] = {};
  // Writes its text when built; the 8 characters fill the field and leave no room for a
  // terminating NUL.
  QorBufConstAscFld signature("$QORDEX#", header, 0, 8, "Signature");
  EXPECT_TRUE(signature == "$QORDEX#");
  EXPECT_EQ(signature.getName(), "Signature");
  EXPECT_EQ(header[8], 0);
}
