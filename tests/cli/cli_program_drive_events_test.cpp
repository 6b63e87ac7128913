// What a drive does to the commands outside the media tests, through the
// built program: a failure that does not repeat, a BUSY answer and a refusal
// of any command are shown with the drive's name where the command's verdict
// is (standard error after a command's output, under the step of a suite)
// and in the JSON or XML document; a refusal is named once in a run (with
// the drive alone when it met the program's own open), and the
// same event on one command is one line with its count. And the bound of
// the failures that do not repeat follows the commands of a test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil/child_process.h"
#include "testutil/program_runs.h"
#include "testutil/route_drives.h"

namespace {

using qortest::ChildResult;
using qortest::occurrences;
using qortest::driveOn;
using qortest::ProgramRuns;
using qortest::Route;

const char kIcrcAbrt[] = R"("type": "ata_error", "status": "0x51", "error": "0x84")";
const char kTimeout[] = R"("type": "ioctl_failure", "os_error": 110)";

std::string once(const std::string& keys, const std::string& filter, unsigned after = 0, unsigned times = 1) {
  return "{" + keys + ", " + filter + R"(, "after": )" + std::to_string(after) + R"(, "times": )" +
         std::to_string(times) + "}";
}

TEST(ProgramDriveEvents, EveryCommandShowsWhatTheDriveDidToIt) {
  struct Case {
    const char* name;
    Route route;
    std::vector<std::string> args;
    std::string fault;
    int exitCode;
    std::string shown;     // on the console (standard error, or standard output for a suite)
    std::string document;  // in the JSON or XML document; empty: no document
  };
  const std::string reserved = R"("type": "status", "status": 24)";
  const Case cases[] = {
      {"SMART READ DATA aborted with ICRC once, SATA", Route::Sata, {"smart", "info", "0", "-j"},
       once(kIcrcAbrt, R"("ata_command": "0xB0")"), 0,
       "PHYSICALDRIVE0:   SMART READ DATA (B0h): ATA error 84h (ICRC, ABRT); completed when sent again.",
       R"("transient_failures": 1)"},
      {"READ LOG EXT aborted with ICRC once, SAT", Route::Sat, {"smart", "errors", "0"},
       once(kIcrcAbrt, R"("ata_command": "0x2F")"), 0,
       "PHYSICALDRIVE0:   READ LOG EXT (2Fh): ATA error 84h (ICRC, ABRT); completed when sent again.", ""},
      {"IDENTIFY unanswered once in quick, SATA", Route::Sata, {"diagtest", "quick", "0", "-j"},
       once(kTimeout, R"("ata_command": "0xEC")", 2), 0, "PHYSICALDRIVE0:   IDENTIFY DEVICE (ECh): no answer",
       R"x("command": "IDENTIFY DEVICE (ECh)",)x"},
      {"LOG SENSE aborted by its task once in quick, SAS", Route::Sas, {"diagtest", "quick", "0"},
       once(R"("type": "status", "status": 64)", R"("opcode": "0x4D")", 2), 0,
       "PHYSICALDRIVE0:   LOG SENSE (4Dh): TASK ABORTED (40h) without sense data; completed when sent again.", ""},
      {"INQUIRY aborted once, SAS, XML", Route::Sas, {"identify", "0", "-xml"},
       once(R"("type": "check_condition", "sense_key": 11)", R"("opcode": "0x12")", 1), 0,
       "PHYSICALDRIVE0:   INQUIRY (12h): sense key ABORTED COMMAND (Bh)", "<TRANSIENT_FAILURES>1<"},
      {"INQUIRY busy three times, SAS", Route::Sas, {"identify", "0"},
       once(R"("type": "status", "status": 8)", R"("opcode": "0x12")", 1, 3), 0,
       "PHYSICALDRIVE0: the drive answered busy 3 time(s)", ""},
      // The first IDENTIFY is the one the program opens the drive with: the
      // state is named with the drive alone.
      {"IDENTIFY of the open reserved once in quick, SATA", Route::Sata, {"diagtest", "quick", "0"},
       once(reserved, R"("ata_command": "0xEC")"), 37, "PHYSICALDRIVE0: the drive is reserved by another host.\n",
       ""},
      {"READ LOG EXT reserved for good in quick, SAT, JSON", Route::Sat, {"diagtest", "quick", "0", "-j"},
       once(reserved, R"("ata_command": "0x2F", "opcode": "0x85")", 0, 0), 100,
       "PHYSICALDRIVE0: READ LOG EXT (2Fh) was refused: the drive is reserved by another host.",
       R"("reason": "the drive is reserved by another host")"},
  };
  for (const Case& c : cases) {
    ProgramRuns runs;
    const ChildResult r = runs.runWithoutSleeps(c.args, driveOn(c.route, c.fault));
    const std::string where = std::string(c.name) + ": " + qortest::typedLine(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << where << "\n" << r.out << r.err;
    EXPECT_EQ(occurrences(r.out + r.err, c.shown), 1u) << where << "\n" << r.out << r.err;
    EXPECT_LE(occurrences(r.out + r.err, " was refused: "), 1u) << where << ": named once\n" << r.out << r.err;
    if (!c.document.empty()) {
      EXPECT_NE(r.out.find(c.document), std::string::npos) << where << "\n" << r.out;
    }
    EXPECT_EQ(r.err.find("Critical: :"), std::string::npos) << where << "\n" << r.err;
  }
}

// A unit whose spindle stops after every access is started again for each
// one-block read but the first: one line with the count, not a line a read.
TEST(ProgramDriveEvents, RepeatedEventsAreOneLineWithTheirCount) {
  ProgramRuns runs;
  const ChildResult r = runs.run({"diagtest", "read", "0", "seq", "-s", "-b", "1", "-c", "201"},
                                 driveOn(Route::Sas, "", R"(, "stops_after_access": true)"));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(occurrences(r.err, "the drive was started for"), 1u) << r.err;
  EXPECT_NE(r.err.find("PHYSICALDRIVE0: the drive was started for READ(16) (88h), 200 times.\n"), std::string::npos)
      << r.err;
}

// The failures that do not repeat a test takes: 16, or one in 1,024 of its
// commands. Seventeen in some 700 one-block reads end the test, named with
// the bound, and leave no command counted failed; seventeen spread over
// 24,000 pass; so do nine in one step of a suite and eight in another.
TEST(ProgramDriveEvents, TransientBoundFollowsTheCommandsOfTheTest) {
  auto timeouts = [](uint8_t opcode, unsigned n, unsigned apart) {
    std::string faults;
    char filter[32];
    std::snprintf(filter, sizeof filter, R"("opcode": "0x%02X")", opcode);
    for (unsigned i = 0; i < n; ++i) faults += (i != 0 ? ", " : "") + once(kTimeout, filter, i * apart);
    return faults;
  };
  const std::vector<std::string> read = {"diagtest", "read", "0", "seq", "-s", "-b", "1", "-c"};
  {
    ProgramRuns runs;
    std::vector<std::string> args = read;
    args.push_back("2000");
    const ChildResult r = runs.runWithoutSleeps(args, driveOn(Route::Sas, timeouts(0x88, 17, 40)));
    EXPECT_EQ(r.exitCode, 135) << r.out << r.err;
    EXPECT_NE(r.err.find("the drive failed 17 commands that completed when sent again, more than the 16 a test of"),
              std::string::npos)
        << r.err;
    EXPECT_NE(runs.applicationLog().find("Read command failure count    : 0"), std::string::npos)
        << runs.applicationLog();
  }
  {
    ProgramRuns runs;
    std::vector<std::string> args = read;
    args.push_back("24000");
    const ChildResult r = runs.runWithoutSleeps(args, driveOn(Route::Sas, timeouts(0x88, 17, 1400)));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(": 17 transient failure(s)"), std::string::npos) << r.err;
  }
  {
    ProgramRuns runs;
    const ChildResult r =
        runs.runWithoutSleeps({"diagtest", "standard", "0", "-c", "20000", "-s", "-j"},
                              driveOn(Route::Sas, timeouts(0x88, 9, 30) + ", " + timeouts(0x8F, 8, 30)));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(occurrences(r.out, R"("transient_failures": 9)"), 1u) << r.out;
    EXPECT_EQ(occurrences(r.out, R"("transient_failures": 8)"), 1u) << r.out;
  }
  {
    ProgramRuns runs;
    const ChildResult r = runs.runWithoutSleeps({"diagtest", "standard", "0", "-c", "20000", "-s", "-j"},
                                                driveOn(Route::Sas, timeouts(0x88, 17, 2)));
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(R"("drive": "Failed again and again")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("transient_failures": 17)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(R"("command_failed": 1)"), std::string::npos) << r.out;
  }
}

}  // namespace
