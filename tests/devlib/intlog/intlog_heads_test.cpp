// The per-head event sections of the internal log (SA Event Log, Command
// Event Log): the layout each drive model gets, on both transports, and
// where their values come from.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_heads.h"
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

// The drive-model indexes and the heads each gets (0: refused with 43).
struct ModelCase {
  unsigned model;
  unsigned heads;
};

// SAS and SATA number the same heads differently: index 13 gives 20 heads here and is refused on
// SATA, while index 0 is refused here and gives 18 heads there. A model index therefore means
// nothing without its transport.
struct SasTransport {
  using Sa = Sas::QorScsiInternalSaEventLogData;
  using Cmd = Sas::QorScsiInternalCmdEventLogData;
  // kRqxx picks one of the 18-head models and kRq47 the 20-head one. The tests compare the two
  // layouts over the same bytes, so the pair must keep naming models with different head counts.
  static constexpr unsigned kRqxx = 8, kRq47 = 13;
  static std::vector<ModelCase> models() { return {{7, 0}, {8, 18}, {10, 18}, {12, 18}, {13, 20}, {14, 0}, {0, 0}}; }
};
struct SataTransport {
  using Sa = Sata::QorAtaArea1SaEventLogData;
  using Cmd = Sata::QorAtaArea1CmdEventLogData;
  static constexpr unsigned kRqxx = 6, kRq47 = 7;
  static std::vector<ModelCase> models() { return {{0, 18}, {1, 18}, {6, 18}, {7, 20}, {8, 0}, {13, 0}}; }
};

// What a section shows: its text and its items' names and values.
std::string outputOf(QorIntLogSection& section) {
  // Text and items are joined so that one string comparison before and after a change to the log
  // notices a difference in either of them.
  std::string out = printOf(section);
  for (const _QorDataItem& item : itemsOf(section)) out += item.name + "=" + std::to_string(item.value) + "\n";
  return out;
}

const std::string kArray1 = "Physical Head by multiplicity read number of times [%u]";
const std::string kArray4 = "Physical Head by multiplicity write error number of times [%u]";
const std::string kArray5 = "Number of execution of SA ATI Rewrite per Head [%u]";
const std::string kArray8 = "Number of retry-out while SA ATI Scan per Head [%u]";

// Puts the index where the pattern has %u and skips those two characters, so kArray1 with 18 ends
// in "[18]". The pattern must contain %u, since the result of find is used unchecked.
std::string named(const std::string& pattern, unsigned index) {
  return pattern.substr(0, pattern.find("%u")) + std::to_string(index) + pattern.substr(pattern.find("%u") + 2);
}

template <class T>
class IntLogHeadSections : public ::testing::Test {};
using Transports = ::testing::Types<SasTransport, SataTransport>;
TYPED_TEST_SUITE(IntLogHeadSections, Transports);

}  // namespace

TYPED_TEST(IntLogHeadSections, SaEventLogLayoutFollowsTheModel) {
  for (ModelCase m : TypeParam::models()) {
    IntLogParent log(9900);
    if (m.heads == 0) {
      // The constructor itself must throw, so building a temporary is the whole test. The log is
      // long enough for either layout, which leaves the model as the reason for the refusal.
      EXPECT_EQ(thrownLibCode([&] { typename TypeParam::Sa(log.parent(), m.model, log.offset(), 9900); }), 43)
          << m.model;
      continue;
    }
    typename TypeParam::Sa section(log.parent(), m.model, log.offset(), 9900);
    EXPECT_EQ(section.layout().headCount(), m.heads);
    std::string text = printOf(section);
    // rfind with position 0 can only match at the very start, so this checks that the text begins
    // with the heading.
    EXPECT_EQ(text.rfind("\n\n    SA Event Logs\n\n", 0), 0u) << m.model;
    // One title, eight arrays with an entry per head, and four totals: 149 lines for 18 heads, 165
    // for 20.
    EXPECT_EQ(nonEmptyLines(text), 1 + 8 * m.heads + 4) << m.model;

    std::vector<_QorDataItem> items = itemsOf(section);
    ASSERT_EQ(items.size(), 1 + 8 * m.heads + 4) << m.model;
    EXPECT_EQ(items[0].name, "SA Event Log");
    EXPECT_EQ(items[0].kind, QOR_ITEM_TEXT);
    EXPECT_EQ(items[1].name, named(kArray1, 0));
    // The totals come after array 4 and before array 5.
    EXPECT_EQ(items[4 * m.heads].name, named(kArray4, m.heads - 1));
    EXPECT_EQ(items[4 * m.heads + 1].name, "Total SA ATI Rewrite process");
    EXPECT_EQ(items[4 * m.heads + 4].name, "Total retry-out count while SA ATI Scan process");
    EXPECT_EQ(items[4 * m.heads + 5].name, named(kArray5, 0));
    EXPECT_EQ(items.back().name, named(kArray8, m.heads - 1));
    // Starts at 1 because item 0 is the text title. Nothing was put into the log, so each number
    // must read 0, and its name must appear in the printed text with the same value.
    for (size_t i = 1; i < items.size(); ++i) {
      EXPECT_EQ(items[i].value, 0u);
      EXPECT_EQ(items[i].kind, QOR_ITEM_NUMBER);
      EXPECT_NE(text.find(valueLine(items[i].name, 0)), std::string::npos) << items[i].name;
    }
  }
}

TYPED_TEST(IntLogHeadSections, SaEventLogValuesAndTheSlotsOfAbsentHeads) {
  IntLogParent log(9900);
  // Array 1 starts at byte 1040 with four little-endian bytes per head, so byte 1044 is head 1 and
  // reads 5 in both layouts.
  log.put(1044, {0x05, 0, 0, 0});
  log.put(9564, {0xFF, 0xFF, 0xFF, 0xFF});
  typename TypeParam::Sa rq47(log.parent(), TypeParam::kRq47, log.offset(), 9900);
  // Array 8 starts at byte 9820. Eighteen heads end at 9820 + 72 = 9892, which is all this section
  // is given, while twenty heads need 9900.
  typename TypeParam::Sa rqxx(log.parent(), TypeParam::kRqxx, log.offset(), 9892);
  for (auto* section : {&rq47, &rqxx}) {
    EXPECT_EQ(section->layout().getMultiplicityReadCount(1), 5u);
    std::string text = printOf(*section);
    EXPECT_NE(text.find(valueLine(named(kArray1, 1), 5)), std::string::npos);
    EXPECT_NE(text.find(valueLine("Total SA ATI Rewrite process", 4294967295u)), std::string::npos);
  }

  // Heads 18 and 19 of arrays 1 and 8, and the category, are RQ47's alone.
  std::string before47 = outputOf(rq47), beforeXX = outputOf(rqxx);
  // Head 18 of array 1 is at 1040 + 18 * 4 = 1112, and the eight bytes reach over head 19 as well.
  // Both sections were built before this change and are asked again after it, so they must read
  // the log when called and not when constructed.
  log.put(1112, {1, 0, 0, 0, 2, 0, 0, 0});
  log.put(9892, {3, 0, 0, 0, 4, 0, 0, 0});
  log.put(0, {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(outputOf(rqxx), beforeXX);
  EXPECT_NE(outputOf(rq47), before47);
  EXPECT_EQ(rq47.layout().getMultiplicityReadCount(18), 1u);
  EXPECT_EQ(rq47.layout().getMultiplicityReadCount(19), 2u);
  EXPECT_EQ(rq47.layout().getAtiScanRetryOutCount(18), 3u);
  EXPECT_EQ(rq47.layout().getAtiScanRetryOutCount(19), 4u);

  // Every accessor stops at the head count.
  auto& l47 = rq47.layout();
  auto& lxx = rqxx.layout();
  // Valid indexes run from 0 to the head count less one: 20 is refused with 7 on the 20-head
  // layout and 19 goes through, for which thrownLibCode gives -1.
  EXPECT_EQ(thrownLibCode([&] { l47.getAtiRewriteCount(20); }), 7);
  EXPECT_EQ(thrownLibCode([&] { l47.getMultiplicityWriteCount(19); }), -1);
  EXPECT_EQ(thrownLibCode([&] { lxx.getMultiplicityReadErrorCount(18); }), 7);
  EXPECT_EQ(thrownLibCode([&] { lxx.getAtiScanCount(17); }), -1);
}

TYPED_TEST(IntLogHeadSections, ShortSectionsAreRefusedWithTheLayoutsStatus) {
  struct Case {
    unsigned model, fits;
  };
  IntLogParent log(9900);
  for (Case c : {Case{TypeParam::kRq47, 9900}, Case{TypeParam::kRqxx, 9892}}) {
    // Each layout is tried one byte short and then at its exact length, so the limit is held from
    // both sides. The parent has 9900 bytes throughout, so only the length passed in decides.
    EXPECT_EQ(thrownLibCode([&] { typename TypeParam::Sa(log.parent(), c.model, log.offset(), c.fits - 1); }), 7);
    EXPECT_EQ(thrownLibCode([&] { typename TypeParam::Sa(log.parent(), c.model, log.offset(), c.fits); }), -1);
    // The Command Event Log's fields reach 328 bytes in both layouts.
    EXPECT_EQ(thrownLibCode([&] { typename TypeParam::Cmd(log.parent(), c.model, log.offset(), 327); }), 7);
    EXPECT_EQ(thrownLibCode([&] { typename TypeParam::Cmd(log.parent(), c.model, log.offset(), 328); }), -1);
  }
  // A window past the parent is refused before the model is looked at.
  EXPECT_EQ(thrownLibCode([&] { typename TypeParam::Sa(log.parent(), 99, log.offset(), 99999); }), 7);
  EXPECT_EQ(thrownLibCode([&] { typename TypeParam::Cmd(nullptr, TypeParam::kRq47, 0, 328); }), 2);
}

TYPED_TEST(IntLogHeadSections, CommandEventLogLayoutFollowsTheModel) {
  for (ModelCase m : TypeParam::models()) {
    IntLogParent log(328);
    if (m.heads == 0) {
      EXPECT_EQ(thrownLibCode([&] { typename TypeParam::Cmd(log.parent(), m.model, log.offset(), 328); }), 43);
      continue;
    }
    // Built through parentRef() here and through parent() in the other tests, so both ways of
    // handing over the log are used.
    typename TypeParam::Cmd section(log.parentRef(), m.model, log.offset(), 328);
    std::string text = printOf(section);
    EXPECT_EQ(text.rfind("\n\n    Command Event Logs\n\n", 0), 0u);
    EXPECT_EQ(nonEmptyLines(text), 1 + 16 + m.heads);
    std::vector<_QorDataItem> items = itemsOf(section);
    ASSERT_EQ(items.size(), 1 + 16 + m.heads);
    EXPECT_EQ(items[0].name, "Command Event Log");
    // Seven fields precede the per-head entries and nine follow them. The entries take items 8 to
    // 7 + heads, so everything after them moves by two between the 18-head and the 20-head layout.
    EXPECT_EQ(items[7].name, "Total verify blocks");
    EXPECT_EQ(items[8].name, "Head by total verify blocks [0]");
    EXPECT_EQ(items[7 + m.heads].name, "Head by total verify blocks [" + std::to_string(m.heads - 1) + "]");
    EXPECT_EQ(items[8 + m.heads].name, "Number of verify error user retry");
    EXPECT_EQ(items.back().name, "Number of P-List without format");
  }
}

TYPED_TEST(IntLogHeadSections, CommandEventLogValues) {
  IntLogParent log(328);
  // Eight little-endian bytes with the lowest and the highest bit set give 2^63 + 1, a value that
  // would be spoilt by a 32-bit or a signed read.
  log.put(72, {0x01, 0, 0, 0, 0, 0, 0, 0x80});
  // Bytes 34h 12h read as 1234h, which is 4660.
  log.put(308, {0x34, 0x12});
  log.put(324, {0xFF, 0xFF, 0xFF, 0xFF});
  log.put(40, {0x07});
  log.put(312, {0x09});
  typename TypeParam::Cmd rq47(log.parent(), TypeParam::kRq47, log.offset(), 328);
  typename TypeParam::Cmd rqxx(log.parent(), TypeParam::kRqxx, log.offset(), 328);
  for (auto* section : {&rq47, &rqxx}) {
    EXPECT_EQ(section->layout().getTotalVerifyBlocks(0), (uint64_t(1) << 63) + 1);
    std::string text = printOf(*section);
    EXPECT_NE(text.find(valueLine("Head by total verify blocks [0]", (uint64_t(1) << 63) + 1)), std::string::npos);
    EXPECT_NE(text.find(valueLine("Number of execution by WRITE BUFFER (DL)", 4660)), std::string::npos);
    EXPECT_NE(text.find(valueLine("Number of P-List without format", 4294967295u)), std::string::npos);
    // The trailing space is part of the item's name, and the lookup fails without it.
    EXPECT_NE(text.find(valueLine("Total read blocks (for WorkLoad) ", 7)), std::string::npos);
    EXPECT_NE(text.find(valueLine("Time Stamp - execution of Log Clear[sec.]", 9)), std::string::npos);
  }

  // Byte 220 is head 18 of the 20-head layout and nothing of the other;
  // bytes 0-15 are nothing of either.
  std::string before47 = outputOf(rq47), beforeXX = outputOf(rqxx);
  log.put(0, std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(outputOf(rq47), before47);
  // Head 18 is at 72 + 18 * 8 = 216. The fifth byte written is byte 220, the lowest of the upper
  // half, so the count becomes 2^32 and a read of only the lower four bytes would still see 0.
  log.put(216, {0x00, 0x00, 0x00, 0x00, 0x01});
  EXPECT_EQ(outputOf(rqxx), beforeXX);
  EXPECT_NE(outputOf(rq47), before47);
  EXPECT_EQ(rq47.layout().getTotalVerifyBlocks(18), uint64_t(1) << 32);
  auto& lxx = rqxx.layout();
  EXPECT_EQ(thrownLibCode([&] { lxx.getTotalVerifyBlocks(18); }), 7);
}
