// Workload records of the internal log: the four layouts of both
// transports against the documented layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil/intlog_workload_fixture.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace QorTest;
using qortest::thrownLibCode;

namespace {

// A sector's bytes, with the record under test at index; the parent has
// bytes on both sides of the sector.
struct OneRecord {
  // A sector opens with 16 bytes ahead of its records, so record 3 of a 288-byte layout starts at
  // 16 + 3 * 288 = 880. The test fills bytes through this offset, and the record under test must
  // arrive at the same place from index and size alone.
  explicit OneRecord(unsigned index, unsigned short size) : bytes(WorkloadBytes::kSector), at(16 + index * size) {
    sector = std::make_unique<QorSubBuffer>(bytes.parentRef(), bytes.offset(), WorkloadBytes::kSector);
  }
  // Points into the sector's own buffer, so it must not outlive this object.
  const uint8_t* record() { return sector->getBuffer() + at; }

  WorkloadBytes bytes;
  unsigned at;
  // Declared after bytes so that it is destroyed first, before the storage it was placed over.
  std::unique_ptr<QorSubBuffer> sector;
};

void expectRecord(const RecordUnderTest& r, const ExpectedRecord& e, const std::string& what) {
  std::vector<_QorDataItem> items = r.items();
  // The ASSERT leaves only this helper, which is enough to keep the loop from reading past the
  // shorter list; the calling test goes on with its next layout.
  ASSERT_EQ(items.size(), e.items.size()) << what;
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].name, e.items[i].name) << what << " item " << i;
    EXPECT_EQ(items[i].kind, e.items[i].kind) << what << " " << e.items[i].name;
    EXPECT_EQ(items[i].value, e.items[i].value) << what << " " << e.items[i].name;
    EXPECT_EQ(items[i].text, e.items[i].text) << what << " " << e.items[i].name;
    // Workload items carry no flags in any layout, so zero is expected here instead of being part
    // of the expected record.
    EXPECT_EQ(items[i].flags, 0) << what << " " << e.items[i].name;
  }
  EXPECT_EQ(printOf(*r.record), e.text) << what;
}

}  // namespace

// Every byte of the record differs from its neighbours, so a row read at
// the wrong place, at the wrong width or in the wrong order shows.
TEST(IntLogWorkloadRecord, EveryLayoutReadsTheDocumentedRowsInOrder) {
  for (const WorkloadLayoutCase& c : workloadLayouts()) {
    for (unsigned char flag : {0, 1}) {
      OneRecord one(3, c.size);
      // The pattern covers the whole sector, not just record 3, so reading a neighbouring record
      // gives other values than the expected ones.
      one.bytes.pattern(0, WorkloadBytes::kSector);
      RecordUnderTest r = c.make(one.sector.get(), 3, 7, c.size, flag);
      std::string what = std::string(nameOf(c.layout)) + (flag ? " flag" : "");
      // The expected rows are worked out from the same raw bytes the record reads. Mind the order
      // of the numbers: make() takes the record index 3 and then the sector number 7, while
      // expectedRecord() takes the sector number first.
      expectRecord(r, expectedRecord(c.layout, one.record(), 7, 3, flag != 0), what);
    }
  }
}

TEST(IntLogWorkloadRecord, LineAndItemCountsOfEachLayout) {
  struct Case {
    WorkloadLayout layout;
    unsigned char flag;
    size_t lines;  // value lines after the empty line; items are one more (the title)
  };
  // For SATA RQ44 and RQ45 the flag adds a single row, the He-leak prediction, so 88 becomes 89
  // and 87 becomes 88. SATA RQ47 has no such row and stays at 87 whichever flag it is given.
  const Case kCases[] = {
      {WorkloadLayout::SataRQ43, 1, 63}, {WorkloadLayout::SataRQ44, 1, 89}, {WorkloadLayout::SataRQ44, 0, 88},
      {WorkloadLayout::SataRQ45, 1, 88}, {WorkloadLayout::SataRQ45, 0, 87}, {WorkloadLayout::SataRQ47, 1, 87},
      {WorkloadLayout::SataRQ47, 0, 87}, {WorkloadLayout::SasRQ43, 0, 63},  {WorkloadLayout::SasRQ44, 0, 88},
      {WorkloadLayout::SasRQ45, 0, 87},  {WorkloadLayout::SasRQ47, 0, 87},
  };
  for (const Case& c : kCases) {
    const WorkloadLayoutCase& layout = workloadLayout(c.layout);
    OneRecord one(0, layout.size);
    RecordUnderTest r = layout.make(one.sector.get(), 0, 0, layout.size, c.flag);
    std::string text = printOf(*r.record);
    EXPECT_EQ(text.substr(0, 2), "\n ") << nameOf(c.layout);
    EXPECT_EQ(nonEmptyLines(text), c.lines) << nameOf(c.layout) << " flag " << int(c.flag);
    EXPECT_EQ(r.items().size(), c.lines + 1) << nameOf(c.layout) << " flag " << int(c.flag);
  }
  // Without the flag the He-leak records end with the motor start count.
  for (WorkloadLayout layout : {WorkloadLayout::SataRQ44, WorkloadLayout::SataRQ45}) {
    OneRecord one(0, workloadLayout(layout).size);
    RecordUnderTest r = workloadLayout(layout).make(one.sector.get(), 0, 0, workloadLayout(layout).size, 0);
    EXPECT_EQ(r.items().back().name, "Motor Start Count") << nameOf(layout);
  }
}

TEST(IntLogWorkloadRecord, LabelsCarryTheSectorAndTheRecordIndex) {
  const WorkloadLayoutCase& c = workloadLayout(WorkloadLayout::SataRQ44);
  // Index 13 is the last 288-byte record that fits: it ends at 16 + 14 * 288 = 4048, inside the
  // 4096-byte sector. Two-digit numbers on both sides also show that a longer label takes its
  // extra width from the padding.
  OneRecord one(13, c.size);
  RecordUnderTest r = c.make(one.sector.get(), 13, 51, c.size, 1);
  std::string text = printOf(*r.record);
  // The compared length is a newline, four spaces of indent, the 100-column label and the four
  // characters of ": 0\n". The label text has 42 characters, so 58 spaces fill it up.
  EXPECT_EQ(text.substr(0, 1 + 4 + 100 + 4),
            "\n    " + std::string("Workload Sector [51] Log [13] : Log Number").append(58, ' ') + ": 0\n");
  EXPECT_NE(text.find("    Workload Sector [51] Log [13] :  Seek Count Per Head [17]"), std::string::npos);
  // The printed rows repeat sector and record in their labels; the items do so only in the title,
  // and each following item has the bare field name.
  EXPECT_EQ(r.items().front().name, "Sector Number [51] Log Number [13]");
  EXPECT_EQ(r.items()[1].name, "Log Number");
}

TEST(IntLogWorkloadRecord, FlyHeightsAreSignedBytes) {
  struct Case {
    WorkloadLayout layout;
    unsigned at;
    uint8_t byte;
    const char* name;
    const char* shown;
  };
  // Byte 120 is the height at power-on and byte 121 the current one. Both are two's complement, so
  // 0xFE is 254 - 256 = -2 and 0x80 is -128, the lowest value. They are emitted as text, so the
  // check compares the string and not the numeric value.
  const Case kCases[] = {
      {WorkloadLayout::SataRQ44, 121, 0xFE, "Fly Height [nm]", "-2"},
      {WorkloadLayout::SataRQ44, 121, 0x7F, "Fly Height [nm]", "127"},
      {WorkloadLayout::SataRQ47, 120, 0xFF, "Fly Height when Power On [nm]", "-1"},
      {WorkloadLayout::SasRQ44, 120, 0xFF, "Fly Height when Power On [nm]", "-1"},
      {WorkloadLayout::SasRQ45, 121, 0x80, "Fly Height [nm]", "-128"},
  };
  for (const Case& c : kCases) {
    const WorkloadLayoutCase& layout = workloadLayout(c.layout);
    OneRecord one(0, layout.size);
    one.bytes.put(one.at + c.at, {c.byte});
    RecordUnderTest r = layout.make(one.sector.get(), 0, 0, layout.size, 1);
    bool found = false;
    for (const _QorDataItem& item : r.items()) {
      if (item.name != c.name) continue;
      found = true;
      EXPECT_EQ(item.kind, QOR_ITEM_TEXT);
      EXPECT_EQ(item.text, c.shown) << nameOf(c.layout);
    }
    // Without this check a renamed field would skip the whole loop body above and go unnoticed.
    EXPECT_TRUE(found) << nameOf(c.layout) << " " << c.name;
    std::string label = std::string("Workload Sector [0] Log [0] : ") + c.name;
    label.append(100 - label.size(), ' ');
    EXPECT_NE(printOf(*r.record).find("    " + label + ": " + c.shown + "\n"), std::string::npos) << nameOf(c.layout);
  }
}

TEST(IntLogWorkloadRecord, HeadWordsEndAtTheLayoutsHeadCount) {
  struct Case {
    WorkloadLayout layout;
    unsigned char last;  // the last head; the next one is refused
    unsigned at;         // its record byte
  };
  // Head words are two bytes each from record byte 172 on, so head 17 is at 172 + 2 * 17 = 206 and
  // head 19 at 210. RQ44 has 18 heads, RQ45 and RQ47 have 20.
  const Case kCases[] = {
      {WorkloadLayout::SataRQ44, 17, 206}, {WorkloadLayout::SataRQ45, 19, 210}, {WorkloadLayout::SataRQ47, 19, 210},
      {WorkloadLayout::SasRQ44, 17, 206},  {WorkloadLayout::SasRQ45, 19, 210},  {WorkloadLayout::SasRQ47, 19, 210},
  };
  for (const Case& c : kCases) {
    const WorkloadLayoutCase& layout = workloadLayout(c.layout);
    OneRecord one(1, layout.size);
    one.bytes.put(one.at + c.at, {0x34, 0x12});
    one.bytes.put(one.at + 172, {0x02, 0x01});
    RecordUnderTest r = layout.make(one.sector.get(), 1, 0, layout.size, 1);
    EXPECT_EQ(r.headWord(c.last), 0x1234u) << nameOf(c.layout);
    EXPECT_EQ(r.headWord(0), 0x0102u) << nameOf(c.layout);
    // The head after the last one must be refused even though its bytes still lie inside the
    // record; otherwise RQ44 would return bytes 208 and 209, which belong to no row.
    EXPECT_EQ(thrownLibCode([&] { r.headWord(c.last + 1); }), 7) << nameOf(c.layout);
    EXPECT_EQ(thrownLibCode([&] { r.headWord(255); }), 7) << nameOf(c.layout);
  }
  // RQ43 has no head words, and asking for one gives 0 for every head number instead of an error.
  // The sector is filled with the pattern so that a value really read from the record would not be
  // 0.
  for (WorkloadLayout rq43 : {WorkloadLayout::SataRQ43, WorkloadLayout::SasRQ43}) {
    OneRecord one(0, 224);
    one.bytes.pattern(0, WorkloadBytes::kSector);
    RecordUnderTest r = workloadLayout(rq43).make(one.sector.get(), 0, 0, 224, 1);
    // The counter is unsigned and narrowed at the call: an unsigned char could never reach 256,
    // and the loop would not end.
    for (unsigned head = 0; head < 256; ++head) ASSERT_EQ(r.headWord((unsigned char)head), 0u) << nameOf(rq43);
  }
}

// With all bits set each row shows the largest value of its width: 4294967295 for four bytes,
// 65535 for two, 255 for one. The signed fly heights show -1 instead.
TEST(IntLogWorkloadRecord, AnAllFFRecordShowsEveryWidthAtItsTop) {
  const WorkloadLayoutCase& c = workloadLayout(WorkloadLayout::SataRQ44);
  OneRecord one(0, c.size);
  one.bytes.fill(0, WorkloadBytes::kSector - 1, 0xFF);
  RecordUnderTest r = c.make(one.sector.get(), 0, 0, c.size, 1);
  std::string text = printOf(*r.record);
  auto line = [](const char* name, const char* value) {
    std::string label = std::string("Workload Sector [0] Log [0] : ") + name;
    // Pads to 100 columns but never shortens: a plain resize(100) would cut a label that is longer
    // than that.
    label.resize(std::max<size_t>(label.size(), 100), ' ');
    return "    " + label + ": " + value + "\n";
  };
  EXPECT_NE(text.find(line("Log Number", "4294967295")), std::string::npos);
  EXPECT_NE(text.find(line("IDLE time [min.]", "65535")), std::string::npos);
  EXPECT_NE(text.find(line(" Seek Count Per Head [17]", "65535")), std::string::npos);
  EXPECT_NE(text.find(line("Poweron Count", "255")), std::string::npos);
  EXPECT_NE(text.find(line("Fly Height [nm]", "-1")), std::string::npos);
  EXPECT_NE(text.find(line("Fly Height when Power On [nm]", "-1")), std::string::npos);
}

TEST(IntLogWorkloadRecord, ALongerRecordReadsTheSameBytes) {
  // RQ45 in 368-byte slots (the RQ46 family) decodes as in 288-byte ones,
  // and RQ47 as RQ45 on SAS.
  struct Case {
    WorkloadLayout layout, reference;
  };
  const Case kCases[] = {{WorkloadLayout::SataRQ45, WorkloadLayout::SataRQ45},
                         {WorkloadLayout::SasRQ45, WorkloadLayout::SasRQ45},
                         {WorkloadLayout::SasRQ47, WorkloadLayout::SasRQ45}};
  for (const Case& c : kCases) {
    // The two records start at different offsets, 16 + 2 * 368 = 752 and 16 + 2 * 288 = 592. Each
    // gets the same 288-byte pattern at its own start, so equal output means the slot size moves
    // only where a record begins.
    OneRecord longer(2, 368), shorter(2, 288);
    longer.bytes.pattern(longer.at, 288);
    // The 80 extra bytes at the end of the longer slot hold other data, which must not reach the
    // output.
    longer.bytes.fill(longer.at + 288, longer.at + 367, 0xEE);
    shorter.bytes.pattern(shorter.at, 288);
    RecordUnderTest a = workloadLayout(c.layout).make(longer.sector.get(), 2, 4, 368, 1);
    RecordUnderTest b = workloadLayout(c.reference).make(shorter.sector.get(), 2, 4, 288, 1);
    EXPECT_EQ(printOf(*a.record), printOf(*b.record)) << nameOf(c.layout);
    std::vector<_QorDataItem> x = a.items(), y = b.items();
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x[i].value, y[i].value) << x[i].name;
  }
}

TEST(IntLogWorkloadRecord, ARecordMustFitItsSectorAndHoldItsRows) {
  for (const WorkloadLayoutCase& c : workloadLayouts()) {
    OneRecord one(0, c.size);
    QorBuffer* sector = one.sector.get();
    // Whole records only: (4096 - 16) / 288 is 14, so 13 is the last index, and the remaining 48
    // bytes hold no record. For 224-byte records the last index is 17, for 368-byte ones it is 10.
    unsigned last = (4096 - 16) / c.size - 1;  // the last whole record of a sector
    EXPECT_EQ(thrownLibCode([&] { c.make(sector, (unsigned char)last, 0, c.size, 1); }), -1) << nameOf(c.layout);
    EXPECT_EQ(thrownLibCode([&] { c.make(sector, (unsigned char)(last + 1), 0, c.size, 1); }), 7) << nameOf(c.layout);
    // The largest index and size the parameters can carry. The start, 16 + 255 * 65535 = 16711441,
    // does not fit in 16 bits, so the bound has to be worked out in a wider type.
    EXPECT_EQ(thrownLibCode([&] { c.make(sector, 255, 0, 65535, 1); }), 7) << nameOf(c.layout);
    EXPECT_EQ(thrownLibCode([&] { c.make(nullptr, 0, 0, c.size, 1); }), 2) << nameOf(c.layout);
  }
  // A record too short for its rows is refused rather than read past.
  struct Case {
    WorkloadLayout layout;
    unsigned short reach;
  };
  // reach is one past the last byte a row uses. SAS RQ43 reads its idle time at bytes 172 and 173,
  // hence 174; SATA RQ44 reads the He-leak word at 230 and 231, hence 232. A record of exactly
  // that size is accepted, and one byte less is refused.
  for (Case c : {Case{WorkloadLayout::SataRQ43, 156}, Case{WorkloadLayout::SasRQ43, 174},
                 Case{WorkloadLayout::SataRQ44, 232}, Case{WorkloadLayout::SasRQ47, 215}}) {
    OneRecord one(0, c.reach);
    EXPECT_EQ(thrownLibCode([&] { workloadLayout(c.layout).make(one.sector.get(), 0, 0, c.reach, 1); }), -1);
    EXPECT_EQ(thrownLibCode([&] { workloadLayout(c.layout).make(one.sector.get(), 0, 0, c.reach - 1, 1); }), 7)
        << nameOf(c.layout);
  }
}

TEST(IntLogWorkloadRecord, ValuesComeFromTheirDocumentedBytes) {
  struct Case {
    WorkloadLayout layout;
    unsigned at;
    std::vector<uint8_t> bytes;
    const char* item;
    uint64_t value;
  };
  // The same field can move between layouts: idle time is at byte 24 in SATA RQ43, at 172 in SAS
  // RQ43 and at 116 in the later ones. Equal bytes can also mean different fields: 00 00 01 00 at
  // 148 is one four-byte result of 65536 in SAS RQ45, while in SAS RQ44 the average, found two
  // bytes further on, is 1.
  const Case kCases[] = {
      {WorkloadLayout::SataRQ43, 24, {0x2A}, "IDLE time [min.]", 42},
      {WorkloadLayout::SasRQ43, 172, {0x10, 0x27}, "IDLE time [min.]", 10000},
      {WorkloadLayout::SataRQ44, 116, {0x10, 0x27}, "IDLE time [min.]", 10000},
      {WorkloadLayout::SasRQ47, 116, {0x10, 0x27}, "IDLE time [min.]", 10000},
      {WorkloadLayout::SasRQ43, 0, {0x07, 0, 0, 0}, "Log Number", 7},
      {WorkloadLayout::SasRQ45, 148, {0x00, 0x00, 0x01, 0x00}, "Drive Health check - Result1", 65536},
      {WorkloadLayout::SasRQ44, 148, {0x00, 0x00, 0x01, 0x00}, "Drive Health check - Average VMM value", 1},
      {WorkloadLayout::SasRQ44, 206, {0x34, 0x12}, "Seek Count Per Head [17]", 4660},
      {WorkloadLayout::SasRQ45, 210, {0x78, 0x56}, "Seek Count Per Head [19]", 22136},
      {WorkloadLayout::SataRQ45, 230, {0x01, 0x02}, "Prediction life span time for He leak [H]", 0x0201},
      {WorkloadLayout::SasRQ44, 11, {0x05}, "Poweron Count", 5},
  };
  for (const Case& c : kCases) {
    const WorkloadLayoutCase& layout = workloadLayout(c.layout);
    OneRecord one(0, layout.size);
    one.bytes.put(one.at + c.at, c.bytes);
    RecordUnderTest r = layout.make(one.sector.get(), 0, 0, layout.size, 1);
    size_t found = 0;
    for (const _QorDataItem& item : r.items()) {
      if (item.name != c.item) continue;
      ++found;
      EXPECT_EQ(item.value, c.value) << nameOf(c.layout) << " " << c.item;
    }
    // Exactly one match, so a row that is emitted twice fails just like one that is missing.
    EXPECT_EQ(found, 1u) << nameOf(c.layout) << " " << c.item;
  }
}

// The counterpart of the row checks: bytes outside the rows are set to 0xFF in one record and left
// alone in the other, and the two must print the same. A row that grows into a gap makes them
// differ.
TEST(IntLogWorkloadRecord, BytesNoRowCoversChangeNothing) {
  struct Gap {
    unsigned first, last;
  };
  struct Case {
    WorkloadLayout layout;
    std::vector<Gap> gaps;
  };
  // First and last are both included, and offsets count from the start of the record. These gaps
  // are common to all eight layouts; byte 24 is not among them because SATA RQ43 keeps its idle
  // time there.
  const std::vector<Gap> kCommon = {{8, 10}, {12, 13}, {27, 27}, {80, 91}, {102, 103}, {127, 127}, {140, 140}};
  // Takes its list by value, so appending the common gaps changes only this copy and kCommon can
  // serve the next case.
  auto with = [&](std::vector<Gap> more) {
    more.insert(more.end(), kCommon.begin(), kCommon.end());
    return more;
  };
  const Case kCases[] = {
      {WorkloadLayout::SataRQ43, with({{116, 123}, {156, 223}})},
      {WorkloadLayout::SasRQ43, with({{24, 24}, {116, 123}, {156, 171}, {174, 223}})},
      {WorkloadLayout::SataRQ44, with({{24, 24}, {156, 171}, {208, 211}, {215, 229}, {232, 287}})},
      {WorkloadLayout::SasRQ44, with({{24, 24}, {156, 171}, {208, 211}, {215, 287}})},
      {WorkloadLayout::SataRQ45, with({{24, 24}, {156, 171}, {215, 229}, {232, 287}})},
      {WorkloadLayout::SataRQ47, with({{24, 24}, {156, 171}, {215, 367}})},
      {WorkloadLayout::SasRQ45, with({{24, 24}, {156, 171}, {215, 287}})},
      {WorkloadLayout::SasRQ47, with({{24, 24}, {156, 171}, {215, 367}})},
  };
  for (const Case& c : kCases) {
    const WorkloadLayoutCase& layout = workloadLayout(c.layout);
    OneRecord plain(0, layout.size), noisy(0, layout.size);
    for (const Gap& gap : c.gaps) noisy.bytes.fill(noisy.at + gap.first, noisy.at + gap.last, 0xFF);
    RecordUnderTest a = layout.make(plain.sector.get(), 0, 0, layout.size, 1);
    RecordUnderTest b = layout.make(noisy.sector.get(), 0, 0, layout.size, 1);
    EXPECT_EQ(printOf(*b.record), printOf(*a.record)) << nameOf(c.layout);
  }
}
