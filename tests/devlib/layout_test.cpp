/*
 * Checks field tables that are laid over raw bytes. Each row gives a name, an offset, a size and
 * optional flags for bits, byte order or text; static_asserts test the tables while compiling, and
 * the tests then use one of them through QorBufRecord to read, write and list fields of a 16-byte
 * buffer. A field beyond the buffer or a wrong name throws on access, while check() and items()
 * return a status instead. The last test walks repeated records by moving a window over a buffer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/qorlib_layout.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using qortest::libCode;
using qortest::thrownLibCode;

namespace {

// Rows may overlap and need not follow offset order: "Low Nibble" lies in the bytes of "Event
// Code" and "Middle" in those of "Time Stamp". A row without an order flag takes the order of the
// buffer.
constexpr QorFieldSpec kRecord[] = {
    {"Time Stamp", 0, 4},
    {"Event Code", 4, 2, kQorBigEndian},
    {"Head", 6, 1, qorBits(0, 3)},
    {"Valid", 6, 1, qorBit(7)},
    {"Count", 7, 1},
    {"LBA", 8, 6},
    {"Model", 14, 2, kQorAscii},
    {"Low Nibble", 4, 2, qorBits(0, 3) | kQorBigEndian},
    {"Middle", 0, 4, qorBits(4, 19) | kQorLittleEndian},
};
static_assert(qorLayoutValid(kRecord));
// The size is the furthest end of a row, 14 + 2 for "Model", not the sum of the sizes, which would
// be 23 because of the overlaps.
static_assert(qorLayoutSize(kRecord) == 16);

// Rows that cannot be laid over bytes, and tables that repeat a name.
constexpr QorFieldSpec kNineBytes[] = {{"Wide", 0, 9}};
// One byte has bits 0 to 7, so bit 8 lies outside it.
constexpr QorFieldSpec kBitsBeyond[] = {{"Bits", 0, 1, qorBits(0, 8)}};
// Both bits fit into two bytes, but the first is above the last.
constexpr QorFieldSpec kInverted[] = {{"Bits", 0, 2, qorBits(9, 8)}};
// Text is taken as whole bytes and cannot be narrowed to bits.
constexpr QorFieldSpec kAsciiBits[] = {{"Text", 0, 4, kQorAscii | qorBit(1)}};
constexpr QorFieldSpec kLongText[] = {{"Text", 0, 256, kQorAscii}};
constexpr QorFieldSpec kNoName[] = {{"", 0, 1}};
constexpr QorFieldSpec kEmpty[] = {{"Empty", 0, 0}};
// Fields are looked up by name, so a name may occur only once, even at different offsets.
constexpr QorFieldSpec kTwice[] = {{"Same", 0, 1}, {"Same", 1, 1}};
static_assert(!qorLayoutValid(kNineBytes) && !qorLayoutValid(kBitsBeyond) && !qorLayoutValid(kInverted));
static_assert(!qorLayoutValid(kAsciiBits) && !qorLayoutValid(kLongText) && !qorLayoutValid(kNoName));
static_assert(!qorLayoutValid(kEmpty) && !qorLayoutValid(kTwice));

// Bytes 0 to 5 and 8 to 13 all differ, so a swapped order shows. Byte 6 is 85h, 1000 0101 in bits:
// "Head" reads 5 from the low four and "Valid" reads 1 from bit 7.
const std::vector<unsigned char> kBytes = {0x01, 0x02, 0x03, 0x04, 0xAB, 0xCD, 0x85, 0x07,
                                           0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 'O', 'K'};

QorBuffer bufferOf(const std::vector<unsigned char>& bytes, _QorByteEndianess order) {
  QorBuffer b(unsigned(bytes.size()), order);
  b.setBuffer(const_cast<unsigned char*>(bytes.data()), unsigned(bytes.size()), order);
  return b;
}

}  // namespace

TEST(QorBufRecord, ReadsEveryFieldInEitherBufferOrder) {
  struct Case {
    const char* field;
    uint64_t little, big;  // in a little- and in a big-endian buffer
  };
  // "Middle" drops the low four bits of 04030201h, leaving 403020h, and keeps sixteen: 3020h. Rows
  // with a flag or of one byte read the same in both buffers.
  const Case kCases[] = {
      {"Time Stamp", 0x04030201, 0x01020304},
      {"Event Code", 0xABCD, 0xABCD},  // big-endian whatever the buffer
      {"Head", 0x5, 0x5},
      {"Valid", 1, 1},
      {"Count", 7, 7},
      {"LBA", 0x665544332211ull, 0x112233445566ull},
      {"Low Nibble", 0xD, 0xD},  // bits 0-3 of a big-endian word: its last byte
      {"Middle", 0x3020, 0x3020},  // bits 4-19 of the little-endian 04030201h
  };
  for (_QorByteEndianess order : {QOR_LITTLE_ENDIAN, QOR_BIG_ENDIAN}) {
    QorBuffer buffer = bufferOf(kBytes, order);
    QorBufRecord record(buffer, kRecord);
    EXPECT_EQ(record.check(), 0u);
    for (const Case& c : kCases) {
      EXPECT_EQ(record.value(c.field), order == QOR_LITTLE_ENDIAN ? c.little : c.big) << c.field;
      QorBufField view = record.field(c.field);  // the same value through a kept view
      EXPECT_EQ(view.value(), record.value(c.field)) << c.field;
      EXPECT_EQ(view.getName(), c.field);
    }
    EXPECT_EQ(record.text("Model"), "OK");
    EXPECT_EQ(record.ascField("Model").getName(), "Model");
  }
}

// Compares the whole buffer afterwards, so a write that spills into a neighbour is seen.
TEST(QorBufRecord, WritesStayInsideTheirBits) {
  QorBuffer buffer = bufferOf(kBytes, QOR_BIG_ENDIAN);
  QorBufRecord record(buffer, kRecord);
  // 1Ah is cut to Ah and byte 6 goes from 85h to 8Ah, with bit 7, "Valid", left set.
  record.setValue("Head", 0x1A);        // cut to 4 bits
  // In the big-endian word the low bits are in byte 5, which goes from CDh to C2h while byte 4
  // stays ABh.
  record.setValue("Low Nibble", 0x2);   // byte 5 low nibble
  record.setValue("LBA", 0xA1B2C3D4E5F6ull);
  record.setText("Model", "XYZ");       // cut to 2 bytes
  const std::vector<unsigned char> expected = {0x01, 0x02, 0x03, 0x04, 0xAB, 0xC2, 0x8A, 0x07,
                                               0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 'X', 'Y'};
  EXPECT_EQ(std::vector<unsigned char>(buffer.getBuffer(), buffer.getBuffer() + 16), expected);
}

TEST(QorBufRecord, ShortBuffersGiveStatusesNeverReads) {
  // 7 bytes: "Count", "LBA" and "Model" lie past the end.
  QorBuffer shortBuffer = bufferOf({kBytes.begin(), kBytes.begin() + 7}, QOR_LITTLE_ENDIAN);
  // Laying a table over too few bytes is allowed; check() reports it with code 7, and the fields
  // that fit stay usable.
  QorBufRecord record(shortBuffer, kRecord);
  EXPECT_EQ(libCode(record.check()), 7);
  EXPECT_TRUE(record.has("Valid"));
  // has() is false both for a field past the end and for an unknown name, and does not throw.
  EXPECT_FALSE(record.has("Count"));
  EXPECT_FALSE(record.has("No Such Field"));
  struct Case {
    const char* name;
    void (*use)(QorBufRecord&);
    // The code of the thrown status, or -1 when nothing is thrown.
    int thrown;
  };
  // Code 7 stands for a field past the end, code 3 for an unknown name or for text and number
  // mixed up.
  const Case kCases[] = {
      {"value past the end", [](QorBufRecord& r) { r.value("LBA"); }, 7},
      {"text past the end", [](QorBufRecord& r) { r.text("Model"); }, 7},
      {"write past the end", [](QorBufRecord& r) { r.setValue("Count", 1); }, 7},
      {"text write past the end", [](QorBufRecord& r) { r.setText("Model", "A"); }, 7},
      {"view past the end", [](QorBufRecord& r) { r.field("LBA"); }, 7},
      {"unknown name", [](QorBufRecord& r) { r.value("No Such Field"); }, 3},
      {"number read as text", [](QorBufRecord& r) { r.text("Head"); }, 3},
      {"text read as number", [](QorBufRecord& r) { r.value("Model"); }, 3},
      {"field inside", [](QorBufRecord& r) { r.value("Valid"); }, -1},
  };
  for (const Case& c : kCases) EXPECT_EQ(thrownLibCode([&] { c.use(record); }), c.thrown) << c.name;

  // A null pointer makes the length 0 whatever length is passed, so even the field at offset 0 is
  // past the end.
  QorBufRecord nothing(nullptr, 16, QOR_LITTLE_ENDIAN, kRecord);  // no bytes at all
  EXPECT_EQ(nothing.length(), 0u);
  EXPECT_EQ(thrownLibCode([&] { nothing.value("Time Stamp"); }), 7);
}

TEST(QorBufRecord, ItemsInTableOrder) {
  QorBuffer buffer = bufferOf(kBytes, QOR_LITTLE_ENDIAN);
  std::vector<_QorDataItem> items;
  EXPECT_EQ(QorBufRecord(buffer, kRecord).items(items), 0u);
  ASSERT_EQ(items.size(), std::size(kRecord));
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].name, kRecord[i].name);
  // A field of a single bit is listed as a bit, wider ones as numbers.
  EXPECT_EQ(items[3].kind, QOR_ITEM_BIT);  // "Valid"
  EXPECT_EQ(items[5].kind, QOR_ITEM_NUMBER);
  EXPECT_EQ(items[5].value, 0x665544332211ull);
  EXPECT_EQ(items[6].kind, QOR_ITEM_TEXT);
  EXPECT_EQ(items[6].text, "OK");

  // A short record lists what it has and says that it is short.
  QorSubBuffer front(buffer, 0, 8);
  std::vector<_QorDataItem> some;
  EXPECT_EQ(libCode(QorBufRecord(front, kRecord).items(some)), 7);
  std::vector<std::string> names;
  for (const auto& item : some) names.push_back(item.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Time Stamp", "Event Code", "Head", "Valid", "Count",
                                             "Low Nibble", "Middle"}));

  std::vector<_QorDataItem> none;
  // A table that is not valid gives code 3 and no items, unlike a short buffer, which gives the
  // items that fit.
  EXPECT_EQ(libCode(QorBufRecord(buffer, kNineBytes).items(none)), 3);
  EXPECT_TRUE(none.empty());
}

TEST(QorBufRecord, RepeatedRecordsThroughWindows) {
  constexpr QorFieldSpec kEntry[] = {{"Code", 0, 1}, {"Value", 1, 2, kQorBigEndian}};
  // Eight bytes hold two entries of three bytes and two bytes of a third.
  QorBuffer log = bufferOf({1, 0x00, 0x10, 2, 0x00, 0x20, 3, 0x00}, QOR_LITTLE_ENDIAN);
  std::vector<uint64_t> values;
  qor_status_t status = 0;
  constexpr unsigned size = qorLayoutSize(kEntry);
  for (unsigned at = 0; at < log.getLength(); at += size) {
    // The window is cut at the end of the log: at offset 6 it is min(3, 8 - 6) = 2 bytes long.
    QorSubBuffer entry(log, at, std::min(size, log.getLength() - at));
    QorBufRecord record(entry, kEntry);
    // Stops before value() would throw on the cut entry, and keeps the status for the check after
    // the loop.
    if ((status = record.check()) != 0) break;
    // Packs both fields into one number: code 1 and value 10h give 10010h.
    values.push_back(record.value("Code") << 16 | record.value("Value"));
  }
  EXPECT_EQ(values, (std::vector<uint64_t>{0x10010, 0x20020}));
  EXPECT_EQ(libCode(status), 7);  // the cut third entry
}
