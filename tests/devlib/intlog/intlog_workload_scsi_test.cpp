// The SAS workload sections: sectors by model, the cut last sector, empty
// records and the zero-number rule shared by the sections of one decode.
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
namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
using qortest::thrownLibCode;

namespace {

// Each row holds the shape expected of one SAS model: most and most02 limit the sectors of the
// first and second workload section, and records and size describe a full sector. A sector is 4096
// bytes with a 16-byte head, so model 8 holds 4080 / 224 = 18 records, rounded down, and model 12
// holds 4080 / 368 = 11. A zero in most02 marks a model whose second section is empty even over
// three sectors of bytes.
struct ModelCase {
  int model;
  unsigned most, most02, records;
  unsigned short size;
  WorkloadLayout layout;
};
const ModelCase kModels[] = {
    {8, 3644, 0, 18, 224, WorkloadLayout::SasRQ43},     {9, 3644, 0, 14, 288, WorkloadLayout::SasRQ44},
    {10, 3072, 1100, 14, 288, WorkloadLayout::SasRQ45}, {11, 3072, 1100, 14, 288, WorkloadLayout::SasRQ45},
    {12, 3072, 2384, 11, 368, WorkloadLayout::SasRQ45}, {13, 3072, 0, 11, 368, WorkloadLayout::SasRQ47},
};

// The first cast that succeeds decides. The fallback is a SATA value, which no row of kModels
// holds, so a record of another class fails the comparison instead of matching by chance.
WorkloadLayout layoutOf(Sas::QorScsiInternalWorkloadLogContent* record) {
  if (dynamic_cast<Sas::QorScsiInternalWorkloadLogContentRQ43*>(record)) return WorkloadLayout::SasRQ43;
  if (dynamic_cast<Sas::QorScsiInternalWorkloadLogContentRQ44*>(record)) return WorkloadLayout::SasRQ44;
  if (dynamic_cast<Sas::QorScsiInternalWorkloadLogContentRQ45*>(record)) return WorkloadLayout::SasRQ45;
  if (dynamic_cast<Sas::QorScsiInternalWorkloadLogContentRQ47*>(record)) return WorkloadLayout::SasRQ47;
  return WorkloadLayout::SataRQ43;  // none of the SAS classes
}

// Model 13: sectors of 11 records of 368 bytes, every slot empty unless set.
struct SmallLog {
  static constexpr unsigned kSectors = 3;
  SmallLog() : bytes(kSectors * WorkloadBytes::kSector) { bytes.logNumbers(kSectors, 11, 368, 0xFFFFFFFFu); }
  // The section type is a parameter, so the same bytes can be read as either workload section.
  // Another model suits these bytes only if it also has 11 records of 368 bytes, as model 12 does.
  template <class Section>
  std::unique_ptr<Section> build(int model = 13) {
    return std::make_unique<Section>(bytes.parent(), model, bytes.offset(), bytes.length());
  }
  WorkloadBytes bytes;
};

}  // namespace

TEST(IntLogWorkloadSas, SectorsRecordsAndTheirClassesByModel) {
  for (const ModelCase& c : kModels) {
    WorkloadBytes bytes(3 * WorkloadBytes::kSector);
    Sas::QorScsiInternalWorkloadLogs section(bytes.parent(), c.model, bytes.offset(), bytes.length());
    ASSERT_EQ(section.getSectorCount(), 3u) << c.model;
    // Indexes count from 0, so the count itself is the first one refused, here and for the records
    // below.
    EXPECT_EQ(thrownLibCode([&] { section.getSector(3); }), 7) << c.model;
    Sas::QorScsiInternalWorkloadLogsector* sector = section.getSector(2);
    EXPECT_EQ(sector->getBuffer() - section.getBuffer(), ptrdiff_t(2 * 4096));
    ASSERT_EQ(sector->getRecordCount(), c.records) << c.model;
    EXPECT_EQ(thrownLibCode([&] { sector->getRecord(uint16_t(c.records)); }), 7) << c.model;
    Sas::QorScsiInternalWorkloadLogContent* last = sector->getRecord(uint16_t(c.records - 1));
    // Records lie back to back after the head. For model 8 the last one starts at 16 + 17 * 224 =
    // 3824 and ends at 4048, inside the sector.
    EXPECT_EQ(last->getBuffer() - sector->getBuffer(), ptrdiff_t(16 + (c.records - 1) * c.size)) << c.model;
    EXPECT_EQ(last->getLength(), c.size);
    EXPECT_EQ(layoutOf(last), c.layout) << c.model;
    EXPECT_EQ(last->getSectorNumber(), 2u);

    Sas::QorScsiInternalWorkloadLogs02 second(bytes.parent(), c.model, bytes.offset(), bytes.length());
    // For models 8, 9 and 13 the second section can be built, but it reports no sectors over the
    // same bytes that give the first section three.
    EXPECT_EQ(second.getSectorCount(), c.most02 == 0 ? 0u : 3u) << c.model;
    if (c.most02 == 0) {
      EXPECT_EQ(printOf(second), "\n\n    Workload Logs\n\n\n") << c.model;
    }
  }
  WorkloadBytes bytes(WorkloadBytes::kSector);
  // SAS models run from 8 to 13, so 7 and 14 are the nearest values outside. The first section and
  // a lone sector refuse them with code 43; the second section does not, and gives -1 here.
  for (int model : {-1, 0, 7, 14}) {
    EXPECT_EQ(thrownLibCode([&] { Sas::QorScsiInternalWorkloadLogs(bytes.parent(), model, bytes.offset(), 4096); }), 43)
        << model;
    EXPECT_EQ(thrownLibCode([&] { Sas::QorScsiInternalWorkloadLogs02(bytes.parent(), model, bytes.offset(), 4096); }),
              -1)
        << model;
    EXPECT_EQ(thrownLibCode([&] { Sas::QorScsiInternalWorkloadLogsector(bytes.parent(), model, 0, 0, 0); }), 43)
        << model;
  }
}

TEST(IntLogWorkloadSas, ASectionHoldsAtMostItsModelsSectors) {
  struct Case {
    int model;
    bool second;  // "Workload Log 02"
    unsigned sectors;
  };
  const Case kCases[] = {{8, false, 3644}, {12, false, 3072}, {12, true, 2384}, {10, true, 1100}};
  for (const Case& c : kCases) {
    // The buffer is one sector longer than the limit, so the length alone would give a higher
    // count: for model 8, 3645 sectors are supplied and the count must stop at 3644.
    WorkloadBytes bytes((c.sectors + 1) * WorkloadBytes::kSector);
    std::unique_ptr<Sas::QorScsiInternalWorkloadSectors> section;
    if (c.second)
      section = std::make_unique<Sas::QorScsiInternalWorkloadLogs02>(bytes.parent(), c.model, bytes.offset(),
                                                                      bytes.length());
    else
      section =
          std::make_unique<Sas::QorScsiInternalWorkloadLogs>(bytes.parent(), c.model, bytes.offset(), bytes.length());
    EXPECT_EQ(section->getSectorCount(), c.sectors) << c.model << " " << c.second;
  }
  WorkloadBytes none(16);
  EXPECT_EQ(Sas::QorScsiInternalWorkloadLogs(none.parent(), 8, none.offset(), 0).getSectorCount(), 0u);
}

// The records of a cut last sector are those that fit whole after its
// 16-byte head; none reaches past the section.
TEST(IntLogWorkloadSas, ACutLastSectorHoldsTheRecordsThatFitWhole) {
  struct Case {
    int model;
    unsigned left;  // bytes of the last sector inside the section
    unsigned records;
  };
  // The lengths sit on both sides of a record's end. The first record of model 8 needs 16 + 224 =
  // 240 bytes, so 239 gives none and 240 gives one; the second needs 464. Model 9 turns at 304 and
  // model 12 at 384. With 4095 bytes all 18 records still fit, since they end at 4048.
  const Case kCases[] = {{8, 100, 0},  {8, 239, 0},  {8, 240, 1},  {8, 463, 1},  {8, 464, 2},
                         {8, 4095, 18}, {12, 383, 0}, {12, 384, 1}, {12, 4079, 11}, {9, 303, 0}, {9, 304, 1}};
  for (const Case& c : kCases) {
    unsigned length = WorkloadBytes::kSector + c.left;
    WorkloadBytes bytes(length);
    bytes.pattern(0, length);
    Sas::QorScsiInternalWorkloadLogs section(bytes.parent(), c.model, bytes.offset(), length);
    // A cut sector counts as a sector even when it is too short for a single record, as with 100
    // bytes.
    ASSERT_EQ(section.getSectorCount(), 2u) << c.model << " " << c.left;
    Sas::QorScsiInternalWorkloadLogsector* cut = section.getSector(1);
    EXPECT_EQ(cut->getLength(), c.left);
    EXPECT_EQ(cut->getRecordCount(), c.records) << c.model << " " << c.left;
    EXPECT_EQ(section.getSector(0)->getRecordCount(), c.model == 8 ? 18u : c.model == 12 ? 11u : 14u);
    (void)printOf(section);  // reads nothing past the section (the parent's bytes after it are the fixture's)
  }
}

TEST(IntLogWorkloadSas, FillValuesAreSkippedAndZeroNumbersPrinted) {
  SmallLog log;
  // Together with the 0xFFFFFFFF written by SmallLog, all three fill values are present. Three
  // records remain that are not empty: zeros at (0, 2) and (1, 3), and a 4 at (2, 10).
  log.bytes.logNumber(0, 0, 368, 0xDDDDDDDDu);
  log.bytes.logNumber(0, 1, 368, 0xAAAAAAAAu);
  log.bytes.logNumber(0, 2, 368, 0);
  log.bytes.logNumber(1, 3, 368, 0);
  log.bytes.logNumber(2, 10, 368, 4);
  auto section = log.build<Sas::QorScsiInternalWorkloadLogs>();
  std::string text = printOf(*section);
  EXPECT_EQ(nonEmptyLines(text), 1u + 3 * 87);
  EXPECT_EQ(text.find("Workload Sector [0] Log [0] : "), std::string::npos);
  EXPECT_NE(text.find("Workload Sector [1] Log [3] : "), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  // The items hold less than the print: the zero in sector 0 is emitted and closes the zeros, so
  // the printed zero at (1, 3) is missing here.
  EXPECT_EQ(recordTitles(itemsOf(*section)), (std::vector<std::string>{recordTitle(0, 2), recordTitle(2, 10)}));
  EXPECT_FALSE(section->getSector(0)->isValidRecord(0));
  EXPECT_FALSE(section->getSector(0)->isValidRecord(1));
  // A zero number is valid to this check; leaving it out is the work of the decode's rule.
  EXPECT_TRUE(section->getSector(0)->isValidRecord(2));
  EXPECT_EQ(thrownLibCode([&] { section->getSector(0)->isValidRecord(11); }), 7);
}

TEST(IntLogWorkloadSas, TheZeroNumberRuleWithinADecode) {
  struct Case {
    const char* what;
    std::vector<std::pair<unsigned, unsigned>> numbered;  // (sector, record): Log Number 5
    std::vector<std::pair<unsigned, unsigned>> zeros;     // Log Number 0
    std::vector<std::pair<unsigned, unsigned>> emitted;
  };
  // In the first case the zero at (0, 0) is kept and drops those of sectors 1 and 2, but not the
  // numbered record after it. In the second no zero lies in sector 0, so all three stay, two of
  // them in one sector.
  const Case kCases[] = {
      {"zero then 5 in sector 0", {{0, 1}}, {{0, 0}, {1, 0}, {2, 4}}, {{0, 0}, {0, 1}}},
      {"no zero in sector 0", {{0, 1}}, {{1, 0}, {1, 5}, {2, 2}}, {{0, 1}, {1, 0}, {1, 5}, {2, 2}}},
  };
  for (const Case& c : kCases) {
    SmallLog log;
    for (auto [sector, record] : c.numbered) log.bytes.logNumber(sector, record, 368, 5);
    for (auto [sector, record] : c.zeros) log.bytes.logNumber(sector, record, 368, 0);
    std::vector<std::string> expected;
    for (auto [sector, record] : c.emitted) expected.push_back(recordTitle(sector, record));
    EXPECT_EQ(recordTitles(itemsOf(*log.build<Sas::QorScsiInternalWorkloadLogs>())), expected) << c.what;
  }
}

// Both sections of one container decode under one rule; each decode has a
// rule of its own.
TEST(IntLogWorkloadSas, TheRuleBelongsToOneDecode) {
  SmallLog first, second;
  first.bytes.logNumber(0, 0, 368, 0);  // closes the zeros of the decode
  second.bytes.logNumber(0, 0, 368, 0);
  second.bytes.logNumber(1, 2, 368, 6);
  // Model 12 has sectors in both sections; with model 13 the second one would be empty.
  auto log = first.build<Sas::QorScsiInternalWorkloadLogs>(12);
  auto log02 = second.build<Sas::QorScsiInternalWorkloadLogs02>(12);

  // The holder and the rule are locals, so each call starts afresh and concurrent calls share only
  // the sections. Within a call one rule passes from the first section to the second.
  auto decode = [&] {
    QorDevGenData<_QorDataItem> holder;
    QorIntLogWorkloadRule rule;
    for (Sas::QorScsiInternalWorkloadFactory* section :
         std::initializer_list<Sas::QorScsiInternalWorkloadFactory*>{log.get(), log02.get()})
      section->fillItemsWith(holder, rule);
    return holder.items;
  };
  std::vector<_QorDataItem> once = decode();
  // The first section's zero closes the zeros for both, so the second section's own (0, 0) is left
  // out. With a rule for each section, (0, 0) would appear twice.
  EXPECT_EQ(recordTitles(once), (std::vector<std::string>{recordTitle(0, 0), recordTitle(1, 2)}));
  // The second section alone is a decode of its own.
  EXPECT_EQ(recordTitles(itemsOf(*log02)), (std::vector<std::string>{recordTitle(0, 0), recordTitle(1, 2)}));

  std::vector<_QorDataItem> again = decode(), onA, onB;
  std::thread a([&] { onA = decode(); });
  std::thread b([&] { onB = decode(); });
  a.join();
  b.join();
  for (const std::vector<_QorDataItem>* other : {&again, &onA, &onB}) {
    ASSERT_EQ(other->size(), once.size());
    for (size_t i = 0; i < once.size(); ++i) EXPECT_EQ((*other)[i].name, once[i].name);
  }
}
