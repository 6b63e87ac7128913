// Secure erase and sanitize on simulated SATA drives: the sanitize words and
// the automatic choice, the password check and the warnings before the
// erase, the recovery after a failed erase (which never shows the
// password), the progress line, the sanitize status reads, the security
// password commands, and the data of the erased drive gone while the
// drive beside it keeps its own.
#include "common/maintenance/qordex_secerase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "cli/qordex_applog.h"
#include "osl/osl_time.h"
#include "sim/sim_clock.h"
#include "sim/sim_sata_drive.h"
#include "testutil/applog_restore.h"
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

constexpr uint8_t kSanitizeDevice = 0xB4;
constexpr uint8_t kSecuritySetPassword = 0xF1;
constexpr uint8_t kSecurityEraseUnit = 0xF4;
constexpr uint8_t kSecurityDisablePassword = 0xF6;

// IDENTIFY words of a drive with the security feature set (erase times in
// words 89 and 90, enhanced erase in word 128) and the sanitize feature set
// with or without CRYPTO SCRAMBLE.
// Word 128 of 33 has security supported and off; 35 has it on already.
std::string sataDrive(bool crypto, unsigned rpm, unsigned normalEraseTime = 3, std::string_view extra = {},
                      unsigned securityWord = 33) {
  std::string words = R"("identify_words": {"59": )" + std::to_string(crypto ? 0xF110 : 0xD110) +
                      R"(, "82": 28779, "89": )" + std::to_string(normalEraseTime) + R"(, "90": 5, "128": )" +
                      std::to_string(securityWord) + "}";
  std::string drive = R"({"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010",
      "lba_count": 15628053168, "sanitize_steps": 3, "rpm": )" +
                      std::to_string(rpm) + ", " + words;
  if (!extra.empty()) drive += ", " + std::string(extra);
  return drive + "}";
}

// The drive under test and a plain drive beside it, which nothing may touch.
std::string driveSet(const std::string& drive) {
  return R"({"drives": [)" + drive + R"(, {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0009",
      "firmware": "RT04A010", "lba_count": 15628053168}]})";
}

// The notifier thread sleeps too, so the sleeper of these tests only counts.
std::atomic<unsigned> g_sleeps{0};
void countSleep(unsigned) {
  ++g_sleeps;
  std::this_thread::yield();
}

// Whether the drive received the command; SANITIZE DEVICE only as one that
// erases: its status query (Feature 0000h), asked before any erase is
// started, changes nothing.
bool sent(QorTest::VirtualDrives& drives, size_t drive, uint8_t ataCommand) {
  const auto& commands = drives.commands(drive);
  return std::any_of(commands.begin(), commands.end(), [&](const QordexSim::SimCommandRecord& c) {
    const bool statusQuery = c.taskfile.size() > 1 && c.taskfile[0] == 0 && c.taskfile[1] == 0;
    return c.ataCommand() == ataCommand && !(ataCommand == kSanitizeDevice && statusQuery);
  });
}

class SecErase : public ::testing::Test {
 protected:
  qortest::AppLogRestore restoreLog;  // the level and logger set below
  void SetUp() override {
    applog_set_console(out.file(), err.file());
    // The console level of a run without "verbose", whatever an earlier test
    // of this process left: device tables stay off the console.
    applog_set_console_level(2);
    previous = osl_clib_set_sleeper(countSleep);
  }
  void TearDown() override {
    osl_clib_set_sleeper(previous);
    applog_set_console(nullptr, nullptr);
  }
  void answer(const std::string& text) {
    ASSERT_TRUE(qortest::scriptStdin(dir.path() + "/stdin" + std::to_string(++inputs), text));
  }
  // A block of the pattern at LBA 100 of drive n.
  void writeData(QorTest::VirtualDrives& drives, size_t n) {
    QordexSim::SimMedia& media = drives.drive(n).media();
    QordexSim::Bytes block(media.blockSize(), 0xA5);
    ASSERT_TRUE(media.write(100, 1, block));
  }
  bool holdsData(QorTest::VirtualDrives& drives, size_t n) {
    QordexSim::SimMedia& media = drives.drive(n).media();
    QordexSim::Bytes block(media.blockSize());
    return media.read(100, 1, block) && block.front() == 0xA5 && block.back() == 0xA5;
  }
  std::string run(CliCmdHandler& handler, qor_status_t& status) {
    status = handler.execute(true);
    return QorTest::printedBy([&](FILE* f) { handler.print(f); });
  }

  qortest::LockFolder locks;
  qortest::TempDir dir;
  qortest::CapturedStream out;
  qortest::CapturedStream err;
  osl_sleeper_t previous = nullptr;
  int inputs = 0;
};

TEST(SecEraseModes, Words) {
  EXPECT_EQ(secerase_mode_of("crypto"), CLI_SECERASE_CRYPTO);
  EXPECT_EQ(secerase_mode_of("auto"), CLI_SECERASE_CRYPTO);
  EXPECT_EQ(secerase_mode_of("block"), CLI_SECERASE_BLOCK);
  EXPECT_EQ(secerase_mode_of("write"), CLI_SECERASE_OVERWRITE);
  EXPECT_EQ(secerase_mode_of("clear"), CLI_SECERASE_CLEAR_FAILURE);
  for (const char* word : {"Block", "CRYPTO", "", "blocks", " block"}) EXPECT_EQ(secerase_mode_of(word), 0) << word;
}

// Each sanitize erases the drive's data and nothing of the drive beside it;
// "clear" erases nothing and asks nothing; a word out of the table is 25
// before anything reaches the drive.
TEST_F(SecErase, SanitizeWords) {
  const struct {
    const char* word;
    int code;
    const char* success;  // null: no success line
    bool erases;
  } cases[] = {
      {"block", 0, "Sanitize block erase", true},
      {"crypto", 0, "Sanitize crypto erase", true},
      {"write", 0, "Sanitize over-write", true},
      {"clear", 0, "Sanitize error exit", false},
      {"Block", 25, nullptr, false},
  };
  for (const auto& c : cases) {
    QorTest::VirtualDrives drives(driveSet(sataDrive(true, 7200)));
    writeData(drives, 0);
    writeData(drives, 1);
    answer("y\n");
    std::string before = out.text();
    CliOptionMap options{{"devid", "0"}, {"sanitize", c.word}};
    CliCmdSecErase erase(options);
    qor_status_t status = 1;
    std::string printed = run(erase, status);
    std::string console = out.text().substr(before.size());
    EXPECT_EQ(libCode(status), c.code) << c.word;
    EXPECT_FALSE(erase.isRunning()) << c.word;
    std::string success = c.success != nullptr
                              ? "\nPHYSICALDRIVE0: " + std::string(c.success) + " command completed successfully.\n\n"
                              : "";
    EXPECT_EQ(printed, success) << c.word;
    bool warned =
        console.find("Warning: Sanitize device will destroy all the data from device.\n") != std::string::npos;
    EXPECT_EQ(warned, c.erases) << c.word << console;
    EXPECT_EQ(console.find("MAY CAUSE DATA LOSS") != std::string::npos, c.erases) << c.word;
    EXPECT_EQ(holdsData(drives, 0), !c.erases) << c.word;
    EXPECT_TRUE(holdsData(drives, 1)) << c.word;
    EXPECT_FALSE(sent(drives, 1, kSanitizeDevice)) << c.word;
    if (c.code != 0) {
      EXPECT_FALSE(sent(drives, 0, kSanitizeDevice)) << c.word;
    }
  }
}

// "auto": a crypto scramble where the drive has it (polled every second),
// else the ATA security erase on a solid-state drive, else 83 with the
// drive untouched.
TEST_F(SecErase, AutomaticChoice) {
  const struct {
    bool crypto;
    unsigned rpm;
    int code;
    uint8_t command;  // the erasing command, 0: none
    uint32_t pollInterval;
  } cases[] = {
      {true, 7200, 0, kSanitizeDevice, 1000},
      {false, 1, 0, kSecurityEraseUnit, 10000},
      {false, 7200, 83, 0, 10000},
  };
  for (const auto& c : cases) {
    QorTest::VirtualDrives drives(driveSet(sataDrive(c.crypto, c.rpm)));
    writeData(drives, 0);
    answer("y\n");
    CliOptionMap options{{"devid", "0"}, {"sanitize", "auto"}, {"password", "pass1234"}};
    CliCmdSecErase erase(options);
    EXPECT_EQ(libCode(erase.execute(true)), c.code) << c.rpm;
    EXPECT_EQ(erase.getPollInterval(), c.pollInterval) << c.rpm;
    EXPECT_EQ(holdsData(drives, 0), c.command == 0) << c.rpm;
    for (uint8_t command : {kSanitizeDevice, kSecurityEraseUnit, kSecuritySetPassword})
      EXPECT_EQ(sent(drives, 0, command),
                command == c.command || (command == kSecuritySetPassword && c.command == kSecurityEraseUnit))
          << c.rpm << " " << int(command);
    uint8_t percent = 0;
    int state = -1;
    erase.getProgress(percent, state);
    EXPECT_EQ(state, c.code == 0 ? CLI_PROGRESS_COMPLETED : CLI_PROGRESS_FAILED);
  }
}

// The password is checked against the drive's lengths before any warning;
// the estimate is in minutes, or unknown.
TEST_F(SecErase, SecurityErasePasswordAndEstimate) {
  {
    QorTest::VirtualDrives drives(driveSet(sataDrive(false, 7200)));
    CliOptionMap options{{"devid", "0"}, {"password", "x"}};
    CliCmdSecErase erase(options);
    std::string before = out.text();
    EXPECT_EQ(libCode(erase.execute(true)), 25);
    std::string console = out.text().substr(before.size());
    EXPECT_EQ(console.find("Warning"), std::string::npos) << console;
    EXPECT_EQ(console.find("Do you want"), std::string::npos) << console;
    EXPECT_FALSE(sent(drives, 0, kSecuritySetPassword));
  }
  for (unsigned time : {0u, 3u}) {
    QorTest::VirtualDrives drives(driveSet(sataDrive(false, 7200, time)));
    writeData(drives, 0);
    writeData(drives, 1);
    qortest::TerminalStdin terminal("\n");  // Enter at a terminal takes the default: yes
    ASSERT_TRUE(terminal.ok());
    std::string before = out.text();
    CliOptionMap options{{"devid", "0"}, {"password", "pass1234"}};
    CliCmdSecErase erase(options);
    qor_status_t status = 1;
    std::string printed = run(erase, status);
    EXPECT_EQ(status, 0u) << time;
    std::string console = out.text().substr(before.size());
    EXPECT_NE(console.find("Do you want to continue? [Y/n] "), std::string::npos) << console;
    EXPECT_NE(console.find(time == 0 ? "WARNING: SECURE ERASE TAKES UNKNOWN TIME.\n"
                                     : "WARNING: SECURE ERASE TAKES 6 MINUTES.\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("         DO NOT POWER OFF THE SYSTEM DURING THIS OPERATION. THE DRIVE MAY GO IN "
                           "INCONSISTENT STATE.\n"),
              std::string::npos);
    EXPECT_EQ(printed, "\nPHYSICALDRIVE0: Secure erase command completed successfully.\n\n");
    EXPECT_FALSE(holdsData(drives, 0));
    EXPECT_TRUE(holdsData(drives, 1));
    auto* sata = dynamic_cast<QordexSim::SimSataDrive*>(&drives.drive(0));
    ASSERT_NE(sata, nullptr);
    EXPECT_FALSE(sata->ataState().security.enabled) << "the erase leaves security off";
  }
}

// "silent" skips the question, not the countdown; "n" cancels with 64
// before the countdown and the drive keeps its data.
TEST_F(SecErase, SilentAndCancel) {
  QorTest::VirtualDrives drives(driveSet(sataDrive(true, 7200)));
  writeData(drives, 0);
  answer("n\n");
  std::string before = out.text();
  CliOptionMap no{{"devid", "0"}, {"sanitize", "block"}};
  CliCmdSecErase cancelled(no);
  EXPECT_EQ(libCode(cancelled.execute(true)), 64);
  EXPECT_EQ(out.text().find("MAY CAUSE DATA LOSS", before.size()), std::string::npos);
  EXPECT_TRUE(holdsData(drives, 0));

  before = out.text();
  CliOptionMap silent{{"devid", "0"}, {"sanitize", "block"}, {"silent", ""}};
  CliCmdSecErase erase(silent);
  EXPECT_EQ(erase.execute(true), 0u);
  std::string console = out.text().substr(before.size());
  EXPECT_EQ(console.find("Do you want to continue?"), std::string::npos) << console;
  EXPECT_NE(console.find("Proceeding with operation as silent option selected.\n\n"), std::string::npos);
  EXPECT_NE(console.find("WARNING: OPERATION 'Sanitize device' MAY CAUSE DATA LOSS on 'PHYSICALDRIVE0'.\n"),
            std::string::npos);
  EXPECT_NE(console.find("..........\nContinuing the operation...\n"), std::string::npos) << console;
  EXPECT_FALSE(holdsData(drives, 0));
}

// A failed erase on a drive whose security this command turned on is
// recovered by removing the password; when that fails too the operator is
// told which step failed, and the password is never shown. A drive whose
// security was on before is left as it is.
TEST_F(SecErase, RecoveryAfterFailedErase) {
  const std::string eraseFault = R"({"type": "ata_error", "ata_command": 244})";
  const std::string disableFault = R"({"type": "ata_error", "ata_command": 246})";
  const struct {
    std::string extra;
    unsigned securityWord;
    bool disableTried;
    bool hint;
  } cases[] = {
      {R"("faults": [)" + eraseFault + "]", 33, true, false},
      {R"("faults": [)" + eraseFault + ", " + disableFault + "]", 33, true, true},
      {R"("faults": [)" + eraseFault + "]", 35, false, false},
  };
  for (const auto& c : cases) {
    QorTest::VirtualDrives drives(driveSet(sataDrive(false, 7200, 3, c.extra, c.securityWord)));
    std::string errBefore = err.text();
    answer("y\n");
    CliOptionMap options{{"devid", "0"}, {"password", "Sekr1tWord"}};
    CliCmdSecErase erase(options);
    EXPECT_NE(erase.execute(true), 0u) << c.extra;
    EXPECT_EQ(sent(drives, 0, kSecurityDisablePassword), c.disableTried) << c.extra;
    std::string errors = err.text().substr(errBefore.size());
    EXPECT_EQ(errors.find("Device may be left in 'Security enabled state' after secure erase failure.\n") !=
                  std::string::npos,
              c.hint)
        << errors;
    if (c.hint) {
      EXPECT_NE(errors.find("disabling security with the user password failed"), std::string::npos) << errors;
    }
    EXPECT_EQ(out.text().find("Sekr1tWord"), std::string::npos);
    EXPECT_EQ(errors.find("Sekr1tWord"), std::string::npos);
  }
}

// The progress line: the last progress the drive reported and a spinner
// that turns once per tick; "Done!" at the end, "Error!" on the error
// stream; nothing but the ticks' lines is held back by "verbose".
TEST_F(SecErase, ProgressLines) {
  QorTest::VirtualDrives drives(driveSet(sataDrive(true, 7200)));
  auto* sata = dynamic_cast<QordexSim::SimSataDrive*>(&drives.drive(0));
  ASSERT_NE(sata, nullptr);
  // A sanitize 37 % done, just begun on the drives' clock: the next status
  // query reports 371 of 1000 steps.
  sata->ataState().sanitize.steps = 999;
  sata->ataState().sanitize.queriesLeft = 629;
  sata->ataState().sanitize.startMs = QordexSim::simNowMs();
  QordexCmdlib::QorDexSanitizeStat query("0", false, 0);
  std::string blank(80, ' ');
  using Stage = QordexCmdlib::QorDexSecErase;
  std::string before = out.text();
  secerase_progress_cb(Stage::SE_STAGE_STARTED, &query);
  for (int tick = 0; tick < 5; ++tick) secerase_progress_cb(Stage::SE_STAGE_TICK, &query);
  secerase_progress_cb(Stage::SE_STAGE_COMPLETED, &query);
  std::string expected = "\n";
  for (const char* spin : {"|", "/", "-", "\\", "|"}) expected += "\r" + blank + "\rSanitize progress: 37% " + spin;
  expected += "\r" + blank + "\rDone!\n";
  EXPECT_EQ(out.text().substr(before.size()), expected);

  std::string errBefore = err.text();
  secerase_progress_cb(Stage::SE_STAGE_FAILED, &query);
  EXPECT_EQ(err.text().substr(errBefore.size()), "\r" + blank + "\rError!\n");

  before = out.text();
  query.setVerbose(true);
  secerase_progress_cb(Stage::SE_STAGE_TICK, &query);
  query.setInteractive(false);
  secerase_progress_cb(Stage::SE_STAGE_STARTED, &query);
  secerase_progress_cb(Stage::SE_STAGE_COMPLETED, &query);
  EXPECT_EQ(out.text().substr(before.size()), "");
}

// The two status reads of one drive at 37 %, after the end and in the
// failure state.
TEST_F(SecErase, SanitizeStatusReads) {
  QorTest::VirtualDrives drives(driveSet(sataDrive(true, 7200)));
  auto* sata = dynamic_cast<QordexSim::SimSataDrive*>(&drives.drive(0));
  ASSERT_NE(sata, nullptr);
  auto& sanitize = sata->ataState().sanitize;
  auto read = [&](CliCmdHandler& handler) {
    EXPECT_EQ(handler.execute(true), 0u);
    return QorTest::printedBy([&](FILE* f) { handler.print(f); });
  };
  // The operation has just begun on the drives' clock: its steps alone
  // tell its progress.
  auto progressAt37 = [&] {
    sanitize.steps = 999;
    sanitize.queriesLeft = 629;
    sanitize.startMs = QordexSim::simNowMs();
  };

  progressAt37();
  CliOptionMap plain{{"devid", "0"}};
  CliCmdSanProgress running(plain);
  EXPECT_EQ(read(running), "Sanitize status on PHYSICALDRIVE0::\n    Active:     Ongoing\n    Completion: 37%\n\n");
  progressAt37();
  CliCmdSanitizeStatus runningStatus(plain);
  EXPECT_EQ(read(runningStatus),
            "Sanitize status on PHYSICALDRIVE0::\n    Sanitize Device State       : Running\n"
            "    Sanitize Operation Progress : 37%\n\n");

  sanitize.queriesLeft = 0;
  sanitize.completedWithoutError = true;
  CliCmdSanProgress done(plain);
  EXPECT_EQ(read(done), "Sanitize status on PHYSICALDRIVE0::\n    Active:     Completed\n    Completion: NA\n\n");
  CliOptionMap json{{"devid", "0"}, {"json", ""}};
  CliCmdSanProgress doneTree(json);
  std::string tree = read(doneTree);
  EXPECT_NE(tree.find("\"status\": \"Completed\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("\"completion\": 0"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("Sanitize status on"), std::string::npos) << "only the tree";

  sanitize.failed = true;
  sanitize.failureReason = 1;
  CliCmdSanProgress failed(plain);
  EXPECT_NE(read(failed).find("    Active:     Error\n"), std::string::npos);
  CliCmdSanitizeStatus failedStatus(plain);
  EXPECT_NE(read(failedStatus).find("    Sanitize Device State       : Unknown\n"), std::string::npos);
}

// The properties of each erase mode, and the password set and removed
// again through the lock and unlock commands.
TEST_F(SecErase, PropertiesLockAndUnlock) {
  QorTest::VirtualDrives drives(driveSet(sataDrive(false, 7200)));
  CliOptionMap enhanced{{"devid", "0"}, {"enhanced", ""}};
  CliCmdSecEraseProperty properties(enhanced);
  ASSERT_EQ(properties.execute(true), 0u);
  std::string before = out.text();
  properties.print(nullptr);
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "Secure erase properties of 'PHYSICALDRIVE0'\n%-30s: %s\n%-30s: %u\n%-30s: %u\n%-30s: %u\n\n",
                "Erase mode", "Enhanced", "Password length (minimum)", 2u, "Password length (maximum)", 32u,
                "Estimated completion time", 10u);
  EXPECT_EQ(out.text().substr(before.size()), expected);
  CliOptionMap json{{"devid", "0"}, {"json", ""}};
  CliCmdSecEraseProperty tree(json);
  ASSERT_EQ(tree.execute(true), 0u);
  std::string document = QorTest::printedBy([&](FILE* f) { tree.print(f); });
  EXPECT_NE(document.find("\"erase_mode\": \"Normal\""), std::string::npos) << document;
  EXPECT_NE(document.find("\"estimated_completion_time\": 6"), std::string::npos) << document;

  auto* sata = dynamic_cast<QordexSim::SimSataDrive*>(&drives.drive(0));
  ASSERT_NE(sata, nullptr);
  CliOptionMap withPassword{{"devid", "0"}, {"password", "pass1234"}};
  CliCmdSecLock lock(withPassword);
  ASSERT_EQ(lock.execute(true), 0u);
  EXPECT_TRUE(sata->ataState().security.enabled);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { lock.print(f); }),
            "\nPHYSICALDRIVE0: Security lock command completed successfully.\n\n");
  CliOptionMap wrong{{"devid", "0"}, {"password", "wrong"}};
  CliCmdSecUnlock refused(wrong);
  EXPECT_NE(refused.execute(true), 0u);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { refused.print(f); }), "");
  CliCmdSecUnlock unlock(withPassword);
  ASSERT_EQ(unlock.execute(true), 0u);
  EXPECT_FALSE(sata->ataState().security.enabled);
}

TEST(SecEraseRuns, ScriptedOperator) {
  qortest::ProgramRuns runs;
  std::string drives = driveSet(sataDrive(true, 7200));
  qortest::ChildResult erased = runs.runWithoutWaits({"secerase", "0", "-st", "block"}, drives, "y\n");
  EXPECT_EQ(erased.exitCode, 0) << erased.err;
  EXPECT_NE(erased.out.find("Do you want to continue? [Y/n] "), std::string::npos) << erased.out;
  EXPECT_NE(erased.out.find("Done!\n"), std::string::npos) << erased.out;
  EXPECT_NE(erased.out.find("\nPHYSICALDRIVE0: Sanitize block erase command completed successfully.\n\n"),
            std::string::npos);

  qortest::ChildResult cancelled = runs.runWithoutWaits({"secerase", "0", "-pwd", "pass1234"}, drives, "n\n");
  EXPECT_EQ(cancelled.exitCode, 64) << cancelled.err;
  EXPECT_EQ(cancelled.out.find("MAY CAUSE DATA LOSS"), std::string::npos);

  qortest::ChildResult clear = runs.runWithoutWaits({"secerase", "0", "-st", "clear"}, drives);
  EXPECT_EQ(clear.exitCode, 0) << clear.err;
  EXPECT_EQ(qortest::head(clear.out, "\nPHYSICALDRIVE0: Sanitize error exit command completed successfully.\n\n"),
            "\nPHYSICALDRIVE0: Sanitize error exit command completed successfully.\n\n");

  qortest::ChildResult status = runs.runWithoutWaits({"ststatus", "0", "-j"}, drives);
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_NE(status.out.find("\"sanitize_progress\""), std::string::npos) << status.out;

  // The SAS drive of the built-in set has no ATA security: the drive says so.
  qortest::ChildResult sas = runs.runWithoutWaits({"secerase", "2", "-s"}, "builtin");
  EXPECT_EQ(sas.exitCode, 83) << sas.out << sas.err;
}

}  // namespace
