// The self-test test and the self-test log check of the suites on
// simulated drives: the verdict from the newest log entry, the running
// test aborted first, the 5-second polls, the progress lines, a drive
// without self-tests, and the log check's single newest entry.
#include "common/diagnostics/qordex_custom_test_selftest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/qordex_applog.h"
#include "cmdlib/cmdlib_selftest.h"
#include "common/analysis/qordex_osntf_run.h"
#include "sim/sim_sata_drive.h"
#include "testutil/conf_text.h"
#include "testutil/custom_test_suite.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using qortest::details;
using qortest::libCode;
using qortest::TestSuite;
using SelfTest = CliCmdCustomTests::CliCustomTestSelfTest;
using LogCheck = CliCmdCustomTests::CliCustomTestLogCheck;

constexpr char kDrive[] = "PHYSICALDRIVE0";

class SelfTestTests : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
};

// The children of the test's titled object.
std::unique_ptr<CliObjectItem> items(CliCmdCustomTests::CliCustomTest& test) {
  auto object = std::make_unique<CliObjectItem>("");
  EXPECT_EQ(test.addOutputItems(*object), 0u) << test.getName();
  return object;
}

std::string textOf(const CliContainerItem* object, const std::string& key) {
  auto* item = object ? dynamic_cast<CliStrItem*>(object->findChild(key)) : nullptr;
  return item ? item->value : "<none>";
}

// The "Entry" objects of a "Selftest result".
std::vector<CliContainerItem*> entriesOf(CliContainerItem& object) {
  std::vector<CliContainerItem*> out;
  auto* result = dynamic_cast<CliContainerItem*>(object.findChild("Selftest result"));
  auto* entries = result ? dynamic_cast<CliContainerItem*>(result->findChild("Entry")) : nullptr;
  for (unsigned i = 0; entries != nullptr && i < entries->childCount(); ++i)
    out.push_back(static_cast<CliContainerItem*>(entries->childAt(i)));
  return out;
}

std::string outcome(const char* fields) { return std::string(R"("health": {"self_test_outcome": )") + fields + "}"; }

// The newest entry decides: a completed or aborted test passes; an LBA
// error, a hardware error, or a log without any entry fails with 206. The
// polls are 5 seconds apart and the tests run for as long as the drives
// say: 24 polls of the SATA drive's 2-minute short routine, 6 of the SAS
// drive's 30 seconds.
TEST_F(SelfTestTests, NewestEntryDecides) {
  struct Case {
    const char* name;
    std::string drive;
    int code;
    const char* statusText;
    const char* failedLba;
    unsigned polls;
  } cases[] = {
      {"SATA completed", QorTest::sataDriveJson(), 0, "Completed", "NA", 24},
      {"SATA aborted", QorTest::sataDriveJson(outcome(R"({"status": 1})")), 0, "Aborted", "NA", 24},
      {"SATA read failure", QorTest::sataDriveJson(R"("medium_errors": [4660])"), 206, "LBA Error", "0x1234", 24},
      {"SATA empty log", QorTest::sataDriveJson(outcome(R"({"logged": false})")), 206, "Unknown", nullptr, 24},
      {"SAS completed", QorTest::sasDriveJson(), 0, "Completed", "NA", 6},
      {"SAS aborted", QorTest::sasDriveJson(outcome(R"({"status": 1})")), 0, "Aborted", "NA", 6},
      {"SAS failed segment", QorTest::sasDriveJson(outcome(R"({"status": 7, "lba": 4660})")), 206, "LBA Error",
       "0x1234", 6},
      {"SAS empty log", QorTest::sasDriveJson(outcome(R"({"logged": false})")), 206, "Unknown", nullptr, 6},
  };
  for (const Case& c : cases) {
    QorTest::QuickSleeper polls;
    QorTest::VirtualDrives drives(c.drive);
    SelfTest test(nullptr, DezozuDevlib::QOR_SELFTEST_SHORT);
    test.prepare();
    EXPECT_EQ(libCode(test.run(kDrive, false)), c.code) << c.name;
    EXPECT_EQ(polls.count(5000), c.polls) << c.name;
    EXPECT_EQ(test.getPercent(), 100) << c.name;
    EXPECT_EQ(test.getStage(), SelfTest::kStageCompleted) << c.name;
    const std::string report = details(test);
    EXPECT_NE(report.find(std::string("\nShort self test status : ") + c.statusText + "\n"), std::string::npos)
        << c.name << report;
    EXPECT_NE(report.find(std::string("\nShort self test command status : ") + (c.code ? "Failure" : "Success")),
              std::string::npos)
        << c.name << report;
    auto tree = items(test);
    EXPECT_EQ(textOf(tree.get(), "Short self test Status"), "Not Running") << c.name;
    auto entries = entriesOf(*tree);
    ASSERT_EQ(entries.size(), c.failedLba ? 1u : 0u) << c.name;
    if (c.failedLba) {
      EXPECT_EQ(textOf(entries[0], "Test status"), c.statusText) << c.name;
      EXPECT_EQ(textOf(entries[0], "Failed LBA"), c.failedLba) << c.name;
      EXPECT_EQ(textOf(entries[0], "Test type"), "Offline Short") << c.name;
    }
  }
}

// A self-test still running is aborted before the new one starts: the
// long test ends in the log as aborted, the short one is the newest.
TEST_F(SelfTestTests, RunningSelfTestIsAbortedFirst) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  QordexCmdlib::QorDexSelfTestRun(kDrive, DezozuDevlib::QOR_SELFTEST_EXTENDED, 0).execute();
  SelfTest test(nullptr, DezozuDevlib::QOR_SELFTEST_SHORT);
  test.prepare();
  EXPECT_EQ(test.run(kDrive, false), 0u);
  auto& state = static_cast<QordexSim::SimSataDrive&>(drives.drive(0)).ataState();
  EXPECT_EQ(state.offlineSubcommands, (std::vector<uint8_t>{0x02, 0x7F, 0x01}));
  QordexCmdlib::QorDexSelfTestResult log(kDrive, 0);
  ASSERT_EQ(log.execute(), 0u);
  std::vector<DezozuDevlib::_QorSelfTestResult> all;
  log.getResults(all, true);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].status, DezozuDevlib::QOR_SELFTEST_COMPLETED);
  EXPECT_EQ(all[1].status, DezozuDevlib::QOR_SELFTEST_ABORTED);
  EXPECT_EQ(all[1].type, DezozuDevlib::QOR_SELFTEST_EXTENDED);
}

// "Remained" lines only for an interactive run without verbose; the line
// is cleared when the test ends, also when it ended before the first poll.
TEST_F(SelfTestTests, ProgressLines) {
  const std::string clear = "\r                    \r";
  struct Case {
    const char* name;
    std::string drive;
    bool interactive;
    bool verbose;
    std::string shown;
  } cases[] = {
      {"interactive", QorTest::sasDriveJson(), true, false,
       "\rRemained: 100%\rRemained:  84%\rRemained:  67%\rRemained:  50%\rRemained:  34%\rRemained:  17%" + clear},
      {"verbose", QorTest::sasDriveJson(), true, true, ""},
      {"not interactive", QorTest::sasDriveJson(), false, false, ""},
      {"ended before the first poll", QorTest::sasDriveJson(outcome(R"({"polls": 0})")), true, false, clear},
      {"SAS, a length in seconds", QorTest::sasDriveJson(outcome(R"({"seconds": 10})")), true, false,
       "\rRemained: 100%\rRemained:  50%" + clear},
      {"SATA, a length in polls (10 seconds)", QorTest::sataDriveJson(outcome(R"({"polls": 2})")), true, false,
       "\rRemained:  90%\rRemained:  50%" + clear},
  };
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(c.drive);
    CliOptionMap options{{"devid", "0"}};
    if (c.verbose) options["v"] = "";
    TestSuite suite(options);
    auto* test = suite.add<SelfTest>(DezozuDevlib::QOR_SELFTEST_SHORT);
    test->prepare();
    qortest::CapturedStream console;
    applog_set_console(console.file(), console.file());
    EXPECT_EQ(test->run(kDrive, c.interactive), 0u) << c.name;
    applog_set_console(nullptr, nullptr);
    EXPECT_EQ(console.text(), c.shown) << c.name;
  }
}

// A drive that does not know SEND DIAGNOSTIC refuses the start: code 83,
// which the suite shows as a skip.
TEST_F(SelfTestTests, RefusedStartIsSkipped) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("unsupported_opcodes": [29])"));
  TestSuite suite(CliOptionMap{{"devid", "0"}});
  auto* test = suite.add<SelfTest>(DezozuDevlib::QOR_SELFTEST_EXTENDED);
  EXPECT_EQ(test->getName(), "Long self test");
  EXPECT_EQ(suite.execute(false), 0u);
  EXPECT_EQ(test->getMessage(), "Skipped (Feature not supported)");
  const std::string report = details(*test);
  EXPECT_NE(report.find("\nLong self test command status : Skipped\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nError : Self Test execute Failed\n"), std::string::npos) << report;
  CliObjectItem progress("");
  EXPECT_EQ(test->addProgressData(progress), 0u);
  EXPECT_EQ(textOf(&progress, "Self Test Status"), "Self Test completed");
}

// The log check shows the newest entry only, in the report and the tree.
TEST_F(SelfTestTests, LogCheckShowsTheNewestEntry) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(
      R"("health": {"self_tests": [{"test": 2, "status": 0}, {"test": 1, "status": 7, "lba": 4660}]})"));
  LogCheck check(nullptr);
  check.prepare();
  EXPECT_EQ(check.run(kDrive, false), 0u);
  EXPECT_EQ(check.getPercent(), 100);
  const std::string report = details(check);
  EXPECT_EQ(report.rfind("\n::Self test log check for PHYSICALDRIVE0::\n" + std::string(77, '-') + "\n", 0), 0u)
      << report;
  EXPECT_NE(report.find("LBA Error"), std::string::npos) << report;
  EXPECT_EQ(report.find("Offline Extended"), std::string::npos) << report;
  EXPECT_NE(report.find("::Hexdump::"), std::string::npos) << report;
  auto tree = items(check);
  auto entries = entriesOf(*tree);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(textOf(entries[0], "Failed LBA"), "0x1234");
}

// Neither self-test log can be read (07h, nor 06h through SMART): the check
// fails and its tree holds no entry.
TEST_F(SelfTestTests, LogCheckOfAnUnreadableLog) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("absent_logs": [6, 7])"));
  LogCheck check(nullptr);
  check.prepare();
  EXPECT_NE(check.run(kDrive, false), 0u);
  EXPECT_EQ(details(check), "");
  auto tree = items(check);
  EXPECT_TRUE(entriesOf(*tree).empty());
}

// The on-site NTF suite's "dst_short" step runs the short self-test.
TEST_F(SelfTestTests, OnSiteStepRunsTheShortSelfTest) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  qortest::TempDir out;
  CliOptionMap options{{"devid", "0"}, {"out_dir", out.path()}};
  CliCmdOsNtfRun suite(options);
  const std::string steps = R"("identify": false,
      "smart_data_check": {"enabled": false, "ltlimit": 0, "mtlimit": 0, "edlimit": 0, "pclimit": 0, "lulclimit": 0},
      "g_list": {"enabled": false, "glist": 0}, "smart_status_check": false, "sensecode": false,
      "error_dup_check": false, "rnd_rd": {"enabled": false, "time": 300},
      "seq_rd_wr": {"enabled": false, "cycle": 1, "start_lba": 0},
      "butterfly": {"enabled": false, "cycle": 1, "start_lba": 0, "end_lba": 0},
      "rand_rd_wr": {"enabled": false, "cycle": 1}, "rand_rd_wr_cmp": {"enabled": false, "cycle": 1},
      "all_wr": false, "detail": false, "dst_short": true,
      "fw_table": {"model": "", "fwRevision": "", "fileName": ""}, "oba_test": {"enabled": false, "time": 300})";
  ASSERT_EQ(qortest::applyConfText(suite, R"({"Tarvello": {"ntfs": {"mode": 0, "sntfs": true, "steps": {)" + steps +
                                              "}}}}"),
            0u);
  EXPECT_EQ(suite.execute(false), 0u);
  ASSERT_EQ(suite.getTests().size(), 1u);
  EXPECT_EQ(suite.getTests()[0]->getName(), "Short self test");
  auto& state = static_cast<QordexSim::SimSataDrive&>(drives.drive(0)).ataState();
  EXPECT_EQ(state.offlineSubcommands, (std::vector<uint8_t>{0x01}));
}

}  // namespace
