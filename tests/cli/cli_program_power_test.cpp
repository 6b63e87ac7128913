// The drive's power state through the built program: opening a drive
// starts nothing the command does not need, so a query leaves a drive in
// standby (or a stopped unit) as it was found, and a command that needs the
// medium of a stopped unit starts it and says so; a test leaves the drive as
// the host can use it; a drive becoming ready is waited for up to the stated
// bound and named, never counted as busy.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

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
using qortest::occurrences;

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

// START STOP UNIT with START clear, or an ATA standby command: a stop.
bool isStop(const qortest::DriveCommand& c) {
  constexpr uint8_t kStandbyImmediate = 0xE0, kStandby = 0xE2;
  if (!c.cdb.empty()) return c.opcode() == kStartStopUnit && c.cdb.size() > 4 && (c.cdb[4] & 1) == 0;
  return c.ataCommand() == kStandbyImmediate || c.ataCommand() == kStandby;
}

size_t stopsIn(const ProgramRuns& runs) {
  size_t n = 0;
  for (const qortest::DriveCommand& c : runs.lastCommands()) n += isStop(c) ? 1 : 0;
  return n;
}

// The unit status query all shows for drive (PHYSICALDRIVE<drive>).
std::string unitStatus(ProgramRuns& runs, const std::string& drives, const std::string& drive) {
  const std::string out = runs.run({"query", "all"}, drives).out;
  const std::string row = "PHYSICALDRIVE" + drive + " ";
  const size_t at = out.find(row);
  if (at == std::string::npos) return "(not listed)";
  const std::string line = out.substr(at, out.find('\n', at) - at);
  return line.find("Not ready") != std::string::npos ? "Not ready" : line.find("Ready") != std::string::npos ? "Ready" : line;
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

// A read test leaves the drive as the host can use it: the stop at its end
// goes to a drive the host starts again by itself (a SATA drive on either
// route, a SAS drive whose host restarts it) and to a unit found stopped,
// which is started for the test, says so and is left stopped as found; the
// built-in SAS drive, found started on a host that does not restart it, is
// left started (the next query lists it ready) and the run's log says why.
TEST(ProgramPower, ATestLeavesTheDriveAsTheHostCanUseIt) {
  const std::string leftStarted = "the unit is left started: it was not stopped when the test began, and the host";
  struct Case {
    const char* name;
    std::string drives;
    const char* drive;
    bool stoppedBefore;
    bool stopped;
    const char* startedFor;  // the line naming the start, if any
    const char* statusAfter;  // a SCSI unit's status in the next query
  };
  const Case cases[] = {
      {"built-in SAS drive", "builtin", "3", false, false, nullptr, "Ready"},
      {"SAS drive its host restarts", driveOn(Route::Sas, "", R"(, "host_restarts": true)"), "0", false, true, nullptr,
       "Not ready"},
      {"SAS drive found stopped", driveOn(Route::Sas, ""), "0", true, true,
       "PHYSICALDRIVE0: the drive was started for READ(16) (88h).\n", "Not ready"},
      {"SATA drive on its port", "builtin", "0", false, true, nullptr, nullptr},
      {"SATA drive behind a SAS adapter", "builtin", "1", false, true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRuns runs;
    runs.passSleeps();  // the pause after a SATA drive spins down
    if (c.stoppedBefore) {
      ASSERT_EQ(runs.run({"ready", c.drive, "-n"}, c.drives).exitCode, 0);
    }
    ChildResult r = runs.run({"diagtest", "read", c.drive, "seq", "-c", "1000", "-s"}, c.drives);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(stopsIn(runs), c.stopped ? 1u : 0u);
    EXPECT_EQ(r.err.find("started for") != std::string::npos, c.startedFor != nullptr) << r.err;
    if (c.startedFor != nullptr) {
      EXPECT_NE(r.err.find(c.startedFor), std::string::npos) << r.err;
    }
    const std::string log = runs.applicationLog();
    EXPECT_EQ(log.find("PHYSICALDRIVE" + std::string(c.drive) + ": " + leftStarted) != std::string::npos, !c.stopped)
        << log;
    if (c.statusAfter != nullptr) {
      EXPECT_EQ(unitStatus(runs, c.drives, c.drive), c.statusAfter);
    }
  }
}

// A suite makes its drive ready before its tests: a unit it found stopped
// is named as started for the suite, on the console and in the document,
// and is stopped again at the end; a unit found started gets no such line.
TEST(ProgramPower, SuiteNamesTheStartOfAUnitFoundStopped) {
  const std::string drives = driveOn(Route::Sas, "");
  const std::string line = "PHYSICALDRIVE0: the drive was started for Quick Diagnostic Tests.\n";
  ProgramRuns runs;
  ChildResult started = runs.run({"diagtest", "quick", "0"}, drives);
  EXPECT_EQ(started.exitCode, 0) << started.out << started.err;
  EXPECT_EQ(started.err.find("started for"), std::string::npos) << started.err;
  EXPECT_EQ(stopsIn(runs), 0u);

  ASSERT_EQ(runs.run({"ready", "0", "-n"}, drives).exitCode, 0);
  ChildResult console = runs.run({"diagtest", "quick", "0"}, drives);
  EXPECT_EQ(console.exitCode, 0) << console.out << console.err;
  EXPECT_EQ(occurrences(console.err, line), 1u) << console.err;
  EXPECT_EQ(stopsIn(runs), 1u);

  ChildResult json = runs.run({"diagtest", "quick", "0", "-j"}, drives);
  EXPECT_EQ(json.exitCode, 0) << json.out << json.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  const rapidjson::Value& drive = document["Tarvello"]["drive"][0];
  ASSERT_TRUE(drive.HasMember("drive_events")) << json.out;
  const rapidjson::Value& startedFor = drive["drive_events"]["started_for"];
  ASSERT_EQ(startedFor.Size(), 1u) << json.out;
  EXPECT_STREQ(startedFor[0]["command"].GetString(), "Quick Diagnostic Tests");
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
