// QorSataDev's self-test slots against simulated SATA drives: progress and
// state, start and abort, the history of log 07h, polling times and the
// Selective self-test log; and a simulated test that runs to its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "testutil/ata_log_commands.h"
#include "testutil/sata_device.h"
#include "testutil/sim_time.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using QorTest::ataLogCommands;
using QorTest::putAtaLog;
using QorTest::selfTestPage;
using qortest::libCode;
using Commands = std::vector<std::string>;
using Drive = QorTest::OpenSataDrive<QorSataDev>;

namespace {

std::vector<uint16_t> hoursOf(const QorDevGenData<_QorSelfTestResult>& results) {
  std::vector<uint16_t> out;
  for (const _QorSelfTestResult& r : results.items) out.push_back(r.power_on_hours);
  return out;
}

}  // namespace

TEST(SataDevSelfTest, StatusFromTheSmartData) {
  Drive sata;
  struct Case {
    bool running;
    int64_t elapsedMs;  // of a test of 10 seconds
    uint8_t lastStatus;
    uint8_t percent;
    _QorSelfTestStatus status;
  };
  const Case cases[] = {
      {true, 6500, 0, 30, QOR_SELFTEST_ACTIVE},       // byte 363 F3h
      {false, 0, 0x21, 10, QOR_SELFTEST_COMPLETED},  // 21h: interrupted, 10 % left
      {false, 0, 0x00, 0, QOR_SELFTEST_COMPLETED},
  };
  for (const Case& c : cases) {
    auto& test = sata.sim().ataState().selfTest;
    test.running = c.running;
    test.subcommand = 0x02;
    test.startMs = qortest::simTimeNow() - c.elapsedMs;
    test.durationMs = 10000;
    test.executionStatus = c.lastStatus;
    uint8_t percent = 99;
    _QorSelfTestStatus status = QOR_SELFTEST_UNKNOWN;
    ASSERT_EQ(sata.dev->getSelfTestStatus(percent, status), 0u);
    EXPECT_EQ(percent, c.percent);
    EXPECT_EQ(status, c.status);
  }

  Drive off;
  off.sim().ataState().smartEnabled = false;
  uint8_t percent = 7;
  _QorSelfTestStatus status = QOR_SELFTEST_UNKNOWN;
  EXPECT_EQ(libCode(off.dev->getSelfTestStatus(percent, status)), 39);
  EXPECT_EQ(percent, 7);
  EXPECT_EQ(status, QOR_SELFTEST_UNKNOWN);
}

TEST(SataDevSelfTest, StartAndAbort) {
  Drive sata;
  EXPECT_EQ(libCode(sata.dev->runSelfTest(QOR_SELFTEST_ABORT, false)), 125);
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), (Commands{"B0D0"})) << "nothing to abort, nothing sent";
  sata.drives.drive(0).clearCommands();
  EXPECT_EQ(libCode(sata.dev->runSelfTest(_QorSelfTestCmd(6), false)), 126);
  EXPECT_TRUE(sata.drives.commands(0).empty());

  ASSERT_EQ(sata.dev->runSelfTest(QOR_SELFTEST_EXTENDED, false), 0u);
  // A second test ends the running one, as the host's abort would.
  ASSERT_EQ(sata.dev->runSelfTest(QOR_SELFTEST_SHORT, false), 0u);
  ASSERT_EQ(sata.dev->runSelfTest(QOR_SELFTEST_ABORT, true), 0u);
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), (Commands{"B0D4 02", "B0D4 01", "B0D0", "B0D4 7F"}));

  QorDevGenData<_QorSelfTestResult> results;
  ASSERT_EQ(sata.dev->getSelfTestResult(results), 0u);
  ASSERT_EQ(results.count(), 2u);
  EXPECT_EQ(results.items[0].type, QOR_SELFTEST_SHORT);
  EXPECT_EQ(results.items[0].status, QOR_SELFTEST_ABORTED);
  EXPECT_EQ(results.items[1].type, QOR_SELFTEST_EXTENDED);
  EXPECT_EQ(results.items[1].status, QOR_SELFTEST_ABORTED);

  sata.drives.drive(0).clearCommands();
  ASSERT_EQ(sata.dev->runSelfTest(QOR_SELFTEST_CONVEYANCE, true), 0u);
  ASSERT_EQ(sata.dev->runSelfTest(QOR_SELFTEST_OFFLINE, false), 0u);
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), (Commands{"B0D4 83", "B0D4 00"}));
}

TEST(SataDevSelfTest, SimulatedTestRunsToItsEnd) {
  Drive sata(R"("medium_errors": [123456])");
  ASSERT_EQ(sata.dev->runSelfTest(QOR_SELFTEST_SHORT, false), 0u);
  // Polls alone do not move it on: it runs on the drive's clock.
  uint8_t percent = 0;
  _QorSelfTestStatus status = QOR_SELFTEST_UNKNOWN;
  for (int polls = 0; polls < 20; ++polls) ASSERT_EQ(sata.dev->getSelfTestStatus(percent, status), 0u);
  EXPECT_EQ(status, QOR_SELFTEST_ACTIVE);
  EXPECT_EQ(percent, 90);
  // The SMART data's short routine takes 2 minutes: a poll every 12 seconds
  // sees a tenth more done each time.
  std::vector<unsigned> seen;
  for (int polls = 0; status == QOR_SELFTEST_ACTIVE && polls < 20; ++polls) {
    qortest::simTimePass(12000);
    ASSERT_EQ(sata.dev->getSelfTestStatus(percent, status), 0u);
    if (status == QOR_SELFTEST_ACTIVE) seen.push_back(percent);
  }
  EXPECT_EQ(seen, (std::vector<unsigned>{90, 80, 70, 60, 50, 40, 30, 20, 10}));
  EXPECT_EQ(status, QOR_SELFTEST_COMPLETED);  // not running; the outcome is in the log

  QorDevGenData<_QorSelfTestResult> results;
  ASSERT_EQ(sata.dev->getSelfTestResult(results), 0u);
  ASSERT_EQ(results.count(), 1u);
  EXPECT_EQ(results.items[0].number, 1);
  EXPECT_EQ(results.items[0].type, QOR_SELFTEST_SHORT);
  EXPECT_EQ(results.items[0].status, QOR_SELFTEST_LBA_ERROR);
  EXPECT_EQ(results.items[0].failing_lba, 123456u);
  std::vector<uint64_t> lbas{7};  // the list holds what the log holds, not what the caller had
  ASSERT_EQ(sata.dev->getSelfTestErrLbaList(lbas), 0u);
  EXPECT_EQ(lbas, (std::vector<uint64_t>{123456}));

  // A captive test runs to its end within the command; its failure fails it.
  EXPECT_EQ(libCode(sata.dev->runSelfTest(QOR_SELFTEST_EXTENDED, true)), 106);
  QorDevGenData<_QorSelfTestResult> two;
  ASSERT_EQ(sata.dev->getSelfTestResult(two), 0u);
  ASSERT_EQ(two.count(), 2u);
  EXPECT_EQ(two.items[0].type, QOR_SELFTEST_EXTENDED);
  EXPECT_EQ(two.items[0].captive, 1u);
  EXPECT_EQ(two.items[1].type, QOR_SELFTEST_SHORT);

  Drive healthy;
  ASSERT_EQ(healthy.dev->runSelfTest(QOR_SELFTEST_SHORT, true), 0u);
  QorDevGenData<_QorSelfTestResult> passed;
  ASSERT_EQ(healthy.dev->getSelfTestResult(passed), 0u);
  ASSERT_EQ(passed.count(), 1u);
  EXPECT_EQ(passed.items[0].status, QOR_SELFTEST_COMPLETED);
  EXPECT_EQ(passed.items[0].failing_lba, 0u);
}

TEST(SataDevSelfTest, HistoryMostRecentFirst) {
  Drive sata;
  // Index 5 with descriptors 1-7 filled: 5, 4, 3, 2, 1, then 7, 6; the
  // empty descriptors 8-19 give nothing.
  putAtaLog(sata.sim(), 0x07,
            selfTestPage(5, {{1, 0x01, 0x00, 1, 0}, {2, 0x02, 0x00, 2, 0}, {3, 0x81, 0x70, 3, 0x123456789ABC},
                             {4, 0x05, 0x00, 4, 0}, {5, 0x01, 0x00, 5, 0}, {6, 0x03, 0x10, 6, 0},
                             {7, 0x04, 0x00, 7, 0}}));
  sata.drives.drive(0).clearCommands();
  QorDevGenData<_QorSelfTestResult> results;
  ASSERT_EQ(sata.dev->getSelfTestResult(results), 0u);
  EXPECT_EQ(hoursOf(results), (std::vector<uint16_t>{5, 4, 3, 2, 1, 7, 6}));
  for (unsigned i = 0; i < results.count(); ++i) EXPECT_EQ(results.items[i].number, i + 1);
  const _QorSelfTestResult& captive = results.items[2];
  EXPECT_EQ(captive.type, QOR_SELFTEST_SHORT);
  EXPECT_EQ(captive.captive, 1u);
  EXPECT_EQ(captive.status, QOR_SELFTEST_LBA_ERROR);
  EXPECT_EQ(captive.failing_lba, 0x123456789ABCu);
  EXPECT_EQ(results.items[1].type, QOR_SELFTEST_OFFLINE) << "descriptor 4, test type 05h";
  ASSERT_EQ(results.buffers.size(), 1u);
  EXPECT_EQ(results.buffers[0]->getName(), "Extended Smart Self-test Log");
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), (Commands{"2F 07:0000 x1 f0"}));

  // Index 0: the page and no entry.
  putAtaLog(sata.sim(), 0x07, selfTestPage(0, {{1, 0x01, 0x00, 1, 0}}));
  QorDevGenData<_QorSelfTestResult> empty;
  ASSERT_EQ(sata.dev->getSelfTestResult(empty), 0u);
  EXPECT_EQ(empty.count(), 0u);
  ASSERT_EQ(empty.buffers.size(), 1u);
  auto* page = static_cast<QorLogBuffer*>(empty.buffers[0].get());
  EXPECT_EQ(page->getPageId(), 0x07);
  EXPECT_EQ(page->getSubPageId(), 0);
  EXPECT_EQ(page->getName(), "Extended Smart Self-test Log");

  // Nineteen descriptors a page: 19 stays on page 0 from its last
  // descriptor, 20 reads page 1 from its first, 39 reads page 2.
  struct Case {
    uint16_t index;
    Commands reads;
    std::vector<uint16_t> hours;
  };
  const Case cases[] = {
      {19, {"2F 07:0000 x1 f0"}, {19, 18}},
      {20, {"2F 07:0000 x1 f0", "2F 07:0001 x1 f0"}, {101, 119}},
      {39, {"2F 07:0000 x1 f0", "2F 07:0002 x1 f0"}, {201}},
  };
  QordexSim::Bytes pages = selfTestPage(0, {{18, 0x01, 0x00, 18, 0}, {19, 0x01, 0x00, 19, 0}});
  QordexSim::Bytes page1 = selfTestPage(0, {{1, 0x01, 0x00, 101, 0}, {19, 0x01, 0x00, 119, 0}});
  QordexSim::Bytes page2 = selfTestPage(0, {{1, 0x01, 0x00, 201, 0}});
  pages.insert(pages.end(), page1.begin(), page1.end());
  pages.insert(pages.end(), page2.begin(), page2.end());
  for (const Case& c : cases) {
    pages[2] = uint8_t(c.index);
    putAtaLog(sata.sim(), 0x07, pages);
    sata.drives.drive(0).clearCommands();
    QorDevGenData<_QorSelfTestResult> got;
    ASSERT_EQ(sata.dev->getSelfTestResult(got), 0u) << c.index;
    EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), c.reads) << c.index;
    EXPECT_EQ(hoursOf(got), c.hours) << c.index;
    EXPECT_EQ(static_cast<QorLogBuffer*>(got.buffers[0].get())->getSubPageId(), (c.index - 1) / 19)
        << c.index;
  }

  // A page the drive cannot give (aborted, also when asked once more): the
  // history of the SMART self-test log instead; with SMART off that cannot
  // be read either, and the READ LOG EXT failure is the answer, with nothing
  // in the holder.
  pages[2] = 60;
  putAtaLog(sata.sim(), 0x07, pages);
  sata.drives.drive(0).clearCommands();
  QorDevGenData<_QorSelfTestResult> fallback;
  ASSERT_EQ(sata.dev->getSelfTestResult(fallback), 0u);
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)),
            (Commands{"2F 07:0000 x1 f0", "2F 07:0003 x1 f0", "2F 07:0003 x1 f0", "B0D5 06 x1"}));
  ASSERT_EQ(fallback.buffers.size(), 1u);
  EXPECT_EQ(fallback.buffers[0]->getName(), "Smart Self-test Log");
  sata.sim().ataState().smartEnabled = false;
  ASSERT_EQ(sata.dev->refresh(), 0u);
  QorDevGenData<_QorSelfTestResult> failed;
  EXPECT_EQ(libCode(sata.dev->getSelfTestResult(failed)), 100);
  EXPECT_EQ(failed.count() + failed.buffers.size(), 0u);
}

TEST(SataDevSelfTest, HistoryWithoutGplFromTheSmartLog) {
  // The emulated disk without GPL: no READ LOG EXT is sent; its log 06h
  // gives the two short tests as smartctl lists them.
  Drive disk(QorTest::kNoGplDiskKeys);
  putAtaLog(disk.sim(), 0x06, QorTest::noGplDiskSelfTestLog(), false, true);
  QorDevGenData<_QorSelfTestResult> results;
  ASSERT_EQ(disk.dev->getSelfTestResult(results), 0u);
  EXPECT_EQ(ataLogCommands(disk.drives.commands(0)), (Commands{"B0D5 06 x1"}));
  ASSERT_EQ(results.count(), 2u);
  for (unsigned i = 0; i < 2; ++i) {
    EXPECT_EQ(results.items[i].number, i + 1);
    EXPECT_EQ(results.items[i].type, QOR_SELFTEST_SHORT);
    EXPECT_EQ(results.items[i].captive, 0u);
    EXPECT_EQ(results.items[i].status, QOR_SELFTEST_COMPLETED);
    EXPECT_EQ(results.items[i].power_on_hours, 4660);
    EXPECT_EQ(results.items[i].failing_lba, 0u);
  }
  ASSERT_EQ(results.buffers.size(), 1u);
  EXPECT_EQ(results.buffers[0]->getName(), "Smart Self-test Log");
  EXPECT_EQ(static_cast<QorLogBuffer*>(results.buffers[0].get())->getPageId(), 0x06);

  // The 21 descriptors are a ring too, and their LBA has 28 bits in four
  // bytes: index 1 gives descriptor 1, then 21 down to 2; an index past 21
  // names no descriptor.
  Drive sata(R"("gpl": false)");
  QordexSim::Bytes page(512);
  auto put = [&page](unsigned n, uint8_t type, uint8_t status, uint16_t hours, uint32_t lba) {
    unsigned at = 2 + 24 * (n - 1);
    page[at] = type;
    page[at + 1] = status;
    page[at + 2] = uint8_t(hours);
    page[at + 3] = uint8_t(hours >> 8);
    for (unsigned i = 0; i < 4; ++i) page[at + 5 + i] = uint8_t(lba >> (8 * i));
  };
  put(1, 0x02, 0x00, 30, 0);
  put(2, 0x81, 0x70, 10, 0x0FEDCBA9);
  put(21, 0x01, 0x00, 20, 0);
  page[508] = 1;
  putAtaLog(sata.sim(), 0x06, page, false, true);
  QorDevGenData<_QorSelfTestResult> ring;
  ASSERT_EQ(sata.dev->getSelfTestResult(ring), 0u);
  EXPECT_EQ(hoursOf(ring), (std::vector<uint16_t>{30, 20, 10}));
  EXPECT_EQ(ring.items[2].failing_lba, 0x0FEDCBA9u);
  EXPECT_EQ(ring.items[2].status, QOR_SELFTEST_LBA_ERROR);
  EXPECT_EQ(ring.items[2].captive, 1u);
  page[508] = 22;
  putAtaLog(sata.sim(), 0x06, page, false, true);
  QorDevGenData<_QorSelfTestResult> beyond;
  ASSERT_EQ(sata.dev->getSelfTestResult(beyond), 0u);
  EXPECT_EQ(beyond.count(), 0u);
  EXPECT_EQ(beyond.buffers.size(), 1u);

  // With SMART off there is no route to the history: nothing is sent.
  sata.sim().ataState().smartEnabled = false;
  ASSERT_EQ(sata.dev->refresh(), 0u);
  sata.drives.drive(0).clearCommands();
  QorDevGenData<_QorSelfTestResult> off;
  EXPECT_EQ(libCode(sata.dev->getSelfTestResult(off)), 128);
  EXPECT_TRUE(sata.drives.commands(0).empty());

  // A test the drive runs lands in its SMART log and is read back from it.
  Drive running(R"("gpl": false, "medium_errors": [123456])");
  EXPECT_EQ(libCode(running.dev->runSelfTest(QOR_SELFTEST_EXTENDED, true)), 106);
  QorDevGenData<_QorSelfTestResult> ran;
  ASSERT_EQ(running.dev->getSelfTestResult(ran), 0u);
  ASSERT_EQ(ran.count(), 1u);
  EXPECT_EQ(ran.items[0].failing_lba, 123456u);
}

TEST(SataDevSelfTest, PollingTimes) {
  Drive sata;
  sata.sim().ataState().extendedSelfTestMinutes = 0x01F4;  // bytes 375-376 F4h 01h, byte 373 FFh
  struct Case {
    _QorSelfTestCmd kind;
    uint32_t seconds;
  };
  const Case cases[] = {{QOR_SELFTEST_SHORT, 120},     {QOR_SELFTEST_EXTENDED, 30000}, {QOR_SELFTEST_CONVEYANCE, 300},
                        {QOR_SELFTEST_SELECTIVE, 0},   {QOR_SELFTEST_ABORT, 0},        {QOR_SELFTEST_OFFLINE, 0}};
  for (const Case& c : cases) {
    uint32_t seconds = 1;
    ASSERT_EQ(sata.dev->getSelfTestPollingTime(c.kind, seconds), 0u);
    EXPECT_EQ(seconds, c.seconds) << c.kind;
  }
  sata.sim().ataState().smartEnabled = false;
  uint32_t seconds = 5;
  EXPECT_EQ(libCode(sata.dev->getSelfTestPollingTime(QOR_SELFTEST_SHORT, seconds)), 39);
  EXPECT_EQ(seconds, 5u);
}

TEST(SataDevSelfTest, SelectiveLogWithChecksum) {
  Drive sata;
  QorBuffer log(512, QOR_LITTLE_ENDIAN);
  log[0] = 0x01;
  log[2] = 0x03;  // span 1 starts at LBA 3; bytes 0-510 sum to 05h
  log[500] = 0x01;
  log[511] = 0x5A;  // replaced
  ASSERT_EQ(sata.dev->writeSelectiveSelfTestLog(&log), 0u);
  EXPECT_EQ(log[511], 0xFB);
  const QordexSim::Bytes& stored = sata.sim().ataState().logs[0x09].data;
  EXPECT_EQ(stored[511], 0xFB);
  EXPECT_EQ(stored[2], 0x03);
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), (Commands{"B0D6 09 x1", "EC"})) << "IDENTIFY read again";

  QorBuffer back(512, QOR_LITTLE_ENDIAN);
  ASSERT_EQ(sata.dev->readSelectiveSelfTestLog(&back), 0u);
  EXPECT_TRUE(back.compare(log));

  sata.drives.drive(0).clearCommands();
  QorBuffer shortLog(100, QOR_LITTLE_ENDIAN);
  EXPECT_EQ(libCode(sata.dev->writeSelectiveSelfTestLog(&shortLog)), 7);
  EXPECT_EQ(libCode(sata.dev->writeSelectiveSelfTestLog(nullptr)), 3);
  EXPECT_TRUE(sata.drives.commands(0).empty());
}
