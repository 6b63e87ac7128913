/*
 * Checks the byte buffer and the window onto part of another buffer: construction, resizing,
 * copies, fills, ranges, comparison, dumps and bit views. Two helpers turn a byte list into a
 * buffer and a buffer back into a vector, so the tests compare whole contents. Failures are
 * compared as small codes, taken by libCode from a returned result and by thrownLibCode from what
 * a callable throws, with -1 when nothing is thrown. Here 6 goes with a zero length, 7 with an
 * offset, index or count out of range, 2 with a null pointer or an empty destination, and 1 with
 * an attempt to change a window.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using qortest::libCode;
using qortest::thrownLibCode;

namespace {

// An empty buffer has a null pointer and length 0, which gives an empty vector, so callers need no
// special case.
std::vector<unsigned char> bytesOf(const QorBuffer& b) {
  return std::vector<unsigned char>(b.getBuffer(), b.getBuffer() + b.getLength());
}

// The list must not be empty, because both the sized constructor and setBuffer refuse length 0.
// The order is passed twice since setBuffer replaces the byte order as well as the bytes.
QorBuffer bufferOf(std::vector<unsigned char> bytes, _QorByteEndianess order = QOR_LITTLE_ENDIAN) {
  QorBuffer b(unsigned(bytes.size()), order);
  EXPECT_EQ(b.setBuffer(bytes.data(), unsigned(bytes.size()), order), 0u);
  return b;
}

}  // namespace

TEST(QorBuffer, ConstructionAndEmptyBuffers) {
  // Only the default constructor makes an empty buffer; asking for length 0 throws.
  EXPECT_EQ(thrownLibCode([] { QorBuffer b(0, QOR_LITTLE_ENDIAN); }), 6);
  QorBuffer empty;
  EXPECT_EQ(empty.getLength(), 0u);
  EXPECT_EQ(empty.getBuffer(), nullptr);
  EXPECT_EQ(empty.getEndianess(), QOR_LITTLE_ENDIAN);
  // An empty buffer cannot be copied either, so code that may hold one must not copy it unchecked.
  EXPECT_EQ(thrownLibCode([&] { QorBuffer copy(empty); }), 6);
  QorBuffer zeros(5, QOR_BIG_ENDIAN);
  EXPECT_EQ(bytesOf(zeros), std::vector<unsigned char>(5, 0));
  EXPECT_EQ(thrownLibCode([&] { zeros[5] = 1; }), 7);
  EXPECT_EQ(thrownLibCode([&] { zeros[4] = 1; }), -1);
}

TEST(QorBuffer, ResizeKeepsTheTailZero) {
  QorBuffer b(8, QOR_LITTLE_ENDIAN);
  // Nonzero bytes make stale data visible: after shrinking to 4 and growing back to 8, bytes 4 to
  // 7 must read 0, not the 0xFF they held before.
  b.setByte(0xFF);
  EXPECT_EQ(b.resize(4), 0u);
  EXPECT_EQ(b.resize(8), 0u);  // back within the allocation
  EXPECT_EQ(bytesOf(b), (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_EQ(b.resize(12), 0u);  // beyond it: new bytes, old ones kept
  EXPECT_EQ(bytesOf(b), (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A refused resize leaves the buffer as it was, still 12 bytes long.
  EXPECT_EQ(libCode(b.resize(0)), 6);
  EXPECT_EQ(b.getLength(), 12u);
  unsigned char src[3] = {1, 2, 3};
  EXPECT_EQ(libCode(b.setBuffer(src, 0, QOR_BIG_ENDIAN)), 6);
  EXPECT_EQ(libCode(b.setBuffer(nullptr, 3, QOR_BIG_ENDIAN)), 2);
  // A successful setBuffer replaces length, contents and byte order together: 12 bytes become 3.
  EXPECT_EQ(b.setBuffer(src, 3, QOR_BIG_ENDIAN), 0u);
  EXPECT_EQ(bytesOf(b), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(b.getEndianess(), QOR_BIG_ENDIAN);
}

TEST(QorBuffer, CopyAndAssignmentAreDeep) {
  QorBuffer a = bufferOf({1, 2, 3}, QOR_BIG_ENDIAN);
  QorBuffer copy(a);
  // Starts with another length and order, so the assignment has to replace both.
  QorBuffer assigned(1, QOR_LITTLE_ENDIAN);
  assigned = a;
  // Written after the copies were made; shared storage would show the 9 in them.
  a[0] = 9;
  for (QorBuffer* b : {&copy, &assigned}) {
    EXPECT_EQ(bytesOf(*b), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(b->getEndianess(), QOR_BIG_ENDIAN);
    EXPECT_NE(b->getBuffer(), a.getBuffer());
  }
  QorBuffer empty;
  // A failed assignment must leave the target's old contents in place.
  EXPECT_EQ(thrownLibCode([&] { assigned = empty; }), 6);
  EXPECT_EQ(bytesOf(assigned), (std::vector<unsigned char>{1, 2, 3}));
}

TEST(QorSubBuffer, WindowBounds) {
  struct Case {
    unsigned offset, length;
    int thrown;  // -1: valid
  };
  // The window must end within the parent's 16 bytes: 12 + 4 = 16 fits, 13 + 4 = 17 does not. The
  // offset must lie inside the parent even for a window of no bytes, so 15 passes and 16 fails.
  // The last two sums wrap in 32 bits, to 1 and 2, and would pass a check made on the sum alone.
  const Case kCases[] = {
      {12, 4, -1}, {13, 4, 7},          {16, 0, 7},          {15, 0, -1},
      {0, 16, -1}, {0, 17, 7},          {0xFFFFFFFFu, 2, 7}, {4, 0xFFFFFFFEu, 7},
  };
  QorBuffer parent(16, QOR_BIG_ENDIAN);
  for (const Case& c : kCases) {
    EXPECT_EQ(thrownLibCode([&] { QorSubBuffer s(parent, c.offset, c.length); }), c.thrown)
        << c.offset << "+" << c.length;
    EXPECT_EQ(thrownLibCode([&] { QorSubBuffer s(&parent, c.offset, c.length); }), c.thrown)
        << c.offset << "+" << c.length;
  }
  EXPECT_EQ(thrownLibCode([] { QorSubBuffer s(nullptr, 0, 0); }), 2);
}

TEST(QorSubBuffer, WritesReachTheParentAndTheWindowCannotChange) {
  QorBuffer parent(16, QOR_BIG_ENDIAN);
  QorSubBuffer window(parent, 12, 4);
  EXPECT_EQ(window.getEndianess(), QOR_BIG_ENDIAN);
  window[1] = 0x5A;
  // The fill writes 02 01 02 01, low byte first although the order is big endian, so parent bytes
  // 12 and 13 become 02 and 01 while byte 11 stays 0.
  window.setWord(0x0102);  // a whole-buffer fill stays inside the window
  EXPECT_EQ(parent[12], 0x02);
  EXPECT_EQ(parent[13], 0x01);
  EXPECT_EQ(parent[11], 0x00);
  EXPECT_EQ(thrownLibCode([&] { window[4] = 1; }), 7);

  unsigned char src[2] = {1, 2};
  EXPECT_EQ(libCode(window.resize(2)), 1);
  EXPECT_EQ(libCode(window.setBuffer(src, 2, QOR_BIG_ENDIAN)), 1);
  // Same length and order as the window, so the refusal comes from assigning to a window at all,
  // not from a mismatch.
  QorBuffer other(4, QOR_BIG_ENDIAN);
  EXPECT_EQ(thrownLibCode([&] { window = other; }), 1);
  QorSubBuffer second(parent, 0, 4);
  EXPECT_EQ(thrownLibCode([&] { window = second; }), 1);
  EXPECT_EQ(window.getLength(), 4u);
  EXPECT_EQ(window.getBuffer(), parent.getBuffer() + 12);
}

TEST(QorBuffer, FillsInEitherByteOrder) {
  struct Case {
    const char* name;
    unsigned length;
    _QorByteEndianess order;
    // Lambdas without captures convert to this pointer type, so one table can drive all the fill
    // methods.
    void (*fill)(QorBuffer&);
    std::vector<unsigned char> expected;
  };
  // Whole units are written least significant byte first in either order; the byte order only
  // decides the cut tail. Little endian continues from the low end, big endian from the high end:
  // 0x1234 over 3 bytes gives 34 12 34 or 34 12 12. A buffer shorter than a unit is all tail, so
  // 0x11223344 over 3 big endian bytes gives 11 22 33.
  const Case kCases[] = {
      {"qword le x2", 16, QOR_LITTLE_ENDIAN, [](QorBuffer& b) { b.setQWord(0x0102030405060708ull); },
       {8, 7, 6, 5, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"qword be units stay lsb first, tail msb first", 10, QOR_BIG_ENDIAN,
       [](QorBuffer& b) { b.setQWord(0x0102030405060708ull); }, {8, 7, 6, 5, 4, 3, 2, 1, 1, 2}},
      {"qword le tail", 10, QOR_LITTLE_ENDIAN, [](QorBuffer& b) { b.setQWord(0x0102030405060708ull); },
       {8, 7, 6, 5, 4, 3, 2, 1, 8, 7}},
      {"word be odd", 3, QOR_BIG_ENDIAN, [](QorBuffer& b) { b.setWord(0x1234); }, {0x34, 0x12, 0x12}},
      {"word le odd", 3, QOR_LITTLE_ENDIAN, [](QorBuffer& b) { b.setWord(0x1234); }, {0x34, 0x12, 0x34}},
      {"dword le tail", 6, QOR_LITTLE_ENDIAN, [](QorBuffer& b) { b.setDWord(0x11223344); },
       {0x44, 0x33, 0x22, 0x11, 0x44, 0x33}},
      {"dword be tail", 6, QOR_BIG_ENDIAN, [](QorBuffer& b) { b.setDWord(0x11223344); },
       {0x44, 0x33, 0x22, 0x11, 0x11, 0x22}},
      {"dword shorter than a unit", 3, QOR_BIG_ENDIAN, [](QorBuffer& b) { b.setDWord(0x11223344); },
       {0x11, 0x22, 0x33}},
      {"byte", 3, QOR_BIG_ENDIAN, [](QorBuffer& b) { b.setByte(0xA5); }, {0xA5, 0xA5, 0xA5}},
  };
  for (const Case& c : kCases) {
    QorBuffer b(c.length, c.order);
    c.fill(b);
    EXPECT_EQ(bytesOf(b), c.expected) << c.name;
  }
  QorBuffer empty;  // fills of an empty buffer touch nothing
  empty.setQWord(1);
  empty.setByte(1);
  empty.resetZero();
}

TEST(QorBuffer, CopyDataRanges) {
  struct Case {
    const char* name;
    unsigned destLength;  // 0: an empty destination
    // Length 0 means as much as fits: the smaller of the two buffer lengths, less the offset. With
    // 6 and 10 bytes and offset 2, that is 6 - 2 = 4 bytes. The offset applies to the source; the
    // copy lands at the destination's start.
    unsigned length, offset;
    int code;
    std::vector<unsigned char> expected;
  };
  // The source holds 10, 11, ..., 19.
  const Case kCases[] = {
      {"as much as fits from 2", 6, 0, 2, 0, {12, 13, 14, 15, 0, 0}},
      {"counted", 6, 3, 7, 0, {17, 18, 19, 0, 0, 0}},
      {"nothing left at the minimum", 6, 0, 6, 0, {0, 0, 0, 0, 0, 0}},
      {"offset beyond the minimum", 6, 0, 7, 7, {0, 0, 0, 0, 0, 0}},
      {"past the source end", 6, 3, 8, 7, {0, 0, 0, 0, 0, 0}},
      {"longer than the destination", 6, 7, 0, 7, {0, 0, 0, 0, 0, 0}},
      {"offset overflow", 6, 2, 0xFFFFFFFFu, 7, {0, 0, 0, 0, 0, 0}},
      {"empty destination", 0, 2, 0, 2, {}},
  };
  QorBuffer src = bufferOf({10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  for (const Case& c : kCases) {
    QorBuffer dest;
    // Growing the default buffer avoids the sized constructor, which throws for the empty case.
    if (c.destLength) dest.resize(c.destLength);
    EXPECT_EQ(libCode(dest.copyData(src, c.length, c.offset)), c.code) << c.name;
    EXPECT_EQ(bytesOf(dest), c.expected) << c.name;
  }

  const unsigned char raw[6] = {1, 2, 3, 4, 5, 6};
  QorBuffer dest(4, QOR_LITTLE_ENDIAN);
  // A raw pointer carries no length, so offset plus length is held to the destination's 4 bytes: 2
  // + 2 fits, 3 + 2 does not, although raw has 6.
  EXPECT_EQ(libCode(dest.copyData(raw, 2, 2)), 0);
  EXPECT_EQ(bytesOf(dest), (std::vector<unsigned char>{3, 4, 0, 0}));
  EXPECT_EQ(libCode(dest.copyData(raw, 2, 3)), 7);  // the offset counts against this buffer
  EXPECT_EQ(libCode(dest.copyData(static_cast<const unsigned char*>(nullptr), 1, 0)), 2);
  QorBuffer empty;
  EXPECT_EQ(libCode(empty.copyData(raw, 1, 0)), 2);
}

TEST(QorBuffer, Compare) {
  QorBuffer a = bufferOf({1, 2, 3, 4});
  QorBuffer same = bufferOf({1, 2, 3, 4}, QOR_BIG_ENDIAN);
  QorBuffer longer = bufferOf({9, 2, 3, 4, 5});
  const unsigned char raw[4] = {1, 2, 3, 4};
  // Byte order plays no part in equality, but the lengths must match.
  EXPECT_TRUE(a.compare(same));
  EXPECT_FALSE(a.compare(longer));
  EXPECT_TRUE(a.compare(raw, 4));
  EXPECT_FALSE(a.compare(raw, 3));
  // The range form takes offset, then length, the reverse of copyData, and applies the offset to
  // both buffers: here 2 3 4 against 2 3 4.
  EXPECT_TRUE(a.compare(longer, 1, 3));
  EXPECT_FALSE(a.compare(longer, 0, 3));
  EXPECT_FALSE(a.compare(longer, 1, 4));  // runs past a
  EXPECT_FALSE(a.compare(longer, 4, 0));  // offset outside a
}

TEST(QorBuffer, HexDumpLayout) {
  const std::string rule(57, '-');
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::string expected;
  };
  // A row is an 8-digit hex offset, 16 cells of 3 characters and the quoted text. Missing cells
  // are padded with spaces, 13 * 3 for three bytes, but the text is not. Bytes below 0x20 and from
  // 0x7F up show as dots.
  const Case kCases[] = {
      {"three bytes", {0x41, 0x00, 0x7F},
       rule + "\n00000000: 41 00 7f " + std::string(13 * 3, ' ') + "  'A..'\n" + rule + "\n"},
      {"sixteen bytes, no pad",
       {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x20, 0x7E, 0x1F, 0x80, 0xFF, 0x41},
       rule + "\n00000000: 30 31 32 33 34 35 36 37 38 39 20 7e 1f 80 ff 41   '0123456789 ~...A'\n" + rule +
           "\n"},
      {"seventeen bytes", std::vector<unsigned char>(17, 0x61),
       rule + "\n00000000: " + [] { std::string s; for (int i = 0; i < 16; ++i) s += "61 "; return s; }() +
           "  'aaaaaaaaaaaaaaaa'\n00000010: 61 " + std::string(15 * 3, ' ') + "  'a'\n" + rule + "\n"},
  };
  for (const Case& c : kCases) {
    QorBuffer b = bufferOf(c.bytes);
    std::stringstream out;
    // The dump replaces what the stream held, whereas strDump appends to it.
    out << "earlier text";
    b.hexDump(out);
    EXPECT_EQ(out.str(), c.expected) << c.name;
  }
  QorBuffer empty;
  std::stringstream out;
  empty.hexDump(out);
  EXPECT_EQ(out.str(), rule + "\nEmpty Buffer\n" + rule + "\n");
}

TEST(QorBuffer, HexDumpToAStreamAndStrDump) {
  QorBuffer b = bufferOf({0x41, 0x00, 0x7F});
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  b.hexDump(static_cast<void*>(file));
  b.binDump(file);
  std::rewind(file);
  char text[512] = {};
  // The raw bytes include a zero, so the text is taken by the count read, not up to a terminator.
  size_t n = std::fread(text, 1, sizeof text, file);
  std::fclose(file);
  std::stringstream expected;
  b.hexDump(expected);
  EXPECT_EQ(std::string(text, n), expected.str() + std::string("A\0\x7f", 3));
  b.hexDump(static_cast<void*>(nullptr));  // a null stream gets nothing

  std::stringstream out;
  out << "x:";
  b.strDump(out);
  EXPECT_EQ(out.str(), "x:41 00 7f ");
  std::stringstream none;
  QorBuffer().strDump(none);
  EXPECT_EQ(none.str(), "Empty Buffer");
}

TEST(QorBuffer, SetRandomFillsEveryByte) {
  // 8 zero bytes in a row from a real random source are out of reach, so a
  // zero run at the cut tail would show a draw that was not written.
  QorBuffer b(37, QOR_LITTLE_ENDIAN);
  b.setRandom();
  int zeroRun = 0, longest = 0;
  // 37 is 4 * 8 + 5, so an unwritten tail after 8-byte draws would be a run of 5 zeros, above the
  // 3 allowed.
  for (unsigned i = 0; i < b.getLength(); ++i) {
    zeroRun = b[i] == 0 ? zeroRun + 1 : 0;
    longest = std::max(longest, zeroRun);
  }
  EXPECT_LT(longest, 4);
  QorBuffer().setRandom();
}

TEST(QorBuffer, BitViewsAreCutToTheBuffer) {
  struct Case {
    const char* name;
    unsigned width, offset, low, count;
    int thrown;         // -1: built
    unsigned low2, high2;  // the view's bits when built
  };
  // A 4-byte buffer.
  const Case kCases[] = {
      {"word at 3 keeps the one byte left", 16, 3, 0, 16, -1, 0, 7},
      {"word at 4 is outside", 16, 4, 0, 16, 7, 0, 0},
      {"low above the width restarts at 0", 8, 0, 9, 3, -1, 0, 2},
      {"count cut to the width", 8, 1, 5, 8, -1, 5, 7},
      {"dword fits", 32, 0, 4, 8, -1, 4, 11},
      {"qword cut to 32 bits", 64, 0, 0, 64, -1, 0, 31},
      {"low above what is left", 32, 3, 9, 4, 7, 0, 0},
      {"zero bits", 8, 0, 0, 0, 7, 0, 0},
  };
  QorBuffer b = bufferOf({0x12, 0x34, 0x56, 0x78}, QOR_BIG_ENDIAN);
  for (const Case& c : kCases) {
    auto make = [&] {
      auto low = (unsigned char)c.low, count = (unsigned char)c.count;
      switch (c.width) {
        case 8: return b.byte(c.offset, low, count);
        case 16: return b.word(c.offset, low, count);
        case 32: return b.dword(c.offset, low, count);
        default: return b.qword(c.offset, low, count);
      }
    };
    EXPECT_EQ(thrownLibCode(make), c.thrown) << c.name;
    // Building the view again would throw here with nothing to catch it.
    if (c.thrown != -1) continue;
    QorBufBits view = make();
    EXPECT_EQ(view.getLowBit(), c.low2) << c.name;
    EXPECT_EQ(view.getHighBit(), c.high2) << c.name;
    EXPECT_EQ(view.getOffset(), c.offset) << c.name;
    EXPECT_EQ(view.getEndianess(), QOR_BIG_ENDIAN) << c.name;
  }
  // Without bit arguments the view covers the whole unit, read in the buffer's big endian order:
  // bytes 34 56 give 0x3456.
  EXPECT_EQ(b.word(1).value(), 0x3456u);
  EXPECT_EQ(b.dword(0).value(), 0x12345678u);
}
