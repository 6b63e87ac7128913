// Internal-log sections that a creator places by offset and length: the
// SATA self-test event log, and the BMS Event Log, SMART Event Log and Time
// Line Management Data of both transports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_bms.h"
#include "devlib/intlog/qorlib_intlog_selftest.h"
#include "devlib/intlog/qorlib_intlog_smart.h"
#include "devlib/intlog/qorlib_intlog_timeline.h"
#include "testutil/intlog_fixture.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using QorTest::IntLogParent;
using QorTest::itemsOf;
using QorTest::nonEmptyLines;
using QorTest::printOf;
using QorTest::valueLine;
using qortest::thrownLibCode;

namespace {

// The index of the item of that name; the item count when there is none.
size_t indexOf(const std::vector<_QorDataItem>& items, const std::string& name) {
  // Returning the item count for a missing name lets callers detect it with a bound check:
  // ASSERT_LT(index + n, items.size()) fails both for an absent title and for a block cut short.
  return size_t(std::find_if(items.begin(), items.end(), [&](const _QorDataItem& i) { return i.name == name; }) -
                items.begin());
}

// The SAS BMS and Time Line sections take no flag and always show; the
// SATA ones show while their flag is set.
struct SasTransport {
  static constexpr bool kFlagged = false;
  // The unnamed bool keeps the signature equal to the SATA one, so the typed tests can pass a flag
  // without knowing the transport. The result is the base class, which is why a test that needs
  // the accessors has to cast it back.
  static std::unique_ptr<QorIntLogSection> bms(IntLogParent& log, unsigned length, bool) {
    return std::make_unique<Sas::QorScsiInternalBMSEventLogs>(log.parent(), log.offset(), length);
  }
  // Returns the concrete type, unlike bms(), so the typed tests can call getEventId() directly.
  static std::unique_ptr<Sas::QorScsiInternalTimeLineManagementData> timeLine(IntLogParent& log, unsigned length,
                                                                              bool) {
    return std::make_unique<Sas::QorScsiInternalTimeLineManagementData>(log.parentRef(), log.offset(), length);
  }
};
struct SataTransport {
  static constexpr bool kFlagged = true;
  static std::unique_ptr<QorIntLogSection> bms(IntLogParent& log, unsigned length, bool flag) {
    return std::make_unique<Sata::QorAtaArea1BMSEventLogs>(log.parent(), log.offset(), length, flag);
  }
  static std::unique_ptr<Sata::QorAtaArea1TimeLineManagementData> timeLine(IntLogParent& log, unsigned length,
                                                                           bool flag) {
    return std::make_unique<Sata::QorAtaArea1TimeLineManagementData>(log.parentRef(), log.offset(), length, flag);
  }
};

template <class T>
class IntLogUnplacedSections : public ::testing::Test {};
using Transports = ::testing::Types<SasTransport, SataTransport>;
TYPED_TEST_SUITE(IntLogUnplacedSections, Transports);

// The smallest length each section accepts, and the sum of its parts: 0x340 is 32 + 20 * 40 for
// the self-test records, 53248 is 4096 + 2048 * 24 up to the end of the BMS results, and 3984 is
// 16 + 31 * 128 for the time line slots.
constexpr unsigned kSelfTestLength = 0x340;
constexpr unsigned kBmsLength = 53248;
constexpr unsigned kTimeLineLength = 3984;
const std::string kHistory = "BMS Event Log on SA- History Log [";
const std::string kResult = "BMS Event Log on SA- Result Parameter [";

}  // namespace

TEST(IntLogSelfTest, FlagAndRecords) {
  IntLogParent log(kSelfTestLength);
  // Records start after 32 bytes and are 40 bytes apart, so record 3 begins at 152.
  const unsigned record3 = 32 + 3 * 40;
  // Two values share this byte: 0xB3 is 1011 0011, whose top three bits give the code 5 and whose
  // low four bits give the result 3. Bit 4 is set as well and must show up in neither. From 0xF2
  // below only the 2 may remain as the test number.
  log.put(record3 + 4, {0xB3});
  log.put(record3 + 5, {0xF2});
  // Eight different bytes, low byte first, with the top bit of the last one set. A wrong byte
  // order, a 32-bit read or a sign mistake would each change the expected 0x8102030405060708.
  log.put(record3 + 8, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81});

  Sata::QorAtaArea1SelfTestEventLog off(log.parent(), log.offset(), kSelfTestLength, (unsigned char)0);
  EXPECT_EQ(printOf(off), "");
  EXPECT_TRUE(itemsOf(off).empty());

  for (unsigned char flag : {1, 0x80}) {
    Sata::QorAtaArea1SelfTestEventLog on(log.parentRef(), log.offset(), kSelfTestLength, flag);
    std::vector<_QorDataItem> items = itemsOf(on);
    // One section title and 20 records of 11 items, each record being its own title followed by
    // ten values.
    ASSERT_EQ(items.size(), 221u);
    EXPECT_EQ(items[0].name, "Self Test Event Log");
    const size_t title = 1 + 3 * 11;
    EXPECT_EQ(items[title].name, "DST Result Log Log Number [3]");
    EXPECT_EQ(items[title].kind, QOR_ITEM_TEXT);
    EXPECT_EQ(items[title + 5].name, "Self Test Code");
    EXPECT_EQ(items[title + 5].value, 5u);
    EXPECT_EQ(items[title + 6].name, "Self Test Result");
    EXPECT_EQ(items[title + 6].value, 3u);
    EXPECT_EQ(items[title + 7].name, "Self Test Number");
    EXPECT_EQ(items[title + 7].value, 2u);
    EXPECT_EQ(items[title + 9].name, "Error LBA");
    EXPECT_EQ(items[title + 9].value, 0x8102030405060708u);
    EXPECT_EQ(items.back().name, "Error Code");

    std::string text = printOf(on);
    EXPECT_EQ(text.rfind("\n\n    Self Test Event Log\n\n\n\n    DST Result Log Log Number [0]\n\n", 0), 0u);
    EXPECT_EQ(nonEmptyLines(text), 1 + 20 * 11u);
    size_t block = text.find("    DST Result Log Log Number [3]\n");
    // The search starts at the title of record 3 because the same row names occur in all 20
    // records. The check is on order: the code is printed before the result.
    EXPECT_LT(text.find(valueLine("Self Test Code", 5), block), text.find(valueLine("Self Test Result", 3), block));
  }

  EXPECT_EQ(thrownLibCode([&] {
              Sata::QorAtaArea1SelfTestEventLog(log.parent(), log.offset(), kSelfTestLength - 1, (unsigned char)1);
            }),
            7);
}

// The section emits all 16 history counts first and then 2048 result groups of six fields, hence 1
// + 16 + 2048 * 6 = 12305 items. Result n starts at item 17 + 6 * n.
TYPED_TEST(IntLogUnplacedSections, BmsHistoryThenResultGroups) {
  IntLogParent log(kBmsLength);
  // History logs lie 192 bytes apart from 1024 on, with the count at byte 34: 1024 + 15 * 192 + 34
  // = 3938. Two 0xFF bytes giving 65535 show a 16-bit unsigned count.
  log.put(3938, {0xFF, 0xFF});                                  // History Log 15
  log.put(4096, {0x78, 0x56, 0x34, 0x12, 0x00, 0x11, 0x22, 0x34});  // Result 0
  log.put(4096 + 12, {0x05, 0x01, 0x02, 0x03});
  // The last result record, whose head byte should come out as the item before the final cylinder.
  // An error in the 24-byte stride would grow over 2047 records and miss it.
  log.put(4096 + 2047 * 24 + 12, {0x07});
  auto section = TypeParam::bms(log, kBmsLength, true);

  std::vector<_QorDataItem> items = itemsOf(*section);
  ASSERT_EQ(items.size(), 12305u);
  EXPECT_EQ(items[0].name, "BMS Event Log");
  EXPECT_EQ(items[1].name, kHistory + "0] : Un-recovered Error Count");
  EXPECT_EQ(items[16].name, kHistory + "15] : Un-recovered Error Count");
  EXPECT_EQ(items[16].value, 65535u);
  struct Expect {
    const char* field;
    uint64_t value;
  };
  // The eight bytes written at 4096 give the time as a low-byte-first word, then ASCQ at byte 5
  // before ASC at byte 6. Byte 7 is 0x34, of which only the low four bits count, so the key is 4.
  // The cylinder is three bytes, 01 02 03, read as 0x030201.
  const Expect kResult0[] = {{"Accumulated power on sec", 0x12345678}, {"ASCQ", 0x11}, {"ASC", 0x22},
                             {"Sense Key", 4},  {"Head", 5}, {"Cylinder", 0x030201}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(items[17 + i].name, kResult + "0] : " + kResult0[i].field);
    EXPECT_EQ(items[17 + i].value, kResult0[i].value) << kResult0[i].field;
  }
  for (unsigned n : {9u, 10u, 2047u})
    EXPECT_EQ(items[17 + 6 * n].name, kResult + std::to_string(n) + "] : Accumulated power on sec");
  EXPECT_EQ(items.back().name, kResult + "2047] : Cylinder");
  EXPECT_EQ(items[items.size() - 2].value, 7u);

  std::string text = printOf(*section);
  EXPECT_EQ(text.rfind("\n\n    BMS Event Log\n\n", 0), 0u);
  EXPECT_EQ(nonEmptyLines(text), 1 + 16 + 12288u);
  EXPECT_NE(text.find(valueLine(kHistory + "15] : Un-recovered Error Count", 65535)), std::string::npos);
}

TYPED_TEST(IntLogUnplacedSections, BmsLengthAccessorsAndFlag) {
  IntLogParent log(kBmsLength);
  EXPECT_EQ(thrownLibCode([&] { TypeParam::bms(log, kBmsLength - 1, true); }), 7);
  log.put(1024 + 15 * 192 + 34, {0x02});
  log.put(4096 + 2047 * 24 + 7, {0xA9});
  auto section = TypeParam::bms(log, kBmsLength, true);
  // A generic lambda, because the two transports' classes offer the same accessors but are reached
  // through different types. For a given TypeParam one of the casts below matches and the other
  // yields null, so the body runs for that transport alone.
  auto read = [&](auto& bms) {
    EXPECT_EQ(bms.getUnRecoveredErrorCount(15)->value("Un-recovered Error Count"), 2u);
    EXPECT_EQ(bms.getResultParameter(2047)->value("Sense Key"), 9u);
    EXPECT_EQ(thrownLibCode([&] { bms.getUnRecoveredErrorCount(16); }), 7);
    EXPECT_EQ(thrownLibCode([&] { bms.getResultParameter(2048); }), 7);
  };
  if (auto* sas = dynamic_cast<Sas::QorScsiInternalBMSEventLogs*>(section.get())) read(*sas);
  if (auto* sata = dynamic_cast<Sata::QorAtaArea1BMSEventLogs*>(section.get())) read(*sata);

  // Same bytes, flag cleared: the SATA section prints and emits nothing, while the SAS section
  // takes no flag and must give exactly the output it gave before.
  auto cleared = TypeParam::bms(log, kBmsLength, false);
  if (TypeParam::kFlagged) {
    EXPECT_EQ(printOf(*cleared), "");
    EXPECT_TRUE(itemsOf(*cleared).empty());
  } else {
    EXPECT_EQ(printOf(*cleared), printOf(*section));
    EXPECT_EQ(itemsOf(*cleared).size(), 12305u);
  }
}

TEST(IntLogSmartEventLog, SataFieldsThenAttributesInListOrder) {
  IntLogParent log(16157);
  // One attribute entry: ID 5 in front, then value 0x64 = 100, worst 0x63 = 99 and threshold 10 at
  // bytes 2 to 4, raw data from byte 6 and the flag 0x33 = 51 at byte 12. The 0x99 at byte 5
  // belongs to no expected value and would spoil the raw data if that were read from one byte too
  // early.
  log.put(8080, {0x05, 0x00, 0x64, 0x63, 0x0A, 0x99, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33});
  log.put(16120 + 3, {0x2A, 0x2B});
  // The 0xFF bytes follow directly on a four-byte count of 1, so reading eight bytes instead of
  // four would no longer give 1.
  log.put(728, {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  log.put(9200, {0x10, 0x27});
  Sata::QorAtaArea1SmartEventLogs section(log.parent(), log.offset(), 16157, true);

  std::vector<_QorDataItem> items = itemsOf(section);
  // One title, 12 plain fields and 26 attributes of seven items each, a title and six values: 1 +
  // 12 + 182 = 195. The last attribute title is therefore seven items from the end.
  ASSERT_EQ(items.size(), 195u);
  EXPECT_EQ(items[0].name, "Smart Event Log");
  EXPECT_EQ(items[9].name, "Shock count in write operation");
  EXPECT_EQ(items[9].value, 1u);
  EXPECT_EQ(items[12].name, "Total LoadedHours (sec)");
  EXPECT_EQ(items[12].value, 10000u);
  EXPECT_EQ(items[13].name, "[Read Error Rate] SMART Attribute Data");

  size_t reallocated = indexOf(items, "[Reallocated Sector Count] SMART Attribute Data");
  // Checked before indexing, since indexOf() returns the item count when the title is absent.
  ASSERT_LT(reallocated + 6, items.size());
  const char* kFields[] = {"Internal ID", "Attribute Value", "Worst Value", "Threshold Value", "Raw Data", "Flag"};
  const uint64_t kValues[] = {5, 100, 99, 10, 8, 51};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(items[reallocated + 1 + i].name, kFields[i]);
    EXPECT_EQ(items[reallocated + 1 + i].value, kValues[i]) << kFields[i];
  }
  size_t he1 = indexOf(items, "[He Condition-1] SMART Attribute Data");
  ASSERT_LT(he1 + 4, items.size());
  EXPECT_EQ(items[he1 + 3].name, "Worst Value");
  EXPECT_EQ(items[he1 + 3].value, 0x2Au);
  EXPECT_EQ(items[he1 + 4].name, "Threshold Value");
  EXPECT_EQ(items[he1 + 4].value, 0x2Bu);
  // List order, not offset order.
  EXPECT_LT(indexOf(items, "[Power-On Hours] SMART Attribute Data"),
            indexOf(items, "[Spin Retry Count] SMART Attribute Data"));
  EXPECT_LT(indexOf(items, "[Spin Retry Count] SMART Attribute Data"),
            indexOf(items, "[Drive Power Cycle Count] SMART Attribute Data"));
  EXPECT_EQ(items[items.size() - 7].name, "[Write Head test] SMART Attribute Data");

  std::string text = printOf(section);
  EXPECT_EQ(text.rfind("\n\n    Smart Event Log\n\n", 0), 0u);
  EXPECT_EQ(nonEmptyLines(text), 1 + 12 + 26 * 7u);
  // Each attribute block opens with a blank line before its title line.
  EXPECT_NE(text.find(valueLine("Total LoadedHours (sec)", 10000) +
                      "\n\n\n    [Read Error Rate] SMART Attribute Data\n\n"),
            std::string::npos);

  EXPECT_EQ(thrownLibCode([&] { Sata::QorAtaArea1SmartEventLogs(log.parent(), log.offset(), 16156, true); }), 7);
}

// On SAS the section has the title and 12 plain fields, with no attribute blocks after them. The
// item title reads "Smart Event Log" while the printed heading reads "Smart Event Logs", so the
// two strings must not be merged into one.
TEST(IntLogSmartEventLog, SasFieldsAndFlags) {
  IntLogParent log(9208);
  log.put(96, {0x01, 0x02});
  Sas::QorScsiInternalSmartEventLogs section(log.parent(), log.offset(), 9208, true);
  std::vector<_QorDataItem> items = itemsOf(section);
  ASSERT_EQ(items.size(), 13u);
  EXPECT_EQ(items[0].name, "Smart Event Log");
  EXPECT_EQ(items[1].name, "Read Sector Count Life (PIO)");
  EXPECT_EQ(items[1].value, 0x0201u);
  std::string text = printOf(section);
  EXPECT_EQ(text.rfind("\n\n    Smart Event Logs\n\n", 0), 0u);
  EXPECT_EQ(nonEmptyLines(text), 13u);

  EXPECT_EQ(thrownLibCode([&] { Sas::QorScsiInternalSmartEventLogs(log.parent(), log.offset(), 9207, true); }), 7);

  Sas::QorScsiInternalSmartEventLogs sasOff(log.parentRef(), log.offset(), 9208, false);
  IntLogParent sataLog(16157);
  Sata::QorAtaArea1SmartEventLogs sataOff(sataLog.parentRef(), sataLog.offset(), 16157, false);
  for (QorIntLogSection* off : std::initializer_list<QorIntLogSection*>{&sasOff, &sataOff}) {
    EXPECT_EQ(printOf(*off), "");
    EXPECT_TRUE(itemsOf(*off).empty());
  }
}

// The count is a running total over a ring of 31 slots. The newest slot is (count - 1) mod 31, and
// at most three are listed, newest first. For 32 that is slot 0, then back across the end to 30
// and 29; for 2 it is slots 1 and 0 only.
TYPED_TEST(IntLogUnplacedSections, TimeLineShowsTheThreeNewestSlots) {
  struct Case {
    uint32_t count;
    std::vector<unsigned> slots;
  };
  const Case kCases[] = {
      {0, {}},           {1, {0}},          {2, {1, 0}},         {3, {2, 1, 0}},  {4, {3, 2, 1}},
      {30, {29, 28, 27}}, {31, {30, 29, 28}}, {32, {0, 30, 29}}, {35, {3, 2, 1}}, {62, {30, 29, 28}},
      {0xFFFFFFFFu, {2, 1, 0}},  // 4294967295 mod 31 = 3
  };
  IntLogParent log(kTimeLineLength);
  // Each slot gets its own number plus one as event ID, so a value shows which slot was read. The
  // two top bits are set as well, to prove that they are masked off: slot 0 holds 0xC1 and must
  // read as 1.
  for (unsigned slot = 0; slot < 31; ++slot) log.put(16 + 128 * slot + 4, {uint8_t(0xC0 | (slot + 1))});
  for (const Case& c : kCases) {
    log.putLE(8, c.count, 4);
    auto section = TypeParam::timeLine(log, kTimeLineLength, true);
    std::vector<_QorDataItem> items = itemsOf(*section);
    ASSERT_EQ(items.size(), 1 + c.slots.size()) << c.count;
    EXPECT_EQ(items[0].name, "Time Line Management Data");
    std::string expected = "\n\n    Time Line Management Data\n\n";
    for (size_t i = 0; i < c.slots.size(); ++i) {
      std::string label = "Time Line Management Data Log [" + std::to_string(c.slots[i]) + "] : ";
      EXPECT_EQ(items[1 + i].name, label) << c.count;
      EXPECT_EQ(items[1 + i].value, c.slots[i] + 1) << c.count;  // the low six bits only
      expected += valueLine(label, c.slots[i] + 1);
    }
    EXPECT_EQ(printOf(*section), expected) << c.count;
  }
}

TYPED_TEST(IntLogUnplacedSections, TimeLineEventIdLengthAndFlag) {
  IntLogParent log(kTimeLineLength);
  log.putLE(8, 2, 4);
  // 0xFF keeps 63, all six low bits, and 0x40 keeps 0, as its only bit lies just above the mask.
  log.put(16 + 4, {0xFF});
  log.put(16 + 128 + 4, {0x40});
  auto section = TypeParam::timeLine(log, kTimeLineLength, true);
  EXPECT_EQ(section->getEventId(0), 63u);
  EXPECT_EQ(section->getEventId(1), 0u);
  // The accessor takes a slot number from 0 to 30 and is bounded by the ring size, not by the
  // count, which is 2 here.
  EXPECT_EQ(thrownLibCode([&] { section->getEventId(31); }), 7);
  EXPECT_EQ(thrownLibCode([&] { TypeParam::timeLine(log, kTimeLineLength - 1, true); }), 7);

  auto cleared = TypeParam::timeLine(log, kTimeLineLength, false);
  if (TypeParam::kFlagged) {
    EXPECT_EQ(printOf(*cleared), "");
    EXPECT_TRUE(itemsOf(*cleared).empty());
  } else {
    EXPECT_EQ(itemsOf(*cleared).size(), 3u);
  }
}
