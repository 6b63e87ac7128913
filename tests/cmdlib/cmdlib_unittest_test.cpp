// The stop-start unit test, the start/stop command and the uncorrectable
// sector commands against simulated drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cmdlib/cmdlib_uncorrectable.h"
#include "cmdlib/cmdlib_unittest.h"
#include "devlib/qorlib_drive_events.h"
#include "sim/sim_sas_drive.h"
#include "testutil/lock_folder.h"
#include "testutil/log_capture.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace QordexCmdlib;
using qortest::libCode;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";
constexpr uint8_t kStartStopUnit = 0x1B;
constexpr uint8_t kWrite16 = 0x8A;
constexpr uint8_t kWriteLong16 = 0x9F;
constexpr uint8_t kWriteUncorrectableExt = 0x45;
constexpr uint8_t kStandby = 0xE2;
constexpr uint8_t kStandbyImmediate = 0xE0;

std::vector<QordexSim::SimCommandRecord> withOpcode(QorTest::VirtualDrives& drives, uint8_t opcode) {
  std::vector<QordexSim::SimCommandRecord> out;
  for (const auto& c : drives.commands(0))
    if (c.opcode() == opcode) out.push_back(c);
  return out;
}

size_t withAtaCommand(QorTest::VirtualDrives& drives, uint8_t command) {
  return size_t(std::count_if(drives.commands(0).begin(), drives.commands(0).end(),
                              [&](const auto& c) { return c.ataCommand() == command; }));
}

struct Steps {
  std::mutex mutex;
  std::vector<std::string> seen;  // "cycle:stage" of every call not done
  static void record(uint8_t cycle, QorDexUnitTest::_NtfStage stage, bool done, bool, void* user) {
    auto* self = static_cast<Steps*>(user);
    std::lock_guard<std::mutex> guard(self->mutex);
    if (!done) self->seen.push_back(std::to_string(cycle) + ":" + std::to_string(stage));
  }
};

std::vector<std::pair<uint8_t, _QorUnitTestStage>> failuresOf(const QorDexUnitTest& test) {
  std::vector<std::pair<uint8_t, _QorUnitTestStage>> out;
  for (auto it = test.failureBegin(); it != test.failureEnd(); ++it) out.push_back({it->cycle, it->stage});
  return out;
}

class UnitCommands : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
};

}  // namespace

TEST_F(UnitCommands, CyclesOutsideOneToHundredAreRefused) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  for (int cycles : {0, 101, 255}) {
    EXPECT_EQ(qortest::thrownLibCode([&] { QorDexUnitTest(kDrive, uint8_t(cycles), false, 0); }), 35) << cycles;
    EXPECT_NE(QorDexGenCmd::getLastError().find("(cycle)"), std::string::npos);
  }
  EXPECT_EQ(QorDexUnitTest(kDrive, 100, false, 0).testCount(), 100);
}

TEST_F(UnitCommands, CyclesStopAndStartInEveryForm) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorDexUnitTest test(kDrive, 2, false, 0);
  Steps steps;
  test.regProgressNotifier(Steps::record, &steps);
  EXPECT_EQ(test.execute(), 0u);
  EXPECT_EQ(test.failureCount(), 0);
  auto ssu = withOpcode(drives, kStartStopUnit);
  ASSERT_EQ(ssu.size(), 8u);
  // Stop, start, stop immediate, start immediate: IMMED in byte 1, START in byte 4.
  for (size_t i = 0; i < ssu.size(); ++i) {
    EXPECT_EQ(ssu[i].cdb[1] & 1, i % 4 >= 2 ? 1 : 0) << i;
    EXPECT_EQ(ssu[i].cdb[4] & 1, i % 2) << i;
  }
  EXPECT_EQ(steps.seen, (std::vector<std::string>{"1:1", "1:2", "1:3", "1:4", "2:1", "2:2", "2:3", "2:4"}));
}

TEST_F(UnitCommands, FailingStartSkipsTheRestOfItsCycle) {
  // The sixth START STOP UNIT is cycle 2's start.
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(
      R"("faults": [{"type": "check_condition", "opcode": 27, "sense_key": 4, "asc": 68, "ascq": 0, "after": 5, "times": 1}])"));
  QorDexUnitTest test(kDrive, 3, false, 0);
  EXPECT_NE(test.execute(), 0u);
  EXPECT_EQ(failuresOf(test), (std::vector<std::pair<uint8_t, _QorUnitTestStage>>{{2, QOR_UNIT_START}}));
  EXPECT_EQ(withOpcode(drives, kStartStopUnit).size(), 4u + 2u + 4u);
}

TEST_F(UnitCommands, DriveStillReadyAfterAStopEndsTheTestWith183) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("ready_after_stop": true)"));
  QorDexUnitTest test(kDrive, 3, false, 0);
  drives.drive(0).clearCommands();  // the opening's own readiness checks
  Steps steps;
  test.regProgressNotifier(Steps::record, &steps);
  EXPECT_EQ(libCode(test.execute()), 183);
  EXPECT_EQ(failuresOf(test), (std::vector<std::pair<uint8_t, _QorUnitTestStage>>{{1, QOR_UNIT_STOP_IMMEDIATE}}));
  EXPECT_EQ(std::count(steps.seen.begin(), steps.seen.end(), "1:5"), 120);
  EXPECT_EQ(sleeper.count(1000), 120u);
  EXPECT_EQ(withOpcode(drives, 0x00).size(), 120u);  // TEST UNIT READY
  EXPECT_EQ(std::count(steps.seen.begin(), steps.seen.end(), "2:1"), 0);
}

// An abort while the test waits for the drive to stop ends the wait at
// once, not after the polls still to come (up to two minutes of them).
TEST_F(UnitCommands, AbortEndsTheWaitForTheDrive) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("ready_after_stop": true)"));
  QorTest::LogCapture log;
  QorDexUnitTest test(kDrive, 3, false, 0);
  drives.drive(0).clearCommands();
  struct Aborter {
    QorDexUnitTest* test;
    QorTest::LogCapture* log;
    std::thread thread;
    // At the first wait: abort from another thread, and go on once the
    // abort is under way (its notice follows the stop).
    static void call(uint8_t, QorDexUnitTest::_NtfStage stage, bool, bool, void* user) {
      auto* self = static_cast<Aborter*>(user);
      if (stage != QorDexUnitTest::QOR_NTF_WAITING || self->thread.joinable()) return;
      self->thread = std::thread([self] { self->test->abort(nullptr); });
      while (!self->log->contains("Aborting Stop-Start Unit Test.")) std::this_thread::yield();
    }
  } aborter{&test, &log, {}};
  test.regProgressNotifier(Aborter::call, &aborter);
  EXPECT_EQ(libCode(test.execute()), 130);
  aborter.thread.join();
  EXPECT_EQ(withOpcode(drives, 0x00).size(), 1u);  // the one TEST UNIT READY before the wait
  EXPECT_EQ(failuresOf(test), (std::vector<std::pair<uint8_t, _QorUnitTestStage>>{{1, QOR_UNIT_STOP_IMMEDIATE}}));
}

TEST_F(UnitCommands, AbortNoticeAndNoWaitWithoutARun) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorTest::LogCapture log;
  QorDexUnitTest test(kDrive, 1, false, 0);
  EXPECT_EQ(test.abort(nullptr), QOR_CMD_ABORT_DONE);
  EXPECT_TRUE(log.contains("Notice: Abort signal received for IO test. Aborting Stop-Start Unit Test.\n"));
  EXPECT_EQ(test.execute(), 0u);  // stopped before its first cycle
  EXPECT_TRUE(withOpcode(drives, kStartStopUnit).empty());
}

// The stops a drive received: "1B" for START STOP UNIT with START clear
// ("1B immediate" with IMMED set), "E0" and "E2" for the ATA standby
// commands a drive on an ATA port gets.
std::vector<std::string> stopsSent(QorTest::VirtualDrives& drives) {
  std::vector<std::string> out;
  for (const auto& c : drives.commands(0)) {
    if (c.opcode() == kStartStopUnit && c.cdb.size() > 4 && (c.cdb[4] & 1) == 0)
      out.push_back((c.cdb[1] & 1) != 0 ? "1B immediate" : "1B");
    else if (c.cdb.empty() && (c.ataCommand() == kStandbyImmediate || c.ataCommand() == kStandby))
      out.push_back(c.ataCommand() == kStandbyImmediate ? "E0" : "E2");
  }
  return out;
}

// The stop at the end of a test goes out where the host starts the drive
// again by itself (an ATA drive on either route, a SAS drive whose host
// restarts it) or where the unit answered that it was stopped when the
// command was made; a SAS unit found started, or not ready for another
// reason, on a host that does not restart it is left started and says why.
// A test that starts the unit itself names the start only of a unit found
// stopped.
TEST_F(UnitCommands, StopAtTheEndOfATestOnlyWhereTheHostCanUseTheDrive) {
  struct Case {
    const char* name;
    std::string drives;
    bool stoppedBefore;
    std::vector<std::string> stops;
    bool leftOut;
  };
  const Case cases[] = {
      {"SAS found started, host does not restart it", QorTest::sasDriveJson(), false, {}, true},
      {"SAS found started, host restarts it", QorTest::sasDriveJson(R"("host_restarts": true)"), false, {"1B"}, false},
      {"SAS found stopped", QorTest::sasDriveJson(), true, {"1B"}, false},
      {"SAS not ready for another reason",
       QorTest::sasDriveJson(
           R"("faults": [{"type": "check_condition", "opcode": "0x00", "sense_key": 2, "asc": 4, "ascq": 0}])"),
       false, {}, true},
      {"SATA on a SATA port", QorTest::sataDriveJson(), false, {"E0"}, false},
      {"SATA behind a SAS adapter", QorTest::sataDriveJson(R"("attach": "sas")"), false, {"1B"}, false},
  };
  struct Woken {
    std::string device, command;
  };
  static std::vector<Woken> woken;
  DezozuDevlib::qorlib_register_drive_event_sink(
      [](void*, const DezozuDevlib::_QorDriveEvent& e) {
        if (e.kind == DezozuDevlib::QOR_EVENT_WOKEN) woken.push_back({e.device, e.command});
      },
      nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    woken.clear();
    QorTest::VirtualDrives drives(c.drives);
    if (c.stoppedBefore) dynamic_cast<QordexSim::SimSasDrive&>(drives.drive(0)).setStopped(true);
    QorDexCmdStartStop cmd(kDrive);
    EXPECT_EQ(cmd.foundStopped(), c.stoppedBefore);
    cmd.reportStartedFor("the suite");
    cmd.reportStartedFor("the suite");
    EXPECT_EQ(woken.size(), c.stoppedBefore ? 1u : 0u);
    if (!woken.empty()) {
      EXPECT_EQ(woken[0].device + ", " + woken[0].command, std::string(kDrive) + ", the suite");
    }
    EXPECT_EQ(cmd.stopUnit(true), 0u);
    EXPECT_EQ(stopsSent(drives), c.stops);
    EXPECT_EQ(cmd.stopLeftOut().empty(), !c.leftOut) << cmd.stopLeftOut();
  }
  DezozuDevlib::qorlib_register_drive_event_sink(nullptr, nullptr);
}

TEST_F(UnitCommands, WriteUncorrectablePerTransport) {
  {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("lba_count": 100000)"));
    DezOzuDbgWriteUncorrectable cmd(kDrive, 1000, 8, 0, 0);
    EXPECT_EQ(cmd.execute(), 0u);
    auto longs = withOpcode(drives, kWriteLong16);
    ASSERT_EQ(longs.size(), 8u);
    for (size_t i = 0; i < longs.size(); ++i) EXPECT_EQ(longs[i].cdb[9], uint8_t(1000 + i) & 0xFF) << i;
    EXPECT_EQ(drives.drive(0).media().firstUncorrectable(0, 100000), std::optional<uint64_t>(1000));
  }
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("lba_count": 100000)"));
  DezOzuDbgWriteUncorrectable cmd(kDrive, 1000, 8, 0, 0);
  EXPECT_EQ(cmd.execute(), 0u);
  EXPECT_EQ(withAtaCommand(drives, kWriteUncorrectableExt), 1u);
  EXPECT_EQ(drives.drive(0).media().firstUncorrectable(1007, 1), std::optional<uint64_t>(1007));
}

TEST_F(UnitCommands, RecoverUncorrectableWritesZerosToEachLba) {
  QorTest::VirtualDrives drives(
      QorTest::sasDriveJson(R"("lba_count": 100000, "medium_errors": [1000, 1003, 1007])"));
  DezOzuDbgRecoverUncorrectable cmd(kDrive, 1000, 8, 0, 0);
  EXPECT_EQ(cmd.execute(), 0u);
  auto writes = withOpcode(drives, kWrite16);
  ASSERT_EQ(writes.size(), 8u);
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].cdb[9], uint8_t(1000 + i) & 0xFF) << i;
    EXPECT_TRUE(std::all_of(writes[i].dataOut.begin(), writes[i].dataOut.end(), [](uint8_t b) { return b == 0; }));
  }
  EXPECT_EQ(drives.drive(0).media().firstUncorrectable(0, 100000), std::nullopt);
}

TEST_F(UnitCommands, RecoverStopsAtTheFirstFailingWrite) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("lba_count": 100000, "write_errors": [1002])"));
  DezOzuDbgRecoverUncorrectable cmd(kDrive, 1000, 8, 0, 0);
  EXPECT_EQ(libCode(cmd.execute()), 136);
  EXPECT_EQ(withOpcode(drives, kWrite16).size(), 3u);
}
