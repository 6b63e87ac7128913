// The start-stop unit test, as the "diagtest:unittest" command and as test
// 8 of the suites, on simulated drives: good cycles, a failing stage that
// ends only its cycle, a drive that never stops, the progress lines and
// percent, and a whole run of the program.
#include "common/diagnostics/qordex_diagtest_unittest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/qordex_applog.h"
#include "cli/qordex_handler_helpers.h"
#include "common/diagnostics/qordex_custom_test_unittest.h"
#include "testutil/custom_test_suite.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using qortest::libCode;

// The drive fails the START STOP UNIT after the first `before` ones.
std::string stopStartFails(unsigned before) {
  // "after" lets that many of the opcode's commands through and "times" limits the fault to one,
  // so stopStartFails(4) fails the fifth START STOP UNIT and the sixth succeeds again.
  return R"("faults": [{"type": "check_condition", "opcode": 27, "sense_key": 4, "asc": 68, "ascq": 0, "after": )" +
         std::to_string(before) + R"(, "times": 1}])";
}
// The stop of cycle 2 of the command; in a suite, whose preparation spins
// the drive up first, one later.
const std::string kSecondStopFails = stopStartFails(4);
// A cycle sends four of these commands: stop, start, immediate stop, immediate start. For the
// command alone, four pass in cycle 1 and the fifth is the stop of cycle 2. In a suite the spin-up
// takes one more, so five must pass before the sixth fails.
const std::string kSuiteSecondStopFails = stopStartFails(5);

// Runs the command and the suite test in process. Output and error share one capture, so
// console.text() shows both in the order written. TearDown detaches the console while the capture
// still exists, since gtest calls it before the members are destroyed.
class UnitTestRuns : public ::testing::Test {
 protected:
  void SetUp() override { applog_set_console(console.file(), console.file()); }
  void TearDown() override { applog_set_console(nullptr, nullptr); }

  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
  qortest::CapturedStream console;
};

// A null parent, a missing key or an item that is no container gives null, so calls can be nested
// without a check at each level.
CliContainerItem* child(CliContainerItem* parent, const std::string& key) {
  return parent ? dynamic_cast<CliContainerItem*>(parent->findChild(key)) : nullptr;
}

uint64_t numberOf(CliContainerItem* object, const std::string& key) {
  auto* item = object ? dynamic_cast<CliNumItem*>(object->findChild(key)) : nullptr;
  // The largest value stands for a missing item. With 0 instead, a check such as "Failed cycle
  // count" equal to 0 would pass on a tree that lacks the item.
  return item ? item->value : ~0ull;
}

// Per cycle of the "Unit Test" tree: "Stage=Result" of each stage.
std::vector<std::vector<std::string>> cyclesOf(CliCmdDiagUnitTest& command) {
  CliRootItem root("Tarvello");
  EXPECT_EQ(command.buildOutput(root), 0u);
  std::vector<std::vector<std::string>> out;
  // If a level of the tree is missing, cycles is null, the loop is skipped and the result is
  // empty, which the callers' comparisons then report as a mismatch.
  CliContainerItem* cycles = child(child(handlers_get_first_drive_item(&root), "Unit Test"), "Cycles");
  for (unsigned c = 0; cycles != nullptr && c < cycles->childCount(); ++c) {
    auto* cycle = static_cast<CliContainerItem*>(cycles->childAt(c));
    // Cycles are numbered from 1 in the tree, while c counts from 0.
    EXPECT_EQ(numberOf(cycle, "Cycle"), c + 1u);
    // The entry is added before the stages are looked up, so a cycle without a "Stages" list still
    // shows as an empty one. The reference holds for this pass only, as the next emplace_back on
    // out may move the entries.
    auto& stages = out.emplace_back();
    CliContainerItem* list = child(cycle, "Stages");
    for (unsigned s = 0; list != nullptr && s < list->childCount(); ++s) {
      auto* stage = static_cast<CliContainerItem*>(list->childAt(s));
      stages.push_back(static_cast<CliStrItem*>(stage->findChild("Stage"))->value + "=" +
                       static_cast<CliStrItem*>(stage->findChild("Result"))->value);
    }
  }
  return out;
}

// The stages in the order a cycle runs them. The comparisons are exact, so a missing, extra or
// reordered stage fails the test.
const std::vector<std::string> kGoodCycle = {"Stop=Success", "Start=Success", "Stop immediate=Success",
                                             "Start immediate=Success"};

TEST_F(UnitTestRuns, OneGoodCycle) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  CliOptionMap commandOptions{{"devid", "0"}};
  CliCmdDiagUnitTest command(commandOptions);
  ASSERT_EQ(command.execute(true), 0u);
  // Without the "c" option one cycle runs, and a cycle is four stages.
  EXPECT_EQ(command.runRecord().stagesDone.load(), 4u);
  uint8_t percent = 0;
  int state = -1;
  command.getProgress(percent, state);
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(state, CLI_PROGRESS_COMPLETED);
  EXPECT_FALSE(command.isRunning());
  command.print(stdout);
  // Taken after print(), so the text covers what execute() and print() each sent to the capture.
  const std::string shown = console.text();
  // The expected text stops before the third line's result; that the immediate stop succeeded is
  // checked through the tree below.
  EXPECT_NE(shown.find("[Cycle:  1] [Action:  Stop] [Immediate:  No] Success\n"
                       "[Cycle:  1] [Action: Start] [Immediate:  No] Success\n"
                       "[Cycle:  1] [Action:  Stop] [Immediate: Yes]"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\nPHYSICALDRIVE0: Start stop unit test completed successfully.\n\n"), std::string::npos);
  CliRootItem root("Tarvello");
  ASSERT_EQ(command.buildOutput(root), 0u);
  CliContainerItem* drive = handlers_get_first_drive_item(&root);
  EXPECT_EQ(numberOf(drive, "Cycle count"), 1u);
  EXPECT_EQ(numberOf(drive, "Failed cycle count"), 0u);
  EXPECT_EQ(cyclesOf(command), (std::vector<std::vector<std::string>>{kGoodCycle}));
}

// A failing stop ends cycle 2 only: its other stages are not in the tree,
// cycle 3 runs whole, the summary in the run log names the stage.
TEST_F(UnitTestRuns, FailingStopEndsOnlyItsCycle) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(kSecondStopFails));
  CliOptionMap commandOptions{{"devid", "0"}, {"c", "3"}};
  CliCmdDiagUnitTest command(commandOptions);
  // The status stays a failure although the last cycle passes: one failed cycle is enough to fail
  // the run.
  EXPECT_NE(command.execute(false), 0u);
  EXPECT_EQ(cyclesOf(command), (std::vector<std::vector<std::string>>{kGoodCycle, {"Stop=Failure"}, kGoodCycle}));
  // Read while the command still exists, because a run log that was not handed over is removed
  // with its command object.
  const std::string log = qortest::readFile(command.runLogPath());
  EXPECT_NE(log.find("\nPHYSICALDRIVE0:Start stop unit test::\n" + std::string(50, '-') +
                     "\nTest cycle count      : 3\nFailed cycle count    : 1\nFailed cycles\n"
                     "    Cycle: 2, Stage: Stop\n" +
                     std::string(50, '-') + "\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(console.text(), "") << "no lines without the console";
  // Starts at 9 so that the 0 expected below must have been written by getProgress(): a failed run
  // reports 0, not the share of stages it completed.
  uint8_t percent = 9;
  int state = -1;
  command.getProgress(percent, state);
  EXPECT_EQ(state, CLI_PROGRESS_FAILED);
  EXPECT_EQ(percent, 0);
}

// A drive that keeps reporting ready after the immediate stop: 120 polls a
// second apart, then 183 and no further cycle.
TEST_F(UnitTestRuns, DriveThatNeverStops) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("ready_after_stop": true)"));
  CliOptionMap commandOptions{{"devid", "0"}, {"c", "2"}};
  CliCmdDiagUnitTest command(commandOptions);
  EXPECT_EQ(libCode(command.execute(true)), 183);
  // All 120 one-second waits belong to the immediate stop. The plain stop before it succeeds on
  // the same drive, so it adds none to this count.
  EXPECT_EQ(sleeper.count(1000), 120u);
  // One entry although two cycles were asked for: unlike a stop that the drive rejects, running
  // out of polls ends the whole run.
  EXPECT_EQ(cyclesOf(command), (std::vector<std::vector<std::string>>{
                                   {"Stop=Success", "Start=Success", "Stop immediate=Failure"}}));
}

// With verbose no cycle line is printed; the tree is the same.
TEST_F(UnitTestRuns, VerboseShowsNoCycleLines) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  CliOptionMap commandOptions{{"devid", "0"}, {"v", ""}, {"c", "2"}};
  CliCmdDiagUnitTest command(commandOptions);
  ASSERT_EQ(command.execute(true), 0u);
  EXPECT_EQ(console.text().find("[Cycle:"), std::string::npos) << console.text();
  EXPECT_EQ(cyclesOf(command), (std::vector<std::vector<std::string>>{kGoodCycle, kGoodCycle}));
}

TEST_F(UnitTestRuns, CycleOptionOutOfRange) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  // 256 is one more than an 8-bit cycle count can hold, and the value is turned down before a
  // command reaches the drive.
  CliOptionMap rejectedOptions{{"devid", "0"}, {"c", "256"}};
  CliCmdDiagUnitTest rejected(rejectedOptions);
  EXPECT_NE(rejected.execute(true), 0u);
  EXPECT_FALSE(rejected.isRunning());
  // Checked before the second command object is made, so the empty record speaks for the rejected
  // value alone.
  EXPECT_TRUE(drives.commands(0).empty()) << "no device access";
  // 101 would fit in 8 bits, so it tests the other limit, which answers with its own code 35.
  CliOptionMap refusedOptions{{"devid", "0"}, {"c", "101"}};
  CliCmdDiagUnitTest refused(refusedOptions);
  EXPECT_EQ(libCode(refused.execute(true)), 35) << "the library takes at most 100";
  EXPECT_FALSE(refused.isRunning());
}

TEST(UnitTestProgress, PercentOfARunningTest) {
  // The percent is done * 100 / (4 * cycles), rounded down and held at 99. With 2 cycles, 1 stage
  // gives 100 / 8 = 12 and 7 give 87, while all 8 give 99 instead of 100. With 100 cycles, 3
  // stages are 300 / 400 and still show 0; the fourth brings 1.
  struct Case {
    uint32_t done;
    uint8_t cycles;
    uint8_t percent;
  } cases[] = {{0, 1, 0}, {1, 2, 12}, {4, 2, 50}, {7, 2, 87}, {8, 2, 99}, {4, 1, 99}, {1, 100, 0}, {3, 100, 0},
               {4, 100, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(unittest_progress_percent(c.done, c.cycles), c.percent) << c.done << " of " << int(c.cycles);
}

// Test 8 of the suites: five cycles, 5 % a stage, the report and items.
TEST_F(UnitTestRuns, SuiteTestPasses) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  qortest::TestSuite suite(CliOptionMap{{"devid", "0"}});
  auto* test = suite.add<CliCmdCustomTests::CliCustomTestUnitTest>();
  ASSERT_EQ(suite.execute(false), 0u);
  // Five cycles of four stages are 20 stages, and 20 * 5 % is 100.
  EXPECT_EQ(test->getPercent(), 100);
  const std::string report = qortest::details(*test);
  EXPECT_NE(report.find("Test cycle count      : 5\nFailed cycle count    : 0\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nPHYSICALDRIVE0: Start stop unit test passed on device.\n\n"), std::string::npos);
  CliObjectItem items("");
  ASSERT_EQ(test->addOutputItems(items), 0u);
  EXPECT_EQ(numberOf(&items, "Cycle count"), 5u);
  EXPECT_EQ(numberOf(&items, "Failed cycle count"), 0u);
  // The "Failures" item is left out when no cycle failed, so a reader of the output must accept
  // its absence.
  EXPECT_EQ(items.findChild("Failures"), nullptr);
}

TEST_F(UnitTestRuns, SuiteTestListsTheFailedCycle) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(kSuiteSecondStopFails));
  qortest::TestSuite suite(CliOptionMap{{"devid", "0"}});
  auto* test = suite.add<CliCmdCustomTests::CliCustomTestUnitTest>();
  // Run with the console on, unlike the passing case, because the cycle lines are checked next.
  EXPECT_NE(suite.execute(true), 0u);
  const std::string shown = console.text();
  // Cycle 3 follows directly on the failed stop, which shows that the other three stages of cycle
  // 2 were not run. In a suite these lines are indented by four spaces.
  EXPECT_NE(shown.find("    [Cycle:  2] [Action:  Stop] [Immediate:  No] Failed\n"
                       "    [Cycle:  3] [Action:  Stop] [Immediate:  No] Success\n"),
            std::string::npos)
      << shown;
  const std::string report = qortest::details(*test);
  EXPECT_NE(report.find("Failed cycles\n    Cycle: 2, Stage: Stop\n"), std::string::npos) << report;
  EXPECT_NE(report.find(": Start stop unit test failed on device."), std::string::npos) << report;
  CliObjectItem items("");
  ASSERT_EQ(test->addOutputItems(items), 0u);
  CliContainerItem* failures = child(&items, "Failures");
  ASSERT_NE(failures, nullptr);
  // Only the failed cycle is listed, under its own number 2, not its position in the list.
  ASSERT_EQ(failures->childCount(), 1u);
  auto* failure = static_cast<CliContainerItem*>(failures->childAt(0));
  EXPECT_EQ(numberOf(failure, "Cycle"), 2u);
  EXPECT_EQ(static_cast<CliStrItem*>(failure->findChild("Stage"))->value, "Stop");
}

// The whole program: the cycle lines, the success line, exit code 0.
TEST(UnitTestProgram, PlainRun) {
  qortest::ProgramRuns runs;
  qortest::ChildResult r = runs.runWithoutWaits({"diagtest", "unittest", "0", "-c", "2"}, QorTest::sasDriveJson());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // This is the line of the last stage of the last cycle, so finding it shows that the program got
  // through both cycles.
  EXPECT_NE(r.out.find("[Cycle:  2] [Action: Start] [Immediate: Yes] Success\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nPHYSICALDRIVE0: Start stop unit test completed successfully.\n"), std::string::npos) << r.out;
}

}  // namespace
