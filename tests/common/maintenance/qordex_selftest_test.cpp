// The self-test commands: their texts, starting over a running test, the
// caller's polling limit, following a simulated test to its end with the
// waits halved once near the end, the latest result as the command's
// verdict, and whole runs.
#include "common/maintenance/qordex_selftest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/qordex_applog.h"
#include "testutil/fake_sleeper.h"
#include "testutil/lock_folder.h"
#include "testutil/print_capture.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/sim_time.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using qortest::ChildResult;
using qortest::libCode;

TEST(SelftestText, StatusTypeLbaAndRemainder) {
  const struct {
    int status;
    const char* completed;
    const char* current;
  } statuses[] = {{0, "Completed", "Not Running"}, {1, "Active", "Active"},       {2, "Component Error", "Component Error"},
                  {3, "LBA Error", "LBA Error"},   {4, "Aborted", "Aborted"},     {5, "Unknown", "Unknown"},
                  {6, "Hardware Error", "Hardware Error"}, {7, "", ""}};
  for (const auto& c : statuses) {
    EXPECT_EQ(selftest_status_str(c.status, true), c.completed) << c.status;
    EXPECT_EQ(selftest_status_str(c.status, false), c.current) << c.status;
    bool failed = c.status == 2 || c.status == 3 || c.status == 5 || c.status == 6;
    EXPECT_EQ(libCode(selftest_result_status(c.status)), failed ? 206 : 0) << c.status;
  }
  EXPECT_EQ(selftest_type_str(0, true), "Offline Routine");
  EXPECT_EQ(selftest_type_str(1, true), "Captive Short");
  EXPECT_EQ(selftest_type_str(2, false), "Offline Extended");
  EXPECT_EQ(selftest_type_str(4, false), "Offline Selective");
  EXPECT_EQ(selftest_type_str(9, true), "Captive Unknown");
  EXPECT_EQ(selftest_failed_lba_str(3, 0x1234AB), "0x1234ab");
  EXPECT_EQ(selftest_failed_lba_str(3, 0), "NA");
  EXPECT_EQ(selftest_failed_lba_str(3, ~0ull), "NA");
  EXPECT_EQ(selftest_failed_lba_str(2, 0x1234AB), "NA");
  EXPECT_EQ(selftest_remained_str(1, 40), "40%");
  EXPECT_EQ(selftest_remained_str(0, 40), "NA");
}

class Selftest : public ::testing::Test {
 protected:
  void TearDown() override { applog_set_console(nullptr, nullptr); }

  qortest::LockFolder locks;
  QorTest::FakeSleeper sleeper;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson(R"("medium_errors": [4660])")};
};

// A test already running is replaced only with "force" or a yes; "silent"
// and a run without a console refuse with 124.
TEST_F(Selftest, RunningTestIsNotReplacedSilently) {
  CliOptionMap background{{"devid", "0"}};
  CliCmdSelftestExecShort first(background);
  ASSERT_EQ(first.execute(false), 0u);
  uint8_t percent = 0;
  int state = 9;
  ASSERT_EQ(first.getProgress(percent, state), 0u);
  EXPECT_EQ(state, CLI_PROGRESS_RUNNING);

  CliOptionMap silent{{"devid", "0"}, {"silent", ""}};
  EXPECT_EQ(libCode(CliCmdSelftestExecShort(silent).execute(true)), 124);
  EXPECT_EQ(libCode(CliCmdSelftestExecShort(background).execute(false)), 124);
  CliOptionMap force{{"devid", "0"}, {"force", ""}};
  EXPECT_EQ(libCode(CliCmdSelftestExecShort(force).execute(false)), 0);
}

// A test that would outlast the caller's polling limit is not started, and
// that is a failure, not a success.
TEST_F(Selftest, PollingLimitBelowTheDrivesTime) {
  CliOptionMap limited{{"devid", "0"}, {"maxpolltime", "119"}};
  CliCmdSelftestExecShort refused(limited);
  EXPECT_EQ(libCode(refused.execute(false)), 203);
  EXPECT_EQ(refused.getRecommendedPollingTime(), 120u);
  std::string id = "0";
  uint8_t remaining = 0;
  int state = 9;
  ASSERT_EQ(selftest_query_status(id, remaining, state, false, false), 0u);
  EXPECT_EQ(state, 0) << "no test was started";

  CliOptionMap enough{{"devid", "0"}, {"maxpolltime", "0x78"}};
  EXPECT_EQ(CliCmdSelftestExecShort(enough).execute(false), 0u);
}

// Following waits 10 s between status lines, 5 s once 10 % or less is left;
// the ended test's log entry is shown and its LBA error is the verdict.
TEST_F(Selftest, FollowToTheEnd) {
  qortest::CapturedStream console;
  applog_set_console(console.file(), nullptr);
  CliOptionMap options{{"devid", "0"}, {"poll", ""}};
  CliCmdSelftestExecShort test(options);
  ASSERT_EQ(test.execute(true), 0u);
  std::string text = console.text();
  EXPECT_NE(text.find("\nPHYSICALDRIVE0: Short self-test started successfully.\n\n"), std::string::npos) << text;
  auto dotsAfter = [&](const std::string& line) {
    size_t at = text.find(line);
    if (at == std::string::npos) return -1;
    size_t from = at + line.size();
    return int(text.find_first_not_of('.', from) - from);
  };
  EXPECT_EQ(dotsAfter("[Self-test status: Active] [Remained: 20%]\n"), 10) << text;
  EXPECT_EQ(dotsAfter("[Self-test status: Active] [Remained: 10%]\n"), 5) << text;
  EXPECT_NE(text.find("[Self-test status: Not Running] [Remained: NA]\n"), std::string::npos) << text;
  for (unsigned wait : sleeper.waits()) EXPECT_EQ(wait, 1000u);

  std::string table = QorTest::printedBy([&](FILE* f) { EXPECT_EQ(libCode(test.print(f)), 206); });
  EXPECT_EQ(libCode(test.getStatus()), 206);
  EXPECT_NE(table.find("\nSELF-TEST RESULT on PHYSICALDRIVE0\n"), std::string::npos) << table;
  char row[128];
  std::snprintf(row, sizeof row, "%-8u%-20s%-18s", 1u, "Offline Short", "LBA Error");
  EXPECT_NE(table.find(row), std::string::npos) << table;
  EXPECT_NE(table.find(std::to_string(sleeper.waits().size()) + " "), std::string::npos) << "the duration";
  EXPECT_NE(table.find("0x1234\n"), std::string::npos) << table;

  // The result command gives the same verdict, unless every entry is asked for.
  CliOptionMap latest{{"devid", "0"}};
  CliCmdSelftestResult result(latest);
  ASSERT_EQ(result.execute(true), 0u);
  QorTest::printedBy([&](FILE* f) { result.print(f); });
  EXPECT_EQ(libCode(result.getStatus()), 206);
  CliOptionMap every{{"devid", "0"}, {"all", ""}};
  CliCmdSelftestResult all(every);
  ASSERT_EQ(all.execute(true), 0u);
  QorTest::printedBy([&](FILE* f) { all.print(f); });
  EXPECT_EQ(all.getStatus(), 0u);
}

TEST(SelftestRuns, SimulatedSataDrive) {
  qortest::ProgramRuns runs;
  ChildResult empty = runs.run({"selftest", "result", "0"});
  EXPECT_EQ(empty.exitCode, 0) << empty.err;
  EXPECT_NE(empty.out.find("Self-test result(s) not found\n\n"), std::string::npos) << empty.out;

  ChildResult started = runs.run({"selftest", "short", "0", "-j"});
  EXPECT_EQ(started.exitCode, 0) << started.err;
  EXPECT_NE(started.err.find("PHYSICALDRIVE0: Short self-test started successfully."), std::string::npos)
      << started.err;
  // The short test still runs (the drive kept it): -f ends it first.
  ChildResult plain = runs.run({"selftest", "long", "0", "-f"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(qortest::head(plain.out, "Another instance of self-test is already running on device.\n"),
            "Another instance of self-test is already running on device.\n");
  EXPECT_NE(plain.out.find("\nPHYSICALDRIVE0: Extended self-test started successfully.\n\n"), std::string::npos)
      << plain.out;

  ChildResult status = runs.run({"selftest", "status", "0", "-j"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(status.out, document), "") << status.out;

  // The extended test started two runs ago still runs: the drive kept it.
  ChildResult abort = runs.run({"selftest", "abort", "0"});
  EXPECT_EQ(abort.exitCode, 0) << abort.out << abort.err;
  ChildResult again = runs.run({"selftest", "abort", "0"});
  EXPECT_EQ(again.exitCode, 125) << again.out << again.err;
}

// A self-test started in one run goes on in the later ones: the drive
// keeps it (with its start, on the drives' clock) in the data folder, so
// a later run sees its progress, then its result in the log. The runs are
// the program's in children of the test, on the tests' clock.
TEST(SelftestRuns, TestStartedInOneRunEndsInALaterOne) {
  struct Case {
    const char* name;
    const char* device;
    int64_t durationMs;  // the short test's, as the drive reports it
    int atStart;         // percent to go
  } cases[] = {
      {"SATA", "0", 120000, 90},  // the SMART data's 2 minutes
      {"SAS", "2", 30000, 100},
  };
  for (const Case& c : cases) {
    qortest::ProgramRuns runs;
    ChildResult started = runs.runWithoutWaits({"selftest", "short", c.device}, "builtin");
    ASSERT_EQ(started.exitCode, 0) << c.name << started.out << started.err;
    struct Step {
      int64_t passMs;
      bool active;
      int remained;
    } steps[] = {{0, true, c.atStart}, {c.durationMs / 2, true, 50}, {c.durationMs / 2, false, 0}};
    for (const Step& step : steps) {
      qortest::simTimePass(step.passMs);
      ChildResult status = runs.runWithoutWaits({"selftest", "status", c.device, "-j"}, "builtin");
      EXPECT_EQ(status.exitCode, 0) << c.name << status.err;
      rapidjson::Document document;
      ASSERT_EQ(qortest::jsonParseError(status.out, document), "") << status.out;
      const auto& selftest = document["Tarvello"]["drive"][0]["selftest"];
      EXPECT_EQ(selftest["active"].GetBool(), step.active) << c.name << status.out;
      if (step.active) {
        EXPECT_EQ(selftest["remained"].GetInt(), step.remained) << c.name << status.out;
      }
    }
    ChildResult result = runs.runWithoutWaits({"selftest", "result", c.device, "-j"}, "builtin");
    ASSERT_EQ(result.exitCode, 0) << c.name << result.out << result.err;
    rapidjson::Document document;
    ASSERT_EQ(qortest::jsonParseError(result.out, document), "") << result.out;
    const auto& entries = document["Tarvello"]["drive"][0]["selftest_result"]["entry"];
    ASSERT_EQ(entries.Size(), 1u) << c.name << result.out;
    EXPECT_STREQ(entries[0]["test_type"].GetString(), "Offline Short") << c.name;
    EXPECT_STREQ(entries[0]["test_status"].GetString(), "Completed") << c.name;
  }
}

// Settings changed in one run hold in the next; a fresh data folder starts
// from the drives as described.
TEST(SelftestRuns, SettingsLastAcrossRuns) {
  struct Case {
    const char* name;
    std::vector<std::string> change;
    std::vector<std::string> read;
    const char* shown;
  } cases[] = {
      {"SATA write cache", {"feature", "set", "0", "wcache", "00"}, {"feature", "get", "0", "wcache"},
       "Write cache                             Yes         No"},
      {"SAS read cache", {"cache", "disable", "2", "read"}, {"feature", "get", "2", "rcache"},
       "Read cache                              Yes         No"},
  };
  for (const Case& c : cases) {
    qortest::ProgramRuns runs;
    ChildResult changed = runs.run(c.change);
    ASSERT_EQ(changed.exitCode, 0) << c.name << changed.out << changed.err;
    ChildResult later = runs.run(c.read);
    EXPECT_NE(later.out.find(c.shown), std::string::npos) << c.name << later.out;
    qortest::ProgramRuns fresh;
    ChildResult described = fresh.run(c.read);
    EXPECT_EQ(described.out.find(c.shown), std::string::npos) << c.name << described.out;
  }
}

// A damaged state file is set aside with a warning on standard error and in
// the program's log; the drives start as described and the run goes on.
TEST(SelftestRuns, DamagedStateFileIsIgnored) {
  qortest::ProgramRuns runs;
  const std::string folder = runs.dataPath() + "/vorlane/QORDEX";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/simulated_drives_state.json") << R"({"version": 1, "drives": {"sata RQ44THT800 96S)";
  ChildResult status = runs.run({"selftest", "status", "0", "-j", "-log"});
  EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
  const std::string warning = folder + "/simulated_drives_state.json: not a state of simulated drives (";
  EXPECT_NE(status.err.find(warning), std::string::npos) << status.err;
  EXPECT_NE(runs.applicationLog().find(warning), std::string::npos) << runs.applicationLog();
  EXPECT_NE(runs.applicationLog().find("set aside as " + folder + "/simulated_drives_state.json.unreadable-"),
            std::string::npos)
      << runs.applicationLog();
}

// A drive without GPL: the test followed to its end, and its result read
// from the SMART self-test log.
TEST(SelftestRuns, DriveWithoutGpl) {
  qortest::ProgramRuns runs;
  ChildResult r = runs.runWithoutWaits({"selftest", "short", "0", "-p", "-j"},
                                       QorTest::sataDriveJson(R"("gpl": false, "smart_log_directory": false)"));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(r.out, document), "") << r.out;
  const auto& entries = document["Tarvello"]["drive"][0]["selftest_result"]["entry"];
  ASSERT_EQ(entries.Size(), 1u) << r.out;
  EXPECT_STREQ(entries[0]["test_type"].GetString(), "Offline Short");
  EXPECT_STREQ(entries[0]["test_status"].GetString(), "Completed");
}

}  // namespace
