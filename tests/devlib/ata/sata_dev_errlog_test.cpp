// QorSataDev's error-log slots against simulated SATA drives whose extended
// comprehensive SMART error log (03h) and self-test log (07h) hold the pages
// each test gives: the entries most recent first, the short list and text,
// the failing LBAs and the error counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdlib/cmdlib_smart.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "testutil/ata_log_commands.h"
#include "testutil/sata_device.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using QorTest::ataLogCommands;
using QorTest::putAtaLog;
using qortest::libCode;
using Commands = std::vector<std::string>;
using Drive = QorTest::OpenSataDrive<QorSataDev>;

namespace {

// One data structure n (1-4) of a page of log 03h: the failing command
// (structure 5), optionally an earlier one (structure 3), and the error.
struct ErrorDs {
  unsigned n;
  uint8_t command;  // 0: structure 5 empty
  uint8_t commandDevice;
  uint8_t error;
  uint8_t status;
  uint8_t errorDevice;
  uint64_t lba;
  uint16_t hours;  // tells the entries apart
  uint8_t earlierCommand = 0;
};

void putLba(QordexSim::Bytes& page, unsigned at, uint64_t lba) {
  // Register-pair order: 7:0, 31:24, 15:8, 39:32, 23:16, 47:40.
  const unsigned shifts[] = {0, 24, 8, 32, 16, 40};
  for (unsigned i = 0; i < 6; ++i) page[at + i] = uint8_t(lba >> shifts[i]);
}

QordexSim::Bytes errorPage(uint16_t index, std::initializer_list<ErrorDs> structures) {
  QordexSim::Bytes page(512);
  page[0] = 1;
  page[2] = uint8_t(index);
  page[3] = uint8_t(index >> 8);
  for (const ErrorDs& d : structures) {
    unsigned ds = 4 + 124 * (d.n - 1);
    unsigned failing = ds + 72;
    page[failing + 11] = d.commandDevice;
    page[failing + 12] = d.command;
    putLba(page, failing + 5, d.lba);
    if (d.earlierCommand != 0) page[ds + 36 + 12] = d.earlierCommand;
    unsigned err = ds + 90;
    page[err + 1] = d.error;
    putLba(page, err + 4, d.lba);
    page[err + 10] = d.errorDevice;
    page[err + 11] = d.status;
    page[err + 32] = uint8_t(d.hours);
    page[err + 33] = uint8_t(d.hours >> 8);
  }
  return page;
}

QordexSim::Bytes join(std::initializer_list<QordexSim::Bytes> pages) {
  QordexSim::Bytes all;
  for (const auto& p : pages) all.insert(all.end(), p.begin(), p.end());
  return all;
}

constexpr uint8_t kReadDma = 0xC8;
constexpr uint8_t kReadDmaExt = 0x25;

std::vector<uint16_t> hoursOf(const std::vector<_QorSmartErrEntry>& entries) {
  std::vector<uint16_t> out;
  for (const _QorSmartErrEntry& e : entries) out.push_back(e.ata.life_hours);
  return out;
}

// Two pages with index 5: page 1 structure 1 is the newest error.
QordexSim::Bytes twoPagesIndex5() {
  return join({errorPage(5, {{1, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 10, 1},
                             {2, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 20, 2},
                             {3, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 30, 3},
                             {4, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 40, 4}}),
               errorPage(5, {{1, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 50, 5},
                             {2, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 60, 6},
                             {3, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 7},  // never used
                             {4, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 80, 8}})});
}

}  // namespace

TEST(SataDevErrorLog, EntriesMostRecentFirst) {
  Drive sata;
  putAtaLog(sata.sim(), 0x03, twoPagesIndex5());
  sata.drives.drive(0).clearCommands();
  QorDevGenData<_QorSmartErrEntry> log;
  ASSERT_EQ(sata.dev->getSmartErrorLog(log), 0u);
  // Page 1 structure 1, page 0 structures 4-1, then page 1 structures 4-2
  // (structure 3 holds no error).
  EXPECT_EQ(hoursOf(log.items), (std::vector<uint16_t>{5, 4, 3, 2, 1, 8, 6}));
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)),
            (Commands{"2F 00:0000 x1 f0", "2F 03:0000 x1 f0", "2F 03:0001 x1 f0", "2F 03:0000 x1 f0"}));
  ASSERT_EQ(log.buffers.size(), 2u);
  EXPECT_EQ(log.buffers[0]->getName(), "Extended Comprehensive SMART Error log page 1");
  EXPECT_EQ(log.buffers[1]->getName(), "Extended Comprehensive SMART Error log page 0");
  const _QorSmartErrAta& newest = log.items[0].ata;
  EXPECT_EQ(newest.status, 0x51);
  EXPECT_EQ(newest.error, 0x40);
  EXPECT_EQ(newest.err_lba, 50u);
  ASSERT_EQ(newest.command_count, 1);
  EXPECT_EQ(newest.commands[0].command, kReadDmaExt);
  EXPECT_EQ(newest.commands[0].lba, 50u);

  // The command object hands out the same order.
  QordexCmdlib::QorDexSmartError command("PHYSICALDRIVE0", 0);
  ASSERT_EQ(command.execute(), 0u);
  std::vector<_QorSmartErrEntry> handed(command.errBegin(), command.errEnd());
  EXPECT_EQ(hoursOf(handed), (std::vector<uint16_t>{5, 4, 3, 2, 1, 8, 6}));
}

TEST(SataDevErrorLog, IndexCases) {
  struct Case {
    const char* name;
    QordexSim::Bytes pages;
    Commands pageReads;
    std::vector<uint16_t> hours;
    size_t buffers;
  };
  auto page = [](uint16_t index, uint16_t base) {
    return errorPage(index, {{1, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 1, uint16_t(base + 1)},
                             {2, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 2, uint16_t(base + 2)},
                             {3, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 3, uint16_t(base + 3)},
                             {4, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 4, uint16_t(base + 4)}});
  };
  const Case cases[] = {
      {"index 4, one page", page(4, 0), {"2F 03:0000 x1 f0"}, {4, 3, 2, 1}, 1},
      {"index 2, one page", page(2, 0), {"2F 03:0000 x1 f0"}, {2, 1, 4, 3}, 1},
      {"index 8, two pages", join({page(8, 0), page(8, 10)}), {"2F 03:0001 x1 f0", "2F 03:0000 x1 f0"},
       {14, 13, 12, 11, 4, 3, 2, 1}, 2},
      {"index 0", page(0, 0), {}, {}, 1},
  };
  for (const Case& c : cases) {
    Drive sata;
    putAtaLog(sata.sim(), 0x03, c.pages);
    sata.drives.drive(0).clearCommands();
    QorDevGenData<_QorSmartErrEntry> log;
    ASSERT_EQ(sata.dev->getSmartErrorLog(log), 0u) << c.name;
    Commands reads{"2F 00:0000 x1 f0", "2F 03:0000 x1 f0"};
    reads.insert(reads.end(), c.pageReads.begin(), c.pageReads.end());
    EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), reads) << c.name;
    EXPECT_EQ(hoursOf(log.items), c.hours) << c.name;
    EXPECT_EQ(log.buffers.size(), c.buffers) << c.name;
  }

  // An index past the log asks the drive for a page it does not have; the
  // drive's answer is the result.
  Drive beyond;
  putAtaLog(beyond.sim(), 0x03, page(9, 0));
  QorDevGenData<_QorSmartErrEntry> log;
  EXPECT_EQ(libCode(beyond.dev->getSmartErrorLog(log)), 100);

  // A drive that lists no log 03h.
  Drive without;
  without.sim().ataState().logs.erase(0x03);
  EXPECT_EQ(libCode(without.dev->getSmartErrorLog(log)), 83);
}

TEST(SataDevErrorLog, WithoutGplFromTheSummaryLog) {
  // The emulated disk without GPL: its summary error log, no error logged,
  // as smartctl -l error reports it; no READ LOG EXT is sent.
  Drive disk(QorTest::kNoGplDiskKeys);
  putAtaLog(disk.sim(), 0x01, QorTest::noGplDiskSummaryErrorLog(), false, true);
  disk.drives.drive(0).clearCommands();
  QorDevGenData<_QorSmartErrEntry> none;
  ASSERT_EQ(disk.dev->getSmartErrorLog(none), 0u);
  EXPECT_EQ(ataLogCommands(disk.drives.commands(0)), (Commands{"B0D5 01 x1"}));
  EXPECT_EQ(none.count(), 0u);
  ASSERT_EQ(none.buffers.size(), 1u);
  EXPECT_EQ(none.buffers[0]->getName(), "Summary Smart Error Log");

  // Its 28-bit entries, the most recent first, LBA 27:24 taken from the
  // Device register.
  Drive sata(R"("gpl": false, "ext_errors": [{"command": "0xC8", "lba": 85079126, "error": "0x40",)"
             R"( "status": "0x51"}, {"command": "0x25", "lba": 100, "error": "0x04", "status": "0x51"}])");
  QorDevGenData<_QorSmartErrEntry> log;
  ASSERT_EQ(sata.dev->getSmartErrorLog(log), 0u);
  ASSERT_EQ(log.count(), 2u);
  EXPECT_EQ(log.items[0].ata.error, 0x04);
  const _QorSmartErrAta& older = log.items[1].ata;
  EXPECT_EQ(older.err_lba, 0x5123456u);
  EXPECT_EQ(older.err_device, 0x45);
  EXPECT_EQ(older.transport, 0);
  ASSERT_EQ(older.command_count, 1);
  EXPECT_EQ(older.commands[0].command, kReadDma);
  EXPECT_EQ(older.commands[0].lba, 0x5123456u);

  // A drive with GPL that refuses READ LOG EXT: the summary log where it
  // has one, else the refusal, with nothing in the holder.
  Drive refusing(R"("faults": [{"type": "ata_error", "ata_command": "0x2F", "error": 4}])");
  QorDevGenData<_QorSmartErrEntry> failed;
  EXPECT_EQ(libCode(refusing.dev->getSmartErrorLog(failed)), 100);
  EXPECT_EQ(failed.count() + failed.buffers.size(), 0u);
  putAtaLog(refusing.sim(), 0x01, QorTest::noGplDiskSummaryErrorLog(), false, true);
  QorDevGenData<_QorSmartErrEntry> summary;
  ASSERT_EQ(refusing.dev->getSmartErrorLog(summary), 0u);
  EXPECT_EQ(summary.buffers.size(), 1u);
}

TEST(SataDevErrorLog, ShortListAndText) {
  Drive sata;
  // Page 1's own index is 0: it adds nothing.
  QordexSim::Bytes pages = join({errorPage(6, {{2, kReadDmaExt, 0x40, 0x04, 0x41, 0x40, 0x1234, 1}}),
                                 errorPage(0, {{1, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 0x99, 2}})});
  putAtaLog(sata.sim(), 0x03, pages);
  std::vector<QorGenDev::_extCompErr> list{QorGenDev::_extCompErr(1, 1, 1, 1, 1, 1)};
  ASSERT_EQ(sata.dev->getExtCompErrList(list), 0u);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].lba, 0x1234u);
  EXPECT_EQ(list[0].lbaMode, 1);
  EXPECT_EQ(list[0].error, 0x04);
  EXPECT_EQ(list[0].status, 0x41);
  std::vector<QorGenDev::_extCompErr> again;
  ASSERT_EQ(sata.dev->getExtCompErrList(again), 0u);
  EXPECT_EQ(again.size(), 1u);

  std::string text;
  ASSERT_EQ(sata.dev->getCsvSenseData(text), 0u);
  EXPECT_EQ(text, "65-4");
  putAtaLog(sata.sim(), 0x03, errorPage(1, {{1, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 7, 1}}));
  ASSERT_EQ(sata.dev->getCsvSenseData(text), 0u);
  EXPECT_EQ(text, "81-64");
  putAtaLog(sata.sim(), 0x03, errorPage(0, {}));
  ASSERT_EQ(sata.dev->getCsvSenseData(text), 0u);
  EXPECT_EQ(text, "0-0");

  sata.sim().ataState().logs.erase(0x03);
  text = "kept";
  EXPECT_EQ(libCode(sata.dev->getCsvSenseData(text)), 83);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(libCode(sata.dev->getExtCompErrList(list)), 83);
  EXPECT_EQ(list.size(), 1u);
}

TEST(SataDevErrorLog, FailingLbasOfTheErrorLog) {
  Drive sata;
  putAtaLog(sata.sim(), 0x03,
            join({errorPage(3, {{1, kReadDma, 0xE0, 0x40, 0x51, 0xE5, 0x123456, 1},   // LBA 27:24 in Device
                                {2, kReadDmaExt, 0x40, 0x04, 0x51, 0x40, 0x777, 2},  // abort only
                                {3, kReadDmaExt, 0x40, 0x01, 0x51, 0x40, 0x888888888, 3}}),
                  errorPage(0, {{1, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 0x888888888, 4},  // again
                                {2, kReadDmaExt, 0x00, 0x40, 0x51, 0x00, 0x999, 5}})}));  // not an LBA command
  std::vector<uint64_t> lbas{42};
  ASSERT_EQ(sata.dev->getErrLogLbaList(lbas), 0u);
  EXPECT_EQ(lbas, (std::vector<uint64_t>{0x5123456, 0x888888888}));

  sata.sim().ataState().logs.erase(0x03);
  lbas = {42};
  EXPECT_EQ(libCode(sata.dev->getErrLogLbaList(lbas)), 83);
  EXPECT_EQ(lbas, (std::vector<uint64_t>{42}));
}

TEST(SataDevErrorLog, FailingLbasOfTheSelfTestLog) {
  Drive sata;
  QordexSim::Bytes page =
      QorTest::selfTestPage(4, {{1, 0x02, 0x70, 1, 0x100},   // read element
                                {2, 0x02, 0x60, 1, 0x200},   // servo element
                                {3, 0x02, 0x50, 1, 0x300},   // electrical: never an LBA
                                {4, 0x02, 0x70, 1, 0},       // no LBA
                                {5, 0x02, 0x70, 1, 0x100}});  // again
  putAtaLog(sata.sim(), 0x07, page);
  // The list holds what the log holds, as the error log's list does: what
  // the caller passed in goes, unless the log is not there.
  std::vector<uint64_t> lbas{0x100, 5};
  ASSERT_EQ(sata.dev->getSelfTestErrLbaList(lbas), 0u);
  EXPECT_EQ(lbas, (std::vector<uint64_t>{0x100, 0x200}));

  sata.sim().ataState().logs.erase(0x07);
  lbas = {42};
  EXPECT_EQ(libCode(sata.dev->getSelfTestErrLbaList(lbas)), 83);
  EXPECT_EQ(lbas, (std::vector<uint64_t>{42}));
}

TEST(SataDevErrorLog, ErrorCounters) {
  struct Case {
    const char* name;
    QordexSim::Bytes pages;
    uint64_t count;
  };
  const Case cases[] = {
      {"abort only", errorPage(1, {{1, kReadDmaExt, 0x40, 0x04, 0x51, 0x40, 1, 1}}), 0},
      {"IDNF", errorPage(1, {{1, 0x35, 0x40, 0x10, 0x51, 0x40, 1, 1}}), 1},
      {"not an LBA command", errorPage(1, {{1, 0xB0, 0x00, 0x40, 0x51, 0x00, 1, 1}}), 0},
      {"on page 1", join({errorPage(0, {}), errorPage(0, {{4, kReadDmaExt, 0x40, 0x02, 0x51, 0x40, 1, 1}})}), 1},
  };
  for (const Case& c : cases) {
    Drive sata;
    putAtaLog(sata.sim(), 0x03, c.pages);
    uint64_t count = 9;
    bool valid = false;
    ASSERT_EQ(sata.dev->getWriteErrCount(count, valid), 0u) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_TRUE(valid) << c.name;
  }

  Drive sata;
  uint64_t count = 9;
  bool valid = true;
  // A directory that lists a page the drive cannot give: the search is cut
  // short, so nothing is claimed.
  putAtaLog(sata.sim(), 0x03, errorPage(0, {}));
  sata.sim().ataState().logs[0x03].listedPages = 2;
  EXPECT_EQ(libCode(sata.dev->getWriteErrCount(count, valid)), 100);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(valid);
  // An error found before the failed page still counts.
  putAtaLog(sata.sim(), 0x03, errorPage(1, {{1, kReadDmaExt, 0x40, 0x40, 0x51, 0x40, 1, 1}}));
  sata.sim().ataState().logs[0x03].listedPages = 2;
  EXPECT_EQ(sata.dev->getWriteErrCount(count, valid), 0u) << "found on page 0, page 1 never read";
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(valid);

  sata.sim().ataState().logs.erase(0x03);
  valid = true;
  EXPECT_EQ(libCode(sata.dev->getWriteErrCount(count, valid)), 83);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(valid);

  sata.drives.drive(0).clearCommands();
  count = 5;
  valid = true;
  EXPECT_EQ(sata.dev->getReadErrCount(count, valid), 0u);
  EXPECT_FALSE(valid);
  EXPECT_EQ(count, 5u);
  valid = true;
  EXPECT_EQ(sata.dev->getVerifyErrCount(count, valid), 0u);
  EXPECT_FALSE(valid);
  EXPECT_TRUE(sata.drives.commands(0).empty());
}
