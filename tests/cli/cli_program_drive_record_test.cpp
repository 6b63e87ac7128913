// What a run keeps of a drive, through the built program: a state the drive
// showed once and no longer shows refuses nothing; the commands that format
// decide alike on what the run met; and a drive that stays busy is waited
// out once in a run and listed as busy. The program's sleeps pass at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  const std::string unasked = qortest::driveOn(
      qortest::Route::Sas, R"({"opcode": "0x9E", )" + kFormatInProgress + R"(}, {"opcode": "0x00", )" +
                               kFormatInProgress +
                               R"(}, {"type": "check_condition", "opcode": "0x03", "sense_key": 5, "asc": 32})");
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
// a row.
size_t retryCycles(const std::vector<qortest::DriveCommand>& sent) {
  size_t cycles = 0;
  for (size_t at = 0; at < sent.size();) {
    size_t end = at + 1;
    while (end < sent.size() && sent[end].cdb == sent[at].cdb) ++end;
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

}  // namespace
