// The butterfly seek and boundary write tests against simulated drives:
// the sweep plan, what each test sends to the drive, failures and abort.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_boundary.h"
#include "cmdlib/cmdlib_butterfly.h"
#include "testutil/lock_folder.h"
#include "testutil/log_capture.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace QordexCmdlib;
using qortest::libCode;
using Sweep = QorDexCmdButterflySeek::Sweep;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";
constexpr uint8_t kWrite16 = 0x8A;
constexpr uint8_t kVerify16 = 0x8F;

// The LBA of every media command of one operation code, in order.
std::vector<uint64_t> lbasOf(QorTest::VirtualDrives& drives, uint8_t opcode) {
  std::vector<uint64_t> out;
  for (const auto& c : drives.commands(0)) {
    if (c.opcode() != opcode) continue;
    uint64_t lba = 0;
    for (int i = 2; i < 10; ++i) lba = lba << 8 | c.cdb[i];
    out.push_back(lba);
  }
  return out;
}

std::vector<uint64_t> span(uint64_t first, uint64_t last) {
  std::vector<uint64_t> out;
  for (uint64_t lba = first; lba <= last; ++lba) out.push_back(lba);
  return out;
}

// The last progress call of a test.
template <class Stage>
struct LastProgress {
  std::mutex mutex;
  Stage stage{};
  uint64_t total = 0;
  uint64_t remaining = 0;
  unsigned calls = 0;
  static void record(Stage stage, uint64_t total, uint64_t remaining, void* user) {
    auto* self = static_cast<LastProgress*>(user);
    std::lock_guard<std::mutex> guard(self->mutex);
    self->stage = stage;
    self->total = total;
    self->remaining = remaining;
    ++self->calls;
  }
};

class SeekTests : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
};

}  // namespace

TEST(ButterflyPlan, SweepsSwingOutFromTheMiddle) {
  struct Case {
    const char* name;
    uint64_t start, end;
    uint32_t cycles;
    std::vector<Sweep> sweeps;
  };
  const Case cases[] = {
      {"four cycles", 0, 999, 4,
       {{500, 749, 250, true}, {749, 250, 500, false}, {250, 999, 750, true}, {999, 0, 1000, false}}},
      {"one cycle is one forward sweep", 100, 199, 1, {{100, 199, 100, true}}},
      {"two cycles", 0, 99, 2, {{50, 99, 50, true}, {99, 0, 100, false}}},
      // More cycles than LBAs: a step of one; backward sweeps stop at 0.
      {"more cycles than LBAs", 0, 2, 5,
       {{1, 1, 1, true}, {1, 0, 2, false}, {0, 2, 3, true}, {2, 0, 3, false}, {0, 2, 3, true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(QorDexCmdButterflySeek::plan(c.start, c.end, c.cycles), c.sweeps) << c.name;
}

TEST_F(SeekTests, ButterflyRefusesBadRanges) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  struct Case {
    uint32_t cycles;
    uint64_t start, end;
    int code;
    const char* context;
  };
  const Case cases[] = {
      {0, 0, 0, 25, "(cycle)"},
      {1, 1000, 0, 91, "(start_lba)"},
      {1, 500, 400, 160, "range is too small"},
      {1, 0, 1000, 91, "(end_lba)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qortest::thrownLibCode([&] { QorDexCmdButterflySeek(kDrive, c.cycles, c.start, c.end, false, 0, 0); }),
              c.code)
        << c.context;
    EXPECT_NE(QorDexGenCmd::getLastError().find(c.context), std::string::npos) << QorDexGenCmd::getLastError();
  }
}

TEST_F(SeekTests, ButterflyVerifiesEverySweepAndCountsAFailingLbaOnce) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000, R"("medium_errors": [60])"));
  QorDexCmdButterflySeek test(kDrive, 4, 0, 99, false, 0, 0);
  LastProgress<QorDexCmdButterflySeek::_NtfStage> progress;
  test.regProgressNotifier(decltype(progress)::record, &progress);
  EXPECT_EQ(libCode(test.execute()), 137);

  // LBA 60 is asked twice on each sweep before it counts as failing.
  std::vector<uint64_t> expected;
  auto verify = [&](uint64_t lba) {
    expected.push_back(lba);
    if (lba == 60) expected.push_back(lba);
  };
  for (uint64_t lba = 50; lba <= 74; ++lba) verify(lba);
  for (uint64_t lba = 74; lba >= 25; --lba) verify(lba);
  for (uint64_t lba = 25; lba <= 99; ++lba) verify(lba);
  for (uint64_t lba = 100; lba-- > 0;) verify(lba);
  EXPECT_EQ(lbasOf(drives, kVerify16), expected);

  _QorButterflySeekStats stats = test.getOpStatistics();
  EXPECT_EQ(stats.cmdCount, 250u);
  EXPECT_EQ(stats.lbaCount, 250u);
  EXPECT_EQ(stats.cmdFailCount, 4u);  // LBA 60 lies on every sweep
  EXPECT_EQ(stats.lbaFailCount, 1u);
  EXPECT_EQ(stats.failedLbas, (std::set<uint64_t>{60}));
  EXPECT_EQ(progress.stage, QorDexCmdButterflySeek::QOR_BFS_FINISHED);
  EXPECT_EQ(progress.total, 250u);
  EXPECT_EQ(progress.remaining, 0u);
}

TEST_F(SeekTests, ButterflyEndZeroIsTheLastLba) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(64));
  QorDexCmdButterflySeek test(kDrive, 1, 0, 0, false, 0, 0);
  EXPECT_EQ(test.execute(), 0u);
  EXPECT_EQ(lbasOf(drives, kVerify16), span(0, 63));
}

// An abort stops the run before its next verify, not at the end of the
// sweep it lands in: the first sweep here covers 5,000,000 blocks.
TEST_F(SeekTests, ButterflyAbortStopsBeforeTheNextCommand) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(10000000));
  QorTest::LogCapture log;
  QorDexCmdButterflySeek test(kDrive, 2, 0, 0, false, 0, 0);
  struct Aborter {
    QorDexCmdButterflySeek* test = nullptr;
    bool done = false;
    // On the notifier thread: abort waits for the run to end.
    static void call(QorDexCmdButterflySeek::_NtfStage stage, uint64_t, uint64_t, void* user) {
      auto* self = static_cast<Aborter*>(user);
      if (self->done || stage != QorDexCmdButterflySeek::QOR_BFS_RUNNING) return;
      self->done = true;
      self->test->abort(nullptr);
    }
  } aborter;
  aborter.test = &test;
  test.regProgressNotifier(Aborter::call, &aborter);
  EXPECT_EQ(libCode(test.execute()), 130);
  ASSERT_TRUE(aborter.done);
  EXPECT_LT(test.getOpStatistics().cmdCount, 5000000u);
}

TEST_F(SeekTests, ButterflyAbortWithoutARunReturnsAtOnce) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  QorTest::LogCapture log;
  QorDexCmdButterflySeek test(kDrive, 2, 0, 0, false, 0, 0);
  EXPECT_EQ(test.abort(nullptr), QOR_CMD_ABORT_DONE);
  EXPECT_TRUE(log.contains("Notice: Abort signal received for IO test. Aborting all Butterfly Seek threads.\n"));
  EXPECT_EQ(sleeper.count(100), 0u);
}

TEST_F(SeekTests, BoundaryWriteCoversBothZonesOnly) {
  struct Case {
    const char* name;
    uint64_t start, end, boundary;
    std::vector<uint64_t> written;
  };
  // 5120 bytes are 10 blocks: each zone is 10 LBAs.
  std::vector<uint64_t> bothZones = span(0, 9);
  for (uint64_t lba : span(990, 999)) bothZones.push_back(lba);
  std::vector<uint64_t> overlapping = span(100, 109);
  for (uint64_t lba : span(105, 114)) overlapping.push_back(lba);
  std::vector<uint64_t> elevenAsOne = span(300, 310);
  const Case cases[] = {
      {"whole medium", 0, 0, 5120, bothZones},
      {"range shorter than the boundary", 200, 208, 5120, span(200, 207)},
      // n + 1 LBAs are still one zone.
      {"one LBA more than the boundary", 300, 311, 5120, elevenAsOne},
      // 15 LBAs: the zones overlap and the overlap is written twice.
      {"overlapping zones", 100, 115, 5120, overlapping},
  };
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
    QorDexCmdBoundaryWrite test(kDrive, c.start, c.end, c.boundary, 0, false, 0);
    LastProgress<QorDexCmdBoundaryWrite::_NtfStage> progress;
    test.regProgressNotifier(decltype(progress)::record, &progress);
    EXPECT_EQ(test.execute(), 0u) << c.name;
    EXPECT_EQ(lbasOf(drives, kWrite16), c.written) << c.name;
    _QorBoudryWRStats stats = test.getOpStatistics();
    EXPECT_EQ(stats.successCount, c.written.size()) << c.name;
    EXPECT_FALSE(stats.failed) << c.name;
    EXPECT_EQ(progress.stage, QorDexCmdBoundaryWrite::QOR_BW_FINISHED) << c.name;
    EXPECT_EQ(progress.total, c.written.size()) << c.name;
    EXPECT_EQ(progress.remaining, 0u) << c.name;
  }
}

TEST_F(SeekTests, BoundaryWriteStopsAtTheFirstFailure) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000, R"("write_errors": [302])"));
  QorDexCmdBoundaryWrite test(kDrive, 300, 400, 5120, 0, false, 0);
  EXPECT_EQ(libCode(test.execute()), 136);
  _QorBoudryWRStats stats = test.getOpStatistics();
  EXPECT_EQ(stats.successCount, 2u);
  EXPECT_TRUE(stats.failed);
  EXPECT_EQ(stats.failedLba, 302u);
  // The failing write is asked once more before it stands.
  std::vector<uint64_t> expected = span(300, 302);
  expected.push_back(302);
  EXPECT_EQ(lbasOf(drives, kWrite16), expected);
}

TEST_F(SeekTests, AbortedBoundaryWriteReturnsTheAbort) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  QorTest::LogCapture log;
  QorDexCmdBoundaryWrite test(kDrive, 0, 0, 5120, 0, false, 0);
  EXPECT_EQ(test.abort(nullptr), QOR_CMD_ABORT_DONE);
  EXPECT_TRUE(log.contains("Notice: Abort signal received for IO test. Aborting all Boundry Write threads.\n"));
  EXPECT_EQ(libCode(test.execute()), 130);
  EXPECT_TRUE(lbasOf(drives, kWrite16).empty());
  EXPECT_FALSE(test.getOpStatistics().failed);
}

TEST_F(SeekTests, BoundaryRefusesARangeWithoutLbas) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  EXPECT_EQ(qortest::thrownLibCode([] { QorDexCmdBoundaryWrite(kDrive, 500, 500, 512, 0, false, 0); }), 160);
  EXPECT_EQ(qortest::thrownLibCode([] { QorDexCmdBoundaryWrite(kDrive, 1000, 0, 512, 0, false, 0); }), 160);
}

// Both tests settle each command with the drive as the IO test engine does:
// BUSY once is only a pause; one verify or write the host or the drive fails
// and that completes when sent again is a transient, not a failing LBA, and
// the test passes; a drive that vanishes ends the test after one more ask,
// not after every LBA left.
TEST_F(SeekTests, DriveThatFailsOnceOrVanishesIsJudgedAsByEveryIoTest) {
  struct Case {
    const char* name;
    const char* fault;  // after 20 commands of the test's kind
    const char* times;
    int code;             // 0, or the test's own failure code
    uint64_t transients;  // counted by the test
    bool lost;
  };
  const Case cases[] = {
      {"BUSY once", R"("type": "status", "status": 8)", "1", 0, 0, false},
      {"timeout once", R"("type": "ioctl_failure", "os_error": 110)", "1", 0, 1, false},
      {"ABORTED COMMAND once", R"("type": "check_condition", "sense_key": 11)", "1", 0, 1, false},
      {"MEDIUM ERROR once", R"("type": "check_condition", "sense_key": 3, "asc": 17)", "1", 0, 1, false},
      {"gone", R"("type": "ioctl_failure", "os_error": 19)", "0", -1, 0, true},
  };
  for (const Case& c : cases) {
    for (bool butterfly : {true, false}) {
      const std::string where = std::string(c.name) + (butterfly ? ", butterfly" : ", boundary write");
      const uint8_t opcode = butterfly ? kVerify16 : kWrite16;
      const std::string faults = std::string(R"("faults": [{)") + c.fault + R"(, "opcode": ")" +
                                 (butterfly ? "0x8F" : "0x8A") + R"(", "after": 20, "times": )" + c.times + "}]";
      QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000, faults));
      const int code = c.code == 0 ? 0 : butterfly ? 137 : 136;
      _QorDriveOutcome outcome;
      if (butterfly) {
        QorDexCmdButterflySeek test(kDrive, 1, 0, 99, false, 0, 0);
        EXPECT_EQ(libCode(test.execute()), code) << where;
        outcome = test.getDriveOutcome();
        EXPECT_TRUE(test.getOpStatistics().failedLbas.empty()) << where;
      } else {
        QorDexCmdBoundaryWrite test(kDrive, 0, 100, 51200, 0, false, 0);
        EXPECT_EQ(libCode(test.execute()), code) << where;
        outcome = test.getDriveOutcome();
      }
      EXPECT_EQ(outcome.transientFailures, c.transients) << where;
      EXPECT_EQ(outcome.end == _QorDriveOutcome::QOR_RUN_LOST, c.lost) << where;
      // Every LBA but where the drive was lost: 100, with one command sent
      // again after the busy or unanswered one.
      const size_t sent = lbasOf(drives, opcode).size();
      EXPECT_EQ(sent, c.lost ? 22u : 101u) << where;
      if (c.lost) {
        EXPECT_EQ(outcome.endLba, 20u) << where;
      }
    }
  }
}
