// Format commands: the stages a format reports while it is polled, how
// failed progress queries are borne, the refusals of a second format and of
// polling without one, and abort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdlib/cmdlib_format.h"
#include "testutil/fake_sleeper.h"
#include "testutil/lock_folder.h"
#include "testutil/maint_dev.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace QordexCmdlib;
using qortest::libCode;
using qortest::MaintDev;
using qortest::OnMaintDev;
using qortest::thrownLibCode;
using Progress = MaintDev::Progress;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";

// The stages a format reported, with the percentage where it has one.
struct Stages {
  std::vector<std::string> seen;
  QorDexFormat* abortAt1 = nullptr;
  static void record(QorDexFormat::_QorFmtStage stage, uint8_t percent, void* user) {
    auto& self = *static_cast<Stages*>(user);
    if (stage == QorDexFormat::FMT_STAGE_TICK) return;  // one after every progress report
    self.seen.push_back(stage == QorDexFormat::FMT_STAGE_PROGRESS ? "1:" + std::to_string(percent)
                                                                  : std::to_string(stage));
    if (stage == QorDexFormat::FMT_STAGE_PROGRESS && self.abortAt1 != nullptr) {
      EXPECT_EQ(self.abortAt1->abort(nullptr), QOR_CMD_ABORT_NOT_POSSIBLE);
    }
  }
  // The progress reports collapsed: ten per query.
  std::vector<std::string> collapsed() const {
    std::vector<std::string> out;
    for (const std::string& s : seen)
      if (out.empty() || out.back() != s) out.push_back(s);
    return out;
  }
};

qor_status_t failure() { return MaintDev::unsupported(); }

class Format : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::FakeSleeper sleeper;
  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
  Stages stages;
};

}  // namespace

// Without polling the command ends where the drive answered the format: a
// drive that formats on its own (and reports its progress) has started it
// (6), one that formats while it holds the command has done it (3). A
// format the drive failed is an error (4); one that got no answer may or
// may not have started (7).
TEST_F(Format, WithoutPollingTheCommandEndsAtTheDrivesAnswer) {
  struct Case {
    const char* name;
    bool needsPoll;
    bool fails, answered;
    int code;
    const char* stage;
  };
  const Case cases[] = {
      {"formats on its own", true, false, true, 0, "6"},
      {"formats while it holds the command", false, false, true, 0, "3"},
      {"failed by the drive", true, true, true, 83, "4"},
      {"no answer", true, true, false, 83, "7"},
  };
  for (const Case& c : cases) {
    OnMaintDev<QorDexFormatUnit> cmd(kDrive, 0u, 2u, false, false, 0u, uint8_t(1));
    MaintDev& dev = cmd.useMaintDev();
    dev.progress = {{0, 0, false}};
    dev.needsPoll = c.needsPoll;
    if (c.fails) dev.formatStatus = failure();
    dev.formatUnanswered = !c.answered;
    if (c.fails && c.answered) dev.setSense(5, 0x24, 0);  // ILLEGAL REQUEST, INVALID FIELD IN CDB
    Stages seen;
    cmd.regFmtNotifier(Stages::record, &seen);
    EXPECT_EQ(libCode(cmd.execute()), c.code) << c.name;
    EXPECT_EQ(seen.seen, (std::vector<std::string>{c.stage})) << c.name;
    EXPECT_EQ(dev.callList(), (std::vector<std::string>{"formatUnitProgress quiet=0", "formatUnit 2 1"})) << c.name;
  }
  EXPECT_TRUE(sleeper.waits().empty());
}

TEST_F(Format, PollingFollowsTheDriveUntilItIsDone) {
  struct Case {
    const char* name;
    std::deque<Progress> answers;  // after the check before the start
    std::vector<std::string> stages;
    int code;
  };
  const Case cases[] = {
      {"zero after forty is done", {{0, 10, true}, {0, 40, true}, {0, 0, true}}, {"0", "1:10", "1:40", "1:100", "3"}, 0},
      {"drive says done", {{0, 0, true}, {0, 55, true}, {0, 55, false}}, {"0", "1:0", "1:55", "3"}, 0},
      {"four failures pass", {{0, 20, true}, {failure(), 0, false}, {failure(), 0, false}, {failure(), 0, false},
                              {failure(), 0, false}, {0, 100, true}},
       {"0", "1:20", "1:100", "3"}, 0},
      {"the fifth ends it", {{0, 20, true}, {failure(), 0, false}}, {"0", "1:20", "4"}, 83},
  };
  for (const Case& c : cases) {
    OnMaintDev<QorDexFormatUnit> cmd(kDrive, 0u, 0u, true, false, 0u, uint8_t(0));
    MaintDev& dev = cmd.useMaintDev();
    dev.progress = c.answers;
    dev.progress.push_front({0, 0, false});
    stages.seen.clear();
    sleeper.clear();
    cmd.regFmtNotifier(Stages::record, &stages);
    EXPECT_EQ(libCode(cmd.execute()), c.code) << c.name;
    EXPECT_EQ(stages.collapsed(), c.stages) << c.name;
    ASSERT_FALSE(sleeper.waits().empty());
    EXPECT_EQ(sleeper.waits().front(), 5000u) << c.name;
  }
}

TEST_F(Format, FailedQueriesPassQuietlyFourTimes) {
  OnMaintDev<QorDexFormatStatus> cmd(kDrive, true, 0u);
  MaintDev& dev = cmd.useMaintDev();
  dev.progress = {{0, 5, true}, {failure(), 0, false}};
  EXPECT_EQ(libCode(cmd.execute()), 83);
  const std::vector<std::string> expected = {
      "formatUnitProgress quiet=0",                                                          // the status itself
      "formatUnitProgress quiet=1", "formatUnitProgress quiet=1", "formatUnitProgress quiet=1",
      "formatUnitProgress quiet=1", "formatUnitProgress quiet=0"};
  EXPECT_EQ(dev.callList(), expected);
  // Each query of the polling with a 10-second timeout, 0 again afterwards.
  EXPECT_EQ(dev.timeouts, (std::vector<unsigned>{0, 10, 10, 10, 10, 10}));
  EXPECT_EQ(dev.currentTimeout(), 0u);
  // The first wait, then ten ticks of two seconds after each of the four
  // failures borne; the fifth ends the polling at once.
  EXPECT_EQ(sleeper.waits().size(), 1u + 4u * 20u);
}

TEST_F(Format, RefusalsAndStatus) {
  OnMaintDev<QorDexFormatUnit> start(kDrive, 0u, 0u, true, false, 0u, uint8_t(0));
  MaintDev& dev = start.useMaintDev();
  dev.progress = {{0, 30, true}};
  EXPECT_EQ(libCode(start.execute()), 167);
  EXPECT_EQ(dev.callList(), (std::vector<std::string>{"formatUnitProgress quiet=0"}));

  OnMaintDev<QorDexFormatStatus> idle(kDrive, true, 0u);
  idle.useMaintDev().progress = {{0, 0, false}};
  EXPECT_EQ(libCode(idle.execute()), 168);

  OnMaintDev<QorDexFormatStatus> once(kDrive, false, 0u);
  once.useMaintDev().progress = {{0, 30, true}};
  EXPECT_EQ(once.execute(), 0u);
  bool inProgress = false;
  uint8_t percent = 0;
  once.getStatus(inProgress, percent);
  EXPECT_TRUE(inProgress);
  EXPECT_EQ(percent, 30);

  EXPECT_EQ(thrownLibCode([] { QorDexFormatUnit(kDrive, 0u, 16u, false, false, 0u, uint8_t(0)); }), 35);
  EXPECT_TRUE(qortest::endsWith(QorDexGenCmd::getLastError(), "Invalid parameter value (lba_format)"));
  EXPECT_EQ(thrownLibCode([] { QorDexFormatUnit(kDrive, 0u, 15u, false, false, 0u, uint8_t(0)); }), -1);
}

TEST_F(Format, AbortStopsThePollingButKeepsTheLock) {
  OnMaintDev<QorDexFormatUnit> cmd(kDrive, 0u, 0u, true, true, 0u, uint8_t(0));
  const std::string lock = cmd.getDeviceIdFName();
  MaintDev& dev = cmd.useMaintDev();
  dev.progress = {{0, 0, false}, {0, 10, true}};
  stages.abortAt1 = &cmd;
  cmd.regFmtNotifier(Stages::record, &stages);
  EXPECT_EQ(cmd.execute(), 0u);
  EXPECT_EQ(stages.seen, (std::vector<std::string>{"0", "1:10", "5"}));
  EXPECT_TRUE(locks.has(lock));
}

TEST(FormatOnSata, DeviceAnswersUnsupported) {
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson()};
  QorDexFormatUnit format(kDrive, 0u, 0u, true, false, 0u, uint8_t(0));
  EXPECT_EQ(libCode(format.execute()), 83);
  QorDexFastFormat fast(kDrive, 4096);
  EXPECT_EQ(libCode(fast.execute()), 83);
}
