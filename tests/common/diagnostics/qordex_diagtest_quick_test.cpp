// The quick suite end to end: the console lines, the reports in the
// application log, the JSON document, the dump file of the internal log,
// the drive spun down afterwards, and two drives run in parallel.
#include "common/diagnostics/qordex_diagtest_suites.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <string>
#include <thread>

#include "cli/qordex_applog.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;
using qortest::libCode;
using namespace QordexHandlers;

// In the order the suite runs them: index 4, the internal log collection, is the getTests()[4] of
// the tests further down.
const char* const kQuickNames[] = {"Identify data collection", "Smart data collection",   "Smart error collection",
                                   "Smart-trip check",         "Internal log collection", "Device error check",
                                   "Error-duplication test"};

// A healthy SATA drive that keeps the maker's internal log.
std::string healthySata(const char* serial = "Q4TEST0001") {
  // The "internal_status_areas" key is what gives the drive an internal log; a drive described
  // without it has that test skipped, as the second drive of TwoDrivesInParallel shows.
  return std::string(R"({"drives": [{"type": "sata", "model": "RQ44THT800", "serial": ")") + serial +
         R"(", "firmware": "RT04A010", "lba_count": 15628053168, "internal_status_areas": [8, 12, 16]}]})";
}

// Counts matches that do not overlap, going on behind each one found. The piece must not be empty,
// since the search would then never advance.
size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

TEST(QuickSuite, HealthySataDrive) {
  qortest::ProgramRuns runs;
  runs.passSleeps();  // the pauses of the suite's power changes
  qortest::TempDir out;
  ChildResult r = runs.run({"diagtest", "quick", "0", "--out_dir", out.path()}, healthySata());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string title = "Quick Diagnostic Tests";
  // The title is centred over 81 columns: it has 22 characters, so (81 - 22) / 2 gives 29 blanks.
  // Position 0 means that nothing is printed ahead of it.
  EXPECT_EQ(r.out.find("\n" + std::string((81 - title.size()) / 2, ' ') + title + "\n" + std::string(81, '#') + "\n"),
            0u)
      << r.out;
  for (const char* name : kQuickNames) {
    char started[80], passed[80];
    std::snprintf(started, sizeof started, "\n%-40s - Started\n", name);
    std::snprintf(passed, sizeof passed, "%-40s - Passed\n", name);
    EXPECT_NE(r.out.find(started), std::string::npos) << name << "\n" << r.out;
    EXPECT_NE(r.out.find(passed), std::string::npos) << name << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("Tests Summary"), std::string::npos) << "the reports stay in the log";

  std::string log = runs.applicationLog();
  EXPECT_NE(log.find("HDD drive information [PHYSICALDRIVE0]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Quick Diagnostic Test Output\n" + std::string(101, '#')), std::string::npos);
  // Only the top border of a test's box is followed by a line that starts with a star, so each box
  // counts once: 7 tests, 7 matches.
  EXPECT_EQ(count(log, std::string(49, '*') + "\n*"), 7u);
  for (const char* name : kQuickNames) {
    char line[80];
    std::snprintf(line, sizeof line, "%-40s : PASS\n", name);
    EXPECT_NE(log.find(line), std::string::npos) << name;
  }
  EXPECT_NE(log.find("                   *   PASS   *\n"), std::string::npos);
  EXPECT_NE(log.find("Internal-log data collection passed on device"), std::string::npos);
  auto files = out.entries();
  // The run writes nothing but the dump into the output folder; the reports go elsewhere.
  ASSERT_EQ(files.size(), 1u) << "the internal log's dump file";
  EXPECT_EQ(std::filesystem::path(files[0]).extension(), ".bin");
}

TEST(QuickSuite, JsonDocument) {
  qortest::ProgramRuns runs;
  runs.passSleeps();  // the pauses of the suite's power changes
  qortest::TempDir out;
  ChildResult r = runs.run({"diagtest", "quick", "0", "-j", "--out_dir", out.path()}, healthySata());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  rapidjson::Document doc;
  ASSERT_EQ(qortest::jsonParseError(r.out, doc), "") << r.out;
  // Both references point into doc, so they must not be used once doc is parsed again for the
  // missing drive below.
  const auto& drive = doc["Tarvello"]["drive"][0];
  const auto& group = drive["diagnostic_test"];
  EXPECT_STREQ(group["diagnostic_test_type"].GetString(), "Quick");
  EXPECT_FALSE(group.HasMember("progress"));
  ASSERT_TRUE(group["data"].IsObject());
  EXPECT_EQ(group["data"].MemberCount(), 7u);
  // Each test is an object under "data", and its verdict is a member with the same name as the
  // test.
  EXPECT_STREQ(group["data"]["internal_log_collection"]["internal_log_collection"].GetString(), "PASS");
  EXPECT_NE(r.err.find("Error-duplication test                   - Passed"), std::string::npos)
      << "the operator's lines go to standard error";

  // A drive that does not exist makes the run fail, but standard output must still hold a document
  // that parses.
  ChildResult missing = runs.run({"diagtest", "quick", "5", "-j"}, healthySata());
  EXPECT_NE(missing.exitCode, 0);
  ASSERT_EQ(qortest::jsonParseError(missing.out, doc), "") << missing.out;
}

class QuickInProcess : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
  qortest::TempDir out;
};

// The suite spins the drive down when it goes; test 5 lists its dump file.
TEST_F(QuickInProcess, SpinsDownAndListsTheDump) {
  // Declared ahead of the suite so that it outlives it: the suite's destructor still sends
  // commands to this drive.
  QorTest::VirtualDrives drives(healthySata());
  std::vector<CliNamedValue> files;
  {
    CliOptionMap options{{"devid", "0"}, {"out_dir", out.path()}};
    CliCmdQuickCustomTest quick(options);
    ASSERT_EQ(quick.execute(false), 0u);
    // The run log comes first and the dump file second; the checks after the block go by these
    // positions.
    EXPECT_EQ(quick.getOutputFiles(files), 2u);
    // Drops the commands of the run itself, so what is recorded afterwards comes from the suite's
    // destructor alone.
    drives.drive(0).clearCommands();
  }
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].value, 1u);
  EXPECT_EQ(std::filesystem::path(files[1].name).parent_path(), out.path());
  EXPECT_TRUE(std::filesystem::exists(files[0].name)) << "the run log handed over stays";
  // Once listed, the run log is no longer removed by the suite, so the test has to delete it.
  std::filesystem::remove(files[0].name);
  const auto& commands = drives.commands(0);
  ASSERT_FALSE(commands.empty());
  const auto& last = commands.back();
  // Either form of the stop is accepted: ATA STANDBY IMMEDIATE (0xE0) or SCSI START STOP UNIT
  // (0x1B).
  EXPECT_TRUE(last.ataCommand() == 0xE0 || last.opcode() == 0x1B) << "a stop last";
}

// A dump file that cannot be created fails the test, and nothing is listed
// (no one, root included, creates files in /proc).
TEST_F(QuickInProcess, DumpFileNotCreated) {
  QorTest::VirtualDrives drives(healthySata());
  CliOptionMap options{{"devid", "0"}, {"out_dir", "/proc"}};
  CliCmdQuickCustomTest quick(options);
  // The failure of one test becomes the result of the suite: 16 is both the suite's code and that
  // of test 5.
  EXPECT_EQ(libCode(quick.execute(false)), 16);
  EXPECT_EQ(libCode(quick.getTests()[4]->getStatus()), 16);
  std::vector<CliNamedValue> files;
  EXPECT_EQ(quick.getOutputFiles(files), 1u) << "the run log only";
  std::filesystem::remove(files[0].name);
}

// Two drives, one thread each: each its own verdict and run log.
TEST_F(QuickInProcess, TwoDrivesInParallel) {
  // The drives differ in serial and in the internal log, which only the first one has; that makes
  // their verdicts for test 5 differ.
  QorTest::VirtualDrives drives(
      R"({"drives": [{"type": "sata", "model": "RQ44THT800", "serial": "Q4PAR00001", "firmware": "RT04A010",
          "lba_count": 15628053168, "internal_status_areas": [8, 12, 16]},
         {"type": "sata", "model": "RQ44THT800", "serial": "Q4PAR00002", "firmware": "RT04A010",
          "lba_count": 15628053168}]})");
  // With a document asked for, each drive's report goes to its run log.
  CliOptionMap first{{"devid", "0"}, {"out_dir", out.path()}, {"json", "1"}};
  CliOptionMap second{{"devid", "1"}, {"out_dir", out.path()}, {"json", "1"}};
  CliCmdQuickCustomTest a(first);
  CliCmdQuickCustomTest b(second);
  // The run log has its path from construction on, before execute(), so the two paths can be
  // compared up front.
  ASSERT_FALSE(a.runLogPath().empty());
  ASSERT_FALSE(b.runLogPath().empty());
  EXPECT_NE(a.runLogPath(), b.runLogPath());
  // Preset to 1, so a thread that stored no result would fail the checks. Each thread writes only
  // its own variable, and both are read after the joins.
  qor_status_t ra = 1, rb = 1;
  std::thread ta([&] { ra = a.execute(false); });
  std::thread tb([&] { rb = b.execute(false); });
  ta.join();
  tb.join();
  EXPECT_EQ(ra, 0u);
  EXPECT_EQ(libCode(rb), 0) << "the second drive has no internal log: a skip";
  EXPECT_EQ(b.getTests()[4]->getMessage(), "Skipped (Feature not supported)");
  // Both results go into one root, one after the other, on this thread, after both runs have
  // ended.
  CliRootItem merged("Tarvello");
  EXPECT_EQ(a.buildOutput(merged), 0u);
  EXPECT_EQ(b.buildOutput(merged), 0u);
  EXPECT_NE(qortest::readFile(a.runLogPath()).find("HDD drive information [PHYSICALDRIVE0]"), std::string::npos);
  EXPECT_NE(qortest::readFile(b.runLogPath()).find("HDD drive information [PHYSICALDRIVE1]"), std::string::npos);
}

}  // namespace
