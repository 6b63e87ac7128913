// The format commands on simulated drives: the warnings and question before
// a format, following its progress, a second format refused while one runs,
// the status with and without following, Ctrl+C while following, the fast
// format's question and new sector size, and SATA drives refused.
#include "common/maintenance/qordex_format.h"

#include <gtest/gtest.h>

#include "cli/qordex_applog.h"
#include "osl/osl_time.h"
#include "testutil/applog_restore.h"
#include "testutil/fake_sleeper.h"
#include "testutil/lock_folder.h"
#include "testutil/print_capture.h"
#include "testutil/program_runs.h"
#include "testutil/scripted_stdin.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using qortest::libCode;

// A SAS drive that offers the fast format, and a plain SAS drive beside it.
std::string sasPair() {
  return R"({"drives": [
      {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0002", "firmware": "RP05",
       "lba_count": 23437770752, "fast_format": true},
      {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0003", "firmware": "RP05",
       "lba_count": 23437770752}]})";
}

class FormatCmd : public ::testing::Test {
 protected:
  qortest::AppLogRestore restoreLog;  // the level and logger set below
  void SetUp() override {
    applog_set_console(out.file(), err.file());
    // The console level of a run without "verbose", whatever an earlier test
    // of this process left: device tables stay off the console.
    applog_set_console_level(2);
  }
  void TearDown() override { applog_set_console(nullptr, nullptr); }
  void answer(const std::string& text) {
    ASSERT_TRUE(qortest::scriptStdin(dir.path() + "/stdin" + std::to_string(++inputs), text));
  }
  void writeData(size_t n) {
    QordexSim::SimMedia& media = drives.drive(n).media();
    QordexSim::Bytes block(media.blockSize(), 0x5A);
    ASSERT_TRUE(media.write(7, 1, block));
  }
  bool holdsData(size_t n) {
    QordexSim::SimMedia& media = drives.drive(n).media();
    QordexSim::Bytes block(media.blockSize());
    return media.read(7, 1, block) && block.front() == 0x5A;
  }
  std::string consoleSince(size_t before) { return out.text().substr(before); }

  qortest::LockFolder locks;
  QorTest::FakeSleeper sleeper;
  QorTest::VirtualDrives drives{sasPair()};
  qortest::TempDir dir;
  qortest::CapturedStream out;
  qortest::CapturedStream err;
  int inputs = 0;
};

// Enter at the question, the countdown, the three warning lines, the
// progress followed to its end; the drive's data is gone, its neighbour's
// is not.
TEST_F(FormatCmd, StartAndFollow) {
  writeData(0);
  writeData(1);
  answer("y\n");
  size_t before = out.text().size();
  CliOptionMap options{{"devid", "0"}, {"poll", ""}};
  CliCmdFormatUnit format(options);
  ASSERT_EQ(format.execute(true), 0u);
  std::string console = consoleSince(before);
  const char* inOrder[] = {
      "Warning: Format operation will destroy all the data from device.\n",
      "Do you want to continue? [Y/n] ",
      "WARNING: OPERATION 'Format operation' MAY CAUSE DATA LOSS on 'PHYSICALDRIVE0'.\n",
      "WARNING: FORMAT OPERATION STARTED ON DEVICE.\n         THIS MAY TAKE SOME TIME.\n"
      "         DO NOT POWER OFF THE SYSTEM DURING THIS OPERATION.THE DRIVE MAY GO IN INCONSISTENT STATE.\n\n",
      "Format status polling will start now.\nPress CTRL+C or send abort signal to exit polling at any point on "
      "time.\n\n",
      "Device format: 25%",
      "Device format: Completed\n",
  };
  size_t at = 0;
  for (const char* text : inOrder) {
    at = console.find(text, at);
    ASSERT_NE(at, std::string::npos) << text << "\n" << console;
  }
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { format.print(f); }),
            "\nPHYSICALDRIVE0: Format unit start command completed successfully.\n\n");
  uint8_t percent = 0;
  int state = -1;
  format.getProgress(percent, state);
  EXPECT_EQ(state, CLI_PROGRESS_COMPLETED);
  EXPECT_EQ(percent, 100);
  EXPECT_FALSE(format.isRunning());
  EXPECT_FALSE(holdsData(0));
  EXPECT_TRUE(holdsData(1));
}

// A "no" is 64 before the drive is touched; "verbose" keeps the progress
// lines back; without "poll" the format is reported started, still running
// in the drive, and a second start while the drive formats is 167.
TEST_F(FormatCmd, CancelVerboseAndActive) {
  writeData(0);
  answer("n\n");
  CliOptionMap plain{{"devid", "0"}};
  EXPECT_EQ(libCode(CliCmdFormatUnit(plain).execute(true)), 64);
  EXPECT_TRUE(holdsData(0));

  size_t before = out.text().size();
  CliOptionMap verbose{{"devid", "0"}, {"silent", ""}, {"verbose", ""}, {"poll", ""}};
  CliCmdFormatUnit quiet(verbose);
  ASSERT_EQ(quiet.execute(true), 0u);
  std::string console = consoleSince(before);
  EXPECT_NE(console.find("MAY CAUSE DATA LOSS"), std::string::npos) << "silent keeps the countdown";
  EXPECT_EQ(console.find("Device format"), std::string::npos) << console;
  EXPECT_EQ(console.find("Do you want"), std::string::npos) << console;

  before = out.text().size();
  CliOptionMap unattended{{"devid", "0"}};
  CliCmdFormatUnit started(unattended);
  ASSERT_EQ(started.execute(false), 0u);
  EXPECT_EQ(consoleSince(before), "") << "no console lines without a console";
  uint8_t percent = 0;
  int state = -1;
  started.getProgress(percent, state);
  EXPECT_EQ(state, CLI_PROGRESS_RUNNING);
  EXPECT_EQ(percent, 0);
  EXPECT_EQ(libCode(CliCmdFormatUnit(unattended).execute(false)), 167);
}

// The status: "Yes" and the percentage while a format runs, "No" and "NA"
// otherwise; following a format to its end; following none is 168; a SATA
// drive is refused by validate.
TEST_F(FormatCmd, Status) {
  CliOptionMap unattended{{"devid", "0"}};
  ASSERT_EQ(CliCmdFormatUnit(unattended).execute(false), 0u);
  CliCmdFormatStatus running(unattended);
  ASSERT_EQ(running.execute(true), 0u);
  std::string table = QorTest::printedBy([&](FILE* f) { running.print(f); });
  EXPECT_EQ(table.find("Format status on PHYSICALDRIVE0::\n    Active:     Yes\n    Completion: "), 0u) << table;
  EXPECT_NE(table.find("%\n\n"), std::string::npos) << table;

  size_t before = out.text().size();
  CliOptionMap follow{{"devid", "0"}, {"poll", ""}};
  CliCmdFormatStatus followed(follow);
  ASSERT_EQ(followed.execute(true), 0u);
  EXPECT_NE(consoleSince(before).find("Device format: Completed\n"), std::string::npos);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { followed.print(f); }),
            "Format status on PHYSICALDRIVE0::\n    Active:     No\n    Completion: NA\n\n");

  EXPECT_EQ(libCode(CliCmdFormatStatus(follow).execute(true)), 168);
  CliOptionMap json{{"devid", "1"}, {"json", ""}};
  CliCmdFormatStatus idle(json);
  ASSERT_EQ(idle.execute(true), 0u);
  std::string tree = QorTest::printedBy([&](FILE* f) { idle.print(f); });
  EXPECT_NE(tree.find("\"active\": false"), std::string::npos) << tree;
  EXPECT_NE(tree.find("\"completion\": 0"), std::string::npos) << tree;

  QorTest::VirtualDrives sata(QorTest::sataDriveJson());
  CliCmdFormatStatus refused(unattended);
  EXPECT_EQ(libCode(refused.validate()), 83);
}

// Ctrl+C while following: the library stops polling, the line says so, and
// the command ends with the abort status (no success line) while the drive
// goes on formatting.
CliCmdFormatUnit* g_interrupted = nullptr;
unsigned g_sleepsBeforeSignal = 0;
void signalDuringPolling(unsigned) {
  if (g_interrupted != nullptr && g_sleepsBeforeSignal-- == 0) g_interrupted->abort();
}

TEST_F(FormatCmd, InterruptWhileFollowing) {
  CliOptionMap options{{"devid", "0"}, {"poll", ""}, {"silent", ""}};
  CliCmdFormatUnit format(options);
  g_interrupted = &format;
  g_sleepsBeforeSignal = 13;  // past the countdown, into the polling
  osl_sleeper_t previous = osl_clib_set_sleeper(signalDuringPolling);
  size_t before = out.text().size();
  qor_status_t status = format.execute(true);
  osl_clib_set_sleeper(previous);
  g_interrupted = nullptr;
  EXPECT_EQ(libCode(status), 130);
  std::string console = consoleSince(before);
  EXPECT_NE(console.find("\nFormat status polling aborted.\n"), std::string::npos) << console;
  EXPECT_EQ(console.find("Device format: Completed"), std::string::npos) << console;
  uint8_t percent = 0;
  int state = -1;
  format.getProgress(percent, state);
  EXPECT_EQ(state, CLI_PROGRESS_ABORTED);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { format.print(f); }), "");
}

// The fast format warns about the new sector size and asks like a format;
// afterwards the drive's blocks have the new length.
TEST_F(FormatCmd, FastFormatAsks) {
  writeData(0);
  answer("n\n");
  size_t before = out.text().size();
  CliOptionMap options{{"devid", "0"}, {"sector_size", "4096"}};
  EXPECT_EQ(libCode(CliCmdFastFormat(options).execute(true)), 64);
  EXPECT_NE(
      consoleSince(before).find("Warning: Fast format changes the sector size of PHYSICALDRIVE0 to 4096 bytes.\n"),
      std::string::npos)
      << consoleSince(before);
  EXPECT_EQ(drives.drive(0).media().blockSize(), 512u);
  EXPECT_TRUE(holdsData(0));

  answer("y\n");
  CliCmdFastFormat format(options);
  ASSERT_EQ(format.execute(true), 0u);
  EXPECT_EQ(drives.drive(0).media().blockSize(), 4096u);
  EXPECT_EQ(drives.drive(1).media().blockSize(), 512u);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { format.print(f); }),
            "\nPHYSICALDRIVE0: Fast Format command completed successfully.\n\n");
}

TEST(FormatRuns, ScriptedOperator) {
  qortest::ProgramRuns runs;
  qortest::ChildResult started = runs.runWithoutWaits({"format", "start", "2", "-p"}, "builtin", "y\n");
  EXPECT_EQ(started.exitCode, 0) << started.err;
  EXPECT_NE(started.out.find("Device format: Completed\n"), std::string::npos) << started.out;
  EXPECT_NE(started.out.find("\nPHYSICALDRIVE2: Format unit start command completed successfully.\n\n"),
            std::string::npos);

  qortest::ChildResult status = runs.runWithoutWaits({"format", "status", "2", "-j"}, "builtin");
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_NE(status.out.find("\"format_status\""), std::string::npos) << status.out;
  // Following asked with JSON: standard output stays one document.
  qortest::ChildResult followedNone = runs.runWithoutWaits({"format", "status", "2", "-p", "-j"}, "builtin");
  EXPECT_EQ(followedNone.exitCode, 168) << followedNone.out;

  qortest::ChildResult sata = runs.runWithoutWaits({"format", "status", "0"}, "builtin");
  EXPECT_EQ(sata.exitCode, 83) << sata.out << sata.err;
  qortest::ChildResult sataStart = runs.runWithoutWaits({"format", "start", "0", "-s"}, "builtin");
  EXPECT_EQ(sataStart.exitCode, 83) << sataStart.out << sataStart.err;
}

}  // namespace
