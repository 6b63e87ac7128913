// Event sections of the internal log made of fields and fixed records: the
// Spindle Motor Current Event Log and the Blocks Event Log, on both
// transports.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_blocks.h"
#include "devlib/intlog/qorlib_intlog_spindle.h"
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

struct SasTransport {
  using Spindle = Sas::QorScsiInternalSpindleMotorCurrentEvent;
  using Blocks = Sas::QorScsiInternalBlocksEventLog;
};
struct SataTransport {
  using Spindle = Sata::QorAtaArea1SpindleMotorCurrentEvent;
  using Blocks = Sata::QorAtaArea1BlocksEventLog;
};

template <class T>
class IntLogRecordSections : public ::testing::Test {};
using Transports = ::testing::Types<SasTransport, SataTransport>;
TYPED_TEST_SUITE(IntLogRecordSections, Transports);

// 80 bytes of fields and 15 zone records of 16 bytes each: 80 + 240 = 320.
constexpr unsigned kSpindleLength = 320;
// The records start at byte 4096, and 2048 of them at 48 bytes each end at 4096 + 98304 = 102400.
constexpr unsigned kBlocksLength = 102400;
const std::string kZonePrefix = "High/Low SPM Current per Temperature Zone [";

}  // namespace

TYPED_TEST(IntLogRecordSections, SpindleFieldsThenFifteenZones) {
  IntLogParent log(kSpindleLength);
  log.put(18, {0xFF, 0xFF});                      // Maximum Current value
  // Little-endian 2710h, which is 10000. It belongs to the last field before the zones start at
  // byte 80.
  log.put(72, {0x10, 0x27, 0x00, 0x00});          // Timestamp ... offtrack error heads
  log.put(80 + 4, {0xFF});                        // zone 0: Highest Current value
  // Zone 14 starts at 80 + 224 = 304, so this is byte 317, within the last record of the section.
  log.put(80 + 14 * 16 + 13, {0x21});             // zone 14: low-current voltage
  log.put(0, {0x11, 0x22, 0x33, 0x44});           // category: shown nowhere
  typename TypeParam::Spindle section(log.parent(), log.offset(), kSpindleLength);

  std::string text = printOf(section);
  EXPECT_EQ(text.rfind("\n\n    Spindle Motor Current Event\n\n", 0), 0u);
  // Twelve fields and six lines for each of the fifteen zones make 102, and the title is one more.
  EXPECT_EQ(nonEmptyLines(text), 1 + 102u);
  EXPECT_NE(text.find(valueLine("Maximum Current value", 65535)), std::string::npos);
  EXPECT_NE(text.find(valueLine(kZonePrefix + "0] : Highest Current value", 255)), std::string::npos);

  std::vector<_QorDataItem> items = itemsOf(section);
  ASSERT_EQ(items.size(), 103u);
  EXPECT_EQ(items[0].name, "Spindle Motor Current Event Log");
  EXPECT_EQ(items[1].name, "Maximum Current value");
  EXPECT_EQ(items[12].name, "Timestamp when number of SA write offtrack error heads");
  EXPECT_EQ(items[12].value, 10000u);
  EXPECT_EQ(items[13].name, kZonePrefix + "0] : Time stamp when detecting the highest current [sec]");
  EXPECT_EQ(items.back().name, kZonePrefix + "14] : Voltage value when detecting the lowest current");
  EXPECT_EQ(items.back().value, 0x21u);
  // The four category bytes would read as 44332211h, so neither that value nor the category's name
  // may turn up in any item.
  for (const _QorDataItem& item : items) {
    EXPECT_NE(item.name, "Data log category");
    EXPECT_NE(item.value, 0x44332211u);
  }

  // A zone's own fields are looked up by their bare names. The zone prefix exists only in the
  // section's items and text.
  EXPECT_EQ(section.getZoneCurrent(14)->value("Voltage value when detecting the lowest current"), 0x21u);
  EXPECT_EQ(thrownLibCode([&] { section.getZoneCurrent(15); }), 7);
}

TYPED_TEST(IntLogRecordSections, SpindleNeedsAllItsZones) {
  IntLogParent log(kSpindleLength);
  // One byte less cuts the last zone, and the whole section is refused rather than shown with
  // fourteen zones.
  EXPECT_EQ(thrownLibCode([&] { typename TypeParam::Spindle(log.parent(), log.offset(), kSpindleLength - 1); }), 7);
  EXPECT_EQ(thrownLibCode([&] { typename TypeParam::Spindle(log.parentRef(), log.offset(), kSpindleLength); }), -1);
}

TYPED_TEST(IntLogRecordSections, BlocksItemPositionsAreAContract) {
  IntLogParent log(kBlocksLength);
  // Little-endian 80000001h, or 2147483649, which would come out negative if the count were read
  // as signed.
  log.put(32, {0x01, 0x00, 0x00, 0x80});          // REASSIGN BLOCKS [0]
  // The W&V array starts at byte 128 with four bytes per entry, so entry 3 is at 128 + 12 = 140.
  log.put(140, {0x07});                           // W&V [3]
  log.put(3588, {0x02});                          // used entries
  log.put(4096, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81});  // record 0's error LBA
  log.put(4096 + 48 + 17, {0x2A});                // record 1's command
  log.put(4096 + 2047 * 48 + 20, {0x10, 0x27});   // record 2047's power-on time
  typename TypeParam::Blocks section(log.parent(), log.offset(), kBlocksLength);

  std::vector<_QorDataItem> items = itemsOf(section);
  // One title, 22 items before the records, and five items for each of the 2048 records: 1 + 22 +
  // 10240 = 10263.
  ASSERT_EQ(items.size(), 10263u);
  EXPECT_EQ(items[0].name, "Blocks Event Log");
  EXPECT_EQ(items[4].name, "Total Re-assign Sectors");
  EXPECT_EQ(items[5].name, "(REASSIGN BLOCKS) byte [0]");
  EXPECT_EQ(items[5].value, 2147483649u);
  // REASSIGN BLOCKS [0] at item 5 opens a run of sixteen items that W&V [3] closes at item 20. An
  // item added or dropped in between would move each position after it.
  EXPECT_EQ(items[20].name, "(Write Auto Reassign - W&V) byte [3]");
  EXPECT_EQ(items[20].value, 7u);
  EXPECT_EQ(items[22].name, "Total Used Entries(Update to current entries)");
  // Record n takes items 23 + 5n to 27 + 5n. The chosen numbers cover the first two records, the
  // step from one digit to two, and the last record, whose final item is 23 + 10235 + 4 = 10262.
  for (unsigned n : {0u, 1u, 9u, 10u, 2047u}) {
    const std::string log_ = "Log [" + std::to_string(n) + "] ";
    EXPECT_EQ(items[23 + 5 * n].name, log_ + "Error LBA");
    // Within each record the first three items carry flag 1 and the last two carry 0, and this
    // split is part of what is held fixed here.
    EXPECT_EQ(items[23 + 5 * n].flags, 1);
    EXPECT_EQ(items[24 + 5 * n].flags, 1);
    EXPECT_EQ(items[25 + 5 * n].name, log_ + "Registed Command");
    EXPECT_EQ(items[25 + 5 * n].flags, 1);
    EXPECT_EQ(items[26 + 5 * n].flags, 0);
    EXPECT_EQ(items[27 + 5 * n].name, log_ + "Total Power on time sec - First");
    EXPECT_EQ(items[27 + 5 * n].flags, 0);
  }
  EXPECT_EQ(items[23].value, 0x8102030405060708u);
  // Item 28 is the first of record 1, so two further on is its command, 2Ah or 42.
  EXPECT_EQ(items[28 + 2].value, 42u);
  EXPECT_EQ(items.back().value, 10000u);

  // Every record is printed, used or not, under its own prefix.
  std::string text = printOf(section);
  EXPECT_EQ(text.rfind("\n\n    Blocks Event Logs\n\n", 0), 0u);
  EXPECT_EQ(nonEmptyLines(text), 1 + 10262u);
  EXPECT_NE(text.find(valueLine("Un-recovered log [0]: Error LBA", 0x8102030405060708u)), std::string::npos);
  EXPECT_NE(text.find(valueLine("Un-recovered log [1]: Registered Command", 42)), std::string::npos);
  EXPECT_NE(text.find(valueLine("Un-recovered log [2047]: Total Power on time sec - First", 10000)),
            std::string::npos);
  // The items spell the command's name "Registed" and the printed text spells it "Registered". The
  // two spellings must stay apart, because the item name is checked exactly above.
  EXPECT_EQ(text.find("Registed"), std::string::npos);
}

TYPED_TEST(IntLogRecordSections, BlocksReadersAndLength) {
  IntLogParent log(kBlocksLength);
  // The fifth byte is the lowest of the next four-byte entry, so entries 0 and 1 read 1 and 2.
  log.put(96, {0x01, 0, 0, 0, 0x02});
  log.put(112 + 12, {0xFF, 0xFF, 0xFF, 0xFF});
  log.put(4096 + 2047 * 48 + 19, {0x2D});
  typename TypeParam::Blocks section(log.parent(), log.offset(), kBlocksLength);
  EXPECT_EQ(section.getWriteAutoReassignNormal(0), 1u);
  EXPECT_EQ(section.getWriteAutoReassignNormal(1), 2u);
  EXPECT_EQ(section.getWriteAutoReassignServo(3), 0xFFFFFFFFu);
  EXPECT_EQ(section.getReassignBlocks(3), 0u);
  EXPECT_EQ(section.getUnrecoveredLog(2047)->value("Temperature"), 45u);
  // Each array has four entries and there are 2048 records, so 4 and 2048 are the first indexes
  // past the end and give 7, the same code as a section that is too short.
  EXPECT_EQ(thrownLibCode([&] { section.getReassignBlocks(4); }), 7);
  EXPECT_EQ(thrownLibCode([&] { section.getWriteAutoReassignWv(4); }), 7);
  EXPECT_EQ(thrownLibCode([&] { section.getUnrecoveredLog(2048); }), 7);

  EXPECT_EQ(thrownLibCode([&] { typename TypeParam::Blocks(log.parent(), log.offset(), kBlocksLength - 1); }), 7);
  // W&V [3] takes bytes 140 to 143, so a length of 143 cuts its last byte. The fields ahead of the
  // records are refused just as a missing record is.
  EXPECT_EQ(thrownLibCode([&] { typename TypeParam::Blocks(log.parent(), log.offset(), 143); }), 7);
}
