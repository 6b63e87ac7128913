// The drive's power state through the built program: opening a drive
// starts nothing the command does not need, so a query leaves a drive in
// standby (or a stopped unit) as it was found, and a command that needs the
// medium of a stopped unit starts it and says so; a drive becoming ready is
// waited for up to the stated bound and named, never counted as busy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil/child_process.h"
#include "testutil/program_runs.h"
#include "testutil/route_drives.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;
using qortest::Route;
using qortest::driveOn;

constexpr uint8_t kIdle = 0xE3;
constexpr uint8_t kIdleImmediate = 0xE1;
constexpr uint8_t kStartStopUnit = 0x1B;

// START STOP UNIT with its START bit set.
bool isStart(const qortest::DriveCommand& c) {
  return c.opcode() == kStartStopUnit && c.cdb.size() > 4 && (c.cdb[4] & 1) != 0;
}

// The starts the drives got in the last run of runs.
size_t startsIn(const ProgramRuns& runs) {
  size_t n = 0;
  for (const qortest::DriveCommand& c : runs.lastCommands()) n += isStart(c) ? 1 : 0;
  return n;
}

// Whether a command that spins a drive up was sent.
bool wakes(const qortest::DriveCommand& c) {
  return isStart(c) || c.ataCommand() == kIdle || c.ataCommand() == kIdleImmediate;
}

// A SATA drive of the built-in set put in standby, on its port (0) and
// behind a translating SAS adapter (1): the queries read it as it is, send
// nothing that spins it up, and the drive is still in standby afterwards.
TEST(ProgramPower, QueriesLeaveADriveInStandbyAsFound) {
  for (const char* drive : {"0", "1"}) {
    SCOPED_TRACE(std::string("drive ") + drive);
    ProgramRuns runs;
    ASSERT_EQ(runs.runWithoutWaits({"feature", "set", drive, "pstate", "2"}, "builtin").exitCode, 0);
    for (const std::vector<std::string>& query :
         {std::vector<std::string>{"query", "all"}, {"identify", drive}, {"feature", "get", drive, "pstate"}}) {
      ChildResult r = runs.run(query);
      EXPECT_EQ(r.exitCode, 0) << qortest::typedLine(query) << "\n" << r.out << r.err;
      for (const qortest::DriveCommand& c : runs.lastCommands())
        EXPECT_FALSE(wakes(c)) << qortest::typedLine(query) << ": the drive in standby was spun up";
    }
    ChildResult state = runs.run({"feature", "get", drive, "pstate"});
    EXPECT_NE(state.out.find("Power management                        Yes         2\n"), std::string::npos)
        << state.out;
  }
}

// A SAS drive stopped by a run before: identifying it sends no start; a
// read test, whose media commands the stopped unit refuses (NOT READY,
// initializing command required), starts it once for the first of them
// and says so. A unit that refuses the start ends the test with the
// reason it gives, after that one start.
TEST(ProgramPower, StoppedUnitIsStartedOnlyForACommandThatNeedsIt) {
  const std::string plain = driveOn(Route::Sas, "");
  // The same drive refusing START STOP UNIT.
  const std::string refusesStart =
      driveOn(Route::Sas, R"({"type": "check_condition", "opcode": "0x1B", "sense_key": 2, "asc": 4, "ascq": 3})");
  ProgramRuns runs;
  ASSERT_EQ(runs.run({"ready", "0", "-n"}, plain).exitCode, 0);
  for (const std::vector<std::string>& query : {std::vector<std::string>{"identify", "0"}, {"query", "all"}}) {
    ChildResult r = runs.run(query, plain);
    EXPECT_EQ(r.exitCode, 0) << qortest::typedLine(query) << "\n" << r.out << r.err;
    EXPECT_EQ(r.err.find("started for"), std::string::npos) << qortest::typedLine(query) << "\n" << r.err;
    EXPECT_EQ(startsIn(runs), 0u) << qortest::typedLine(query) << ": the stopped unit was started";
  }
  const std::vector<std::string> read = {"diagtest", "read", "0", "seq", "-s", "-c", "1000"};
  ChildResult started = runs.run(read, plain);
  EXPECT_EQ(started.exitCode, 0) << started.out << started.err;
  EXPECT_NE(started.err.find("PHYSICALDRIVE0: the drive was started for READ(16) (88h).\n"), std::string::npos)
      << started.err;
  EXPECT_EQ(startsIn(runs), 1u);

  ProgramRuns refusing;
  ASSERT_EQ(refusing.run({"ready", "0", "-n"}, plain).exitCode, 0);
  ChildResult refused = refusing.run(read, refusesStart);
  EXPECT_EQ(refused.exitCode, 135) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("Read operation stopped at LBA 0x0000000000: the drive is not ready (ASC 04h, "
                             "ASCQ 02h)."),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(startsIn(refusing), 1u);
}

// A drive that answers NOT READY, becoming ready (02h/04h/01h) to every
// command or to the read test's reads, for 10 s of its clock, on a SAS
// drive and on a SATA drive behind a translating adapter: the read test
// passes after the wait, which is named and not counted as BUSY. One that
// stays so is waited for up to 120 s, and the test ends naming it.
TEST(ProgramPower, BecomingReadyIsWaitedOutUpToItsBound) {
  auto withFault = [](Route route, const std::string& match, const std::string& seconds) {
    return driveOn(route, R"({"type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 1)" + match + seconds + "}");
  };
  const std::string tenSeconds = R"(, "seconds": 10)";
  struct Case {
    const char* name;
    std::string drives;
    int exitCode;
    const char* shown;
  };
  const Case cases[] = {
      {"SAS, every command", withFault(Route::Sas, "", tenSeconds), 0,
       "PHYSICALDRIVE0: the drive was becoming ready; its commands waited "},
      {"SAS, the reads", withFault(Route::Sas, R"(, "opcode": "0x88")", tenSeconds), 0,
       "PHYSICALDRIVE0: Read operation: the drive was becoming ready; its commands waited "},
      {"SAT, every command", withFault(Route::Sat, "", tenSeconds), 0,
       "PHYSICALDRIVE0: the drive was becoming ready; its commands waited "},
      {"SAT, the reads", withFault(Route::Sat, R"(, "ata_command": "0x25")", tenSeconds), 0,
       "PHYSICALDRIVE0: Read operation: the drive was becoming ready; its commands waited "},
      {"SAS, never ready", withFault(Route::Sas, R"(, "opcode": "0x88")", ""), 135,
       "PHYSICALDRIVE0: Read operation stopped at LBA 0x0000000000: the drive did not become ready within 120 s."},
      {"SAT, never ready", withFault(Route::Sat, R"(, "ata_command": "0x25")", ""), 135,
       "PHYSICALDRIVE0: Read operation stopped at LBA 0x0000000000: the drive did not become ready within 120 s."},
  };
  for (const Case& c : cases) {
    ProgramRuns runs;
    ChildResult r = runs.runWithoutWaits({"diagtest", "read", "0", "seq", "-s", "-c", "1000"}, c.drives);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err.find("busy"), std::string::npos) << c.name << "\n" << r.err;
  }
}

}  // namespace
