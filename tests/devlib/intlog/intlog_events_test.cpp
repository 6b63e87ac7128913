// The plain event sections of the internal log, on both transports.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devlib/intlog/qorlib_intlog_events.h"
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

using Make = std::unique_ptr<QorIntLogSection> (*)(QorBuffer*, unsigned, unsigned);

// Gives the sections that take no flag a common factory type, so one table can hold both
// transports.
template <class Section>
std::unique_ptr<QorIntLogSection> make(QorBuffer* parent, unsigned offset, unsigned length) {
  return std::make_unique<Section>(parent, offset, length);
}
// Fixes the flag at compile time. The resulting function has the same signature as make, so
// flagged and plain sections fit the same table.
template <class Section, bool kEnable>
std::unique_ptr<QorIntLogSection> makeFlagged(QorBuffer* parent, unsigned offset, unsigned length) {
  return std::make_unique<Section>(parent, offset, length, kEnable);
}

// Both ends are inclusive.
struct Gap {
  unsigned first, last;  // section bytes that belong to no field
};

// What both transports must show for one section. SAS and SATA share the row, so any difference
// between them in titles, order or offsets fails a test.
struct PlainCase {
  const char* name;
  Make sas, sata;
  // One past the last field's last byte; a section of exactly this length is accepted and one byte
  // less is refused.
  unsigned reach;  // bytes the fields need
  size_t lines;    // value lines of print
  // Print and items have their own titles, mostly "Logs" against "Log", so each is kept apart.
  const char* printTitle;
  const char* itemTitle;
  std::vector<Gap> gaps;
};

// Reach, gaps and line count have to agree when a field is added. For Boot, the bytes 8-19 and
// 32-55 are left between the gaps, 36 bytes or nine 4-byte fields, which are its 9 lines.
const PlainCase kPlain[] = {
    {"Environment", make<Sas::QorScsiInternalEnvEventLog>, make<Sata::QorAtaArea1EnvEventLog>, 1012, 25,
     "Environment Event Logs", "Environment Event Log", {{0, 7}, {14, 15}, {64, 995}}},
    {"Power", make<Sas::QorScsiInternalPowerEventLog>, make<Sata::QorAtaArea1PowerEventLog>, 132, 23,
     "Power Event Logs", "Power Event Log", {{0, 15}, {60, 63}, {68, 71}, {92, 95}, {100, 103}, {112, 119}}},
    {"Report Error", make<Sas::QorScsiInternalRptErrEventLog>, make<Sata::QorAtaArea1RptErrEventLog>, 60, 13,
     "Report Error Event Logs", "Report Error Event Log", {{0, 7}}},
    {"Microcode", make<Sas::QorScsiInternalMicrocodeEventLog>, make<Sata::QorAtaArea1MicrocodeEventLog>, 148, 13,
     "Microcode Event Logs", "Microcode Event Log", {{0, 15}, {28, 31}, {36, 39}, {45, 127}}},
    {"Boot", make<Sas::QorScsiInternalBootEventLog>, make<Sata::QorAtaArea1BootEventLog>, 56, 9, "Boot Event Logs",
     "Boot Event Log", {{0, 7}, {20, 31}}},
    {"Memory Check", make<Sas::QorScsiInternalMemoryCheckEventLog>, make<Sata::QorAtaArea1MemoryCheckEventLog>, 14,
     3, "Memory Check Event Logs", "Memory Check Event Log", {{0, 7}}},
    {"Timer", make<Sas::QorScsiInternalTimeEventLog>, make<Sata::QorAtaArea1TimeEventLog>, 12, 1,
     "Time Event Logs", "Time Event Log", {{0, 7}}},
    {"Workload Base", make<Sas::QorScsiInternalWorkloadBaseData>, make<Sata::QorAtaArea1WorkloadBaseData>, 12, 1,
     "Work Load Base Data", "Work Load Base Data", {{0, 7}}},
    // With the flag clear only the time stamps show, on both transports.
    {"Failure Prediction", makeFlagged<Sas::QorScsiInternalFailurePredictiondata, false>,
     makeFlagged<Sata::QorAtaArea1FailurePredictiondata, false>, 1000, 2, "Failure Prediction Data",
     "Failure Prediction Data", {{0, 991}}},
};

// Bytes at a section offset and the item they make, by the item's name.
struct AnchorCase {
  // Has to match the name of a row in kPlain, which supplies the factories and the section length.
  const char* section;
  unsigned offset;
  std::vector<uint8_t> bytes;
  const char* item;
  uint64_t value;
};

// Multi-byte values are low byte first: 10h 27h 0 0 is 2710h = 10000. Several rows also set the
// neighbouring bytes to show a field's width: FFh at Microcode bytes 42-44 must still give 255, as
// the field there is a single byte.
const AnchorCase kAnchors[] = {
    {"Environment", 9, {0xFF}, "Lowest temperature from shipment [Deg C]", 255},
    {"Environment", 10, {0x7B, 0x7A, 0x3C, 0x3B}, "Lowest 5V voltage from shipment", 0x3B},
    {"Environment", 10, {0x7B}, "Highest 12V voltage from shipment", 0x7B},
    {"Environment", 996, {0x10, 0x27, 0, 0},
     "Total time for Over Maximum Operating Temperature in Life Time [sec.]", 10000},
    {"Environment", 1008, {0x01, 0x02, 0x03, 0x04},
     "Total time for Over Minimum Operating Temperature in current power on [sec.]", 0x04030201},
    {"Power", 72, {0x10, 0x27, 0, 0}, "Total Time of IdleA [sec.]", 10000},
    {"Power", 64, {0x01}, "Total Count of accumulated transitions to Active", 1},
    {"Power", 96, {0x02}, "Total Time of Active [sec.]", 2},
    {"Power", 28, {0x03}, "Unload Count of accumulated transitions to StandbyY", 3},
    {"Power", 52, {0x04}, "Total Count of accumulated transitions to StandbyZ", 4},
    {"Power", 128, {0x05}, "Total Sleep Time [sec.]", 5},
    {"Report Error", 8, {0x08, 0, 0, 0}, "Number of write recovered error", 8},
    {"Report Error", 20, {0x10, 0x27, 0, 0}, "Time stamp - most recent unrecovered error on Write commands [sec.]",
     10000},
    {"Report Error", 56, {0xFF, 0xFF, 0xFF, 0xFF}, "Number of reported errors except media errors", 4294967295u},
    {"Microcode", 40, {0x34, 0x12}, "Number of FW Download", 4660},
    {"Microcode", 42, {0xFF, 0xFF, 0xFF}, "Number of FW Download(FROM) Success after recovery code execution", 255},
    {"Microcode", 128, {0x07, 0x01}, "Number of FW Download(FROM) Success", 263},
    {"Microcode", 20, {0x09}, "Cumulative FW FROM Recovery Failure Time[s]", 9},
    {"Boot", 8, {0x10, 0x27, 0, 0}, "Power On Count", 10000},
    {"Boot", 52, {0x01, 0, 0, 0x80}, "Timestamp [sec] of Max Initial Ontrack to Ready Process Time", 0x80000001u},
    {"Memory Check", 8, {0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF}, "Correction Count at R/W Data part", 65535},
    {"Memory Check", 8, {0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF}, "Correction Count at DBA part", 2},
    {"Workload Base", 8, {0x2A}, "Next storing log number", 42},
    {"Failure Prediction", 992, {0xE8, 0x03, 0, 0}, "Time Stamp to detect Failure Prediction", 1000},
    {"Failure Prediction", 996, {0x01, 0, 0, 0x01}, "Time Stamp to detect Temperature Alarm", 0x01000001},
};

// Returns a reference into the static table, so the result stays valid for the whole run.
const PlainCase& plainCase(const std::string& name) {
  for (const PlainCase& c : kPlain)
    if (name == c.name) return c;
  // A name that matches no row fails the test that asked for it, so a misspelt anchor cannot pass
  // unnoticed.
  throw std::string("no case ") + name;
}

// Pairs each factory with a label for the failure messages, so that a shared loop still tells
// which transport went wrong.
std::vector<std::pair<const char*, Make>> transportsOf(const PlainCase& c) {
  return {{"SAS", c.sas}, {"SATA", c.sata}};
}

}  // namespace

TEST(IntLogPlainSections, AllZeroSectionsPrintAndEmitEveryFieldUnderTheirTitles) {
  for (const PlainCase& c : kPlain) {
    for (auto [transport, makeSection] : transportsOf(c)) {
      // The section gets exactly the bytes its fields need, so this also shows that the shortest
      // length is enough to print and emit everything.
      IntLogParent log(c.reach);
      auto section = makeSection(log.parent(), log.offset(), log.length());
      std::string text = printOf(*section);
      std::string title = std::string("\n\n    ") + c.printTitle + "\n\n";
      // Only the start of the text is compared here; the value lines are checked one by one below.
      EXPECT_EQ(text.substr(0, title.size()), title) << c.name << " " << transport;
      EXPECT_EQ(nonEmptyLines(text), c.lines + 1) << c.name << " " << transport;  // with the title

      std::vector<_QorDataItem> items = itemsOf(*section);
      // Has to be fatal, since the checks after it index the items.
      ASSERT_EQ(items.size(), c.lines + 1) << c.name << " " << transport;
      EXPECT_EQ(items[0].name, c.itemTitle);
      EXPECT_EQ(items[0].kind, QOR_ITEM_TEXT);
      EXPECT_EQ(items[0].text, "");
      for (size_t i = 1; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind, QOR_ITEM_NUMBER) << items[i].name;
        EXPECT_EQ(items[i].value, 0u) << items[i].name;
        EXPECT_EQ(items[i].flags, 0) << items[i].name;
        // Every item has its line, in the same order.
        EXPECT_NE(text.find(valueLine(items[i].name, 0)), std::string::npos) << items[i].name;
      }
    }
  }
}

// Compares a section with FFh in all its gaps against an all-zero one. A field that is too wide or
// starts too early picks up a gap byte and changes its value.
TEST(IntLogPlainSections, GapBytesAndBytesAroundTheSectionChangeNothing) {
  for (const PlainCase& c : kPlain) {
    for (auto [transport, makeSection] : transportsOf(c)) {
      IntLogParent zero(c.reach);
      IntLogParent gaps(c.reach, IntLogParent::kOffset, 64);
      for (const Gap& gap : c.gaps) gaps.fill(gap.first, gap.last, 0xFF);
      auto plain = makeSection(zero.parent(), zero.offset(), zero.length());
      auto noisy = makeSection(gaps.parent(), gaps.offset(), gaps.length());
      EXPECT_EQ(printOf(*noisy), printOf(*plain)) << c.name << " " << transport;
      std::vector<_QorDataItem> a = itemsOf(*plain), b = itemsOf(*noisy);
      // Equal sizes are needed before the loop indexes both lists with the same position.
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(b[i].value, a[i].value) << c.name << " " << a[i].name;
    }
  }
}

TEST(IntLogPlainSections, ValuesComeFromTheirOffsets) {
  for (const AnchorCase& a : kAnchors) {
    const PlainCase& c = plainCase(a.section);
    for (auto [transport, makeSection] : transportsOf(c)) {
      IntLogParent log(c.reach);
      // Only the anchor's bytes are set, all others stay zero, so a field read from another place
      // would give a different value.
      log.put(a.offset, a.bytes);
      auto section = makeSection(log.parent(), log.offset(), log.length());
      std::vector<_QorDataItem> items = itemsOf(*section);
      auto found = std::find_if(items.begin(), items.end(), [&](const _QorDataItem& i) { return i.name == a.item; });
      // Stops before found is dereferenced when no item has the name.
      ASSERT_NE(found, items.end()) << a.item << " " << transport;
      EXPECT_EQ(found->value, a.value) << a.item << " " << transport;
      EXPECT_NE(printOf(*section).find(valueLine(a.item, a.value)), std::string::npos) << a.item;
    }
  }
}

TEST(IntLogPlainSections, ReadersFindTheirItemRightAfterTheTitle) {
  // item: the one right after the title item.
  const AnchorCase kCases[] = {
      {"Environment", 8, {0x2D}, "Highest temperature from shipment [Deg C]", 45},
      {"Timer", 8, {0x10, 0x27, 0x00, 0x00}, "Accumulated Power On Time [sec.]", 10000},
  };
  for (const AnchorCase& k : kCases) {
    const PlainCase& c = plainCase(k.section);
    for (auto [transport, makeSection] : transportsOf(c)) {
      IntLogParent log(c.reach);
      log.put(k.offset, k.bytes);
      QorDevGenData<_QorDataItem> holder;
      // Takes position 0, so the section's title must land at 1 and its first field at 2. A
      // fillItems that cleared the holder would shift both.
      holder.addItem(_QorDataItem("Earlier", uint64_t(1)));  // items of sections before it stay
      // The section is a temporary that is gone after this statement, so the checks below also
      // need the items to stand on their own.
      makeSection(log.parent(), log.offset(), log.length())->fillItems(holder);
      ASSERT_GE(holder.count(), 3u);
      EXPECT_EQ(holder.items[0].name, "Earlier");
      EXPECT_EQ(holder.items[1].name, c.itemTitle);
      EXPECT_EQ(holder.items[2].name, k.item) << transport;
      EXPECT_EQ(holder.items[2].value, k.value) << transport;
    }
  }
}

// The blank is part of the name, in the print and in the lookup by value(). Trimming it would
// break callers that search for the exact name.
TEST(IntLogPlainSections, EnvironmentNameKeepsItsLeadingBlank) {
  IntLogParent log(1012);
  log.put(60, {0x05});
  Sata::QorAtaArea1EnvEventLog section(log.parentRef(), log.offset(), log.length());
  std::string name = " Times worked in an excess of a temperature threshold [sec.]";
  // Four blanks of indent come before the name, which is padded to 100 columns ahead of the colon.
  // The leading blank counts as one of these columns.
  EXPECT_NE(printOf(section).find("\n    " + name + std::string(100 - name.size(), ' ') + ": 5\n"), std::string::npos);
  EXPECT_EQ(section.value(name), 5u);
}

TEST(IntLogPlainSections, SectionShorterThanItsFieldsIsRefused) {
  for (const PlainCase& c : kPlain) {
    for (const auto& entry : transportsOf(c)) {
      // The lambdas below need to capture makeSection, and C++17 does not let a lambda capture a
      // structured binding, so ordinary references are used here.
      const auto& transport = entry.first;
      const auto& makeSection = entry.second;
      // The parent has 8 bytes more than the fields need, so a refusal at reach - 1 comes from the
      // section's length and not from the parent's end.
      IntLogParent log(c.reach + 8);
      EXPECT_EQ(thrownLibCode([&] { makeSection(log.parent(), log.offset(), c.reach - 1); }), 7)
          << c.name << " " << transport;
      EXPECT_EQ(thrownLibCode([&] { makeSection(log.parent(), log.offset(), c.reach); }), -1)
          << c.name << " " << transport;
      // A window that overruns the parent is refused before anything else.
      EXPECT_EQ(thrownLibCode([&] { makeSection(log.parent(), log.offset(), c.reach + 8 + IntLogParent::kTail + 1); }),
                7);
    }
  }
}

// With the flag set, bytes 12-15 are decoded too, and each transport reads them in its own way.
// With the flag clear the same bytes belong to the gap 0-991 in kPlain.
TEST(IntLogFailurePrediction, FlagShowsEachTransportsCode) {
  struct Case {
    const char* transport;
    std::unique_ptr<QorIntLogSection> (*make)(QorBuffer*, unsigned, unsigned);
    std::vector<std::pair<std::string, uint64_t>> codes;  // the items after the time stamps
  };
  // From the bytes 5Dh 01h 02h 03h SATA makes one 32-bit number, 0302015Dh. SAS shows single
  // bytes: ASCQ is the second, 1, and Reason the first, 5Dh = 93, in that order.
  const Case kCases[] = {
      {"SATA", makeFlagged<Sata::QorAtaArea1FailurePredictiondata, true>, {{"Error Code", 0x0302015D}}},
      {"SAS", makeFlagged<Sas::QorScsiInternalFailurePredictiondata, true>, {{"ASCQ", 1}, {"Reason", 93}}},
  };
  for (const Case& c : kCases) {
    IntLogParent log(1000);
    log.put(12, {0x5D, 0x01, 0x02, 0x03});
    // E8h 03h is 03E8h = 1000, the first time stamp; the second stays 0.
    log.put(992, {0xE8, 0x03});
    auto section = c.make(log.parent(), log.offset(), log.length());
    std::vector<_QorDataItem> items = itemsOf(*section);
    // The title and the two time stamps come first, so the codes start at index 3.
    ASSERT_EQ(items.size(), 3 + c.codes.size()) << c.transport;
    EXPECT_EQ(items[1].value, 1000u);
    std::string text = printOf(*section);
    EXPECT_EQ(nonEmptyLines(text), 1 + 2 + c.codes.size()) << c.transport;
    size_t last = 0;
    for (size_t i = 0; i < c.codes.size(); ++i) {
      EXPECT_EQ(items[3 + i].name, c.codes[i].first) << c.transport;
      EXPECT_EQ(items[3 + i].value, c.codes[i].second) << c.transport;
      size_t at = text.find(valueLine(c.codes[i].first, c.codes[i].second));
      ASSERT_NE(at, std::string::npos) << c.codes[i].first;
      // Each code has to be found behind the one before it, so the printed order follows the item
      // order.
      EXPECT_GT(at, last) << "printed out of order: " << c.codes[i].first;
      last = at;
    }
  }
}

TEST(IntLogFailurePrediction, SataErrorCodeIsLittleEndian) {
  IntLogParent log(1000);
  // Low byte first this is 0102h = 258; read high byte first it would be 02010000h = 33619968.
  log.put(12, {0x02, 0x01, 0x00, 0x00});
  Sata::QorAtaArea1FailurePredictiondata section(log.parent(), log.offset(), log.length(), true);
  EXPECT_EQ(section.value("Error Code"), 258u);
  EXPECT_NE(printOf(section).find(valueLine("Error Code", 258)), std::string::npos);
}
