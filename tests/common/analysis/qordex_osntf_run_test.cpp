// "osntf:run": the step list from the configuration and the drive, the write
// permission of the write steps, the power-board port switched off when the
// suite goes, and whole runs of several drives.
#include "common/analysis/qordex_osntf_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/cli_multidrive.h"
#include "cli/cli_registry.h"
#include "cli/qordex_applog.h"
#include "common/info/qordex_cmd_devlist.h"
#include "common/diagnostics/qordex_custom_test_surface.h"
#include "sim/sim_power_board.h"
#include "testutil/conf_text.h"
#include "testutil/custom_test_suite.h"
#include "testutil/fixed_clock.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using qortest::ChildResult;
using qortest::libCode;

// A short NTF that runs only the steps named in on (bool steps or object
// steps), every other required key present and off.
// extra: further members of "steps", each after a comma.
std::string shortConf(std::initializer_list<const char*> on = {}, int mode = 0, const std::string& extra = "") {
  std::string steps = R"("identify": false,
      "smart_data_check": {"enabled": false, "ltlimit": 0, "mtlimit": 0, "edlimit": 0, "pclimit": 0, "lulclimit": 0},
      "g_list": {"enabled": false, "glist": 0}, "smart_status_check": false, "sensecode": false,
      "error_dup_check": false, "rnd_rd": {"enabled": false, "time": 300},
      "seq_rd_wr": {"enabled": false, "cycle": 1, "start_lba": 0},
      "butterfly": {"enabled": false, "cycle": 1, "start_lba": 0, "end_lba": 0},
      "rand_rd_wr": {"enabled": false, "cycle": 1}, "rand_rd_wr_cmp": {"enabled": false, "cycle": 1},
      "all_wr": false, "detail": false,
      "fw_table": {"model": "", "fwRevision": "", "fileName": ""}, "oba_test": {"enabled": false, "time": 300})";
  for (const char* key : on) {
    const std::string name = std::string("\"") + key + "\": ";
    size_t at = steps.find(name);
    EXPECT_NE(at, std::string::npos) << key;
    if (at == std::string::npos) continue;
    size_t off = steps.find("false", at);
    steps.replace(off, 5, "true");
  }
  return R"({"Tarvello": {"ntfs": {"mode": )" + std::to_string(mode) + R"(, "sntfs": true, "steps": {)" + steps +
         extra + "}}}}";
}

std::string sata(const char* serial, const std::string& extra = "") {
  return std::string(R"({"type": "sata", "model": "RQ44THT800", "serial": ")") + serial +
         R"(", "firmware": "RT04A010", "lba_count": 15628053168)" + extra + "}";
}

std::string withBoard(const std::string& drives) {
  return R"({"serial_ports": [{"name": "COM3", "power_board": true}], "drives": [)" + drives + "]}";
}

TEST(OsNtfSteps, OrderAndConditions) {
  OsNtfConfig every;
  for (bool* flag : {&every.identify, &every.smartDataCheck, &every.gList, &every.smartStatusCheck, &every.senseCode,
                     &every.errorDupCheck, &every.dstShort, &every.allSurfaceVerify, &every.rndRd, &every.seqRdWr,
                     &every.butterfly, &every.randRdWr, &every.randRdWrCmp, &every.postGList,
                     &every.postSmartStatusCheck, &every.allWr, &every.obaTest, &every.rndRdCmp, &every.detail,
                     &every.smartAttribute, &every.readStreamErrorLog, &every.writeStreamErrorLog,
                     &every.deviceStatisticsLog, &every.pendingDefectsLog, &every.hdaTemperatureSct})
    *flag = true;
  OsNtfConfig fwTable = every;
  fwTable.ntfMode = kOsNtfFwTableMode;
  struct Case {
    const char* name;
    OsNtfConfig config;
    bool crypto;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"every step", every, false,
       {1, 27, 23, 25, 31, 7, 14, 20, 28, 16, 22, 18, 19, 24, 26, 21, 29, 30, 34, 35, 36, 37, 38, 39}},
      // Crypto scramble leaves nothing for the compare to find.
      {"crypto-scramble drive", every, true,
       {1, 27, 23, 25, 31, 7, 14, 20, 28, 16, 22, 18, 19, 24, 26, 21, 30, 34, 35, 36, 37, 38, 39}},
      {"firmware-table variant", fwTable, false,
       {40, 1, 27, 23, 25, 31, 7, 14, 20, 28, 16, 22, 18, 19, 24, 26, 21, 30, 34, 35, 36, 37, 38, 39}},
      {"nothing selected", OsNtfConfig{}, false, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(osntf_step_ids(c.config, c.crypto), c.ids) << c.name;
}

class OsNtfRunInProcess : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
  qortest::TempDir out;
};

// A test of a given id that records whether the runner ran it.
class RecordingTest : public CliCmdCustomTests::CliCustomTest {
 public:
  RecordingTest(CliCmdCustomTests* owner, int id, bool& ran) : CliCustomTest(owner, id), m_ran(ran) {}
  qor_status_t run(const std::string&, bool) override {
    m_ran = true;
    return 0;
  }
  std::string getTitle() override { return "Recording"; }

 private:
  bool& m_ran;
};

class SuiteWithTest : public CliCmdOsNtfRun {
 public:
  SuiteWithTest(CliOptionMap& options, int id, bool& ran) : CliCmdOsNtfRun(options) {
    addTest(new RecordingTest(this, id, ran));
  }
};

// The read-write steps and the surface write overwrite the drive: like the
// random write and boundary write tests they run only with "w".
TEST_F(OsNtfRunInProcess, WriteStepsNeedThePermission) {
  QorTest::VirtualDrives drives(R"({"drives": [)" + sata("Q4NTF00001") + "]}");
  for (int id : {11, 13, 16, 18, 19, 21}) {
    for (bool permit : {false, true}) {
      CliOptionMap options{{"devid", "0"}, {"out_dir", out.path()}};
      if (permit) options["w"] = "";
      bool ran = false;
      SuiteWithTest suite(options, id, ran);
      EXPECT_EQ(suite.execute(false), 0u) << id;
      EXPECT_EQ(ran, permit) << id;
      EXPECT_EQ(suite.getTests()[0]->getMessage(), permit ? "" : "Skipped ('write' test is not selected)") << id;
    }
  }
  bool ran = false;
  CliOptionMap options{{"devid", "0"}, {"out_dir", out.path()}};
  SuiteWithTest reading(options, 20, ran);
  EXPECT_EQ(reading.execute(false), 0u);
  EXPECT_TRUE(ran) << "the surface verify only reads";
}

// The drive on channel 3 loses its power when its suite goes, after a run
// that passed and after one that failed; its channel record is cleared.
TEST_F(OsNtfRunInProcess, ChannelPortGoesOff) {
  for (bool identify : {true, false}) {
    // The CSV summary of a channel run reads the customer part number.
    QorTest::VirtualDrives drives(withBoard(
        sata("Q4NTF00001", R"(, "channel": 3, "part_number": "CPN0001", "part_number_revision": "A1")")));
    devlist_set_channel_device(3, "PHYSICALDRIVE0");
    {
      CliOptionMap options{{"devid", "0"}, {"ch", "3"}, {"out_dir", out.path()}};
      CliCmdOsNtfRun suite(options);
      ASSERT_EQ(qortest::applyConfText(suite, identify ? shortConf({"identify"}) : shortConf()), 0u);
      // Without a step the suite fails with "invalid argument".
      EXPECT_EQ(libCode(suite.execute(false)), identify ? 0 : 25);
      EXPECT_TRUE(drives.host().drives().powerBoard()->lines().empty());
    }
    auto lines = drives.host().drives().powerBoard()->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "port:3:power:down");
    EXPECT_EQ(devlist_get_channel_device(3), "");
    EXPECT_TRUE(drives.host().diskInterfaces().empty());
  }
}

// A channel the board would read as every port, or that does not exist, is
// refused before the drive or the board is touched.
TEST_F(OsNtfRunInProcess, BadChannelNeverReachesTheBoard) {
  for (const char* channel : {"0", "256", "25", "3a", "-3", "0x3", "003"}) {
    QorTest::VirtualDrives drives(withBoard(sata("Q4NTF00001", R"(, "channel": 3)")));
    qortest::CapturedStream err;
    applog_set_console(nullptr, err.file());
    {
      CliOptionMap options{{"devid", "0"}, {"ch", channel}};
      CliCmdOsNtfRun suite(options);
      EXPECT_EQ(libCode(suite.getStatus()), 35) << channel;
      EXPECT_EQ(libCode(suite.execute(false)), 35) << channel;
    }
    applog_set_console(nullptr, nullptr);
    EXPECT_NE(err.text().find("Argument parsing failed [ch: '"), std::string::npos) << err.text();
    EXPECT_TRUE(drives.host().drives().powerBoard()->lines().empty()) << channel;
    EXPECT_TRUE(drives.commands(0).empty()) << channel;
  }
}

// A SATA drive of 64 blocks with 10 grown defects and known life figures
// (its serial number dates it).
std::string checkedSata(const std::string& extra = "") {
  return QorTest::sataDriveJson(R"("model": "RQ44THT800", "serial": "Y4SATA0001", "lba_count": 64,
      "health": {"attributes": [{"id": 5, "raw": 10}]},
      "smart_data": {"power_on_hours": 1000, "temperature": 41, "power_cycles": 77, "load_cycles": 150})" +
                                extra);
}

// The tests of the suite's list by id, in list order.
std::vector<int> idsOf(const CliCmdOsNtfRun& suite) {
  std::vector<int> ids;
  for (auto* test : suite.getTests()) ids.push_back(test->getId());
  return ids;
}

CliCmdCustomTests::CliCustomTest& testOf(const CliCmdOsNtfRun& suite, int id) {
  for (auto* test : suite.getTests())
    if (test->getId() == id) return *test;
  throw std::out_of_range("no test " + std::to_string(id));
}

// The report steps, which a short NTF does not require.
const std::string kReportSteps = R"(, "smart_attribute": true, "read_stream_error_log": true,
    "write_stream_error_log": true, "device_statistics_log": true, "pending_defects_log": true,
    "hda_temperature_sct": true)";

// text with piece replaced by replacement; piece must be there.
std::string edited(std::string text, const std::string& piece, const std::string& replacement) {
  size_t at = text.find(piece);
  EXPECT_NE(at, std::string::npos) << piece;
  if (at != std::string::npos) text.replace(at, piece.size(), replacement);
  return text;
}

// Every step this build makes, each with the configuration's own values:
// the firmware table's models, the five life limits, both G-list
// thresholds, the butterfly's cycles and range.
TEST_F(OsNtfRunInProcess, StepsTakeTheirSettings) {
  QorTest::FixedClock clock{2026, 12, 12};  // the drive's age in days
  QorTest::VirtualDrives drives(checkedSata());
  std::string conf = shortConf({"smart_data_check", "g_list", "smart_status_check", "butterfly"}, 1,
                               R"(, "post_g_list": {"enabled": true, "glist": 9}, "post_smart_status_check": true)" +
                                   kReportSteps);
  conf = edited(conf, R"("model": "")", R"("model": "RQ45TKT1200 RQ44THT800")");
  conf = edited(conf, R"("pclimit": 0)", R"("pclimit": 77)");
  conf = edited(conf, R"("glist": 0)", R"("glist": 10)");
  conf = edited(conf, R"("butterfly": {"enabled": true, "cycle": 1)", R"("butterfly": {"enabled": true, "cycle": 2)");
  CliOptionMap options{{"devid", "0"}, {"out_dir", out.path()}};
  CliCmdOsNtfRun suite(options);
  ASSERT_EQ(qortest::applyConfText(suite, conf), 0u) << conf;
  // The post G-list threshold (9) is below the drive's 10 defects.
  EXPECT_EQ(libCode(suite.execute(false)), 197);
  EXPECT_EQ(idsOf(suite), (std::vector<int>{40, 27, 23, 25, 22, 24, 26, 34, 35, 36, 37, 38, 39}));
  for (int id : {40, 27, 23, 25, 22}) EXPECT_EQ(testOf(suite, id).getStatus(), 0u) << id;
  EXPECT_EQ(libCode(testOf(suite, 24).getStatus()), 197);
  const std::string smartData = qortest::details(testOf(suite, 27));
  char pc[128];
  std::snprintf(pc, sizeof pc, "pclimit       %20u        %20llu      %20s\n", 77u, 77ull, "Pass");
  EXPECT_NE(smartData.find(pc), std::string::npos) << smartData;
  EXPECT_NE(qortest::details(testOf(suite, 23)).find("G-list Threshold          : 10\n"), std::string::npos);
  EXPECT_NE(qortest::details(testOf(suite, 24)).find("G-list Threshold          : 9\n"), std::string::npos);
  // Two cycles over the whole 64-block drive.
  EXPECT_NE(qortest::details(testOf(suite, 22)).find("Butterfly Seek LBA count                          : 96\n"),
            std::string::npos)
      << qortest::details(testOf(suite, 22));
}

// "sensecode" and "detail" make the output steps from the configuration:
// 31 right after the checks before the IO steps, 30 after the post checks,
// and 31 fills the CSV's life figures from the SMART data check.
TEST_F(OsNtfRunInProcess, OutputStepsReportWhatTheChecksRead) {
  QorTest::FixedClock clock{2026, 12, 12};  // the drive's age in days
  QorTest::VirtualDrives drives(checkedSata());
  std::string conf = shortConf({"identify", "smart_data_check", "g_list", "smart_status_check", "sensecode", "detail"},
                               0, R"(, "post_g_list": {"enabled": true, "glist": 0})");
  CliOptionMap options{{"devid", "0"}, {"out_dir", out.path()}};
  CliCmdOsNtfRun suite(options);
  ASSERT_EQ(qortest::applyConfText(suite, conf), 0u) << conf;
  EXPECT_EQ(suite.execute(false), 0u);
  EXPECT_EQ(idsOf(suite), (std::vector<int>{1, 27, 23, 25, 31, 24, 30}));
  for (int id : {31, 30}) EXPECT_EQ(testOf(suite, id).getStatus(), 0u) << id;
  EXPECT_EQ(suite.csvData().lifeTime, 1000u);
  EXPECT_EQ(suite.csvData().gList, 10u);
  EXPECT_EQ(suite.csvData().lulCycle, 150u);
  EXPECT_EQ(suite.csvData().maxHdaTemp, 41u);
}

// After a failing step only the report steps (34 to 39) still run; a model
// the firmware table does not name fails the run first and marks the CSV.
TEST_F(OsNtfRunInProcess, AfterAFailureOnlyTheReportStepsRun) {
  struct Case {
    const char* name;
    int mode;
    const char* model;
    int failing;
    int code;
  } cases[] = {
      {"G-list over its threshold", 0, "", 23, 197},
      {"model not in the firmware table", 1, "RQ44THT80", 40, 207},
  };
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(checkedSata());
    std::string conf = shortConf({"identify", "g_list", "smart_status_check"}, c.mode, kReportSteps);
    conf = edited(conf, R"("glist": 0)", R"("glist": 5)");
    conf = edited(conf, R"("model": "")", std::string(R"("model": ")") + c.model + "\"");
    CliOptionMap options{{"devid", "0"}, {"out_dir", out.path()}};
    CliCmdOsNtfRun suite(options);
    ASSERT_EQ(qortest::applyConfText(suite, conf), 0u) << c.name << conf;
    EXPECT_EQ(libCode(suite.execute(false)), c.code) << c.name;
    bool afterFailure = false;
    for (auto* test : suite.getTests()) {
      const int id = test->getId();
      const bool reportStep = id >= 34 && id <= 39;
      const bool ran = test->getPercent() == 100;
      if (id == c.failing) {
        EXPECT_EQ(libCode(test->getStatus()), c.code) << c.name;
        afterFailure = true;
      } else {
        EXPECT_EQ(ran, !afterFailure || reportStep) << c.name << ": test " << id;
      }
    }
    EXPECT_TRUE(afterFailure) << c.name;
    EXPECT_EQ(suite.csvData().hddTest, c.mode == 1 ? "FAIL" : "PASS") << c.name;
  }
}

// Variant 1 with the surface write: the firmware table check first, the
// surface write with the table's three lists (paired by their places), and
// no random read compare although the file asks for one.
TEST_F(OsNtfRunInProcess, FirmwareTableVariantWithSurfaceWrite) {
  QorTest::VirtualDrives drives(checkedSata());
  std::string conf = shortConf({"all_wr"}, 1, R"(, "rnd_rd_cmp": {"enabled": true, "time": 5})");
  conf = edited(conf, R"({"model": "", "fwRevision": "", "fileName": ""})",
                R"({"model": "RQ45TKT1200,RQ44THT800", "fwRevision": "RT05,RT06", "fileName": "a.bin,b.bin"})");
  // Without "w" the surface write is skipped: the list is what counts here.
  CliOptionMap options{{"devid", "0"}, {"out_dir", out.path()}};
  CliCmdOsNtfRun suite(options);
  ASSERT_EQ(qortest::applyConfText(suite, conf), 0u) << conf;
  EXPECT_EQ(suite.execute(false), 0u);
  EXPECT_EQ(idsOf(suite), (std::vector<int>{40, 21}));
  EXPECT_EQ(testOf(suite, 40).getStatus(), 0u) << "the drive's model is the table's second";
  auto* write = dynamic_cast<CliCmdCustomTests::CliCustomTestSurfaceWrite*>(&testOf(suite, 21));
  ASSERT_NE(write, nullptr);
  const auto& table = write->getFwTable();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1].model, "RQ44THT800");
  EXPECT_EQ(table[1].fwRevision, "RT06");
  EXPECT_EQ(table[1].fileName, "b.bin");
}

// The random read compare looks for what the surface write left; a SATA
// drive that reports CRYPTO SCRAMBLE EXT (IDENTIFY word 59 bit 13) gets
// none. SAS drives never report it.
TEST_F(OsNtfRunInProcess, CryptoScrambleDriveGetsNoCompare) {
  struct Case {
    const char* name;
    std::string drive;
    std::vector<int> ids;
  } cases[] = {
      {"SATA, crypto scramble", checkedSata(R"(, "identify_words": {"59": 61712})"), {21}},
      {"SATA without it", checkedSata(R"(, "identify_words": {"59": 53520})"), {21, 29}},
      {"SAS", QorTest::sasDriveJson(R"("lba_count": 64)"), {21, 29}},
  };
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(c.drive);
    CliOptionMap options{{"devid", "0"}, {"out_dir", out.path()}};
    CliCmdOsNtfRun suite(options);
    ASSERT_EQ(qortest::applyConfText(suite, shortConf({"all_wr"}, 0, R"(, "rnd_rd_cmp": {"enabled": true, "time": 1})")),
              0u);
    suite.execute(false);
    EXPECT_EQ(idsOf(suite), c.ids) << c.name;
  }
}

// A configuration fault is the suite's status: the drive is not identified.
TEST_F(OsNtfRunInProcess, ConfigurationFaultStopsBeforeTheDrive) {
  QorTest::VirtualDrives drives(R"({"drives": [)" + sata("Q4NTF00001") + "]}");
  CliOptionMap options{{"devid", "0"}};
  CliCmdOsNtfRun suite(options);
  drives.drive(0).clearCommands();
  EXPECT_EQ(libCode(qortest::applyConfText(suite, R"({"Tarvello": {"ntfs": {"fntfs": true, "steps": {}}}})")), 30);
  EXPECT_EQ(libCode(suite.execute(false)), 30);
  EXPECT_TRUE(drives.commands(0).empty());
}

// More than 48 drives are refused before any drive is touched.
TEST_F(OsNtfRunInProcess, FortyNineDrivesRefused) {
  QorTest::VirtualDrives drives(R"({"drives": [)" + sata("Q4NTF00001") + "]}");
  backend_register_commands();
  std::string ids = "0";
  for (int n = 1; n < 49; ++n) ids += "," + std::to_string(n);
  CliOptionMap options{{"devid", ids}};
  const CliCmdRegEntry* entry = backend_find_entry("osntf:run");
  ASSERT_NE(entry, nullptr);
  CliBackEndNs::CliCmdMultiDriveParallel runner(options, "osntf:run", entry->settings);
  EXPECT_EQ(libCode(runner.execute(false)), 202);
  EXPECT_TRUE(drives.commands(0).empty());
  backend_clear_registry();
}

// Two drives, one thread each: each its own suite, result object under its
// own drive, and run log.
TEST_F(OsNtfRunInProcess, TwoDrivesEachTheirOwnRun) {
  QorTest::VirtualDrives drives(R"({"drives": [)" + sata("Q4NTF00001") + "," + sata("Q4NTF00002") + "]}");
  // With a document asked for, each drive's report goes to its run log.
  CliOptionMap first{{"devid", "0"}, {"out_dir", out.path()}, {"json", "1"}};
  CliOptionMap second{{"devid", "1"}, {"out_dir", out.path()}, {"json", "1"}};
  CliCmdOsNtfRun a(first);
  CliCmdOsNtfRun b(second);
  for (CliCmdOsNtfRun* suite : {&a, &b})
    ASSERT_EQ(qortest::applyConfText(*suite, shortConf({"identify", "error_dup_check"})), 0u);
  ASSERT_FALSE(a.runLogPath().empty());
  EXPECT_NE(a.runLogPath(), b.runLogPath());
  qor_status_t ra = 1, rb = 1;
  std::thread ta([&] { ra = a.execute(false); });
  std::thread tb([&] { rb = b.execute(false); });
  ta.join();
  tb.join();
  EXPECT_EQ(ra, 0u);
  EXPECT_EQ(rb, 0u);
  ASSERT_EQ(a.getTests().size(), 2u);
  EXPECT_NE(a.getTests()[0], b.getTests()[0]);
  int drive = 0;
  for (CliCmdOsNtfRun* suite : {&a, &b}) {
    CliRootItem root("Tarvello");
    ASSERT_EQ(suite->buildOutput(root), 0u);
    std::ostringstream json;
    root.toJson(json, "");
    const std::string text = json.str();
    EXPECT_NE(text.find("PHYSICALDRIVE" + std::to_string(drive)), std::string::npos) << text;
    EXPECT_NE(text.find("\"os_ntf_test\""), std::string::npos) << text;
    EXPECT_NE(qortest::readFile(suite->runLogPath()).find("HDD drive information [PHYSICALDRIVE" +
                                                           std::to_string(drive) + "]"),
              std::string::npos);
    ++drive;
  }
}

// The whole program: both drives run, each report in the application log.
TEST(OsNtfRunProgram, TwoDrivesInOneRun) {
  qortest::ProgramRuns runs;
  runs.passSleeps();  // the pauses after each drive spins down
  qortest::TempDir work;
  const std::string conf = work.path() + "/ntf.json";
  std::ofstream(conf) << shortConf({"identify"});
  ChildResult r = runs.run({"osntf", "run", "0,1", conf, "-od", work.path()},
                           R"({"drives": [)" + sata("Q4NTF00001") + "," + sata("Q4NTF00002") + "]}");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("osntf:run execution started for: 0,1\n"), std::string::npos) << r.out;
  const std::string log = runs.applicationLog();
  for (const char* drive : {"[PHYSICALDRIVE0]", "[PHYSICALDRIVE1]"})
    EXPECT_NE(log.find(std::string("HDD drive information ") + drive), std::string::npos) << drive << log;
}

// The starts of a run's own lines: its version, its command line and status
// with their times, its start, progress and closing lines, and its verdict
// on each drive.
const std::string kRunOwnLines =
    "Version '|\\[[A-Za-z]+ +[0-9]+ [0-9:]+\\] |osntf:run execution started for: |"
    "Test execution progress: |Command return code: |See log file |QORERR|"
    "PHYSICALDRIVE[0-9]+: (Command completed successfully|QORERR)";

// The id a line of a run over several drives begins with.
const std::regex kLineId("^\\[(PHYSICALDRIVE[0-9]+)\\] ");

// A line with the drive's id it begins with taken off, and the drives' names
// and serial numbers made alike.
std::string alike(const std::string& line) {
  static const std::regex name("PHYSICALDRIVE[0-9]+");
  static const std::regex serial("76SAS0000[0-9]");
  const std::string unnamed = std::regex_replace(line, kLineId, "", std::regex_constants::format_first_only);
  return std::regex_replace(std::regex_replace(unnamed, name, "PHYSICALDRIVE#"), serial, "76SAS0000#");
}

// How often each line of a run's console or log stands that belongs to its
// drives, made alike: the run's own lines and blank lines left out.
std::map<std::string, size_t> drivesLines(const std::string& text) {
  static const std::regex runOwn("^(" + kRunOwnLines + ")");
  std::map<std::string, size_t> counts;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!std::regex_search(line, runOwn) && !alike(line).empty()) ++counts[alike(line)];
  return counts;
}

// The lines whose counts differ, for a failure message.
std::string countDifferences(const std::map<std::string, size_t>& expected, const std::map<std::string, size_t>& got) {
  std::map<std::string, std::pair<size_t, size_t>> both;
  for (const auto& [line, count] : expected) both[line].first = count;
  for (const auto& [line, count] : got) both[line].second = count;
  std::string text;
  for (const auto& [line, counts] : both)
    if (counts.first != counts.second)
      text += std::to_string(counts.first) + " expected, " + std::to_string(counts.second) + " got: " + line + "\n";
  return text;
}

// Eight identical healthy SAS drives in one run log, on the console and in
// the run log, the lines that one of them logs alone, eight times: what one
// drive's thread quietens while it reads its drive's internal log hides no
// line of another's. The threads meet differently each time, so the run is
// made a few times.
TEST(OsNtfRunProgram, EightDrivesLogWhatEachLogsAlone) {
  qortest::TempDir work;
  const std::string conf = work.path() + "/ntf.json";
  std::ofstream(conf) << shortConf({"identify", "smart_data_check", "g_list", "smart_status_check", "error_dup_check"});
  std::string drives;
  std::string all;
  for (int i = 0; i < 8; ++i) {
    drives += std::string(i != 0 ? "," : "") + R"({"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS0000)" +
              std::to_string(i) + R"(", "firmware": "RP05", "lba_count": 2000000})";
    all += (i != 0 ? "," : "") + std::to_string(i);
  }
  drives = R"({"drives": [)" + drives + "]}";

  qortest::ProgramRuns alone;
  ChildResult one = alone.run({"osntf", "run", "0", conf, "-od", work.path()}, drives);
  ASSERT_EQ(one.exitCode, 0) << one.out << one.err;
  auto eightTimes = [](std::map<std::string, size_t> counts) {
    for (auto& [line, count] : counts) count *= 8;
    return counts;
  };
  const auto console = eightTimes(drivesLines(one.out + one.err));
  const auto log = eightTimes(drivesLines(alone.applicationLog()));
  // Among them the line the drive logs while another drive's thread may be
  // reading that drive's internal log.
  ASSERT_NE(alone.applicationLog().find("PHYSICALDRIVE0: the drive takes another snapshot of its internal log"),
            std::string::npos)
      << alone.applicationLog();

  for (int round = 0; round < 3; ++round) {
    qortest::ProgramRuns runs;
    ChildResult r = runs.run({"osntf", "run", all, conf, "-od", work.path()}, drives);
    EXPECT_EQ(r.exitCode, 0) << round << "\n" << r.out << r.err;
    EXPECT_EQ(countDifferences(console, drivesLines(r.out + r.err)), "") << round << "\n" << r.out << r.err;
    EXPECT_EQ(countDifferences(log, drivesLines(runs.applicationLog())), "") << round;
  }
}

// A run log's lines drive by drive, in their order and made alike: in a run
// over several drives, the lines that begin with a drive's id; in a run of
// one drive (named), every line but the run's own.
std::map<std::string, std::vector<std::string>> driveLines(const std::string& log, const std::string& alone = "") {
  static const std::regex runOwn("^(" + kRunOwnLines + ")");
  std::map<std::string, std::vector<std::string>> lines;
  std::istringstream text(log);
  for (std::string line; std::getline(text, line);) {
    std::smatch id;
    if (std::regex_search(line, id, kLineId))
      lines[id[1]].push_back(alike(line));
    else if (!alone.empty() && !std::regex_search(line, runOwn))
      lines[alone].push_back(alike(line));
  }
  return lines;
}

// Where two drives' lines first differ, for a failure message; empty when
// they are the same.
std::string lineDifference(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  for (size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
    const std::string a = i < expected.size() ? expected[i] : "(none)";
    const std::string b = i < got.size() ? got[i] : "(none)";
    if (a != b) return "line " + std::to_string(i) + " expected:\n" + a + "\ngot:\n" + b;
  }
  return "";
}

// A drive's lines as one text.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Eight SAS drives in one run, one of them with a medium error its surface
// verify meets, one never ready (its waits pass at once): the lines of the
// run log that carry a healthy drive's id are, in order, the lines it logs
// when run alone; the medium error's lines carry that drive's id, and the
// refusals of the drive that could not be opened carry its own. The threads
// meet differently each time, so the run is made a few times.
TEST(OsNtfRunProgram, EachDrivesLinesCarryItsId) {
  qortest::TempDir work;
  std::string conf = shortConf({"identify", "smart_data_check", "g_list", "smart_status_check", "error_dup_check"}, 0,
                               R"(, "dst_short": false, "all_surface_verify": true,
                                  "post_g_list": {"enabled": false, "glist": 0}, "post_smart_status_check": false)");
  conf.replace(conf.find("\"sntfs\""), 7, "\"fntfs\"");
  std::ofstream(work.path() + "/ntf.json") << conf;
  std::string drives;
  for (int i = 0; i < 8; ++i) {
    const std::string fault = i == 6   ? R"(, "medium_errors": [1000])"
                              : i == 7 ? R"(, "faults": [{"type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 1}])"
                                       : "";
    drives += std::string(i != 0 ? "," : "") + R"({"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS0000)" +
              std::to_string(i) + R"(", "firmware": "RP05", "lba_count": 200000)" + fault + "}";
  }
  drives = R"({"drives": [)" + drives + "]}";
  const std::vector<std::string> args = {"osntf", "run", "", work.path() + "/ntf.json", "-od", work.path()};
  auto runOf = [&](qortest::ProgramRuns& runs, const std::string& ids) {
    std::vector<std::string> with = args;
    with[2] = ids;
    return runs.runWithoutSleeps(with, drives);
  };

  qortest::ProgramRuns alone;
  ChildResult one = runOf(alone, "0");
  ASSERT_EQ(one.exitCode, 0) << one.out << one.err;
  const std::vector<std::string> healthy = driveLines(alone.applicationLog(), "PHYSICALDRIVE0")["PHYSICALDRIVE0"];
  ASSERT_FALSE(healthy.empty()) << alone.applicationLog();
  ASSERT_TRUE(driveLines(alone.applicationLog()).empty()) << "a run of one drive names no drive\n"
                                                          << alone.applicationLog();

  for (int round = 0; round < 3; ++round) {
    qortest::ProgramRuns runs;
    ChildResult r = runOf(runs, "0,1,2,3,4,5,6,7");
    EXPECT_EQ(r.exitCode, 137) << round << "\n" << r.out << r.err;
    auto lines = driveLines(runs.applicationLog());
    for (int drive = 0; drive < 6; ++drive)
      EXPECT_EQ(lineDifference(healthy, lines["PHYSICALDRIVE" + std::to_string(drive)]), "") << round << " " << drive;
    EXPECT_NE(joined(lines["PHYSICALDRIVE6"]).find("Error: Sense Buffer: f0 00 03 00 00 03 e8"), std::string::npos)
        << round << "\n" << runs.applicationLog();
    EXPECT_NE(joined(lines["PHYSICALDRIVE7"]).find("the drive did not become ready within 120 s."), std::string::npos)
        << round << "\n" << runs.applicationLog();
  }
}

// Four SAS drives, the second and the third of which each lose a READ(16)
// and meet a MEDIUM ERROR early in a long random read, ended later in that
// step by the operator (Ctrl+C), a hangup or a kill that no code outlives:
// the lines those failures logged are in the run log in each case, each
// with its drive's id, since every line reaches the file as it is logged;
// the abort's own line, where the run ends on its own, is the run's.
TEST(OsNtfRunProgram, RunEndedAnyWayKeepsEveryLineItLogged) {
  qortest::TempDir work;
  const std::string conf = work.path() + "/ntf.json";
  std::ofstream(conf) << edited(shortConf({"identify", "rnd_rd"}), R"("rnd_rd": {"enabled": true, "time": 300})",
                                R"("rnd_rd": {"enabled": true, "time": 30})");
  const std::string faults = R"(, "faults": [
      {"type": "ioctl_failure", "opcode": "0x88", "os_error": 5, "times": 1, "after": 20},
      {"type": "check_condition", "opcode": "0x88", "sense_key": 3, "asc": "0x11", "times": 1, "after": 40}])";
  std::string drives;
  for (int i = 0; i < 4; ++i)
    drives += std::string(i != 0 ? "," : "") + R"({"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS0000)" +
              std::to_string(i) + R"(", "firmware": "RP05", "lba_count": 2000000)" +
              (i == 1 || i == 2 ? faults : "") + "}";
  for (const int signal : {SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    qortest::ProgramRuns runs;
    runs.passSleeps();
    auto running = runs.start({"osntf", "run", "0,1,2,3", conf, "-od", work.path()}, R"({"drives": [)" + drives + "]}");
    // The journal holds each command once it has ended, and a failure's
    // lines are logged before its drive is sent another command.
    auto pastTheFailures = [&] {
      size_t reads[4] = {};
      for (const qortest::DriveCommand& command : runs.lastCommands())
        if (command.opcode() == 0x88 && command.drive < 4) ++reads[command.drive];
      return reads[1] > 60 && reads[2] > 60;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool past = false;
    while (!(past = pastTheFailures()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(running->pid(), signal);
    ChildResult r = running->wait();
    ASSERT_TRUE(past) << r.out << r.err;
    if (signal == SIGINT) {
      ASSERT_EQ(r.exitCode, 130) << r.out << r.err;
    } else {
      ASSERT_EQ(r.termSignal, signal) << r.exitCode << "\n" << r.out << r.err;
    }
    const std::string log = runs.applicationLog();
    for (const char* failure : {"Error: IOCTL Failure: (error: 5)\n", "Error: Sense Buffer: 70 00 03 "}) {
      EXPECT_EQ(qortest::occurrences(log, failure), 2u) << failure << "\n" << log;
      for (const char* drive : {"PHYSICALDRIVE1", "PHYSICALDRIVE2"})
        EXPECT_EQ(qortest::occurrences(log, std::string("\n[") + drive + "] " + failure), 1u)
            << drive << ": " << failure << "\n" << log;
    }
    if (signal == SIGINT) {
      EXPECT_NE(log.find("\nQORERR130: Application aborted due to abort signal\n"), std::string::npos) << log;
    }
  }
}

// Two SAS drives, the second of which fails its SMART status check: what
// each drive's handler logs as it ends (the unit it left started) carries
// the drive's id and stands ahead of the run's verdicts and status, which
// are the run's own lines, with no line of a drive after them.
TEST(OsNtfRunProgram, DrivesEndAheadOfTheRunsResult) {
  qortest::TempDir work;
  const std::string conf = work.path() + "/ntf.json";
  std::ofstream(conf) << shortConf({"identify", "smart_status_check"});
  const std::string drives = R"({"drives": [
      {"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00000", "firmware": "RP05", "lba_count": 200000},
      {"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00001", "firmware": "RP05", "lba_count": 200000,
       "smart_trip": true}]})";
  qortest::ProgramRuns runs;
  ChildResult r = runs.runWithoutSleeps({"osntf", "run", "0,1", conf, "-od", work.path()}, drives);
  EXPECT_EQ(r.exitCode, 181) << r.out << r.err;
  const std::string log = runs.applicationLog();
  const size_t result = log.find(
      "\nPHYSICALDRIVE0: Command completed successfully\n"
      "PHYSICALDRIVE1: QORERR181: SMART-trip failure detected on device\n");
  ASSERT_NE(result, std::string::npos) << log;
  for (const char* drive : {"PHYSICALDRIVE0", "PHYSICALDRIVE1"})
    EXPECT_LT(log.find(std::string("[") + drive + "] " + drive + ": the unit is left started"), result)
        << drive << "\n" << log;
  EXPECT_NE(log.find("] Error: 0x", result), std::string::npos) << log;
  EXPECT_EQ(log.find("[PHYSICALDRIVE", result), std::string::npos) << log;
}

// Three drives, the second of which fails its SMART status check: each
// drive gets its verdict line, once; each drive that reached the output
// details step wrote one details file, named on the console with the drive
// whose serial it holds; the drive that failed wrote none.
TEST(OsNtfRunProgram, EveryDriveItsVerdictAndOneDetailsFile) {
  qortest::ProgramRuns runs;
  runs.passSleeps();  // the pauses after each drive spins down
  qortest::TempDir work, out;
  const std::string conf = work.path() + "/ntf.json";
  std::ofstream(conf) << shortConf({"identify", "smart_status_check", "detail"});
  const char* serials[] = {"Q4NTF00001", "Q4NTF00002", "Q4NTF00003"};
  ChildResult r = runs.run({"osntf", "run", "0,1,2", conf, "-od", out.path()},
                           R"({"drives": [)" + sata(serials[0]) + "," + sata(serials[1], R"(, "smart_trip": true)") +
                               "," + sata(serials[2]) + "]}");
  EXPECT_EQ(r.exitCode, 181) << r.out << r.err;
  const char* verdicts[] = {"PHYSICALDRIVE0: Command completed successfully\n",
                            "PHYSICALDRIVE1: QORERR181: SMART-trip failure detected on device\n",
                            "PHYSICALDRIVE2: Command completed successfully\n"};
  for (const char* verdict : verdicts) EXPECT_EQ(qortest::occurrences(r.out, verdict), 1u) << verdict << r.out;
  EXPECT_EQ(qortest::occurrences(r.out, ": Command completed successfully\n") +
                qortest::occurrences(r.out, ": QORERR"),
            3u)
      << r.out;

  std::vector<std::string> files = out.entries();
  ASSERT_EQ(files.size(), 2u) << r.out;
  for (const std::string& file : files) {
    EXPECT_NE(file.find("-output_details"), std::string::npos) << file;
    const std::string body = qortest::readFile(out.path() + "/" + file);
    const int drive = body.find(serials[0]) != std::string::npos ? 0 : 2;
    EXPECT_NE(body.find(serials[drive]), std::string::npos) << file << "\n" << body;
    const std::string named = "PHYSICALDRIVE" + std::to_string(drive) + ": Log file '" + out.path() + "/" + file +
                              "' is created with details\n";
    EXPECT_EQ(qortest::occurrences(r.out, named), 1u) << named << r.out;
  }
}

// A run stopped by the operator (Ctrl+C) during its random read step keeps
// the steps it finished in its log, each under its drive, and no summary
// that would count the steps it never ran as passed.
TEST(OsNtfRunProgram, InterruptedRunKeepsItsFinishedSteps) {
  qortest::TempDir data, work;
  const std::string conf = work.path() + "/ntf.json";
  std::ofstream(conf) << shortConf({"identify", "error_dup_check", "rnd_rd"});
  const std::string drives = work.path() + "/drives.json";
  std::ofstream(drives) << R"({"drives": [)" + sata("Q4NTF00001") + "]}";
  const qortest::EnvList env = {{"QORDEX_VIRTUAL_DRIVES", drives}, {"programdata", data.path()}};
  const std::filesystem::path folder = data.path() + "/vorlane/QORDEX";
  auto logText = [&] {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("QORDEX-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".log")
        return qortest::readFile(entry.path().string());
    }
    return std::string();
  };
  const std::string lastFinished = "*     Error-duplication test   *\n";
  qortest::ChildProcess running(qortest::programBody({"osntf", "run", "0", conf, "-od", work.path()}, env));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (logText().find(lastFinished) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(running.pid(), SIGINT);
  ChildResult r = running.wait();
  EXPECT_EQ(r.exitCode, 130) << r.out << r.err;
  const std::string log = logText();
  for (const char* finished : {"*    Identify data collection  *\n", "*     Error-duplication test   *\n"})
    EXPECT_NE(log.find(std::string("[PHYSICALDRIVE0]\n") + std::string(49, '*') + "\n" + finished),
              std::string::npos)
        << finished << log;
  EXPECT_NE(log.find("Error duplication test passed on device."), std::string::npos) << log;
  EXPECT_NE(log.find("QORERR130"), std::string::npos) << log;
  EXPECT_EQ(log.find("Tests Summary"), std::string::npos) << log;
}

// "-w" reaches the suite from the command line: without it the write step
// is skipped, with it the step runs.
TEST(OsNtfRunProgram, WritePermitOption) {
  for (bool permit : {false, true}) {
    qortest::ProgramRuns runs;
    runs.passSleeps();  // the pause after the drive spins down
    qortest::TempDir work;
    const std::string conf = work.path() + "/ntf.json";
    std::ofstream(conf) << shortConf({"seq_rd_wr"});
    std::vector<std::string> args{"osntf", "run", "0", conf, "-od", work.path()};
    if (permit) args.push_back("-w");
    ChildResult r = runs.run(args, checkedSata());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string log = runs.applicationLog();
    EXPECT_NE(log.find(std::string("Sequential read write test               : ") + (permit ? "PASS" : "SKIP")),
              std::string::npos)
        << log;
  }
}

}  // namespace
