// The SATA workload section: sectors and records by model, empty records,
// and the zero-number rule of a decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testutil/intlog_workload_fixture.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace QorTest;
namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using qortest::thrownLibCode;

namespace {

// Each row holds the shape expected of one SATA model. Without pages-ok the model alone fixes the
// sector count, and the section must bring all of those sectors: 40 * 4096 = 163840 bytes for
// model 2. The records fill a sector after its 16-byte head, up to byte 16 + 18 * 224 = 4048 for
// model 2 and 16 + 11 * 368 = 4064 for model 7.
struct ModelCase {
  int model;
  unsigned sectors, records;
  unsigned short size;
  WorkloadLayout layout;
};
const ModelCase kModels[] = {
    {2, 40, 18, 224, WorkloadLayout::SataRQ43}, {3, 52, 14, 288, WorkloadLayout::SataRQ44},
    {4, 52, 14, 288, WorkloadLayout::SataRQ45}, {5, 52, 14, 288, WorkloadLayout::SataRQ45},
    {6, 67, 11, 368, WorkloadLayout::SataRQ45}, {7, 67, 11, 368, WorkloadLayout::SataRQ47},
};

// The layout a record was built with, told by its class.
WorkloadLayout layoutOf(Sata::QorAtaArea1WorkloadLogContent* record) {
  // The fallback below is a SAS value, which no row of kModels holds, so a record of an unexpected
  // class fails the comparison.
  if (dynamic_cast<Sata::QorAtaArea1WorkloadLogContentRQ43*>(record)) return WorkloadLayout::SataRQ43;
  if (dynamic_cast<Sata::QorAtaArea1WorkloadLogContentRQ44*>(record)) return WorkloadLayout::SataRQ44;
  if (dynamic_cast<Sata::QorAtaArea1WorkloadLogContentRQ45*>(record)) return WorkloadLayout::SataRQ45;
  if (dynamic_cast<Sata::QorAtaArea1WorkloadLogContentRQ47*>(record)) return WorkloadLayout::SataRQ47;
  return WorkloadLayout::SasRQ43;  // none of the SATA classes
}

// Model 7: a section of three sectors (pages-ok), every slot empty unless
// set.
struct SmallSection {
  static constexpr unsigned kSectors = 3;
  SmallSection() : bytes(kSectors * WorkloadBytes::kSector) {
    bytes.logNumbers(kSectors, 11, 368, 0xFFFFFFFFu);
  }
  // The last argument is pages-ok: with it the 12288 bytes make three sectors. Without it model 7
  // would need all 67 of its sectors, and this short buffer would be refused.
  std::unique_ptr<Sata::QorAtaArea1WorkloadLogs> build() {
    return std::make_unique<Sata::QorAtaArea1WorkloadLogs>(bytes.parent(), 7, bytes.offset(), bytes.length(), 1,
                                                           true);
  }
  WorkloadBytes bytes;
};

}  // namespace

TEST(IntLogWorkloadSata, SectorsAndRecordsByModel) {
  for (const ModelCase& c : kModels) {
    WorkloadBytes bytes(c.sectors * WorkloadBytes::kSector);
    Sata::QorAtaArea1WorkloadLogs section(bytes.parent(), c.model, bytes.offset(), bytes.length(), 1, false);
    ASSERT_EQ(section.getSectorCount(), c.sectors) << c.model;
    EXPECT_EQ(thrownLibCode([&] { section.getSector(c.sectors); }), 7) << c.model;
    for (unsigned j : {0u, c.sectors - 1}) {
      Sata::QorAtaArea1WorkloadLogSector* sector = section.getSector(j);
      EXPECT_EQ(sector->getBuffer() - section.getBuffer(), ptrdiff_t(j * 4096)) << c.model;
      EXPECT_EQ(sector->getLength(), 4096u);
      EXPECT_EQ(sector->getSectorNumber(), j);
      ASSERT_EQ(sector->getRecordCount(), c.records) << c.model;
      EXPECT_EQ(thrownLibCode([&] { sector->getRecord((unsigned char)c.records); }), 7) << c.model;
      // The last record of model 7 starts at 16 + 10 * 368 = 3696 and ends at 4064, so the final
      // 32 bytes of the sector belong to no record.
      for (unsigned i : {0u, c.records - 1}) {
        Sata::QorAtaArea1WorkloadLogContent* record = sector->getRecord((unsigned char)i);
        EXPECT_EQ(record->getBuffer() - sector->getBuffer(), ptrdiff_t(16 + i * c.size)) << c.model;
        EXPECT_EQ(record->getLength(), c.size) << c.model;
        EXPECT_EQ(layoutOf(record), c.layout) << c.model;
        EXPECT_EQ(record->isEnabled(), c.model != 2) << c.model;  // RQ43 takes no flag
      }
    }
    // The table's sector count needs the whole section.
    EXPECT_EQ(thrownLibCode([&] {
                // One byte less than the table asks for is refused with code 7; the section is not
                // built with fewer sectors.
                Sata::QorAtaArea1WorkloadLogs(bytes.parent(), c.model, bytes.offset(), bytes.length() - 1, 1, false);
              }),
              7)
        << c.model;
  }
  WorkloadBytes bytes(40 * 4096);
  // SATA models run from 2 to 7, so 1 and 8 are the nearest values outside; 8 and 13 are models of
  // the SAS sections. The model is refused even with pages-ok set, and for a lone sector too.
  for (int model : {-1, 0, 1, 8, 13}) {
    EXPECT_EQ(thrownLibCode([&] { Sata::QorAtaArea1WorkloadLogs(bytes.parent(), model, bytes.offset(), 4096, 1, true); }),
              43)
        << model;
    EXPECT_EQ(thrownLibCode([&] { Sata::QorAtaArea1WorkloadLogSector(bytes.parent(), model, 0, 1); }), 43) << model;
  }
}

TEST(IntLogWorkloadSata, WithPagesOkTheLengthCountsTheSectors) {
  struct Case {
    unsigned length, sectors;
  };
  // The count is the length divided by 4096, rounded down: 0x10FFF is 69631 bytes and still 16
  // sectors, and 4095 bytes make none. A cut last sector is therefore not counted, unlike in the
  // SAS sections. The result is the same for every model, whatever its count in kModels.
  const Case kCases[] = {{0x10000, 16}, {0x10FFF, 16}, {4096, 1}, {4095, 0}, {0, 0}};
  for (const ModelCase& m : kModels) {
    for (const Case& c : kCases) {
      WorkloadBytes bytes(c.length);
      bytes.logNumbers(c.sectors, m.records, m.size, 5);
      Sata::QorAtaArea1WorkloadLogs section(bytes.parent(), m.model, bytes.offset(), c.length, 1, true);
      EXPECT_EQ(section.getSectorCount(), c.sectors) << m.model << " " << c.length;
      // With no sectors the print still shows the title, while the item list is empty and has no
      // title entry either.
      if (c.sectors == 0) {
        EXPECT_EQ(printOf(section), "\n\n    Workload Logs\n\n\n");
        EXPECT_TRUE(itemsOf(section).empty());
      }
    }
  }
}

TEST(IntLogWorkloadSata, FillValuesAreNeitherPrintedNorEmitted) {
  for (uint32_t fill : {0xFFFFFFFFu, 0xDDDDDDDDu, 0xAAAAAAAAu}) {
    SmallSection s;
    // This overwrites the fill set by the constructor, so each round has one kind of empty record
    // and a single numbered one, at (1, 4).
    s.bytes.logNumbers(SmallSection::kSectors, 11, 368, fill);
    s.bytes.logNumber(1, 4, 368, 9);
    auto section = s.build();
    EXPECT_EQ(recordTitles(itemsOf(*section)), std::vector<std::string>{recordTitle(1, 4)});
    std::string text = printOf(*section);
    EXPECT_EQ(nonEmptyLines(text), 1u + 87u);  // the title and one record
    EXPECT_NE(text.find("Workload Sector [1] Log [4] : Log Number"), std::string::npos);
    EXPECT_FALSE(section->getSector(1)->isRecordValid(3));
    EXPECT_TRUE(section->getSector(1)->isRecordValid(4));
    // An index past the last record throws; it is not reported as an invalid record.
    EXPECT_EQ(thrownLibCode([&] { section->getSector(1)->isRecordValid(11); }), 7);
    // Called directly, an empty record still shows itself.
    EXPECT_EQ(nonEmptyLines(printOf(*section->getSector(1)->getRecord(3))), 87u);
  }
}

TEST(IntLogWorkloadSata, AZeroNumberInSectorZeroEndsTheZerosOfTheDecode) {
  struct Case {
    const char* what;
    std::vector<std::pair<unsigned, unsigned>> zeros;    // (sector, record) holding Log Number 0
    std::vector<std::pair<unsigned, unsigned>> emitted;  // of those, in order
  };
  // The first zero in sector 0 is kept and drops each later one, even its neighbour at (0, 1).
  // Zeros outside sector 0 close nothing, so in the last case all three are kept, including two in
  // sector 1.
  const Case kCases[] = {
      {"two in sector 0", {{0, 0}, {0, 1}}, {{0, 0}}},
      {"sector 0 then later sectors", {{0, 3}, {1, 0}, {2, 5}}, {{0, 3}}},
      {"none in sector 0", {{1, 0}, {1, 2}, {2, 1}}, {{1, 0}, {1, 2}, {2, 1}}},
  };
  for (const Case& c : kCases) {
    SmallSection s;
    for (auto [sector, record] : c.zeros) s.bytes.logNumber(sector, record, 368, 0);
    s.bytes.logNumber(0, 9, 368, 5);  // a numbered record stays emitted throughout
    auto section = s.build();
    // The numbered record is merged in and the pairs are sorted by sector, then by record, which
    // is the order of the decode. So (0, 9) comes after (0, 3) in the second case and first of all
    // in the third.
    std::vector<std::pair<unsigned, unsigned>> emitted = c.emitted;
    emitted.push_back({0, 9});
    std::sort(emitted.begin(), emitted.end());
    std::vector<std::string> expected;
    for (auto [sector, record] : emitted) expected.push_back(recordTitle(sector, record));
    EXPECT_EQ(recordTitles(itemsOf(*section)), expected) << c.what;
    // Printing knows no rule: every zero record shows.
    std::string text = printOf(*section);
    for (auto [sector, record] : c.zeros)
      EXPECT_NE(text.find("Workload Sector [" + std::to_string(sector) + "] Log [" + std::to_string(record) + "] : "),
                std::string::npos)
          << c.what;
  }
}

TEST(IntLogWorkloadSata, EveryDecodeStartsTheRuleAfresh) {
  SmallSection s;
  // The zero at (0, 0) closes the zeros, so (0, 1) and (2, 0) are dropped. The 3 at (2, 1) is no
  // zero and stays.
  s.bytes.logNumber(0, 0, 368, 0);
  s.bytes.logNumber(0, 1, 368, 0);
  s.bytes.logNumber(2, 0, 368, 0);
  s.bytes.logNumber(2, 1, 368, 3);
  auto section = s.build();
  std::vector<_QorDataItem> first = itemsOf(*section);
  EXPECT_EQ(recordTitles(first), (std::vector<std::string>{recordTitle(0, 0), recordTitle(2, 1)}));

  // Again, on the same section and on a second one over the same bytes,
  // and on two threads at once.
  auto again = s.build();
  // If the rule's state lived in the section, it would still be closed from the first decode and
  // (0, 0) would be missing from the later ones.
  std::vector<_QorDataItem> second = itemsOf(*section), third = itemsOf(*again), onThreadA, onThreadB;
  // Both threads read the same section, but each writes a vector of its own, and these are read
  // only after both joins.
  std::thread a([&] { onThreadA = itemsOf(*section); });
  std::thread b([&] { onThreadB = itemsOf(*section); });
  a.join();
  b.join();
  for (const std::vector<_QorDataItem>* other : {&second, &third, &onThreadA, &onThreadB}) {
    ASSERT_EQ(other->size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ((*other)[i].name, first[i].name);
      EXPECT_EQ((*other)[i].value, first[i].value);
    }
  }
}
