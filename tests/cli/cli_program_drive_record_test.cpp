// What a run keeps of a drive, through the built program: a state the drive
// showed once and no longer shows refuses nothing, and the drive is asked
// before a command would refuse for what an earlier command met, a
// reservation by a check whose answer decides; the commands that format
// decide alike on what the run met; a short busy spell is waited out, ended
// by any answer of the drive, and a drive that stays busy is waited out once
// in a run, named with its spell, judged alike on every route and listed as
// busy; one that answers otherwise between its busy answers is waited for
// within the run's bound. The program's sleeps pass at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "devlib/qorlib_drive_settle.h"
#include "testutil/program_runs.h"
#include "testutil/route_drives.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;

// The SAS drive answering the first times of its READ CAPACITY(16) with
// fault (a status, or NOT READY and its qualifier), then completing it.
std::string capacityFirstAnswers(const std::string& fault, int times) {
  return qortest::driveOn(qortest::Route::Sas, R"({"opcode": "0x9E", "times": )" + std::to_string(times) + ", " +
                                                   fault + "}");
}
const std::string kReservationConflict = R"("type": "status", "status": 24)";
const std::string kFormatInProgress = R"("type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 4)";

bool writes(const qortest::DriveCommand& sent) { return sent.opcode() == 0x2A || sent.opcode() == 0x8A; }

// A reservation the drive answered at its open, or a format it answered
// twice, and then completed every command: the write test writes, and the
// fast format formats; the end of the run says that the drive answered
// after its refusal, not that it still holds the state.
TEST(ProgramDriveRecord, AStateTheDriveNoLongerShowsRefusesNothing) {
  struct Case {
    const char* name;
    std::string drives;
    std::vector<std::string> args;
    const char* refused;
  };
  const std::vector<std::string> write = {"diagtest", "write", "0", "seq", "-s", "-f", "-c", "2000"};
  const char* reserved = "the drive is reserved by another host";
  const char* formatting = "a format is under way on the drive";
  const Case cases[] = {
      {"reserved once", capacityFirstAnswers(kReservationConflict, 1), write, reserved},
      {"formatting twice", capacityFirstAnswers(kFormatInProgress, 2), write, formatting},
      {"formatting twice", capacityFirstAnswers(kFormatInProgress, 2), {"format", "fast", "0", "4096"}, formatting},
  };
  for (const Case& c : cases) {
    const std::string where = std::string(c.name) + ": " + qortest::typedLine(c.args);
    ProgramRuns runs;
    if (c.args[0] == "format") {
      ChildResult r = runs.runWithoutWaits(c.args, c.drives, "y\n");
      EXPECT_EQ(r.exitCode, 0) << where << "\n" << r.out << r.err;
      EXPECT_NE(r.out.find("PHYSICALDRIVE0: Fast Format command completed successfully."), std::string::npos)
          << where << "\n" << r.out;
      continue;
    }
    ChildResult r = runs.runWithoutSleeps(c.args, c.drives);
    EXPECT_EQ(r.exitCode, 0) << where << "\n" << r.out << r.err;
    EXPECT_EQ(r.err.find("nothing is started"), std::string::npos) << where << "\n" << r.err;
    const std::string said = std::string("PHYSICALDRIVE0: ") + c.refused;
    EXPECT_NE((r.out + r.err).find(said + "; it answered later in the run.\n"), std::string::npos)
        << where << "\n" << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find(said + ".\n"), std::string::npos) << where << "\n" << r.out << r.err;
    size_t written = 0;
    for (const qortest::DriveCommand& sent : runs.lastCommands()) written += writes(sent);
    EXPECT_GT(written, 0u) << where;
  }
}

// A format the drive answered at its open: where it no longer shows it
// (its TEST UNIT READY completes) both commands that format go ahead; where
// it still answers every command with it and its status cannot be asked
// (REQUEST SENSE refused), both refuse before any warning, naming the
// format with the drive.
TEST(ProgramDriveRecord, CommandsThatFormatDecideAlike) {
  // A formatting unit answers INQUIRY, REPORT LUNS and REQUEST SENSE (here
  // refused as unknown) and refuses the rest.
  std::string formatting;
  for (const char* opcode : {"0x00", "0x04", "0x15", "0x1A", "0x1B", "0x1C", "0x1D", "0x25", "0x35", "0x3B", "0x3C",
                             "0x4C", "0x4D", "0x55", "0x5A", "0x88", "0x8A", "0x8F", "0x91", "0x9E", "0xA3", "0xB7"})
    formatting += R"({"opcode": ")" + std::string(opcode) + R"(", )" + kFormatInProgress + "}, ";
  const std::string unasked = qortest::driveOn(
      qortest::Route::Sas, formatting + R"({"type": "check_condition", "opcode": "0x03", "sense_key": 5, "asc": 32})");
  struct Drive {
    const char* name;
    std::string drives;
    int exitCode;
  };
  const Drive drives[] = {
      {"formatting since its open", unasked, 167},
      {"formatting at its open only", capacityFirstAnswers(kFormatInProgress, 2), 0},
  };
  const std::string named =
      "Critical: PHYSICALDRIVE0: a format is under way on the drive; nothing is started until it has ended.\n";
  for (const Drive& d : drives) {
    SCOPED_TRACE(d.name);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"format", "start", "0", "-s"}, {"format", "fast", "0", "4096"}}) {
      const std::string where = qortest::typedLine(args);
      ProgramRuns runs;
      ChildResult r = runs.runWithoutWaits(args, d.drives, "y\n");
      EXPECT_EQ(r.exitCode, d.exitCode) << where << "\n" << r.out << r.err;
      if (d.exitCode == 0) continue;
      EXPECT_NE(r.err.find(named), std::string::npos) << where << "\n" << r.err;
      EXPECT_EQ(r.out.find("Warning"), std::string::npos) << where << "\n" << r.out;
    }
  }
}

// The retry cycles of a run: runs of three or more sends of one command in
// a row (the same CDB, or the same ATA taskfile).
size_t retryCycles(const std::vector<qortest::DriveCommand>& sent) {
  size_t cycles = 0;
  for (size_t at = 0; at < sent.size();) {
    size_t end = at + 1;
    while (end < sent.size() && sent[end].cdb == sent[at].cdb && sent[end].taskfile == sent[at].taskfile) ++end;
    cycles += end - at >= 3;
    at = end;
  }
  return cycles;
}

// A SAS drive that answers BUSY to every command, or to TEST UNIT READY
// alone: its first command is waited out through every retry, the later ones
// are refused at once (one retry cycle in the whole listing); the listing
// gives busy as why it could not identify it, or why it is not ready.
TEST(ProgramDriveRecord, DriveThatStaysBusyIsWaitedOutOnceAndListedBusy) {
  struct Case {
    const char* name;
    std::string fault;
    std::vector<std::string> args;
    int exitCode;
    std::string listed;
  };
  const Case cases[] = {
      {"every command", R"({"type": "busy"})", {"query", "all"}, 109,
       "PHYSICALDRIVE0    Not identified: the drive stayed busy through every retry"},
      {"TEST UNIT READY", R"({"type": "busy", "opcode": "0x00"})", {"query", "0", "-j"}, 0,
       R"("reason": "the drive stayed busy through every retry")"},
  };
  for (const Case& c : cases) {
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(c.args, qortest::driveOn(qortest::Route::Sas, c.fault));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.listed), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_EQ(retryCycles(runs.lastCommands()), 1u) << c.name;
  }
}

// A SAS drive busy for its first 3 s, or its first 6 s, then taking every
// command; or busy for 8 s three times, each spell ended by the drive's
// answer to the command that met it: the first by the ILLEGAL REQUEST with
// which it refuses the run's first command, the INQUIRY of VPD page 89h (a
// SAS drive keeps no ATA Information page), the others by a completion. A
// fault's "after" counts the commands that reach it: the one that ends a
// spell passes the later spells' faults. Within the busy bound each spell is
// waited out, across the commands that meet it, and is a spell of its own.
// The listing lists the drive ready and the quick suite passes. The sleeps
// pass at once, and their length on the drives' clock.
TEST(ProgramDriveRecord, AShortBusySpellIsWaitedOut) {
  struct Drive {
    const char* name;
    std::string faults;
    const char* busyAnswers;  // in all, each sent again after a pause
  };
  const Drive drives[] = {
      {"busy for 3 s", R"({"type": "busy", "seconds": 3})", "9"},
      {"busy for 6 s", R"({"type": "busy", "seconds": 6})", "10"},
      {"busy for 8 s three times",
       R"({"type": "busy", "seconds": 8}, {"type": "busy", "seconds": 8, "after": 1},
          {"type": "busy", "seconds": 8, "after": 2})",
       "30"},
  };
  for (const Drive& d : drives) {
    const std::string description = qortest::driveOn(qortest::Route::Sas, d.faults);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"query", "all"}, {"diagtest", "quick", "0"}}) {
      const std::string where = qortest::typedLine(args) + ", " + d.name;
      ProgramRuns runs;
      ChildResult r = runs.runWithoutWaits(args, description);
      EXPECT_EQ(r.exitCode, 0) << where << "\n" << r.out << r.err;
      EXPECT_EQ((r.out + r.err).find("stayed busy"), std::string::npos) << where << "\n" << r.out << r.err;
      EXPECT_NE(r.err.find(std::string("PHYSICALDRIVE0: the drive answered busy ") + d.busyAnswers + " time(s)"),
                std::string::npos)
          << where << "\n" << r.err;
      if (args[0] == "query") {
        EXPECT_NE(r.out.find("PHYSICALDRIVE0    Ready"), std::string::npos) << where << "\n" << r.out;
      }
    }
  }
}

// Three busy spells of 6 s, each ended by one answer of the drive that is
// not busy, after which the command that met the spell is sent again and
// meets the next: UNIT ATTENTION (which the transport sends the command
// again after), NOT READY becoming ready, ABORTED COMMAND from a SAS drive or
// from the translation in front of a SATA drive, a native SATA drive's
// registers with ABRT. Each spell is waited out as a spell of its own: the
// quick suite passes, and so does a read test. A command aborted twice
// fails as before (it is sent again once after an abort): the native SATA
// drive's first command, IDENTIFY DEVICE, which its open needs, meets one
// abort, and the next command the second. The sleeps pass at once, and their
// length on the drives' clock.
TEST(ProgramDriveRecord, ABusySpellEndsWithAnyAnswerOfTheDrive) {
  const std::string spell = R"({"type": "busy", "seconds": 6})";
  auto threeSpells = [&](const std::string& answer) {
    const std::string between = "{" + answer + R"(, "times": 1})";
    return spell + ", " + between + ", " + spell + ", " + between + ", " + spell;
  };
  const std::string bsy = R"({"type": "ata_error", "status": "0x80", "seconds": 6)";
  const std::string abrt = R"({"type": "ata_error", "status": "0x51", "error": 4, "times": 1)";
  struct Drive {
    const char* name;
    qortest::Route route;
    std::string faults;
  };
  const Drive drives[] = {
      {"SAS, UNIT ATTENTION 06/29/00", qortest::Route::Sas,
       threeSpells(R"("type": "check_condition", "sense_key": 6, "asc": 41, "ascq": 0)")},
      {"SAS, ABORTED COMMAND 0B/47/03", qortest::Route::Sas,
       threeSpells(R"("type": "check_condition", "sense_key": 11, "asc": 71, "ascq": 3)")},
      {"SAS, NOT READY 02/04/01", qortest::Route::Sas,
       threeSpells(R"("type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 1)")},
      {"SATA behind a SAS adapter, ABORTED COMMAND 0B/00/00", qortest::Route::Sat,
       threeSpells(R"("type": "check_condition", "sense_key": 11, "asc": 0, "ascq": 0)")},
      {"native SATA, ABRT 51h/04h", qortest::Route::Sata,
       bsy + "}, " + abrt + "}, " + bsy + "}, " + abrt + R"(, "after": 1}, )" + bsy + R"(, "after": 1})"},
  };
  for (const Drive& d : drives) {
    const std::string description = qortest::driveOn(d.route, d.faults);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"diagtest", "quick", "0"}, {"diagtest", "read", "0", "seq", "-s", "-c", "20000"}}) {
      const std::string where = qortest::typedLine(args) + ", " + d.name;
      ProgramRuns runs;
      ChildResult r = runs.runWithoutWaits(args, description);
      EXPECT_EQ(r.exitCode, 0) << where << "\n" << r.out << r.err;
      EXPECT_EQ((r.out + r.err).find("stayed busy"), std::string::npos) << where << "\n" << r.out << r.err;
      EXPECT_NE(r.err.find("PHYSICALDRIVE0: the drive answered busy "), std::string::npos) << where << "\n" << r.err;
    }
  }
}

// A drive that answers busy again and again with other answers between,
// for good: the run waits for it 120 s, its busy pauses and those for
// becoming ready together, and then ends the
// command with what the drive last answered; the later commands it answers
// busy are not waited for. A SAS drive that answers UNIT ATTENTION before
// each busy answer to READ(16): the read test stops at its first block, the
// run's waits for the drive at their bound, the command sent no more often
// than kQorMaxSends (its pauses never begin again shorter). One whose every
// command meets busy spells of 9 s, each ended by becoming ready: its first
// command ends so, its waits 120 s in all, told once, and the commands after
// it are refused at once.
TEST(ProgramDriveRecord, BusyWithOtherAnswersBetweenEndsWithinTheRunsWaits) {
  const std::vector<std::string> read = {"diagtest", "read", "0", "seq", "-s", "-c", "20000"};
  const std::string waitedOut = "the drive stayed busy through every retry, other answers between, until the run had "
                                "waited 120 s for it, answering BUSY (08h) without sense data";
  const std::string told = "PHYSICALDRIVE0: the drive is busy; waiting for it for at most 120 s until it completes a "
                           "command, 10.2 s while it answers nothing but busy.\n";
  {
    std::string faults;
    for (int k = 0; k < 3000; ++k)
      faults += std::string(k == 0 ? "" : ", ") +
                R"({"type": "check_condition", "sense_key": 6, "asc": 41, "opcode": "0x88", "times": 1}, )" +
                R"({"type": "busy", "opcode": "0x88", "times": 1})";
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(read, qortest::driveOn(qortest::Route::Sas, faults));
    EXPECT_EQ(r.exitCode, 135) << r.out << r.err;
    EXPECT_NE(r.err.find("PHYSICALDRIVE0: Read operation stopped at LBA 0x0000000000: READ(16) (88h): " + waitedOut +
                         ".\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(qortest::occurrences(r.err, told), 1u) << r.err;
    size_t sends = 0;
    for (const qortest::DriveCommand& sent : runs.lastCommands()) sends += sent.opcode() == 0x88;
    EXPECT_LE(sends, DezozuDevlib::kQorMaxSends) << r.err;
    EXPECT_NE(runs.applicationLog().find("(this command 120.0 s, 120.0 s of them busy)"), std::string::npos)
        << runs.applicationLog();
  }
  std::string faults;
  for (int k = 0; k < 100; ++k)
    faults += std::string(k == 0 ? "" : ", ") + R"({"type": "busy", "seconds": 9}, )" +
              R"({"type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 1, "times": 1})";
  ProgramRuns runs;
  ChildResult r = runs.runWithoutWaits(read, qortest::driveOn(qortest::Route::Sas, faults));
  EXPECT_EQ(r.exitCode, 135) << r.out << r.err;
  EXPECT_NE(r.err.find("PHYSICALDRIVE0: INQUIRY (12h): " + waitedOut + "; the command waited 120.0 s, "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(qortest::occurrences(r.err, told), 1u) << r.err;
  EXPECT_EQ(r.err.find("waiting for it for at most 120 s.\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("PHYSICALDRIVE0: Read operation stopped at LBA 0x0000000000: the drive answers busy and is "
                       "not waited for again: the run has waited 120 s for it since it last completed a command after a "
                       "wait.\n"),
            std::string::npos)
      << r.err;
  // The wait for becoming ready among them is said with its busy part.
  EXPECT_NE(r.err.find("PHYSICALDRIVE0:   INQUIRY (12h) waited 120.0 s, "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" s of it busy: the drive stayed busy after it.\n"), std::string::npos) << r.err;
}

// A SAS drive busy for good from its first command, or from the first
// command after a spell of 6 s whose command then got no answer, nor did its
// repeat: no answer of the drive, so the spell runs on, and the next command
// meets it past its bound. Either way the command that stayed busy is named
// with the spell's length, the figure the run log gives, not with its own
// pauses (none for the second).
TEST(ProgramDriveRecord, ADriveThatStaysBusyIsNamedWithItsSpell) {
  const std::string named =
      "PHYSICALDRIVE0: INQUIRY (12h): the drive stayed busy for 10.2 s through every retry, answering BUSY (08h) "
      "without sense data.\n";
  const char* const faults[] = {
      R"({"type": "busy"})",
      R"({"type": "busy", "seconds": 6}, {"type": "ioctl_failure", "times": 2}, {"type": "busy"})",
  };
  for (const char* fault : faults) {
    ProgramRuns runs;
    ChildResult r = runs.runWithoutWaits({"query", "all"}, qortest::driveOn(qortest::Route::Sas, fault));
    EXPECT_NE(r.out.find("PHYSICALDRIVE0    Not identified: the drive stayed busy through every retry"),
              std::string::npos)
        << fault << "\n" << r.out;
    EXPECT_EQ(qortest::occurrences(r.err, named), 1u) << fault << "\n" << r.err;
    const std::string log = runs.applicationLog();
    EXPECT_NE(log.find(", busy for 10.2 s.\n"), std::string::npos) << fault << "\n" << log;
  }
}

// A drive busy for good on each route: a SAS drive answering BUSY, a SATA
// drive on a SATA port whose Status stays BSY (80h), one behind a SAS
// adapter answering BUSY. Alike on each: the listing gives busy as why it
// could not identify the drive, the read test stops at its first LBA with
// its stop line and its own code, and drive health after the listing waits
// the spell out once in the run.
TEST(ProgramDriveRecord, ADriveBusyForGoodIsJudgedAlikeOnEveryRoute) {
  struct Drive {
    qortest::Route route;
    const char* fault;
  };
  const Drive drives[] = {
      {qortest::Route::Sas, R"({"type": "busy"})"},
      {qortest::Route::Sata, R"({"type": "ata_error", "status": "0x80", "times": 0})"},
      {qortest::Route::Sat, R"({"type": "busy"})"},
  };
  for (const Drive& d : drives) {
    const std::string description = qortest::driveOn(d.route, d.fault);
    const std::string route = qortest::routeName(d.route);
    ProgramRuns runs;
    ChildResult listed = runs.runWithoutSleeps({"query", "all"}, description);
    EXPECT_NE(listed.exitCode, 0) << route << "\n" << listed.out << listed.err;
    EXPECT_NE(listed.out.find("PHYSICALDRIVE0    Not identified: the drive stayed busy through every retry"),
              std::string::npos)
        << route << "\n" << listed.out;
    ChildResult read = runs.runWithoutSleeps({"diagtest", "read", "0", "seq", "-s", "-c", "20000"}, description);
    EXPECT_EQ(read.exitCode, 135) << route << "\n" << read.out << read.err;
    EXPECT_NE(read.err.find("PHYSICALDRIVE0: Read operation stopped at LBA 0x0000000000: the drive stayed busy"),
              std::string::npos)
        << route << "\n" << read.err;
    ChildResult health = runs.runWithoutSleeps({"analyze", "drivehealth", "all"}, description);
    EXPECT_NE(health.exitCode, 0) << route << "\n" << health.out << health.err;
    EXPECT_EQ(retryCycles(runs.lastCommands()), 1u) << route << "\n" << health.out << health.err;
  }
}

// A SAS drive that refused one probe of its open (MODE SENSE(10)) for
// another host's reservation, or its fast-format question (REPORT SUPPORTED
// OPERATION CODES) for a format under way, once, and takes every command
// since: the commands that format or resize ask the drive before they would
// refuse for what the open met, and run.
TEST(ProgramDriveRecord, AStateMetOnceIsAskedOfTheDriveBeforeItRefuses) {
  struct Case {
    const char* fault;
    std::vector<std::string> args;
    uint8_t sent;  // the command that does the work
  };
  const char* reservedOnce = R"({"type": "status", "status": 24, "opcode": "0x5A", "times": 1})";
  // The open asks nine questions of REPORT SUPPORTED OPERATION CODES; the
  // tenth is the fast format's (of FORMAT UNIT).
  constexpr size_t kFastFormatQuestion = 9;
  const Case cases[] = {
      {reservedOnce, {"format", "start", "0", "-s"}, 0x04},
      {reservedOnce, {"maxlba", "set", "0", "1000000", "-f", "-s"}, 0x55},
      {R"({"type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 4, "opcode": "0xA3", "after": 9, "times": 1})",
       {"format", "fast", "0", "4096"}, 0x04},
  };
  for (const Case& c : cases) {
    const std::string where = qortest::typedLine(c.args);
    ProgramRuns runs;
    runs.passSleeps();
    ChildResult r = runs.runWithInput(c.args, "y\n", qortest::driveOn(qortest::Route::Sas, c.fault));
    EXPECT_EQ(r.exitCode, 0) << where << "\n" << r.out << r.err;
    EXPECT_EQ(r.err.find("nothing is started"), std::string::npos) << where << "\n" << r.err;
    EXPECT_NE(r.err.find("; it answered later in the run.\n"), std::string::npos) << where << "\n" << r.err;
    size_t sent = 0, questions = 0;
    for (const qortest::DriveCommand& command : runs.lastCommands()) {
      sent += command.opcode() == c.sent;
      // The question the fault refused is the fast format's.
      if (command.opcode() == 0xA3 && questions++ == kFastFormatQuestion && c.args[1] == "fast") {
        EXPECT_EQ(command.cdb.at(3), 0x04) << where;
      }
    }
    EXPECT_GT(sent, 0u) << where;
  }
}

// A SAS drive that refused one probe of its open (MODE SENSE(10)) for
// another host's reservation, and whose check of no block (a READ(16), of
// the access the reservation refused) the commands that format or resize
// send before they would refuse: answered ILLEGAL REQUEST, as a drive or
// bridge that takes no transfer length of 0 does, it shows no reservation,
// and they run; answered RESERVATION CONFLICT, they refuse for
// it before any warning; a check that got no answer, stayed busy or was
// answered TASK ABORTED shows none either, and they refuse for what became
// of it. A refusal ends with the command's own code, and nothing is sent
// that would change the drive.
TEST(ProgramDriveRecord, AReservationMetOnceIsJudgedByTheAnswerToItsCheck) {
  struct Check {
    const char* fault;
    const char* refused;  // the end of the refusal's line; null: it runs
  };
  const Check checks[] = {
      {R"("type": "check_condition", "sense_key": 5, "asc": 36, "times": 1)", nullptr},
      {R"("type": "status", "status": 24)", "the drive is reserved by another host; nothing is started.\n"},
      {R"("type": "ioctl_failure")", "READ(16) (88h) got no answer; nothing is started.\n"},
      {R"("type": "busy")", "the drive stayed busy through every retry; nothing is started.\n"},
      // TASK ABORTED tells what became of the check, not of the drive.
      {R"("type": "status", "status": 64)",
       "the drive answered TASK ABORTED (40h) without sense data, also when asked once more; nothing is started.\n"},
  };
  struct Command {
    std::vector<std::string> args;
    uint8_t sent;  // the command that does the work
    int failureCode;
  };
  const Command commands[] = {
      {{"format", "start", "0", "-s"}, 0x04, 143},
      {{"maxlba", "set", "0", "1000000", "-f", "-s"}, 0x55, 165},
  };
  for (const Check& check : checks) {
    const std::string drives = qortest::driveOn(
        qortest::Route::Sas, R"({"type": "status", "status": 24, "opcode": "0x5A", "times": 1}, {"opcode": "0x88", )" +
                                 std::string(check.fault) + "}");
    for (const Command& c : commands) {
      const std::string where = qortest::typedLine(c.args) + ", the check: " + check.fault;
      ProgramRuns runs;
      runs.passSleeps();
      ChildResult r = runs.runWithInput(c.args, "y\n", drives);
      size_t sent = 0;
      for (const qortest::DriveCommand& command : runs.lastCommands()) sent += command.opcode() == c.sent;
      if (check.refused == nullptr) {
        EXPECT_EQ(r.exitCode, 0) << where << "\n" << r.out << r.err;
        EXPECT_EQ(r.err.find("nothing is started"), std::string::npos) << where << "\n" << r.err;
        EXPECT_GT(sent, 0u) << where;
        continue;
      }
      EXPECT_EQ(r.exitCode, c.failureCode) << where << "\n" << r.out << r.err;
      EXPECT_EQ(qortest::occurrences(r.err, "Critical: PHYSICALDRIVE0: "), 1u) << where << "\n" << r.err;
      EXPECT_NE(r.err.find(std::string("Critical: PHYSICALDRIVE0: ") + check.refused), std::string::npos)
          << where << "\n" << r.err;
      EXPECT_EQ(r.out.find("Warning"), std::string::npos) << where << "\n" << r.out;
      EXPECT_EQ(sent, 0u) << where;
    }
  }
}

// The write test on a SAS drive that refused the last MODE SENSE(10) of the
// test's own open for another host's reservation (the run's 21st: its
// listing and its open before send 20), and that answers the check of no
// block TASK ABORTED, when sent again too: what became of the check is no
// answer of the drive's, so the reservation stands unasked, and the test
// refuses before its countdown with its own code; no WRITE(16) is sent.
TEST(ProgramDriveRecord, ACheckAbortedAsATaskLeavesTheReservationItAsked) {
  ProgramRuns runs;
  const std::string faults = R"({"type": "status", "status": 24, "opcode": "0x5A", "times": 1, "after": 20},
                                 {"type": "status", "status": 64, "opcode": "0x88"})";
  ChildResult r = runs.runWithoutSleeps({"diagtest", "write", "0", "seq", "-s", "-f", "-c", "2000"},
                                        qortest::driveOn(qortest::Route::Sas, faults));
  EXPECT_EQ(r.exitCode, 136) << r.out << r.err;
  EXPECT_NE(r.err.find("Critical: PHYSICALDRIVE0: the drive answered TASK ABORTED (40h) without sense data, also when "
                       "asked once more; nothing is started.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  size_t checks = 0;
  for (const qortest::DriveCommand& sent : runs.lastCommands()) {
    EXPECT_NE(sent.opcode(), 0x8A) << "a write was sent";
    checks += sent.opcode() == 0x88;
  }
  EXPECT_EQ(checks, 2u);
}

}  // namespace
