// The Sense Log section and its records, on both transports.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_sense.h"
#include "testutil/intlog_fixture.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using QorTest::itemsOf;
using QorTest::nonEmptyLines;
using QorTest::printOf;
using QorTest::SenseLogBytes;
using QorTest::valueLine;
using qortest::libCode;
using qortest::thrownLibCode;

namespace {

// The one interface the tests need of either transport's Sense Log.
struct SenseLogUnderTest {
  std::unique_ptr<QorIntLogSection> section;
  std::function<void(std::vector<uint64_t>&)> collect;
  std::function<uint64_t(unsigned short)> senseKey;
  std::function<qor_status_t(unsigned short, char*, size_t)> formatCdb;
};

// Any log class fits that has this four-argument constructor, collectMediumErrorLbas() and a
// getEntry() whose result offers getSenseKey() and formatCdb(). A signature that differs on one
// transport therefore fails at compile time, where kTransports instantiates the template.
template <class Log>
SenseLogUnderTest build(QorBuffer* parent, unsigned offset, unsigned length, unsigned char flag) {
  auto log = std::make_unique<Log>(parent, offset, length, flag);
  // The pointer has to be taken before log is moved from. Moving the unique_ptr leaves the log
  // object where it is, so the three lambdas stay valid for as long as the section member owns it,
  // and must not be called once that is reset or destroyed.
  Log* raw = log.get();
  return {std::move(log), [raw](std::vector<uint64_t>& lbas) { raw->collectMediumErrorLbas(lbas); },
          [raw](unsigned short i) { return raw->getEntry(i)->getSenseKey(); },
          [raw](unsigned short i, char* text, size_t size) { return raw->getEntry(i)->formatCdb(text, size); }};
}

struct Transport {
  const char* name;
  SenseLogUnderTest (*build)(QorBuffer*, unsigned, unsigned, unsigned char);
};
const Transport kTransports[] = {
    {"SAS", build<Sas::QorScsiInternalSenseLog>},
    {"SATA", build<Sata::QorAtaArea1SenseLog>},
};

SenseLogUnderTest buildOver(const Transport& t, SenseLogBytes& bytes, unsigned char flag = 1) {
  return t.build(bytes.parent(), bytes.offset(), bytes.length(), flag);
}

// The pointer refers into the vector passed in, so it is good only while that vector lives
// unchanged. A missing name gives nullptr; with duplicates the first one wins.
const _QorDataItem* findItem(const std::vector<_QorDataItem>& items, const std::string& name) {
  for (const _QorDataItem& item : items)
    if (item.name == name) return &item;
  return nullptr;
}

}  // namespace

// A record has 13 fields with the flag set and 11 without, since zone and temperature drop out
// together. Over 240 records that makes 240 * 13 = 3120 or 240 * 11 = 2640 values; the section
// title adds one item and one printed line to either.
TEST(IntLogSenseLog, EveryRecordPrintsAndEmitsWithZoneAndTemperatureOnlyUnderTheFlag) {
  struct Case {
    unsigned char flag;
    size_t lines, items;
  };
  // 0x80 stands beside 1 to show that a flag with its lowest bit clear still counts as set.
  const Case kCases[] = {{1, 3120, 3121}, {0x80, 3120, 3121}, {0, 2640, 2641}};
  for (const Transport& t : kTransports) {
    for (const Case& c : kCases) {
      SenseLogBytes bytes;
      SenseLogUnderTest log = buildOver(t, bytes, c.flag);
      std::string text = printOf(*log.section);
      EXPECT_EQ(text.substr(0, 18), "\n\n    Sense Logs\n\n") << t.name;
      EXPECT_EQ(nonEmptyLines(text), c.lines + 1) << t.name << " flag " << int(c.flag);
      std::vector<_QorDataItem> items = itemsOf(*log.section);
      // This has to be an ASSERT: the lines below index the vector and call back(), which a short
      // or empty list would not survive.
      ASSERT_EQ(items.size(), c.items) << t.name;
      EXPECT_EQ(items[0].name, "Sense Log");
      EXPECT_EQ(items[0].kind, QOR_ITEM_TEXT);
      EXPECT_EQ(items[1].name, "Sense Log [0] : Time of occurrence (accumulated time) [sec.]");
      EXPECT_EQ(items.back().name, "Sense Log [239] : CDB");
      bool zone = text.find("Error Zone") != std::string::npos;
      bool temperature = text.find("Error Temperature") != std::string::npos;
      EXPECT_EQ(zone, c.flag != 0) << t.name;
      EXPECT_EQ(temperature, c.flag != 0) << t.name;
      EXPECT_EQ(findItem(items, "Sense Log [17] : Error Zone") != nullptr, c.flag != 0) << t.name;
    }
  }
}

TEST(IntLogSenseLog, RecordFieldsComeFromTheirOffsets) {
  for (const Transport& t : kTransports) {
    SenseLogBytes bytes;
    const unsigned r5 = SenseLogBytes::recordAt(5);
    // Pins the start of record 5, because two of the writes below use absolute section offsets:
    // 586 is byte 10 of the record and 664 is byte 88. If the record layout in the fixture moved,
    // this line would fail first.
    EXPECT_EQ(r5, 576u);
    bytes.put(r5 + 0, {0x0A, 0x00, 0x00, 0x00});                 // accumulated time, LE
    bytes.put(r5 + 4, {0x01, 0x02, 0x00, 0x00});                 // power-on time, LE
    bytes.put(586, {0x13});                                      // section byte 586: record 5's sense key
    bytes.put(r5 + 20, {0x11, 0x02});                            // ASC, ASCQ
    bytes.put(r5 + 31, {0x03});                                  // head
    // Byte order changes within the record. The times above are read from the low byte up, so 01
    // 02 00 00 is 0x201, while cylinder, sector and both LBAs are read from the high byte down, so
    // 00 00 01 02 is 258.
    bytes.put(r5 + 34, {0x00, 0x00, 0x01, 0x02});                // cylinder, BE
    bytes.put(r5 + 38, {0x12, 0x34});                            // sector, BE
    bytes.put(r5 + 41, {0x07});                                  // zone
    bytes.put(r5 + 44, {0x2E});                                  // temperature
    bytes.putBE(r5 + 56, 0x0000000123456789ull, 8);              // error LBA
    bytes.putBE(r5 + 64, 0x00000000000ABCDEull, 8);              // reassign LBA
    bytes.put(664, {0x28, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08});  // section 664-679: the CDB
    // Nonzero filler next to real fields: a field read too wide or from a shifted offset would
    // pick up 0xEE and miss its wanted value.
    bytes.put(r5 + 8, {0xEE, 0xEE});                             // bytes that belong to no field
    bytes.put(r5 + 104, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});

    SenseLogUnderTest log = buildOver(t, bytes);
    std::vector<_QorDataItem> items = itemsOf(*log.section);
    struct Want {
      const char* field;
      uint64_t value;
      int flags;
    };
    // Listed in the order the record emits them, as the loop compares by position. The last column
    // is the item's flags: 1 for the sense key, ASC, ASCQ and the two LBAs, 0 for times,
    // positions, zone and temperature.
    const Want kWant[] = {
        {"Time of occurrence (accumulated time) [sec.]", 10, 0},
        {"Time of occurrence (power-on time) [sec.]", 0x201, 0},
        {"Sense Key", 0x13, 1},  // the whole byte
        {"ASC(Additional Sense Code)", 0x11, 1},
        {"ASCQ(Additional Sense Code Qualifier)", 2, 1},
        {"Head Number", 3, 0},
        {"Cylinder Number", 258, 0},
        {"Sector Number", 4660, 0},
        {"Error Zone", 7, 0},
        {"Error Temperature", 46, 0},
        {"Error LBA (Long LBA)", 0x123456789ull, 1},
        {"Reassign LBA (Long LBA)", 0xABCDE, 1},
    };
    // Skips the title and five records of 13 items, so it is 66, and the CDB, the thirteenth
    // field, sits at 66 + 12 = 78. The 13 holds only because buildOver() sets the flag by default.
    const size_t first = 1 + 5 * 13;  // record 5's first item
    ASSERT_GT(items.size(), first + 13);
    for (size_t i = 0; i < std::size(kWant); ++i) {
      const _QorDataItem& item = items[first + i];
      EXPECT_EQ(item.name, std::string("Sense Log [5] : ") + kWant[i].field) << t.name;
      EXPECT_EQ(item.value, kWant[i].value) << t.name << " " << kWant[i].field;
      EXPECT_EQ(item.flags, kWant[i].flags) << t.name << " " << kWant[i].field;
      EXPECT_EQ(item.kind, QOR_ITEM_NUMBER) << kWant[i].field;
    }
    // Nine CDB bytes were written and the other seven stay zero, yet all 16 are shown. Each takes
    // five characters, including the space after the last one, which gives the 80 checked below.
    const std::string cdb =
        "0x28 0x00 0x00 0x00 0x10 0x00 0x00 0x00 0x08 0x00 0x00 0x00 0x00 0x00 0x00 0x00 ";
    const _QorDataItem& cdbItem = items[first + 12];
    EXPECT_EQ(cdbItem.name, "Sense Log [5] : CDB");
    EXPECT_EQ(cdbItem.kind, QOR_ITEM_TEXT);
    EXPECT_EQ(cdbItem.text, cdb);
    EXPECT_EQ(cdbItem.text.size(), 80u);

    std::string text = printOf(*log.section);
    EXPECT_NE(text.find(valueLine("Sense Log [5] : Cylinder Number", 258)), std::string::npos);
    std::string cdbName = "Sense Log [5] : CDB";
    EXPECT_NE(text.find("    " + cdbName + std::string(100 - cdbName.size(), ' ') + ": " + cdb + "\n"),
              std::string::npos);
    EXPECT_EQ(log.senseKey(5), 0x13u);
    // Record 4 and record 6 saw none of it.
    EXPECT_EQ(findItem(items, "Sense Log [4] : Reassign LBA (Long LBA)")->value, 0u);
    EXPECT_EQ(findItem(items, "Sense Log [6] : Time of occurrence (accumulated time) [sec.]")->value, 0u);
    EXPECT_EQ(findItem(items, "Sense Log [12] : Head Number")->flags, 0);
  }
}

// Collecting appends to the caller's vector: what it already holds stays in front, new LBAs follow
// in record order, and an LBA already present is not added again.
TEST(IntLogSenseLog, CollectsDistinctMediumErrorLbasOfTheFirst90Records) {
  struct Case {
    const char* name;
    void (*fill)(SenseLogBytes&);
    std::vector<uint64_t> before, after;
  };
  // With {6, 9} held and records 3 and 8 giving 5 and 6, only 5 is appended. Key 0x13 is passed
  // over although its low four bits are 3, the SCSI medium error key, so the comparison takes the
  // whole byte. LBA 0 must not be mistaken for an empty record.
  const Case kCases[] = {
      {"order of records", [](SenseLogBytes& b) { b.medium(1, 200), b.medium(2, 100), b.medium(4, 200); },
       {}, {200, 100}},
      {"same LBA twice", [](SenseLogBytes& b) { b.medium(3, 77), b.medium(7, 77); }, {}, {77}},
      {"held before the call", [](SenseLogBytes& b) { b.medium(3, 5), b.medium(8, 6); }, {6, 9}, {6, 9, 5}},
      {"record 89 counts, 90 and 95 do not",
       [](SenseLogBytes& b) { b.medium(89, 1), b.medium(90, 2), b.medium(95, 3), b.medium(239, 4); }, {}, {1}},
      {"the whole key byte", [](SenseLogBytes& b) { b.medium(0, 10), b.senseKey(0, 0x13), b.medium(1, 11); },
       {}, {11}},
      {"other keys", [](SenseLogBytes& b) { b.errorLba(2, 12), b.senseKey(2, 4), b.errorLba(3, 13); }, {}, {}},
      {"LBA 0 is an LBA", [](SenseLogBytes& b) { b.medium(0, 0); }, {}, {0}},
  };
  for (const Transport& t : kTransports) {
    for (const Case& c : kCases) {
      SenseLogBytes bytes;
      c.fill(bytes);
      // The flag is 0 here, which shows that collecting does not depend on whether zone and
      // temperature are displayed.
      SenseLogUnderTest log = buildOver(t, bytes, 0);
      std::vector<uint64_t> lbas = c.before;
      log.collect(lbas);
      EXPECT_EQ(lbas, c.after) << t.name << ": " << c.name;
    }
  }
}

TEST(IntLogSenseLog, RefusesWhatDoesNotFitAndBoundsItsAccessors) {
  for (const Transport& t : kTransports) {
    SenseLogBytes bytes;
    // One byte less than the full section is refused with code 7 in the constructor, so no partly
    // covered log can exist. In this test -1 is what a call that throws nothing yields.
    EXPECT_EQ(thrownLibCode([&] { t.build(bytes.parent(), bytes.offset(), SenseLogBytes::kLength - 1, 1); }), 7)
        << t.name;
    EXPECT_EQ(thrownLibCode([&] { t.build(bytes.parent(), bytes.offset(), 0, 1); }), 7) << t.name;
    // The length alone would be ample here, so what gets refused is the range: offset plus length
    // runs over the end of the parent buffer.
    EXPECT_EQ(thrownLibCode([&] { t.build(bytes.parent(), bytes.offset() + 1, SenseLogBytes::kLength + 37, 1); }),
              7)
        << t.name;  // past the parent
    SenseLogUnderTest log = buildOver(t, bytes);
    // 239 is the last valid index, 240 the first one refused, and 0xFFFF the largest value the
    // unsigned short parameter can carry.
    EXPECT_EQ(thrownLibCode([&] { log.senseKey(239); }), -1) << t.name;
    EXPECT_EQ(thrownLibCode([&] { log.senseKey(240); }), 7) << t.name;
    EXPECT_EQ(thrownLibCode([&] { log.senseKey(0xFFFF); }), 7) << t.name;

    char text[128];
    // Filled with 'x' so that the empty string expected after the refused call can only come from
    // formatCdb() writing a terminator itself.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(libCode(log.formatCdb(3, text, 80)), 7) << t.name;  // no room for the NUL
    EXPECT_STREQ(text, "");
    // 81 bytes is the smallest size that works: 80 characters of text and the NUL.
    EXPECT_EQ(libCode(log.formatCdb(3, text, 81)), 0) << t.name;
    EXPECT_EQ(std::string(text).size(), 80u);
    EXPECT_EQ(libCode(log.formatCdb(3, nullptr, 81)), 2) << t.name;
  }
}
