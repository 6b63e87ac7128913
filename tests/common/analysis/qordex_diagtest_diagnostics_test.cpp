// The criterion readers of the failure-analysis base over decoded logs.
#include "common/analysis/qordex_diagtest_diagnostics.h"

#include <gtest/gtest.h>

#include "testutil/fa_log_builder.h"

namespace QordexHandlers {
namespace {

using testutil::FaLogBuilder;

// The base with the command-specific steps left empty.
class Readers : public CliCmdDiagnostics {
 public:
  // Some tests hand over a temporary builder and read afterwards, so logData must not depend on
  // the builder once the constructor has returned.
  explicit Readers(const FaLogBuilder& builder) : CliCmdDiagnostics(CliOptionMap{}) { logData = builder.log(); }
  qor_status_t createSubSteps() override { return 0; }
  qor_status_t runSubSteps(bool) override { return 0; }
  qor_status_t deleteSubSteps() override { return 0; }
  bool detectDriveFamily() override { return true; }
  qor_status_t loadLogData() override { return 0; }
  // Works out the flags from the sense entries already read, for the given sense key; the entries
  // must therefore be in place before this is called.
  qor_status_t readSenseHeadFlags(uint8_t key) override {
    computeSenseHeadFlags(key);
    return 0;
  }
  qor_status_t readSelfTestResults() override { return 0; }
  qor_status_t readSmartAttributes() override { return 0; }
  qor_status_t readHeliumCondition() override { return 0; }
  uint16_t computeCauseCode() override { return 0; }
  qor_status_t fillOutputResult(bool) override { return 0; }
  // Gives the tests the criteria part of the object, which the read functions fill in.
  FaCriteria& c() { return *this; }
};

// Puts the values in one part as repeated items of the same name, in the given order, and returns
// the flag after a full walk over the log.
uint32_t vmmFlagOf(std::initializer_list<uint64_t> values) {
  FaLogBuilder log;
  log.part("Workload log file");
  for (uint64_t v : values) log.item("VMM value", v);
  Readers r(log);
  r.readLogItems();
  return r.c().vmmFlag;
}

// Same idea for the fly height, but no part is opened first: the item is found by its name alone.
uint32_t flyFlagOf(std::initializer_list<uint64_t> values) {
  FaLogBuilder log;
  for (uint64_t v : values) log.item("Fly Height [nm]", v);
  Readers r(log);
  r.readLogItems();
  return r.c().flyHeightFlag;
}

TEST(FaReaders, SpreadFlags) {
  // The distance between highest and lowest counts: F00h sets the flag, 8FFh on the next line does
  // not.
  EXPECT_EQ(vmmFlagOf({0x100, 0x1000}), 1u);
  EXPECT_EQ(vmmFlagOf({0x100, 0x9FF}), 0u);
  // If FFFF0000h were counted, the spread would be far above the one flagged above.
  EXPECT_EQ(vmmFlagOf({0x100, 0xFFFF0000, 0}), 0u);  // skipped values
  // A spread of 32 sets the flag and 31 does not.
  EXPECT_EQ(flyFlagOf({10, 42}), 1u);
  EXPECT_EQ(flyFlagOf({10, 41}), 0u);
  // The lowest value starts at 255 and 300 does not bring it down, so a single reading gives 300 -
  // 255 = 45, which is above the limit.
  EXPECT_EQ(flyFlagOf({300}), 1u);  // measured against the lowest's start of 255
  EXPECT_EQ(flyFlagOf({0, 0}), 0u);
}

// Each prediction belongs to the measurement start before it. The second start, 50, is older than
// 100, so its 22 is passed over although it comes later in the log.
TEST(FaReaders, HeliumPredictionFollowsTheNewestStart) {
  FaLogBuilder log;
  log.item("Time of a measurement start [sec.]", 100).item("Prediction life span time for He leak [H]", 11);
  log.item("Time of a measurement start [sec.]", 50).item("Prediction life span time for He leak [H]", 22);
  {
    Readers r(log);
    r.readLogItems();
    EXPECT_EQ(r.c().heLeakLifeHours, 11u);
  }
  // The newest start is remembered across parts: 200 in another part is later than 100, so 33
  // replaces 11. A new reader is needed because the first one was built from the shorter log.
  log.part("Other").item("Time of a measurement start [sec.]", 200).item("Prediction life span time for He leak [H]", 33);
  Readers r(log);
  r.readLogItems();
  EXPECT_EQ(r.c().heLeakLifeHours, 33u);
}

TEST(FaReaders, SingleValuesAndSums) {
  FaLogBuilder log;
  log.item("Accumulated Power On Time [sec.]", 0x1'0000'0005)  // the low 32 bits
      .item("Total LoadedHours (sec)", 0x1'0000'0007)
      .item("Read Sector Count Life (PIO)", 10)
      .item("Write Sector Count Life (DMA)", 5)
      .item("Time Line Management Data Log [0] : Code", 4)
      .part("Second")
      .item("Write Sector Count Life (FPDMA)", 1)
      .item("Highest temperature from shipment [Deg C]", 61)
      .item("Highest temperature from shipment [deg C]", 20)  // names are exact
      .item("Some Time Line Management Data Log item", 9);
  Readers r(log);
  r.readLogItems();
  // Power-on time is cut to 32 bits, which leaves 5 of 1'0000'0005h, while the loaded time on the
  // next line keeps its full width.
  EXPECT_EQ(r.c().powerOnSeconds, 5u);
  EXPECT_EQ(r.c().loadedSeconds, 0x1'0000'0007u);
  // Reads and writes of every transfer mode used here are added up over both parts: 10 + 5 + 1.
  EXPECT_EQ(r.c().sectorsTransferred, 16u);
  // The item spelled with a small "deg" is not matched, so its 20 does not replace 61.
  EXPECT_EQ(r.c().highestTemperature, 61u);
  // Timeline items are matched differently from the temperature: the text may stand anywhere in
  // the name, and the values are kept in log order.
  EXPECT_EQ(r.c().timelineValues, (std::vector<uint64_t>{4, 9}));
}

TEST(FaReaders, BlocksEventLogErrorLbas) {
  FaLogBuilder log;
  // The 22 fillers stand for the items between the title and the first entry. Each entry then
  // takes five items: the error LBA and four more.
  log.part("Event log file").item("Blocks Event Log").filler(22);
  for (unsigned i = 0; i < 2048; ++i) {
    log.entry("Log [%d] %s", i, "Error LBA", 1000 + i).filler(4);
  }
  log.item("Shock count in write operation", 150);  // the walk goes on after the entries
  Readers r(log);
  r.readLogItems();
  // The list ends one short of the 2048 entries in the log, so its last index is 2046.
  ASSERT_EQ(r.c().bmsErrorLbas.size(), 2047u);
  EXPECT_EQ(r.c().bmsErrorLbas[5], 1005u);
  EXPECT_EQ(r.c().bmsErrorLbas.back(), 1000u + 2046);  // entry 2047 is never added
  EXPECT_EQ(r.c().shockCount, 150u);

  // A log cut short inside the entries is read up to its end.
  FaLogBuilder cut;
  // The second entry lacks its four trailing items. Its LBA is still added, and the reader must
  // stop there without going past the end of the log.
  cut.item("Blocks Event Log").filler(22).entry("Log [%d] %s", 0, "Error LBA", 7).filler(4).entry("Log [%d] %s", 1,
                                                                                                  "Error LBA", 8);
  Readers shortLog(cut);
  shortLog.readLogItems();
  EXPECT_EQ(shortLog.c().bmsErrorLbas, (std::vector<uint64_t>{7, 8}));
}

// A "Sense Log" of the given (key, time, head, zone, cylinder) entries.
struct Sense {
  // Only these members vary between entries; senseLog() fills the rest with fixed values. Those
  // with a default may be left out of the braces.
  uint8_t key;
  uint32_t time;
  uint8_t head = 0;
  uint8_t zone = 0;
  uint32_t cylinder = 0;
  uint64_t lba = 0;
};

// Writes 13 items for each entry, twelve named ones and a reserved one, in a fixed order. Both
// time items get the same value, so a test cannot tell which of them the reader took.
FaLogBuilder senseLog(std::initializer_list<Sense> entries) {
  FaLogBuilder log;
  log.part("Event log file").item("Sense Log");
  unsigned i = 0;
  for (const Sense& s : entries) {
    const char* p = "Sense Log [%d] : %s";
    log.entry(p, i, "Time of occurrence (accumulated time) [sec.]", s.time)
        .entry(p, i, "Time of occurrence (power-on time) [sec.]", s.time)
        .entry(p, i, "Sense Key", s.key)
        .entry(p, i, "ASC(Additional Sense Code)", 0x11)
        .entry(p, i, "ASCQ(Additional Sense Code Qualifier)", 0x01)
        .entry(p, i, "Head Number", s.head)
        .entry(p, i, "Cylinder Number", s.cylinder)
        .entry(p, i, "Sector Number", 0)
        .entry(p, i, "Error Zone", s.zone)
        .entry(p, i, "Error Temperature", 40)
        .entry(p, i, "Error LBA (Long LBA)", s.lba)
        .entry(p, i, "Reassign LBA (Long LBA)", 0)
        .item("Sense Log reserved");
    ++i;
  }
  return log;
}

TEST(FaReaders, SenseEntrySelection) {
  // Each entry is given as key, time and head; the different heads show which entry was chosen.
  Readers r(senseLog({{1, 500, 4}, {3, 100, 5}, {1, 900, 6}}));
  r.readSenseLog();
  // All entries are kept in the list; the selection only decides which one fills the single sense
  // fields.
  EXPECT_EQ(r.c().senseEntries.size(), 3u);
  EXPECT_EQ(r.c().senseKey, 1u);  // 100 is not above 500; the later key-1 entry comes after a key 3
  EXPECT_EQ(r.c().senseTime, 500u);
  EXPECT_EQ(r.c().senseHead, 4u);
  EXPECT_EQ(r.c().senseAsc, 0x11u);

  // Here the second entry has key 4 and a later time than the key 1 entry, so it takes over.
  Readers later(senseLog({{1, 500}, {4, 600, 9}}));
  later.readSenseLog();
  EXPECT_EQ(later.c().senseKey, 4u);
  EXPECT_EQ(later.c().senseHead, 9u);

  // Entries with key 2 are never selected, so time and key keep their initial 0.
  Readers none(senseLog({{2, 500}, {2, 700}}));
  none.readSenseLog();
  EXPECT_EQ(none.c().senseTime, 0u);
  EXPECT_EQ(none.c().senseKey, 0u);
}

TEST(FaReaders, SenseHeadFlagsOfMediumErrors) {
  // Heads 0 and 1 both have a medium error in zone 2, which sets the first two flags. Neither of
  // them has a second place, so the third stays 0.
  Readers r(senseLog({{3, 1, 0, 2, 100}, {3, 2, 1, 2, 100}, {1, 3, 7, 7, 7}}));
  r.readSenseLog();
  EXPECT_EQ(r.c().sameZoneOtherHead, 1u);
  EXPECT_EQ(r.c().severalHeads, 1u);
  EXPECT_EQ(r.c().sameHeadOtherPlace, 0u);

  // One head with errors at zone 2, cylinder 100 and zone 3, cylinder 200: the opposite outcome,
  // with only the third flag set.
  Readers oneHead(senseLog({{3, 1, 0, 2, 100}, {3, 2, 0, 3, 200}}));
  oneHead.readSenseLog();
  EXPECT_EQ(oneHead.c().sameZoneOtherHead, 0u);
  EXPECT_EQ(oneHead.c().severalHeads, 0u);
  EXPECT_EQ(oneHead.c().sameHeadOtherPlace, 1u);
}

TEST(FaReaders, BmsEventLog) {
  FaLogBuilder log;
  log.part("Event log file").item("BMS Event Log");
  for (unsigned i = 0; i < 16; ++i)
    log.entry("BMS Event Log on SA- History Log [%u] : %s", i, "Un-recovered Error Count", 0x102);  // low 8 bits
  const char* p = "BMS Event Log on SA- Result Parameter [%u] : %s";
  log.entry(p, 0, "Accumulated power on sec", 777).entry(p, 0, "ASC", 0x11).entry(p, 0, "ASCQ", 0);
  log.entry(p, 0, "Sense Key", 3).entry(p, 0, "Head", 2).entry(p, 0, "Cylinder", 99);
  Readers r(log);
  EXPECT_EQ(r.readBmsEventLog(), 0u);
  // Each of the 16 counts is 102h, of which the low eight bits are 2: 16 * 2 = 32. Adding the full
  // values would give 4128.
  EXPECT_EQ(r.c().bmsHistoryErrors, 32u);
  // The result list has its full size although the log holds values for index 0 only.
  EXPECT_EQ(r.c().bmsResults.size(), 2048u);
  // The single result is taken from the one entry that holds data, not from the unfilled ones
  // after it.
  EXPECT_EQ(r.c().bmsResult.powerOnSeconds, 777u);
  EXPECT_EQ(r.c().bmsResult.cylinder, 99u);
  EXPECT_EQ(r.c().bmsResult.senseKey, 3u);

  // Two BMS sections make the history list too long.
  FaLogBuilder twice;
  twice.item("BMS Event Log").filler(40).item("BMS Event Log");
  Readers r2(twice);
  EXPECT_EQ(qor_status_code(r2.readBmsEventLog()), 7);

  // Without an "Event log file" part nothing is read.
  FaLogBuilder other;
  other.part("Workload log file").item("BMS Event Log").item("Sense Log");
  Readers r3(other);
  // A missing part is no error: the status is 0 and the criteria keep their defaults, even though
  // both titles are present in another part.
  EXPECT_EQ(r3.readBmsEventLog(), 0u);
  r3.readSenseLog();
  EXPECT_EQ(r3.c().bmsHistoryErrors, 0u);
  EXPECT_TRUE(r3.c().senseEntries.empty());
}

}  // namespace
}  // namespace QordexHandlers
