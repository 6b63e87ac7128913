// The section base and the table conventions every internal-log section
// and record follows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_section.h"
#include "testutil/intlog_fixture.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44;
using DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44;
using QorTest::IntLogParent;
using QorTest::itemsOf;
using QorTest::printOf;
using QorTest::valueLine;
using qortest::fileIdOf;
using qortest::thrownLibCode;

namespace {

// The field forms a section can declare.
constexpr QorIntLogRow kProbeRows[] = {
    {"Wide LE", 8, 8},                                    // bits 0-63 at byte 8
    {"Three BE", 1, 3, kQorBigEndian},                    // bits 0-23 at byte 1
    {"Upper Nibble", 12, 1, qorBits(4, 7)},               // bits 4-7 of byte 12
    {"Flag Bit", 13, 1, qorBit(2), kQorIntLogKeyItem},    // one bit, item flags 1
    qorIntLogArray("Head [%u] Count", 16, 2, 3),          // 3 words at 16
    {"Shown With Flag", 22, 1, kQorLittleEndian, 0, kQorIntLogWhenEnabled},
    qorIntLogHex("Raw", 24, 3),
};
// The reach is the end of the farthest row, here "Raw" at 24 + 3 = 27. Rows may overlap: the
// nibble and the flag bit lie in bytes 12 and 13, inside the eight bytes of "Wide LE".
static_assert(qorIntLogRowsValid(kProbeRows) && qorIntLogReach(kProbeRows) == 27);
// The first text heads the printed section, the second names the text item that fillItems puts
// before the fields.
constexpr QorIntLogTable kProbe = {"Probe Logs", "Probe Log", kProbeRows};

constexpr QorIntLogRow kRecordRows[] = {{"Count", 0, 2}, {"Code", 2, 1}};
constexpr QorIntLogTable kNoRows = {"S", "S", {}};
// Record i starts at 4 + 3 * i of its section, and its rows count from there. The index goes into
// both the title and the prefix of each field.
constexpr QorIntLogRecordTable kTitledRecord = {"Record Number [%u]", "Rec [%u] : ", 4, 3, kRecordRows};

// A pattern passes only with a single %u and no other percent sign. These checks run at compile
// time, so a bad table stops the build and never reaches a log.
static_assert(!qorIntLogPatternValid("No index") && !qorIntLogPatternValid("%u and %u") &&
              !qorIntLogPatternValid("%s [%u]") && !qorIntLogPatternValid("100%") && qorIntLogPatternValid("[%u]"));
// An array refuses a width of 3, though a single field may have it, as "Three BE" does. The tables
// after this one fail for a conversion other than %u, for a name used twice, which a lookup by
// name could not tell apart, and for 9 bytes, more than a 64-bit value holds.
constexpr QorIntLogRow kBadArray[] = {qorIntLogArray("Width Three [%u]", 0, 3, 2)};
constexpr QorIntLogRow kBadPattern[] = {qorIntLogArray("Count %d", 0, 4, 2)};
constexpr QorIntLogRow kTwice[] = {{"Same", 0, 1}, {"Same", 1, 1}};
constexpr QorIntLogRow kWide[] = {{"Nine", 0, 9}};
static_assert(!qorIntLogRowsValid(kBadArray) && !qorIntLogRowsValid(kBadPattern) && !qorIntLogRowsValid(kTwice) &&
              !qorIntLogRowsValid(kWide));

template <class Base>
std::unique_ptr<QorIntLogSection> makeBase(QorBuffer* parent, unsigned offset, unsigned length) {
  return std::make_unique<Base>(parent, offset, length);
}

template <class Base>
std::unique_ptr<QorIntLogSection> makeProbe(QorBuffer* parent, unsigned offset, unsigned length) {
  return std::make_unique<QorIntLogTableSection<Base>>(parent, offset, length, kProbe, true);
}

// Holds factories instead of types, so one loop can run the same checks on both transports' base
// classes. unit is the name that a status raised by that transport's buffer code carries.
struct Transport {
  const char* name;
  std::unique_ptr<QorIntLogSection> (*base)(QorBuffer*, unsigned, unsigned);
  std::unique_ptr<QorIntLogSection> (*probe)(QorBuffer*, unsigned, unsigned);
  const char* unit;
};
const Transport kTransports[] = {
    {"SAS", makeBase<QorScsiInternalDataRQ44>, makeProbe<QorScsiInternalDataRQ44>, "qorlib_buffer_scsi"},
    {"SATA", makeBase<QorAtaArea1DataRQ44>, makeProbe<QorAtaArea1DataRQ44>, "qorlib_buffer_sata"},
};

// Makes a status word for the unit and takes the file id out of it, so a test can check who raised
// a status without writing the id down as a number.
unsigned fileIdOfUnit(const char* unit) {
  return fileIdOf(_qor_qorlib_status(7, unit, 1));
}

}  // namespace

TEST(IntLogSectionBase, PrintsAndEmitsNothingAndReadsItsCategory) {
  for (const Transport& t : kTransports) {
    IntLogParent log(64);
    log.fill(0, 63, 0x5A);
    log.put(0, {0x01, 0x02, 0x03, 0x04});
    auto section = t.base(log.parent(), log.offset(), log.length());
    EXPECT_EQ(printOf(*section), "") << t.name;
    EXPECT_TRUE(itemsOf(*section).empty()) << t.name;
    // The category is the first four bytes of the section read least significant first: 01 02 03
    // 04 gives 0x04030201.
    EXPECT_EQ(section->getDataLogCategory(), 0x04030201u) << t.name;
    EXPECT_STREQ(section->statusUnit(), t.unit);
  }
}

TEST(IntLogSectionBase, WindowMustFitTheParent) {
  struct Case {
    unsigned offset, length;
    int code;  // -1: built
  };
  const unsigned parentLength = 50;
  // A window passes when its offset is below 50 and its end is at most 50. In the last case the
  // 32-bit sum is 0x10 = 16, which a check on the sum alone would accept.
  const Case kCases[] = {
      {0, 50, -1},  {10, 0, -1},  // length 0 inside the parent is valid
      {49, 1, -1},  {49, 2, 7},   {50, 0, 7},  // at the parent's length even length 0 fails
      {51, 0, 7},   {0xFFFFFFF0u, 0x20, 7},    // offset + length wraps 32 bits
  };
  for (const Transport& t : kTransports) {
    QorBuffer parent(parentLength, QOR_LITTLE_ENDIAN);
    for (const Case& c : kCases) {
      EXPECT_EQ(thrownLibCode([&] { t.base(&parent, c.offset, c.length); }), c.code)
          << t.name << " " << c.offset << "+" << c.length;
    }
    // A null parent has its own code, 2, even for an empty window at 0.
    EXPECT_EQ(thrownLibCode([&] { t.base(nullptr, 0, 0); }), 2) << t.name;
    // A window shorter than 4 bytes has no category to read.
    auto tiny = t.base(&parent, 48, 2);
    // Construction accepts two bytes; the 7 comes only when the four bytes of the category are
    // read.
    EXPECT_EQ(thrownLibCode([&] { tiny->getDataLogCategory(); }), 7) << t.name;
  }
}

TEST(IntLogTableSection, ReadsEveryFieldFormAndPrintsBothLineForms) {
  for (const Transport& t : kTransports) {
    IntLogParent log(27);
    // This has to come before the writes to bytes 12 and 13, which replace its 0x05 and 0x06. The
    // 64-bit field then reads 01 02 03 04 C3 04 07 88, that is 0x880704C304030201.
    log.put(8, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88});  // LE 64: byte 8 least significant
    log.put(1, {0x12, 0x34, 0x56});                                  // BE 24: byte 1 most significant
    log.put(12, {0xC3});  // upper nibble C, and byte 4 of the LE 64
    log.put(13, {0x04});  // bit 2 set, and byte 5 of the LE 64
    log.put(16, {0x01, 0x00, 0xFF, 0xFF, 0x03, 0x01});              // heads 1, 65535, 259
    log.put(22, {0x07});
    log.put(24, {0x28, 0x0a, 0xFF});
    auto section = t.probe(log.parent(), log.offset(), log.length());

    std::vector<_QorDataItem> items = itemsOf(*section);
    struct Want {
      const char* name;
      uint64_t value;
      int kind, flags;
    };
    const Want kWant[] = {
        {"Probe Log", 0, QOR_ITEM_TEXT, 0},
        {"Wide LE", 0x880704C304030201ull, QOR_ITEM_NUMBER, 0},
        {"Three BE", 0x123456, QOR_ITEM_NUMBER, 0},
        {"Upper Nibble", 0xC, QOR_ITEM_NUMBER, 0},
        {"Flag Bit", 1, QOR_ITEM_BIT, 1},
        {"Head [0] Count", 1, QOR_ITEM_NUMBER, 0},
        {"Head [1] Count", 65535, QOR_ITEM_NUMBER, 0},
        {"Head [2] Count", 259, QOR_ITEM_NUMBER, 0},
        {"Shown With Flag", 7, QOR_ITEM_NUMBER, 0},
        {"Raw", 0, QOR_ITEM_TEXT, 0},
    };
    // Seven rows give nine items, as the array row yields three, and the title makes ten. The loop
    // below indexes both lists with one counter, so unequal lengths must stop the test here.
    ASSERT_EQ(items.size(), std::size(kWant)) << t.name;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].name, kWant[i].name) << t.name << " item " << i;
      EXPECT_EQ(items[i].value, kWant[i].value) << kWant[i].name;
      EXPECT_EQ(items[i].kind, kWant[i].kind) << kWant[i].name;
      EXPECT_EQ(items[i].flags, kWant[i].flags) << kWant[i].name;
      EXPECT_EQ(items[i].id, 0) << kWant[i].name;
    }
    // A raw row carries its bytes as text and leaves the value at 0. Each byte has two upper-case
    // digits and a blank after it, the last one too.
    EXPECT_EQ(items.back().text, "0x28 0x0A 0xFF ");

    // Names are padded to 100 characters before the colon: the three letters of "Raw" and 97
    // blanks.
    std::string want = "\n\n    Probe Logs\n\n" + valueLine("Wide LE", 0x880704C304030201ull) +
                       valueLine("Three BE", 0x123456) + valueLine("Upper Nibble", 0xC) + valueLine("Flag Bit", 1) +
                       valueLine("Head [0] Count", 1) + valueLine("Head [1] Count", 65535) +
                       valueLine("Head [2] Count", 259) + valueLine("Shown With Flag", 7) + "    Raw" +
                       std::string(97, ' ') + ": 0x28 0x0A 0xFF \n";
    EXPECT_EQ(printOf(*section), want) << t.name;

    // A one-bit field reads 0 as well; values are read when asked, not kept.
    log.put(13, {0xFB});
    // 0xFB has every bit set but bit 2, so a wrong mask would show 1. The section is not built
    // again after the write, and item 4 is "Flag Bit".
    EXPECT_EQ(itemsOf(*section)[4].value, 0u) << t.name;
    EXPECT_EQ(itemsOf(*section)[4].kind, QOR_ITEM_BIT) << t.name;
  }
}

TEST(IntLogTableSection, EnableFlagHidesOnlyItsRows) {
  IntLogParent log(27);
  log.put(22, {0x07});
  QorIntLogTableSection<QorScsiInternalDataRQ44> shown(log.parent(), log.offset(), log.length(), kProbe, true);
  // The flag is the only real difference between the two sections; this one also goes through the
  // constructor that takes the parent by reference.
  QorIntLogTableSection<QorScsiInternalDataRQ44> hidden(log.parentRef(), log.offset(), log.length(), kProbe, false);
  std::vector<_QorDataItem> withFlag = itemsOf(shown), withoutFlag = itemsOf(hidden);
  ASSERT_EQ(withFlag.size(), withoutFlag.size() + 1);
  for (const _QorDataItem& item : withoutFlag) EXPECT_NE(item.name, "Shown With Flag");
  EXPECT_EQ(printOf(hidden).find("Shown With Flag"), std::string::npos);
  EXPECT_NE(printOf(shown).find("Shown With Flag"), std::string::npos);
  EXPECT_EQ(hidden.value("Shown With Flag"), 7u);  // the field is still there to read
}

TEST(IntLogTableSection, AccessorsAndTheReachOfItsRows) {
  IntLogParent log(27);
  log.put(16, {0x01, 0x00, 0xFF, 0xFF, 0x03, 0x01});
  QorIntLogTableSection<QorAtaArea1DataRQ44> section(log.parent(), log.offset(), log.length(), kProbe);
  // Array elements are asked for by the pattern as declared, with %u still in it, and the index
  // apart. An index past the count gives 7, while a name that is unknown or not an array gives 3.
  EXPECT_EQ(section.element("Head [%u] Count", 2), 259u);
  EXPECT_EQ(thrownLibCode([&] { section.element("Head [%u] Count", 3); }), 7);
  EXPECT_EQ(thrownLibCode([&] { section.element("Wide LE", 0); }), 3);
  EXPECT_EQ(thrownLibCode([&] { section.value("No Such Field"); }), 3);

  for (const Transport& t : kTransports) {
    // One byte short of the rows' reach is refused; the base alone is not.
    IntLogParent shortLog(26);
    // Catches the status itself because the file id is needed besides the code: the refusal must
    // come from the transport's own buffer unit. If nothing is thrown, the line after the
    // constructor fails the test.
    try {
      t.probe(shortLog.parent(), shortLog.offset(), shortLog.length());
      ADD_FAILURE() << t.name << ": a short section was built";
    } catch (qor_status_t status) {
      EXPECT_EQ(qor_status_code(status), 7) << t.name;
      EXPECT_EQ(fileIdOf(status), fileIdOfUnit(t.unit)) << t.name;
    }
    EXPECT_NO_THROW(t.base(shortLog.parent(), shortLog.offset(), shortLog.length())) << t.name;
  }
}

TEST(IntLogTableSection, NullStreamLongNamesAndSuccessiveSections) {
  static constexpr QorIntLogRow kLongRows[] = {
      {"A name longer than one hundred characters, which the value line prints whole and then follows with a colon",
       0, 1},
  };
  static constexpr QorIntLogTable kLong = {"Long", "Long", kLongRows};
  IntLogParent log(27);
  log.put(0, {0x09});
  QorIntLogTableSection<QorScsiInternalDataRQ44> probe(log.parent(), log.offset(), log.length(), kProbe);
  QorIntLogTableSection<QorScsiInternalDataRQ44> longName(log.parent(), log.offset(), 1, kLong);

  probe.print(nullptr);  // writes nothing, fails nothing
  std::string text = printOf(longName);
  // A name of more than 100 characters gets no padding and is not cut; the colon follows it
  // directly.
  EXPECT_NE(text.find(std::string(kLongRows[0].name) + ": 9\n"), std::string::npos);

  QorDevGenData<_QorDataItem> holder;
  probe.fillItems(holder);
  // Filling appends, so the second section's title lands at the old count and its one field right
  // after it.
  size_t first = holder.count();
  longName.fillItems(holder);
  ASSERT_EQ(holder.count(), first + 2);
  EXPECT_EQ(holder.items[0].name, "Probe Log");
  EXPECT_EQ(holder.items[first].name, "Long");
  EXPECT_EQ(holder.items[first + 1].value, 9u);
}

TEST(IntLogTableRecord, TitleAndPrefixCarryTheIndex) {
  // Four bytes ahead of the records and room for three records of 3 bytes, 13 in all. Record 2
  // takes bytes 10 to 12; record 3 would need bytes 13 to 15.
  IntLogParent log(4 + 3 * 3);
  log.put(4 + 3 * 2, {0x34, 0x12, 0x05});  // record 2
  QorIntLogTableSection<QorScsiInternalDataRQ44> section(log.parent(), log.offset(), log.length(),
                                                         kNoRows);
  // The record's parent is the section, not the log, so its place counts from the section's start.
  // The section needs no rows of its own for that.
  QorIntLogTableRecord<QorScsiInternalDataRQ44> record(&section, 2, kTitledRecord, true);
  EXPECT_EQ(record.getIndex(), 2u);
  EXPECT_EQ(record.value("Count"), 0x1234u);
  EXPECT_EQ(printOf(record), "\n\n    Record Number [2]\n\n" + valueLine("Rec [2] : Count", 0x1234) +
                                 valueLine("Rec [2] : Code", 5));
  QorDevGenData<_QorDataItem> holder;
  record.fillItems(holder);
  // The title item and one item per row. Only the field names carry the prefix; the title has just
  // its own index.
  ASSERT_EQ(holder.count(), 3u);
  EXPECT_EQ(holder.items[0].name, "Record Number [2]");
  EXPECT_EQ(holder.items[0].kind, QOR_ITEM_TEXT);
  EXPECT_EQ(holder.items[2].name, "Rec [2] : Code");
  // Record 3 would end past the section.
  EXPECT_EQ(thrownLibCode([&] { QorIntLogTableRecord<QorScsiInternalDataRQ44>(&section, 3, kTitledRecord, true); }), 7);
}
