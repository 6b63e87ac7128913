// A drive's state through the built program: a SATA drive locked by its
// security password refuses every command that reads or writes its medium
// but the security erase, which runs with the drive's password, and one
// whose security is frozen, or whose security words contradict each other,
// refuses the security erase. The program names
// the state with the drive, lists no LBA, and asks before any warning and
// countdown, so that nothing is started; the feature read shows both
// states, and on a SAS drive the security erase says why it is not offered.
// An IO test on a drive reserved by another host ends with the test's own
// status, the drive and reason named; a reservation the run met refuses
// every command that changes the medium before its warning, and a format
// is said started only once the drive took it; and the document of a run
// the drive's state refused, before or after its start, names both as the
// console does. A state that only the program's own commands (its open, its probes)
// met is named with the drive alone, once; a test the state stopped shows
// what it left untested; a command whose status says nothing of why ends
// with the state; a drive that stays busy is named so. The program's sleeps
// pass at once.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstdint>
#include <fstream>
#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "testutil/program_runs.h"
#include "testutil/route_drives.h"
#include "testutil/temp_dir.h"
#include "testutil/under_way.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;

// Drive 0 with its security frozen (IDENTIFY word 128 0029h: supported,
// frozen, enhanced erase), drive 1 enabled and locked (0027h) by a user
// password the tests know, drive 2 locked too (0007h) while its word 82
// leaves out the security feature set (bit 1) that word 128 bit 0 reports.
// All offer the sanitize commands, the Accessible Max Address Configuration
// feature set and the maker's media cache, so that each command reaches its
// check of the drive's state.
const char* const kDrives = R"({"drives": [
    {"type": "sata", "model": "RQ45TKT1200", "serial": "86SATA0106", "firmware": "RT05A020", "lba_count": 2000000,
     "identify_words": {"59": "0xF110", "82": 28779, "119": "0x4100", "128": "0x0029"}, "media_cache_usage": 10},
    {"type": "sata", "model": "RQ45TKT1200", "serial": "86SATA0107", "firmware": "RT05A020", "lba_count": 2000000,
     "identify_words": {"59": "0xF110", "82": 28779, "119": "0x4100", "128": "0x0027"}, "media_cache_usage": 10,
     "security_password": "Known123"},
    {"type": "sata", "model": "RQ45TKT1200", "serial": "86SATA0108", "firmware": "RT05A020", "lba_count": 2000000,
     "identify_words": {"59": "0xF110", "82": 28777, "119": "0x4100", "128": "0x0007"}, "media_cache_usage": 10}]})";

std::string lockedLine(int drive) {
  return "Critical: PHYSICALDRIVE" + std::to_string(drive) +
         ": the drive is locked by its security password; nothing is started until it is unlocked.";
}
const std::string kLocked = lockedLine(1);
const char* const kFrozen =
    "Critical: PHYSICALDRIVE0: the drive's security is frozen until it is power cycled; nothing is started.";
const char* const kListed = "operation failed on following LBA(s)";
const char* const kCountdown = "Application will wait";

// Whether an ATA command writes, erases or resizes the medium: WRITE DMA
// EXT, WRITE UNCORRECTABLE EXT, SET MAX ADDRESS EXT, ACCESSIBLE MAX ADDRESS
// CONFIGURATION, SECURITY SET PASSWORD, SECURITY ERASE PREPARE and UNIT, and
// SANITIZE DEVICE but for its status (feature 0000h).
bool changesTheMedium(const qortest::DriveCommand& sent) {
  const uint8_t command = sent.ataCommand();
  if (command == 0xB4) return sent.taskfile[0] != 0 || sent.taskfile[1] != 0;
  for (uint8_t code : {0x35, 0x45, 0x37, 0x78, 0xF1, 0xF3, 0xF4})
    if (command == code) return true;
  return false;
}

// Every command that would change the locked or frozen drive, and the read
// tests, which reach it only to be refused: each ends with the command's
// own status and a line that names the drive and its state, lists no LBA
// and counts nothing down. A frozen drive takes writes; a locked one takes
// the security erase (below).
TEST(ProgramDriveState, LockedOrFrozenDriveIsNamedBeforeAnyCountdown) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string named;  // on standard error; empty: the command runs
  };
  const char* const lockedRead =
      "PHYSICALDRIVE1: Read operation stopped at LBA 0x0000000000: the drive is locked by its security password.";
  const Case cases[] = {
      {{"diagtest", "read", "1", "seq", "-s", "-c", "20000"}, 135, lockedRead},
      {{"diagtest", "lbatest", "1", "seq", "-s", "-c", "20000"}, 137, "the drive is locked by its security password."},
      {{"diagtest", "write", "1", "seq", "-c", "100", "-f", "-s"}, 136, kLocked},
      {{"diagtest", "standard", "1", "-s", "-w", "-c", "20000"}, 136, kLocked},
      {{"secerase", "1", "-st", "crypto", "-s"}, 191, kLocked},
      {{"maxlba", "set", "1", "1000000", "-f", "-s"}, 165, kLocked},
      {{"mediacache", "init", "1", "-f"}, 103, kLocked},
      {{"uncorrect", "write", "1", "0x100000", "1"}, 1, kLocked},
      {{"uncorrect", "recover", "1", "0x100000", "1"}, 136, kLocked},
      {{"secerase", "0", "-s"}, 73, kFrozen},
      {{"secerase", "0", "-s", "-enh"}, 73, kFrozen},
      {{"diagtest", "write", "0", "seq", "-c", "100", "-f", "-s"}, 0, ""},
      // Word 128 says locked where word 82 is silent: the drive is locked
      // for the check before the countdown as for everything else.
      {{"diagtest", "write", "2", "seq", "-c", "100", "-f", "-s"}, 136, lockedLine(2)},
      {{"uncorrect", "write", "2", "0x100000", "1"}, 1, lockedLine(2)},
  };
  for (const Case& c : cases) {
    const std::string where = qortest::typedLine(c.args);
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(c.args, kDrives);
    EXPECT_EQ(r.exitCode, c.exitCode) << where << "\n" << r.out << r.err;
    const std::string log = runs.applicationLog();
    EXPECT_EQ(log.find(kListed), std::string::npos) << where << "\n" << log;
    if (c.named.empty()) {
      EXPECT_NE(r.out.find(kCountdown), std::string::npos) << where << "\n" << r.out;
      continue;
    }
    EXPECT_NE(r.err.find(c.named), std::string::npos) << where << "\n" << r.err;
    EXPECT_EQ(r.out.find(kCountdown), std::string::npos) << where << "\n" << r.out;
    for (const qortest::DriveCommand& sent : runs.lastCommands())
      EXPECT_FALSE(changesTheMedium(sent)) << where << ": sent " << int(sent.ataCommand());
  }
}

// A locked drive takes the security erase with its user password, which is
// how one whose password is known is brought back: the warning names the
// lock and which password is sent (the one given with -pwd, or the default
// where none was given, never its text), the erase is sent with no password
// set, unlocked or disabled first, and afterwards the drive is erased and
// unlocked. With another password the drive aborts the erase, the command
// fails with the erase's code and the drive stays locked: nothing else is
// sent to it, and the refusal is named after the status, on the console and
// in the run log.
TEST(ProgramDriveState, LockedDriveIsErasedWithItsPassword) {
  struct Case {
    const char* password;  // null: none given, the default is sent
    int exitCode;
    const char* securityAfter;  // the feature table's value column
    std::string sent;           // how the password sent is named
  };
  const Case cases[] = {{"Known123", 0, "No", "the password given with -pwd"},
                        {"Wrong999", 69, "Yes (locked)", "the password given with -pwd"},
                        {nullptr, 69, "Yes (locked)", "the default password"}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"secerase", "1", "-s"};
    if (c.password != nullptr) args.insert(args.end(), {"-pwd", c.password});
    const std::string where = qortest::typedLine(args);
    const std::string warning =
        "Warning: PHYSICALDRIVE1 is locked by its security password. The erase runs with " + c.sent + ": ";
    const std::string refused = "PHYSICALDRIVE1 refused " + c.sent +
                                ": the drive stays locked. A drive that has refused too many passwords takes none "
                                "until it is power cycled.\n";
    ProgramRuns runs;
    ChildResult erase = runs.runWithoutSleeps(args, kDrives);
    EXPECT_EQ(erase.exitCode, c.exitCode) << where << "\n" << erase.out << erase.err;
    EXPECT_NE(erase.out.find(warning), std::string::npos) << where << "\n" << erase.out;
    const std::string log = runs.applicationLog();
    for (const char* secret : {"Known123", "Wrong999", "#VORLANE"})
      EXPECT_EQ((erase.out + erase.err + log).find(secret), std::string::npos) << where << ": a password is shown";
    std::vector<int> security;
    for (const qortest::DriveCommand& sent : runs.lastCommands())
      if (sent.ataCommand() >= 0xF1 && sent.ataCommand() <= 0xF6) security.push_back(sent.ataCommand());
    EXPECT_EQ(security, (std::vector<int>{0xF3, 0xF4})) << where << ": ERASE PREPARE and ERASE UNIT only";
    if (c.exitCode == 0) {
      EXPECT_NE(erase.out.find("PHYSICALDRIVE1: Secure erase command completed successfully."), std::string::npos)
          << erase.out;
      EXPECT_EQ(erase.err.find("refused"), std::string::npos) << erase.err;
    } else {
      const size_t status = erase.err.find("QORERR69: ATA Secure Erase Failed\n");
      ASSERT_NE(status, std::string::npos) << where << "\n" << erase.err;
      EXPECT_EQ(erase.err.find(refused), erase.err.find('\n', status) + 1) << where << ": after the status\n"
                                                                          << erase.err;
      EXPECT_NE(log.find(refused), std::string::npos) << where << "\n" << log;
      EXPECT_NE(log.find("[Error : 0x04]"), std::string::npos) << "the drive's abort is logged";
    }
    ChildResult feature = runs.run({"feature", "get", "1", "sec"}, kDrives);
    char row[128];
    std::snprintf(row, sizeof row, "%-20s%-40s%-12s%s\n", "sec", "Security", "Yes", c.securityAfter);
    EXPECT_NE(feature.out.find(row), std::string::npos) << where << "\n" << feature.out;
  }
}

// IDENTIFY word 128 with bits that no state of the security state machine
// has: 0005h (locked, no user password set) and 000Fh (locked and frozen).
const char* const kContradicting = R"({"drives": [
    {"type": "sata", "model": "RQ45TKT1200", "serial": "86SATA0109", "firmware": "RT05A020", "lba_count": 2000000,
     "identify_words": {"82": 28779, "128": "0x0005"}},
    {"type": "sata", "model": "RQ45TKT1200", "serial": "86SATA0110", "firmware": "RT05A020", "lba_count": 2000000,
     "identify_words": {"82": 28779, "128": "0x000F"}, "security_password": "Known123"}]})";
const char* const kLockedWithoutPassword =
    "the drive reports security words that contradict each other (locked without a user password)";

// Such words refuse the security erase before the locked warning, the data
// loss warning and the countdown, named as what they are (never as frozen),
// with the unknown state's status; nothing of the erase is sent.
TEST(ProgramDriveState, ContradictingSecurityWordsAreNamedBeforeTheCountdown) {
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const std::string lockedAndFrozen =
      "the drive reports security words that contradict each other (locked and frozen)";
  const Case cases[] = {
      {{"secerase", "0", "-s"}, std::string("PHYSICALDRIVE0: ") + kLockedWithoutPassword},
      {{"secerase", "0", "-s", "-pwd", "Known123"}, std::string("PHYSICALDRIVE0: ") + kLockedWithoutPassword},
      {{"secerase", "1", "-s", "-pwd", "Known123"}, "PHYSICALDRIVE1: " + lockedAndFrozen},
  };
  for (const Case& c : cases) {
    const std::string where = qortest::typedLine(c.args);
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(c.args, kContradicting);
    EXPECT_EQ(r.exitCode, 76) << where << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("Critical: " + c.named + "; nothing is started.\n"), std::string::npos) << where << "\n"
                                                                                                << r.err;
    EXPECT_NE(r.err.find("QORERR76: Drive in unknown secure state"), std::string::npos) << where << "\n" << r.err;
    for (const char* unsaid : {"Warning:", kCountdown, "frozen state", "is locked by its security password"})
      EXPECT_EQ((r.out + r.err).find(unsaid), std::string::npos) << where << ": " << unsaid << "\n" << r.out << r.err;
    for (const qortest::DriveCommand& sent : runs.lastCommands())
      EXPECT_FALSE(sent.ataCommand() >= 0xF1 && sent.ataCommand() <= 0xF6) << where << ": sent "
                                                                           << int(sent.ataCommand());
  }
}

// A SATA drive on a SATA port whose Status register stays BSY through every
// retry of its IDENTIFY DEVICE: the command ends with its own status (37),
// and the drive is named as busy, for how long and with the status it
// returned, on the console and in the run log.
TEST(ProgramDriveState, DriveThatStaysBusyIsNamedWithItsStatus) {
  const std::string drives = qortest::driveOn(
      qortest::Route::Sata, R"({"type": "ata_error", "ata_command": "0xEC", "status": "0x80", "times": 0})");
  const std::string named =
      "PHYSICALDRIVE0: IDENTIFY DEVICE (ECh): the drive stayed busy for 10.2 s through every retry, answering ATA "
      "status 80h (BSY).\n";
  ProgramRuns runs;
  ChildResult r = runs.runWithoutSleeps({"identify", "0"}, drives);
  EXPECT_EQ(r.exitCode, 37) << r.out << r.err;
  EXPECT_EQ(qortest::occurrences(r.err, named), 1u) << r.err;
  EXPECT_NE(r.err.find("QORERR37: ATA Identify failed"), std::string::npos) << r.err;
  const std::string log = runs.applicationLog();
  EXPECT_NE(log.find(named), std::string::npos) << log;
  EXPECT_NE(log.find("QORERR37: ATA Identify failed"), std::string::npos) << log;
}

// A suite on the locked drive, as a document: the read step that reached it
// names the lock and counts no block as failed, and the later steps are
// skipped.
TEST(ProgramDriveState, LockedDriveInASuiteDocumentCountsNoBlock) {
  ProgramRuns runs;
  ChildResult r = runs.runWithoutSleeps({"diagtest", "standard", "1", "-s", "-j", "-c", "20000"}, kDrives);
  EXPECT_EQ(r.exitCode, 135) << r.err;
  EXPECT_NE(r.out.find(R"("reason": "the drive is locked by its security password")"), std::string::npos) << r.out;
  const std::regex failed(R"re("lba_failed": (\d+))re");
  size_t steps = 0;
  for (auto m = std::sregex_iterator(r.out.begin(), r.out.end(), failed); m != std::sregex_iterator(); ++m, ++steps)
    EXPECT_EQ((*m)[1].str(), "0") << r.out;
  EXPECT_GT(steps, 0u) << r.out;
}

// The security feature shows the lock and the freeze, in the table and in
// the document.
TEST(ProgramDriveState, FeatureReadShowsLockedAndFrozen) {
  struct Case {
    const char* drive;
    const char* value;  // the table's value column
    bool locked, frozen;
  };
  const Case cases[] = {
      {"0", "No (frozen)", false, true}, {"1", "Yes (locked)", true, false}, {"2", "Yes (locked)", true, false}};
  for (const Case& c : cases) {
    ProgramRuns runs;
    ChildResult table = runs.run({"feature", "get", c.drive, "sec"}, kDrives);
    EXPECT_EQ(table.exitCode, 0) << table.err;
    char row[128];
    std::snprintf(row, sizeof row, "%-20s%-40s%-12s%s\n", "sec", "Security", "Yes", c.value);
    EXPECT_NE(table.out.find(row), std::string::npos) << table.out;
    ChildResult document = runs.run({"feature", "get", c.drive, "sec", "-j"}, kDrives);
    EXPECT_EQ(document.exitCode, 0) << document.err;
    for (const auto& [key, value] : {std::pair{"locked", c.locked}, std::pair{"frozen", c.frozen}})
      EXPECT_NE(document.out.find("\"" + std::string(key) + "\": " + (value ? "true" : "false")), std::string::npos)
          << key << "\n" << document.out;
  }
}

// The built-in SAS drive reports SANITIZE as its security features; its
// security erase and sanitize are refused before any warning, saying that
// the program erases SATA drives only.
TEST(ProgramDriveState, SasSecurityEraseSaysWhyItIsRefused) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"secerase", "2", "-s"}, {"secerase", "2", "-st", "block", "-s"}}) {
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(args, "builtin");
    EXPECT_EQ(r.exitCode, 83) << r.err;
    EXPECT_NE(r.err.find("Critical: PHYSICALDRIVE2: sanitize and security erase are offered for SATA drives only"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Warning:"), std::string::npos) << r.out;
  }
}

// An IO test on a SAS drive that another host holds reserved, whether the
// drive refuses its open (from the first command, from the tenth) or only
// what the test reads the capacity with: the test's own status, its stop
// line naming the drive and the reservation once, no countdown, nothing
// written, and never an unsupported drive or a failed READ CAPACITY.
TEST(ProgramDriveState, IoTestOnAReservedDriveEndsWithItsOwnStatus) {
  struct Test {
    const char* kind;
    const char* op;
    int exitCode;
  };
  const Test tests[] = {{"read", "Read", 135}, {"write", "Write", 136}, {"lbatest", "LBA verification", 137}};
  for (qortest::Reserved how :
       {qortest::Reserved::FromFirst, qortest::Reserved::FromTenth, qortest::Reserved::ButInquiry}) {
    const std::string drives = qortest::driveOn(qortest::Route::Sas, qortest::reservedFaults(how));
    for (const Test& t : tests) {
      std::vector<std::string> args = {"diagtest", t.kind, "0", "seq", "-s", "-c", "1000"};
      if (t.exitCode == 136) args.push_back("-f");
      const std::string where = qortest::typedLine(args) + " (reserved " + std::to_string(int(how)) + ")";
      ProgramRuns runs;
      ChildResult r = runs.runWithoutSleeps(args, drives);
      EXPECT_EQ(r.exitCode, t.exitCode) << where << "\n" << r.out << r.err;
      EXPECT_NE(r.err.find(std::string("PHYSICALDRIVE0: ") + t.op +
                           " operation stopped at LBA 0x0000000000: the drive is reserved by another host."),
                std::string::npos)
          << where << "\n" << r.err;
      EXPECT_EQ(qortest::occurrences(r.out + r.err, "reserved by another host"), 1u) << where << "\n" << r.err;
      for (const char* wrong : {"Unsupported device type", "Read Capacity", kCountdown})
        EXPECT_EQ((r.out + r.err).find(wrong), std::string::npos) << where << "\n" << r.out << r.err;
      for (const qortest::DriveCommand& sent : runs.lastCommands())
        EXPECT_TRUE(sent.opcode() != 0x2A && sent.opcode() != 0x8A) << where << ": sent a write";
    }
  }
}

// Whether a command changes what the drive holds or how much: a SCSI FORMAT
// UNIT, MODE SELECT, WRITE, WRITE LONG or SANITIZE, or an ATA command of
// changesTheMedium (natively or through ATA PASS-THROUGH).
bool changesTheDrive(const qortest::DriveCommand& sent) {
  for (uint8_t code : {0x04, 0x15, 0x55, 0x2A, 0x8A, 0x3F, 0x9F, 0x48})
    if (sent.opcode() == code) return true;
  return changesTheMedium(sent);
}

// A drive that another host holds reserved, whose open and probes meet the
// reservation while what identifies it and its capacity is answered
// (Reserved::ButIdentity): every command that writes, erases or resizes its
// medium names the reservation with the drive before any warning,
// question or countdown, and before a format says it started; it ends with
// the command's own failure code and sends nothing that changes the drive.
// On a SAS drive and on a SATA drive behind a SAS adapter.
TEST(ProgramDriveState, ReservationMetInTheRunIsNamedBeforeAnyWarning) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  struct Drive {
    qortest::Route route;
    std::string keys;
    std::vector<Case> cases;
  };
  const std::vector<Case> everyRoute = {
      {{"maxlba", "set", "0", "1000000", "-f", "-s"}, 165},
      {{"maxlba", "restore", "0", "-s"}, 165},
      {{"uncorrect", "write", "0", "0x100000", "1"}, 1},
      {{"diagtest", "write", "0", "seq", "-c", "100", "-f", "-s"}, 136},
      {{"diagtest", "standard", "0", "-s", "-w", "-c", "20000"}, 136},
      {{"diagtest", "extended", "0", "-s", "-w", "-c", "20000", "-j"}, 136},
  };
  std::vector<Case> sas = everyRoute;
  sas.insert(sas.end(), {{{"format", "start", "0", "-s"}, 143},
                         {{"format", "start", "0", "-p", "-s"}, 143},
                         {{"format", "fast", "0", "4096"}, 143}});
  std::vector<Case> sat = everyRoute;
  sat.insert(sat.end(), {{{"secerase", "0", "-s"}, 69},
                         {{"secerase", "0", "-st", "block", "-s"}, 191},
                         {{"mediacache", "init", "0", "-f"}, 103},
                         {{"mediacache", "flush", "0"}, 103}});
  // Security, sanitize, the accessible max address and the media cache are
  // offered, so that each command reaches its check.
  const Drive drives[] = {
      {qortest::Route::Sas, "", sas},
      {qortest::Route::Sat,
       R"(, "identify_words": {"59": "0xF110", "82": 28779, "119": "0x4100", "128": "0x0021"}, "media_cache_usage": 10)",
       sat},
  };
  const std::string named = "Critical: PHYSICALDRIVE0: the drive is reserved by another host; nothing is started.\n";
  for (const Drive& d : drives) {
    SCOPED_TRACE(qortest::routeName(d.route));
    const std::string description =
        qortest::driveOn(d.route, qortest::reservedFaults(qortest::Reserved::ButIdentity), d.keys);
    for (const Case& c : d.cases) {
      const std::string where = qortest::typedLine(c.args);
      ProgramRuns runs;
      ChildResult r = runs.runWithoutSleeps(c.args, description);
      EXPECT_EQ(r.exitCode, c.exitCode) << where << "\n" << r.out << r.err;
      EXPECT_NE(r.err.find(named), std::string::npos) << where << "\n" << r.err;
      for (const char* early : {kCountdown, "Warning", "WARNING", "Do you want", "STARTED", "operation started"})
        EXPECT_EQ((r.out + r.err).find(early), std::string::npos) << where << ": " << early << "\n" << r.out << r.err;
      for (const qortest::DriveCommand& sent : runs.lastCommands())
        EXPECT_FALSE(changesTheDrive(sent)) << where << ": sent " << int(sent.opcode()) << "/" << int(sent.ataCommand());
    }
  }
}

// quick on a SAS drive that another host holds reserved for good (its
// identity and capacity answered): the drive refuses its readiness test
// and then the start that would make it ready, and quick ends with the
// start's status, the reservation named with the drive on the line before;
// nothing reaches the medium.
TEST(ProgramDriveState, QuickOnADriveReservedForGoodEndsWithTheRefusedStart) {
  ProgramRuns runs;
  ChildResult r = runs.runWithoutSleeps(
      {"diagtest", "quick", "0"},
      qortest::driveOn(qortest::Route::Sas, qortest::reservedFaults(qortest::Reserved::ButIdentity)));
  EXPECT_EQ(r.exitCode, 139) << r.out << r.err;
  EXPECT_NE(r.err.find("PHYSICALDRIVE0: TEST UNIT READY (00h) was refused: the drive is reserved by another host.\n"
                       "QORERR139: SCSI Start stop unit command failed\n"),
            std::string::npos)
      << r.err;
  for (const qortest::DriveCommand& sent : runs.lastCommands()) EXPECT_FALSE(changesTheMedium(sent)) << sent.opcode();
}

// A reserved SAS drive that answers everything but FORMAT UNIT: nothing
// told of the reservation before the countdown, and the drive refuses the
// format; the format is not said to have started, and the command ends
// with its own failure code, naming the command and the reservation.
TEST(ProgramDriveState, FormatIsSaidStartedOnlyOnceTheDriveTookIt) {
  ProgramRuns runs;
  const std::string drives =
      qortest::driveOn(qortest::Route::Sas, R"({"type": "status", "status": 24, "opcode": "0x04"})");
  ChildResult r = runs.runWithoutSleeps({"format", "start", "0", "-s"}, drives);
  EXPECT_EQ(r.exitCode, 143) << r.out << r.err;
  EXPECT_NE(r.out.find(kCountdown), std::string::npos) << r.out;
  EXPECT_EQ((r.out + r.err).find("STARTED"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.err.find("PHYSICALDRIVE0: FORMAT UNIT (04h) was refused: the drive is reserved by another host.\n"),
            std::string::npos)
      << r.err;
}

// One SATA drive that offers the sanitize commands, on a SATA port ("sata")
// or behind a SAS adapter ("sas"): a sanitize started on it stays under way
// for 1,000 status queries.
std::string sanitizingDrive(const std::string& attach) {
  return R"({"drives": [{"type": "sata", "attach": ")" + attach +
         R"(", "model": "RQ45TKT1200", "serial": "86SATA0106", "firmware": "RT05A020",
      "lba_count": 1000000, "identify_words": {"59": "0xF110", "82": 28779, "89": 3, "90": 5, "128": 33},
      "sanitize_steps": 1000}]})";
}

// Leaves a block-erase sanitize under way on drive 0 of drives for the later
// runs of runs, as an operator does who stops the run that started it.
::testing::AssertionResult leaveSanitizeUnderWay(ProgramRuns& runs, const std::string& drives) {
  qortest::TempDir work;
  const std::string file = work.path() + "/drives.json";
  std::ofstream(file) << drives;
  qortest::EnvList env = qortest::withoutSleeps("", "");
  env.insert(env.end(), {{"QORDEX_VIRTUAL_DRIVES", file}, {"programdata", runs.dataPath()}});
  const std::string state = runs.dataPath() + "/vorlane/QORDEX/simulated_drives_state.json";
  const ChildResult r = qortest::stopOnceUnderWay({"secerase", "0", "-st", "block", "-s"}, env, state);
  if (r.exitCode == 130) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the sanitize run ended " << r.exitCode << "\n" << r.out << r.err;
}

// Whether the document names device and reason as the console does: an
// object of the JSON document whose "physical_drive" is device holds, at
// any depth, a "reason" that is reason; in XML, the drive's element and
// then the reason.
bool namesDriveAndReason(const rapidjson::Value& value, const std::string& device, const std::string& reason,
                         bool inDrive = false) {
  if (value.IsObject()) {
    if (value.HasMember("physical_drive") && value["physical_drive"].IsString())
      inDrive = value["physical_drive"].GetString() == device;
    for (const auto& member : value.GetObject()) {
      if (inDrive && std::string(member.name.GetString()) == "reason" && member.value.IsString() &&
          member.value.GetString() == reason)
        return true;
      if (namesDriveAndReason(member.value, device, reason, inDrive)) return true;
    }
  } else if (value.IsArray()) {
    for (const auto& element : value.GetArray())
      if (namesDriveAndReason(element, device, reason, inDrive)) return true;
  }
  return false;
}

bool documentNames(const std::string& out, bool xml, const std::string& device, const std::string& reason) {
  if (xml) {
    const size_t drive = out.find("<PHYSICAL_DRIVE>" + device + "</PHYSICAL_DRIVE>");
    return drive != std::string::npos && out.find("<REASON>" + reason + "</REASON>", drive) != std::string::npos;
  }
  rapidjson::Document document;
  return qortest::jsonParseError(out, document).empty() && namesDriveAndReason(document, device, reason);
}

// The document of every run with one that the drive's state refused, before
// its start (the check before a suite's countdown, a spin-up the drive
// refused) or after it (a step, a command): the drive and the reason, in
// JSON and in XML, as the console names them. The locked drive of kDrives,
// and a SATA drive with a sanitize under way on a SATA port and behind a
// SAS adapter.
TEST(ProgramDriveState, RefusedRunNamesTheDriveAndReasonInItsDocument) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  struct Drive {
    const char* name;
    std::string drives;
    std::string device, reason;
    bool sanitizing;
    std::vector<Case> cases;
  };
  const std::string sanitized = "a sanitize is under way on the drive";
  const Drive drives[] = {
      {"locked", kDrives, "PHYSICALDRIVE1", "the drive is locked by its security password", false,
       {{{"diagtest", "standard", "1", "-s", "-w", "-c", "20000", "-j"}, 136},
        {{"diagtest", "standard", "1", "-s", "-w", "-c", "20000", "-xml"}, 136},
        {{"diagtest", "extended", "1", "-s", "-w", "-c", "20000", "-j"}, 136},
        {{"diagtest", "standard", "1", "-s", "-c", "20000", "-xml"}, 135}}},
      {"sanitizing, SATA port", sanitizingDrive("sata"), "PHYSICALDRIVE0", sanitized, true,
       {{{"diagtest", "standard", "0", "-s", "-c", "20000", "-j"}, 141},
        {{"diagtest", "standard", "0", "-s", "-w", "-c", "20000", "-xml"}, 136},
        {{"diagtest", "quick", "0", "-xml"}, 141},
        {{"smart", "info", "0", "-j"}, 39}}},
      {"sanitizing, SAT", sanitizingDrive("sas"), "PHYSICALDRIVE0", sanitized, true,
       {{{"diagtest", "standard", "0", "-s", "-c", "20000", "-j"}, 139},
        {{"diagtest", "standard", "0", "-s", "-c", "20000", "-xml"}, 139},
        {{"diagtest", "standard", "0", "-s", "-w", "-c", "20000", "-j"}, 136},
        {{"diagtest", "quick", "0", "-j"}, 139}}},
  };
  for (const Drive& d : drives) {
    SCOPED_TRACE(d.name);
    ProgramRuns runs;
    if (d.sanitizing) {
      ASSERT_TRUE(leaveSanitizeUnderWay(runs, d.drives));
    }
    for (const Case& c : d.cases) {
      const std::string where = qortest::typedLine(c.args);
      ChildResult r = runs.runWithoutSleeps(c.args, d.drives);
      EXPECT_EQ(r.exitCode, c.exitCode) << where << "\n" << r.out << r.err;
      EXPECT_NE(r.err.find(d.device + ": "), std::string::npos) << where << ": named on the console\n" << r.err;
      EXPECT_NE(r.err.find(d.reason), std::string::npos) << where << ": named on the console\n" << r.err;
      EXPECT_TRUE(documentNames(r.out, c.args.back() == "-xml", d.device, d.reason)) << where << "\n" << r.out;
    }
  }
}

// A format under way on the built-in SAS drive, or a reservation that spares
// INQUIRY: what the program sends on its own to open the drive or to learn
// what it supports or holds (REPORT SUPPORTED OPERATION CODES, the capacity
// a change or a test starts from) is refused, and every command names the
// state once with the drive, never that probe; a format's line carries its
// progress, and the document names the reason without a command.
TEST(ProgramDriveState, StateMetByTheProgramsOwnProbesNamesTheDriveAlone) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string line;  // on standard error; empty: a JSON document
  };
  const std::string formatting = "PHYSICALDRIVE2: a format is under way on the drive (";
  const std::string reserved = "PHYSICALDRIVE0: the drive is reserved by another host.\n";
  const std::vector<Case> formatCases = {
      {{"identify", "2"}, 0, formatting},
      {{"ststatus", "2"}, 0, formatting},
      {{"format", "fast", "2", "4096"}, 167, formatting},
      {{"maxlba", "set", "2", "1000000", "-f", "-s"}, 167, formatting},
      {{"maxlba", "restore", "2", "-s"}, 167, formatting},
      {{"mediacache", "init", "2", "-f"}, 83, formatting},
      {{"diagtest", "standard", "2", "-w", "-s", "-c", "1000"}, 167, formatting},
      {{"diagtest", "extended", "2", "-w", "-s", "-c", "1000"}, 167, formatting},
      {{"diagtest", "standard", "2", "-w", "-s", "-c", "1000", "-j"}, 167, ""},
  };
  const std::vector<Case> reservedCases = {
      {{"query", "0"}, 0, reserved},
      {{"identify", "0"}, 0, reserved},
  };
  struct Drive {
    const char* name;
    std::string drives;
    const std::vector<Case>* cases;
    const char* reason;
  };
  const Drive drives[] = {
      {"formatting", "builtin", &formatCases, "a format is under way on the drive"},
      {"reserved", qortest::driveOn(qortest::Route::Sas, qortest::reservedFaults(qortest::Reserved::ButInquiry)),
       &reservedCases, "the drive is reserved by another host"},
  };
  for (const Drive& d : drives) {
    SCOPED_TRACE(d.name);
    ProgramRuns runs;
    if (d.drives == "builtin") {
      ChildResult started = runs.runWithoutWaits({"format", "start", "2", "-s"}, "builtin");
      ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
    }
    for (const Case& c : *d.cases) {
      const std::string where = qortest::typedLine(c.args);
      // On the drives' own clock, which the format started on; each run
      // moves the format on, and polls it.
      ChildResult r = runs.runWithoutWaits(c.args, d.drives);
      EXPECT_EQ(r.exitCode, c.exitCode) << where << "\n" << r.out << r.err;
      for (const char* probe : {"A3h", "REPORT SUPPORTED OPERATION CODES", " was refused: "})
        EXPECT_EQ((r.out + r.err).find(probe), std::string::npos) << where << "\n" << r.out << r.err;
      // Once on the console, or once in the document.
      EXPECT_EQ(qortest::occurrences(c.line.empty() ? r.out : r.out + r.err, d.reason), 1u)
          << where << "\n" << r.out << r.err;
      if (c.line.empty()) {
        EXPECT_NE(r.out.find(std::string("\"reason\": \"") + d.reason + "\""), std::string::npos) << where << r.out;
        EXPECT_NE(r.out.find("\"percent_done\": "), std::string::npos) << where << r.out;
        EXPECT_EQ(r.out.find("\"command\""), std::string::npos) << where << r.out;
      } else {
        EXPECT_NE(r.err.find(c.line), std::string::npos) << where << "\n" << r.err;
      }
    }
  }
}

// format status polled while the built-in SAS drive formats, on the console
// and as a document by turns: each run gives the drive's one answer, the
// progress its status query read, and not the line of the state its open
// met beside it; console and document say the same of the format (active
// with a completion, or not active without one), and the completion only
// grows until the format is done.
TEST(ProgramDriveState, FormatStatusGivesTheDrivesOneFigure) {
  ProgramRuns runs;
  ChildResult started = runs.runWithoutWaits({"format", "start", "2", "-s"}, "builtin");
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  const std::regex plain(R"(Active:     (Yes|No)\n    Completion: (\d+%|NA)\n)");
  const std::regex document(R"re("format_status": \{\s*"active": (true|false),\s*"completion": (\d+)\s*\})re");
  int last = -1;
  bool ended = false;
  for (int poll = 0; poll < 6 && !ended; ++poll) {
    const bool json = poll % 2 == 1;
    std::vector<std::string> args = {"format", "status", "2"};
    if (json) args.push_back("-j");
    const std::string where = qortest::typedLine(args) + " (poll " + std::to_string(poll) + ")";
    ChildResult r = runs.runWithoutWaits(args, "builtin");
    ASSERT_EQ(r.exitCode, 0) << where << "\n" << r.out << r.err;
    for (const char* beside : {"under way", "percent_done", "drive_events", "refused"})
      EXPECT_EQ((r.out + r.err).find(beside), std::string::npos) << where << "\n" << r.out << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, json ? document : plain)) << where << "\n" << r.out;
    EXPECT_EQ(qortest::occurrences(r.out, json ? "\"completion\"" : "Completion:"), 1u) << where << "\n" << r.out;
    const bool active = m[1] == "Yes" || m[1] == "true";
    const std::string completion = m[2];
    if (!active) {
      EXPECT_TRUE(completion == "NA" || completion == "0") << where << "\n" << r.out;
      ended = true;
      continue;
    }
    const int percent = std::stoi(completion);
    EXPECT_GE(percent, last) << where;
    last = percent;
  }
  EXPECT_TRUE(ended) << "the format ends within six polls";
  EXPECT_GT(last, 0) << "and was seen under way";
}

// Every drive the listing finds not ready has the reason, on the console
// (-vv), in JSON and in XML, and the unit status stays "Not ready": a
// SATA drive a passing read test left in standby (it takes commands), on a
// SATA port and behind a SAS adapter; a SATA drive with a sanitize under
// way, with its progress; a SAS drive stopped, one that never becomes
// ready, one formatting. A ready drive has none.
TEST(ProgramDriveState, EveryDriveListedNotReadyHasItsReason) {
  const std::string standby =
      "the drive is in standby: it takes commands and spins up for the first one that needs its medium";
  const std::string sas = R"({"drives": [
      {"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00011", "firmware": "RP05", "lba_count": 2000000,
       "stops_after_access": true},
      {"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00012", "firmware": "RP05", "lba_count": 2000000,
       "faults": [{"type": "check_condition", "opcode": "0x00", "sense_key": 2, "asc": 4, "ascq": 1}]}]})";
  enum Setup { kReadTest, kSanitize, kFormat, kNothing };
  struct Case {
    const char* name;
    std::string drives;
    Setup setup;
    const char* drive;
    std::string reason;  // the start of it; empty: ready
  };
  const Case cases[] = {
      {"standby, SATA port", "builtin", kReadTest, "0", standby},
      {"standby, SATA behind SAS", "builtin", kReadTest, "1", standby},
      {"ready", "builtin", kNothing, "3", ""},
      {"sanitize, SATA port", sanitizingDrive("sata"), kSanitize, "0", "a sanitize is under way on the drive ("},
      {"sanitize, SATA behind SAS", sanitizingDrive("sas"), kSanitize, "0", "a sanitize is under way on the drive ("},
      {"stopped SAS", sas, kReadTest, "0", "the drive is stopped: it is started (START STOP UNIT) before"},
      {"never ready SAS", sas, kNothing, "1", "the drive did not become ready within 120 s"},
      {"formatting SAS", "builtin", kFormat, "2", "a format is under way on the drive"},
  };
  const std::regex progress(R"(\(\d+% done\))");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRuns runs;
    if (c.setup == kReadTest) {
      ChildResult read = runs.runWithoutSleeps({"diagtest", "read", c.drive, "seq", "-c", "1000", "-s"}, c.drives);
      ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    } else if (c.setup == kSanitize) {
      ASSERT_TRUE(leaveSanitizeUnderWay(runs, c.drives));
    } else if (c.setup == kFormat) {
      ChildResult started = runs.runWithoutWaits({"format", "start", c.drive, "-s"}, c.drives);
      ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
    }
    // A format runs on the drives' own clock, which it started on.
    auto run = [&](const std::vector<std::string>& args) {
      return c.setup == kFormat ? runs.runWithoutWaits(args, c.drives) : runs.runWithoutSleeps(args, c.drives);
    };
    ChildResult json = run({"query", c.drive, "-j"});
    ASSERT_EQ(json.exitCode, 0) << json.out << json.err;
    rapidjson::Document document;
    ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
    const rapidjson::Value& query = document["Tarvello"]["drive"][0]["query"];
    EXPECT_STREQ(query["unit_status"].GetString(), c.reason.empty() ? "Ready" : "Not ready") << json.out;
    if (c.reason.empty()) {
      EXPECT_FALSE(query.HasMember("reason")) << json.out;
      continue;
    }
    ASSERT_TRUE(query.HasMember("reason")) << json.out;
    const std::string reason = query["reason"].GetString();
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    if (c.setup == kSanitize) {
      EXPECT_TRUE(std::regex_search(reason, progress)) << reason;
    }
    ChildResult xml = run({"query", c.drive, "-xml"});
    EXPECT_NE(xml.out.find("<REASON>" + c.reason), std::string::npos) << xml.out;
    ChildResult detail = run({"query", c.drive, "-vv"});
    EXPECT_NE(detail.out.find("Unit Status                                             : Not ready\n"
                              "Reason                                                  : " +
                              c.reason),
              std::string::npos)
        << detail.out;
  }
}

// A read or verify test that the locked drive stops at its first LBA shows
// the whole range as untested before its stop line, not 0.
TEST(ProgramDriveState, TestStoppedAtItsFirstLbaShowsTheRangeUntested) {
  for (const char* kind : {"read", "lbatest"}) {
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps({"diagtest", kind, "1", "seq", "-s", "-c", "20000"}, kDrives);
    EXPECT_NE(r.exitCode, 0) << kind << "\n" << r.err;
    const size_t untested = r.out.rfind("Remained LBA(s): 20000");
    EXPECT_NE(untested, std::string::npos) << kind << "\n" << r.out;
    EXPECT_EQ(r.out.find("Remained LBA(s): 0"), std::string::npos) << kind << "\n" << r.out;
    EXPECT_NE(r.err.find("stopped at LBA 0x0000000000"), std::string::npos) << kind << "\n" << r.err;
  }
}

// The closing status of a command the drive's state refused: its own code
// where the command has one that says so, else the state with the drive;
// never a bare "Command completed with an error". The locked drives of
// kDrives and a SATA drive with a sanitize under way.
TEST(ProgramDriveState, ClosingStatusOfARefusedCommandNamesWhy) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string closing;  // the status line on standard error
  };
  const std::string bare = "QORERR1: Command completed with an error\n";
  auto failed = [](const std::string& device, const std::string& reason) {
    return "QORERR1: Command completed with an error (" + device + ": " + reason + ")\n";
  };
  const std::string locked = "the drive is locked by its security password";
  const std::string sanitize = "a sanitize is under way on the drive";
  struct Drive {
    const char* name;
    std::string drives;
    bool sanitizing;
    std::vector<Case> cases;
  };
  const Drive drives[] = {
      {"locked", kDrives, false,
       {{{"uncorrect", "write", "1", "0x100000", "1"}, 1, failed("PHYSICALDRIVE1", locked)},
        {{"uncorrect", "write", "2", "0x100000", "1"}, 1, failed("PHYSICALDRIVE2", locked)},
        {{"uncorrect", "recover", "1", "0x100000", "1"}, 136, "QORERR136: Device Write command failed\n"},
        {{"maxlba", "set", "1", "1000000", "-f", "-s"}, 165, "QORERR165: "},
        {{"mediacache", "init", "1", "-f"}, 103, "QORERR103: "},
        {{"secerase", "1", "-st", "block", "-s"}, 191, "QORERR191: "}}},
      {"sanitizing", sanitizingDrive("sata"), true,
       {{{"uncorrect", "write", "0", "0x100000", "1"}, 1, failed("PHYSICALDRIVE0", sanitize)},
        {{"uncorrect", "recover", "0", "0x100000", "1"}, 136, "QORERR136: Device Write command failed\n"},
        {{"maxlba", "set", "0", "900000", "-f", "-s"}, 165, "QORERR165: "},
        {{"feature", "set", "0", "wcache", "0"}, 84, "QORERR84: "},
        {{"smart", "info", "0"}, 39, "QORERR39: "},
        {{"secerase", "0", "-s"}, 69, "QORERR69: "},
        {{"mediacache", "init", "0", "-f"}, 103, "QORERR103: "}}},
  };
  for (const Drive& d : drives) {
    SCOPED_TRACE(d.name);
    ProgramRuns runs;
    if (d.sanitizing) {
      ASSERT_TRUE(leaveSanitizeUnderWay(runs, d.drives));
    }
    for (const Case& c : d.cases) {
      const std::string where = qortest::typedLine(c.args);
      ChildResult r = runs.runWithoutSleeps(c.args, d.drives);
      EXPECT_EQ(r.exitCode, c.exitCode) << where << "\n" << r.out << r.err;
      EXPECT_NE(r.err.find(c.closing), std::string::npos) << where << "\n" << r.err;
      EXPECT_EQ(r.err.find(bare), std::string::npos) << where << "\n" << r.err;
    }
  }
}

// A suite that reads a SAS drive's internal log more than once asks the
// drive for a snapshot of it each time: the run log names each one after the
// first, so that the verdict drawn from it says which snapshot it used. It
// is a record, no alarm: the console shows it only in a verbose run.
TEST(ProgramDriveState, FurtherInternalLogSnapshotIsInTheRunLog) {
  const std::string said =
      "PHYSICALDRIVE2: the drive takes another snapshot of its internal log for this read (snapshot 2 of the run); it "
      "may differ from the one read before.\n";
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "verbose" : "plain");
    ProgramRuns runs;
    std::vector<std::string> args = {"diagtest", "quick", "2"};
    if (verbose) args.push_back("-v");
    ChildResult r = runs.runWithoutSleeps(args, "builtin");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string log = runs.applicationLog();
    EXPECT_EQ(qortest::occurrences(log, said), 1u) << log;
    EXPECT_EQ(log.find("(snapshot 1 "), std::string::npos) << "the first is not said";
    EXPECT_EQ(qortest::occurrences(r.out + r.err, said), verbose ? 1u : 0u) << r.out << r.err;
  }
}

}  // namespace
