// IDENTIFY DEVICE data: the field table, the listing and its items, the
// World Wide Name and the ATA text fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_ata_identify.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using qortest::thrownLibCode;

namespace {

// ATA data is a run of 16-bit words with the low byte first, so word 83 set to 0x0400 puts 0x00 at
// byte 166 and 0x04 at byte 167. Nothing checks the range: 2 * word + 1 has to lie inside the
// buffer.
void setWord(QorBuffer& buffer, unsigned word, uint16_t value) {
  buffer.getBuffer()[2 * word] = uint8_t(value);
  buffer.getBuffer()[2 * word + 1] = uint8_t(value >> 8);
}

// The offset counts bytes, not words as in setWord. The whole length of the string is copied,
// embedded NULs included, and no terminator is added, so bytes after the text keep what they held.
void setBytes(QorBuffer& buffer, unsigned offset, const std::string& bytes) {
  std::copy(bytes.begin(), bytes.end(), buffer.getBuffer() + offset);
}

// Captures what print() writes to a FILE and cuts it at the newlines. getline yields no empty last
// line for a trailing newline, so the size of the result can be compared directly with the number
// of listed entries.
std::vector<std::string> listedLines(QorAtaIdentifyBuffer& identify) {
  qortest::CapturedStream out;
  identify.print(out.file());
  std::vector<std::string> lines;
  std::istringstream text(out.text());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// Returns the first item whose name matches exactly, or nullptr. The pointer goes into
// holder.items, so it must not be used after the holder is gone or has had more items appended.
const _QorDataItem* findItem(const QorDevGenData<_QorDataItem>& holder, const std::string& name) {
  for (const _QorDataItem& item : holder.items)
    if (item.name == name) return &item;
  return nullptr;
}

// The listing line of a name: name padded to 100 columns, ": ", value.
std::string line(const std::string& name, const std::string& value) {
  std::string padded = name;
  // The max keeps resize from cutting a name longer than 100 columns; such a name gets no padding
  // at all.
  padded.resize(std::max<size_t>(100, name.size()), ' ');
  return padded + ": " + value;
}

// rfind with position 0 tests the start of the line alone, so "Time required ..." does not match
// inside "Extended time required ...". The added blank relies on the padding after the name; a
// name of 100 columns or more is followed by the colon and would not be found.
bool listed(const std::vector<std::string>& lines, const std::string& name) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(name + " ", 0) == 0; });
}

}  // namespace

TEST(QorAtaIdentifyBuffer, NeverFilledListsEveryEntryAsZero) {
  QorAtaIdentifyBuffer identify;
  std::vector<std::string> lines = listedLines(identify);
  ASSERT_EQ(lines.size(), 226u);
  EXPECT_EQ(lines[0], line("Non ATA device", "0"));
  EXPECT_EQ(lines[3], line("Serial number", ""));
  EXPECT_EQ(lines.back(), line("Checksum validity indicator", "0"));

  QorDevGenData<_QorDataItem> holder;
  identify.fillItems(holder);
  ASSERT_EQ(holder.count(), 226u);
  int texts = 0, bits = 0;
  for (const _QorDataItem& item : holder.items) {
    // The comparison yields 0 or 1, which counts the items of that kind. Text items pass the zero
    // check below as well, since their value member stays 0.
    texts += item.kind == QOR_ITEM_TEXT;
    bits += item.kind == QOR_ITEM_BIT;
    EXPECT_EQ(item.value, 0u) << item.name;
  }
  EXPECT_EQ(texts, 4);
  EXPECT_GT(bits, 100);
  identify.fillItems(holder);  // appends, never clears
  EXPECT_EQ(holder.count(), 452u);
  identify.print(nullptr);  // no stream, nothing written
}

// Bit 15 of word 89 (normal erase) or word 90 (enhanced erase) chooses the line. Clear, 0x0012 is
// listed as the plain time, 18; set, 0x8123 is listed as the extended time, 0x123 or 291. The
// listing and the items must make the same choice.
TEST(QorAtaIdentifyBuffer, EraseTimesListOneLineOfEachPair) {
  struct Case {
    uint16_t word;
    const char* shown;
    const char* hidden;
    uint64_t value;
  };
  const Case cases[] = {
      {0x0012, "Time required for normal erase mode", "Extended time required for normal erase mode", 18},
      {0x8123, "Extended time required for normal erase mode", "Time required for normal erase mode", 291},
      {0x0005, "Time required for enhanced erase mode", "Extended time required for enhanced erase mode", 5},
      {0x8005, "Extended time required for enhanced erase mode", "Time required for enhanced erase mode", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    QorAtaIdentifyBuffer identify;
    // The search is case-sensitive and looks for "enhanced", which "Extended" does not contain, so
    // the two normal-mode names fall to word 89.
    setWord(identify, std::string(c.shown).find("enhanced") != std::string::npos ? 90 : 89, c.word);
    std::vector<std::string> lines = listedLines(identify);
    // The total equals that of an unfilled buffer, because exactly one line of a pair is listed
    // whichever way bit 15 stands.
    EXPECT_EQ(lines.size(), 226u);
    EXPECT_TRUE(std::count(lines.begin(), lines.end(), line(c.shown, std::to_string(c.value))) == 1);
    EXPECT_FALSE(listed(lines, c.hidden));
    QorDevGenData<_QorDataItem> holder;
    identify.fillItems(holder);
    ASSERT_NE(findItem(holder, c.shown), nullptr);
    EXPECT_EQ(findItem(holder, c.shown)->value, c.value);
    EXPECT_EQ(findItem(holder, c.hidden), nullptr);
    // With 0x8123 the hidden plain field reads the low byte, 0x23 or 35, while 291 is the extended
    // value. In the other cases the time fits in eight bits, so the mask changes nothing.
    EXPECT_EQ(identify.value(c.hidden), c.value & 0xFF);  // the hidden field still reads
  }
}

// The parts cross word borders: 0x5123 gives NAA 5 and OUI high 0x123, 0x456A gives OUI low 0x456
// and the top ID digit 0xA, and the last two words supply the other 32 bits of the 36-bit ID.
TEST(QorAtaIdentifyBuffer, WorldWideNameCombinesItsParts) {
  QorAtaIdentifyBuffer identify;
  setWord(identify, 108, 0x5123);
  setWord(identify, 109, 0x456A);
  setWord(identify, 110, 0xBCDE);
  setWord(identify, 111, 0xF012);
  EXPECT_EQ(identify.value("World wide name NAA"), 5u);
  EXPECT_EQ(identify.getWwnOui(), 0x123456u);
  EXPECT_EQ(identify.getWwnUniqueId(), 0xABCDEF012u);

  std::vector<std::string> lines = listedLines(identify);
  auto naa = std::find(lines.begin(), lines.end(), line("World wide name NAA", "5"));
  // This has to be an ASSERT, since the next checks read the two lines after the one found.
  ASSERT_NE(naa, lines.end());
  EXPECT_EQ(*(naa + 1), line("World Wide Name IEEE OUI", std::to_string(0x123456)));
  EXPECT_EQ(*(naa + 2), line("World Wide Name Unique ID", std::to_string(0xABCDEF012ull)));
  for (const char* part : {"World wide name OUI High", "World wide name OUI Low", "World wide name Unique ID High",
                           "World wide name Unique ID Mid", "World wide name Unique ID Low"})
    EXPECT_FALSE(listed(lines, part)) << part;
}

TEST(QorAtaIdentifyBuffer, WideAndSplitNumbers) {
  QorAtaIdentifyBuffer identify;
  setWord(identify, 60, 0xFFFF);
  setWord(identify, 61, 0xFFFF);  // all 32 bits, not cut to 28
  // Words 100 to 103 get 0x1111, 0x2222, 0x3333 and 0x4444. The lowest word is the least
  // significant, so the 64-bit value reads with 0x4444 in front.
  for (unsigned w = 100; w < 104; ++w) setWord(identify, w, uint16_t(0x1111 * (w - 99)));
  setWord(identify, 106, 0x5003);  // bit 14 valid, bit 12 long sectors, 2^3 logical per physical
  EXPECT_EQ(identify.value("User addressable logical sectors 28-bit"), 0xFFFFFFFFu);
  EXPECT_EQ(identify.value("User addressable logical sectors"), 0x4444333322221111u);
  EXPECT_EQ(identify.value("Logical sector longer than 256 words"), 1u);
  // The field gives the exponent as stored, 3, and not the eight sectors it stands for.
  EXPECT_EQ(identify.value("Logical sectors per physical sector"), 3u);
  // Code 3 covers both an unknown name and a known name asked for through the wrong accessor, text
  // through value() or a number through text().
  EXPECT_EQ(thrownLibCode([&] { identify.value("No such field"); }), 3);
  EXPECT_EQ(thrownLibCode([&] { identify.value("Model number"); }), 3);
  EXPECT_EQ(thrownLibCode([&] { identify.text("Logical sectors per physical sector"); }), 3);
}

TEST(QorAtaIdentifyBuffer, TextFieldsSwapPairsAfterTrimming) {
  struct Case {
    const char* field;
    unsigned offset;
    std::string stored;
    std::string text;
  };
  // Stored as the drive stores it: each pair of the meant text swapped.
  auto stored = [](std::string meant) {
    for (size_t i = 0; i + 1 < meant.size(); i += 2) std::swap(meant[i], meant[i + 1]);
    return meant;
  };
  // Blanks are trimmed on the stored bytes, then pairs are swapped. "ABC" is stored as "BA C" plus
  // blanks, so the blank before the C survives and ends up last. Five leading blanks leave one for
  // the same reason, while six go completely. A field of nothing but blanks is kept whole.
  const Case cases[] = {
      {"Model number", 54, stored("ABCD" + std::string(36, ' ')), "ABCD"},
      {"Model number", 54, stored("ABC" + std::string(37, ' ')), "ABC "},  // trailing blanks go before the swap
      {"Serial number", 20, stored(std::string(5, ' ') + "ABCDEFGHIJKLMNO"), " ABCDEFGHIJKLMNO"},
      {"Serial number", 20, stored(std::string(6, ' ') + "ABCDEFGHIJKLMN"), "ABCDEFGHIJKLMN"},
      {"Firmware revision", 46, std::string(8, ' '), std::string(8, ' ')},
      {"Firmware revision", 46, std::string(8, '\0'), ""},
      {"Firmware revision", 46, std::string("BA\0C", 4) + std::string(4, '\0'), "ABC"},  // a NUL shifts the pairs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    QorAtaIdentifyBuffer identify;
    setBytes(identify, c.offset, c.stored);
    EXPECT_EQ(identify.text(c.field), c.text);
  }

  QorAtaIdentifyBuffer identify;
  // The field object is returned by value but still writes into identify's own bytes, as the next
  // checks show.
  QorBufAtaAsc model = identify.textField("Model number");
  model.setValue("ABCD");  // written as given, read back swapped
  // The explicit length 5 keeps the NUL in the expected string. That fifth byte shows that a short
  // value is not padded with blanks.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(identify.getBuffer()) + 54, 5), std::string("ABCD\0", 5));
  EXPECT_EQ(identify.text("Model number"), "BADC");
}

TEST(QorAtaIdentifyBuffer, CopyKeepsBytesAndRenamesFourFields) {
  QorAtaIdentifyBuffer own;
  setWord(own, 83, 0x0400);
  // The cast selects the constructor taking a QorBuffer instead of the copy constructor.
  QorAtaIdentifyBuffer copy(static_cast<const QorBuffer&>(own));
  setWord(own, 83, 0);  // the copy does not follow
  EXPECT_EQ(copy.value("The 48-bit address feature set supported"), 1u);
  EXPECT_EQ(own.value("The 48-bit address feature set supported(Word83)"), 0u);
  QorDevGenData<_QorDataItem> holder;
  copy.fillItems(holder);
  // These names differ by one letter or one blank ("feature" and "features", one or two blanks
  // before "required"). They are lookup keys, so their spelling must not be tidied.
  for (const char* name : {"The 48-bit address feature set supported", "SET FEATURES subcommand  required to spin-up",
                           "The 48-bit address features set supported", "SET FEATURES subcommand required to spin-up"})
    EXPECT_NE(findItem(holder, name), nullptr) << name;
  EXPECT_EQ(thrownLibCode([] { QorAtaIdentifyBuffer(QorBuffer(100, QOR_LITTLE_ENDIAN)); }), 7);
}
