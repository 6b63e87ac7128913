// The "Disk Event Log" section: the dispatcher of both transports and the
// three family layouts. Offsets below are the drive documentation's, kept
// here on their own, never taken from the library's tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_disk_event.h"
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

using Section = std::unique_ptr<QorIntLogSection>;

// Together with sataSection this gives both transports one signature, so the tables below can name
// a transport by a function pointer. The caller's bytes must outlive the section, because tests
// read through it after it is built.
Section sasSection(IntLogParent& bytes, unsigned model, bool flag) {
  return std::make_unique<Sas::QorScsiInternalDiskEventLogData>(bytes.parent(), _QorDriveModel(model),
                                                                bytes.offset(), bytes.length(), flag);
}
// Goes through parentRef(), where the SAS twin passes the pointer, so both ways of handing over
// the parent are used in this file.
Section sataSection(IntLogParent& bytes, unsigned model, bool flag) {
  return std::make_unique<Sata::QorAtaArea1DiskEventLogData>(bytes.parentRef(), _QorDriveModel(model),
                                                             bytes.offset(), bytes.length(), flag);
}
using Make = Section (*)(IntLogParent&, unsigned, bool);

// Each extent is one past the last decoded byte. For RQ44 the last gap ends at 44511 and one
// 4-byte value follows, so 44512 + 4 = 44516.
constexpr unsigned kExtentRQ44 = 44516;
constexpr unsigned kExtentRQ45 = 115172;
constexpr unsigned kExtentRQ47 = 121060;

// Both ends are inclusive, so a gap of a single byte has first equal to last, as {41765, 41765}
// right after the temperature byte at 41764.
struct Gap {
  unsigned first, last;
};

// Bytes of each layout that no row decodes (the category bytes 0-3 among them).
const std::vector<Gap> kGapsRQ44 = {{0, 15},         {184, 199},     {344, 359},     {504, 887},
                                    {5752, 6263},    {10872, 11719}, {22088, 23111}, {32328, 33351},
                                    {35656, 36391},  {36464, 36471}, {36544, 36551}, {36872, 41355},
                                    {41382, 41383},  {41422, 41743}, {41765, 41765}, {41776, 44065},
                                    {44078, 44399},  {44408, 44419}, {44424, 44511}};
// The short gaps from 97424 on separate the three user retry arrays of 18 four-byte counters:
// 97352 + 72 = 97424, and the last array ends at 97583.
const std::vector<Gap> kGapsRQ45 = {{0, 15},           {184, 199},       {344, 359},       {504, 887},
                                    {33400, 36983},    {69240, 73159},   {83528, 84551},   {93768, 94791},
                                    {97096, 97351},    {97424, 97431},   {97504, 97511},   {97584, 97831},
                                    {97904, 97911},    {97984, 97991},   {99848, 104331},  {104358, 104359},
                                    {104398, 104719},  {104741, 104741}, {104752, 114721}, {114734, 115055},
                                    {115064, 115075},  {115080, 115167}};
// With 20 heads the three per-head arrays follow each other without padding: 40 + 3 * 20 * 8 =
// 520, the start of the second gap.
const std::vector<Gap> kGapsRQ47 = {{0, 15},           {520, 887},       {77944, 78279},   {102472, 102951},
                                    {105096, 109579},  {109606, 109607}, {109646, 109967}, {109989, 109989},
                                    {110000, 120609},  {120622, 120943}, {120952, 120963}, {120968, 121055}};

// One layout as a given transport and model must show it. The gaps and the extent together
// describe every byte that must not influence a value.
struct LayoutCase {
  const char* name;
  Make make;
  // In these tables models 2-3 (SATA) and 8-9 (SAS) select the RQ44 layout, 4-6 and 10-12 the RQ45
  // one, 7 and 13 the RQ47 one.
  unsigned model;
  unsigned length;  // section bytes handed over
  bool flag;
  size_t lines;     // value lines; items are one more (the title)
  const char* lastItem;
  // End of the decoded bytes. It can be smaller than length, and the bytes between the two must
  // then be ignored.
  unsigned extent;
  const std::vector<Gap>* gaps;
};

// The flag matters to the RQ45 layout only: set, it adds the three user retry arrays, 3 * 18 = 54
// lines, so 14165 becomes 14219. RQ44 and RQ47 appear with either flag value and keep their line
// counts.
const LayoutCase kLayouts[] = {
    {"SATA RQ44", sataSection, 3, kExtentRQ44, true, 6869, "HardWare Error Count of 04-44-A8", kExtentRQ44,
     &kGapsRQ44},
    {"SAS RQ43", sasSection, 8, kExtentRQ44, false, 6869, "HardWare Error Count of 04-44-A8", kExtentRQ44,
     &kGapsRQ44},
    // The container hands the SAS RQ44 family a section of the larger size.
    {"SAS RQ44 in 115172", sasSection, 9, kExtentRQ45, true, 6869, "HardWare Error Count of 04-44-A8",
     kExtentRQ44, &kGapsRQ44},
    {"SATA RQ45 flag", sataSection, 5, kExtentRQ45, true, 14219, "User Retry Seek Num of Errors [17]",
     kExtentRQ45, &kGapsRQ45},
    {"SATA RQ45 no flag", sataSection, 5, kExtentRQ45, false, 14165, "HardWare Error Count of 04-44-A8",
     kExtentRQ45, &kGapsRQ45},
    {"SAS RQ46 flag", sasSection, 12, kExtentRQ45, true, 14219, "User Retry Seek Num of Errors [17]", kExtentRQ45,
     &kGapsRQ45},
    {"SATA RQ47 flag", sataSection, 7, kExtentRQ47, true, 16319, "HardWare Error Count of 04-44-A8", kExtentRQ47,
     &kGapsRQ47},
    {"SAS RQ47 no flag", sasSection, 13, kExtentRQ47, false, 16319, "HardWare Error Count of 04-44-A8",
     kExtentRQ47, &kGapsRQ47},
};

// True when the byte lies in one of the gaps.
bool inGap(const std::vector<Gap>& gaps, unsigned at) {
  // A plain scan is enough here, as the lists are short and need not be sorted for it.
  for (const Gap& gap : gaps)
    if (at >= gap.first && at <= gap.last) return true;
  return false;
}

TEST(IntLogDiskEvent, EachLayoutPrintsAndEmitsItsRowsInOrder) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    IntLogParent bytes(c.length);
    auto section = c.make(bytes, c.model, c.flag);
    std::string text = printOf(*section);
    // The print says "Logs" and the title item "Log"; the two are separate strings and are checked
    // separately.
    EXPECT_EQ(text.rfind("\n\n    Disk Event Logs\n\n", 0), 0u);
    EXPECT_EQ(nonEmptyLines(text), c.lines + 1);  // with the title line
    EXPECT_EQ(text, printOf(*section));                  // printing reads again, the same

    auto items = itemsOf(*section);
    ASSERT_EQ(items.size(), c.lines + 1);
    EXPECT_EQ(items[0].name, "Disk Event Log");
    EXPECT_EQ(items[0].kind, QOR_ITEM_TEXT);
    EXPECT_EQ(items[1].name, "The total number of blocks read");
    EXPECT_EQ(items[2].name, "The total number of blocks write");
    EXPECT_EQ(items[3].name, "The total number of seek");
    EXPECT_EQ(items[4].name, "Head by Read number of times [0]");
    EXPECT_EQ(items.back().name, c.lastItem);
    for (size_t i = 1; i < items.size(); ++i) ASSERT_EQ(items[i].kind, QOR_ITEM_NUMBER) << items[i].name;

    // fillItems must append to what the holder already has, so a second call doubles the count
    // instead of replacing the items.
    QorDevGenData<_QorDataItem> twice;
    section->fillItems(twice);
    section->fillItems(twice);
    EXPECT_EQ(twice.items.size(), 2 * items.size());
  }
}

// Undecoded bytes set to FFh leave every value 0; decoded bytes set to FFh
// with the undecoded ones 0 give every value all ones of its width. So each
// row reads the bytes of its place and none besides.
TEST(IntLogDiskEvent, RowsReadExactlyTheDecodedBytes) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    IntLogParent gapsSet(c.length), rowsSet(c.length);
    for (unsigned at = 0; at < c.length; ++at) {
      // Bytes past the extent count as a gap, which covers the RQ44 layout inside a 115172-byte
      // section.
      bool gap = at >= c.extent || inGap(*c.gaps, at);
      (gap ? gapsSet : rowsSet).fill(at, at, 0xFF);
    }
    // Runs over the title too, whose value is also expected to be 0.
    for (const auto& item : itemsOf(*c.make(gapsSet, c.model, c.flag)))
      ASSERT_EQ(item.value, 0u) << item.name;
    auto items = itemsOf(*c.make(rowsSet, c.model, c.flag));
    for (size_t i = 1; i < items.size(); ++i) {
      uint64_t v = items[i].value;
      // All ones for widths of 1, 2, 4 and 8 bytes. A row that took in even one gap byte would
      // hold a zero byte and match none of them. Which row owns which bytes is left to the anchors
      // below.
      ASSERT_TRUE(v == 0xFF || v == 0xFFFF || v == 0xFFFFFFFFu || v == ~uint64_t(0)) << items[i].name << " " << v;
    }
  }
}

// One element pinned by byte position and by its place in the item order, so that a wrong base,
// stride or array order shows.
struct Anchor {
  const char* name;
  Make make;
  unsigned model;
  unsigned length;
  unsigned at;     // first byte of the element
  unsigned width;  // bytes
  const char* item;
  const char* previous;  // the item right before it
};

// Matrix elements run head by head. For RQ44 reads, [h:z] lies at 1144 + 8 * (32h + z), which
// gives 1400 for [1:0] and 1144 + 8 * 575 = 5744 for [17:31]. RQ45 has 224 and RQ47 240 columns
// per head from the same start.
const Anchor kAnchors[] = {
    {"RQ44 last of read matrix", sataSection, 2, kExtentRQ44, 5744, 8, "Head/Zone by Read number of times [17:31]",
     "Head/Zone by Read number of times [17:30]"},
    {"RQ44 head 1 zone 0", sasSection, 9, kExtentRQ44, 1400, 8, "Head/Zone by Read number of times [1:0]",
     "Head/Zone by Read number of times [0:31]"},
    {"RQ44 write matrix start", sataSection, 3, kExtentRQ44, 6264, 8, "Head/Zone by Write number of times [0:0]",
     "Head/Zone by Read number of times [17:31]"},
    {"RQ44 seek retry 17:31", sasSection, 8, kExtentRQ44, 35652, 4,
     "Head by Total seek errors on a per retry step basis [17:31]",
     "Head by Total seek errors on a per retry step basis [17:30]"},
    {"RQ44 temperature byte", sataSection, 3, kExtentRQ44, 41764, 1, "Detected Value of Temperature sensor",
     "Detected Time of Temperature sensor failure"},
    {"RQ45 user retry first", sataSection, 4, kExtentRQ45, 97352, 4, "User Retry Read Num of Errors [0]",
     "HardWare Error Count of 04-44-A8"},
    {"RQ45 user retry last", sasSection, 10, kExtentRQ45, 97580, 4, "User Retry Seek Num of Errors [17]",
     "User Retry Seek Num of Errors [16]"},
    {"RQ45 last of read matrix", sasSection, 11, kExtentRQ45, 33392, 8,
     "Head/Segment by Read number of times [17:223]", "Head/Segment by Read number of times [17:222]"},
    {"RQ47 head 19 reads", sataSection, 7, kExtentRQ47, 192, 8, "Head by Read number of times [19]",
     "Head by Read number of times [18]"},
    {"RQ47 last of read matrix", sasSection, 13, kExtentRQ47, 39536, 8,
     "Head/Segment by Read number of times [19:239]", "Head/Segment by Read number of times [19:238]"},
    {"RQ47 write matrix start", sataSection, 7, kExtentRQ47, 39544, 8,
     "Head/Segment by Write number of times [0:0]", "Head/Segment by Read number of times [19:239]"},
    {"RQ47 temperature byte", sasSection, 13, kExtentRQ47, 109988, 1, "Detected Value of Temperature sensor",
     "Detected Time of Temperature sensor failure"},
};

TEST(IntLogDiskEvent, ElementsSitAtTheirBytesAndInTheirPlace) {
  for (const Anchor& a : kAnchors) {
    SCOPED_TRACE(a.name);
    IntLogParent bytes(a.length);
    // A distinct value in every byte of the element, and the bytes next to
    // it set, so that a neighbour read or a short read shows.
    uint64_t value = 0;
    // A 4-byte element becomes 44332211h, low byte first in the section. The largest byte used is
    // 88h, so the EEh around the element cannot be mistaken for part of it.
    for (unsigned i = 0; i < a.width; ++i) value |= uint64_t(0x11 * (i + 1)) << (8 * i);
    bytes.putLE(a.at, value, a.width);
    bytes.fill(a.at - 1, a.at - 1, 0xEE);
    bytes.fill(a.at + a.width, a.at + a.width, 0xEE);
    // The flag is set for every anchor because the user retry rows of RQ45 exist only then.
    auto items = itemsOf(*a.make(bytes, a.model, true));
    size_t at = 0;
    while (at < items.size() && items[at].name != a.item) ++at;
    // Must stop the test when the name is not found, since the lines after it index the items with
    // this position.
    ASSERT_LT(at, items.size());
    EXPECT_EQ(items[at].value, value);
    EXPECT_EQ(items[at - 1].name, a.previous);
    EXPECT_NE(printOf(*a.make(bytes, a.model, true)).find(valueLine(a.item, value)), std::string::npos);
  }
}

// Read as signed, both values would print as -1. The 8-byte and the 4-byte width are covered
// separately, as each could go through its own conversion.
TEST(IntLogDiskEvent, AllOnesPrintAsUnsigned) {
  IntLogParent bytes(kExtentRQ44);
  bytes.putLE(16, ~uint64_t(0), 8);      // total blocks read
  bytes.putLE(11720, 0xFFFFFFFFu, 4);    // read errors at retry step 0
  auto section = sataSection(bytes, 2, false);
  std::string text = printOf(*section);
  EXPECT_NE(text.find(valueLine("The total number of blocks read", 18446744073709551615ull)), std::string::npos);
  EXPECT_NE(text.find(valueLine("Total read errors on a per retry step basis [0]", 4294967295u)), std::string::npos);
}

TEST(IntLogDiskEvent, ElementAccessorReadsAndBoundsEachIndex) {
  IntLogParent bytes(kExtentRQ47);
  // Byte 39536 is element [19:239], the last of the RQ47 read matrix: 1144 + 8 * (19 * 240 + 239)
  // = 39536.
  bytes.putLE(39536, 0x0102030405060708ull, 8);
  Sas::QorScsiInternalDiskEventLogData section(bytes.parent(), QOR_MODEL_SAS_RQ47, bytes.offset(), bytes.length(),
                                               false);
  auto& layout = section.layout();
  // Arrays are looked up by their name pattern, placeholders included, and the indexes follow as
  // arguments.
  EXPECT_EQ(layout.element("Head/Segment by Read number of times [%u:%u]", 19, 239), 0x0102030405060708ull);
  EXPECT_EQ(thrownLibCode([&] { layout.element("Head/Segment by Read number of times [%u:%u]", 20, 0); }), 7);
  // Column 240 of head 0 would land on [1:0] if only the flat position were checked, so each index
  // needs its own bound.
  EXPECT_EQ(thrownLibCode([&] { layout.element("Head/Segment by Read number of times [%u:%u]", 0, 240); }), 7);
  EXPECT_EQ(thrownLibCode([&] { layout.element("Head by Read number of times [%u]", 20); }), 7);
  // An unknown name has its own code, 3, apart from the 7 of an index out of range.
  EXPECT_EQ(thrownLibCode([&] { layout.element("No such array [%u]", 0); }), 3);
}

struct Refusal {
  const char* name;
  Make make;
  unsigned model;
  unsigned length;
  int code;
};

TEST(IntLogDiskEvent, RefusesWhatItCannotDecode) {
  // Models 1 and 14 lie just outside the range that the layouts cover. The model refusals get the
  // longest section in use, so the length cannot be what causes them; the length refusals use
  // models that are accepted elsewhere.
  const Refusal kRefusals[] = {
      {"SATA model of no family", sataSection, 1, kExtentRQ47, 43},
      {"SAS model of no family", sasSection, 14, kExtentRQ47, 43},
      {"SAS model given to SATA", sataSection, 9, kExtentRQ47, 43},
      {"SATA model given to SAS", sasSection, 3, kExtentRQ47, 43},
      // Short of the layout's extent: refused as short, nothing read past it.
      {"RQ44 one byte short", sataSection, 3, kExtentRQ44 - 1, 7},
      {"RQ44 short of the histogram", sasSection, 8, 44077, 7},
      {"RQ45 short", sataSection, 6, kExtentRQ45 - 1, 7},
      {"RQ47 short", sasSection, 13, kExtentRQ47 - 1, 7},
  };
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    IntLogParent bytes(r.length);
    EXPECT_EQ(thrownLibCode([&] { r.make(bytes, r.model, true); }), r.code);
  }
  // A range past the parent's end.
  IntLogParent bytes(kExtentRQ44, IntLogParent::kOffset, 0);
  EXPECT_EQ(thrownLibCode([&] {
              Sata::QorAtaArea1DiskEventLogData(bytes.parent(), QOR_MODEL_SATA_RQ43, bytes.offset() + 1,
                                                bytes.length(), false);
            }),
            7);
  // Model and length are valid here, which leaves the null parent as the only reason for code 2.
  EXPECT_EQ(thrownLibCode([&] {
              Sas::QorScsiInternalDiskEventLogData(nullptr, QOR_MODEL_SAS_RQ43, 0, kExtentRQ44, false);
            }),
            2);
}

}  // namespace
