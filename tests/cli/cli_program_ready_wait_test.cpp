// A SAS drive that never becomes ready, beside a healthy one, through the
// built program: a run waits for it once, up to the bound, tells the wait
// while it lasts, names the drive's state once and refuses every later
// command to it at once; the drive beside it is judged as usual. A run
// stopped in the wait names the wait and what it sent. Each wait is said
// with its command, length and end; a drive that came up after a wait that
// lasted the bound is not named never ready.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "testutil/child_process.h"
#include "testutil/program_runs.h"
#include "testutil/ready_wait.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;

// The commands a drive whose spindle never comes up answers NOT READY,
// becoming ready (02h/04h/01h): TEST UNIT READY, READ CAPACITY and the media
// commands. It answers INQUIRY and the rest, unless it refuses them too.
constexpr uint8_t kNotReadyOpcodes[] = {0x00, 0x25, 0x9E, 0x28, 0x88, 0x2A, 0x8A, 0x2F, 0x8F};
constexpr char kNotReady[] = R"("type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 1)";

// first: faults that come before those of a drive that never comes up.
std::string neverReadyBesideAHealthyDrive(bool inquiryToo, const std::string& first = "") {
  std::string faults = std::string("{") + kNotReady + "}";
  if (!inquiryToo) {
    faults.clear();
    for (uint8_t opcode : kNotReadyOpcodes) {
      char match[24];
      std::snprintf(match, sizeof match, R"(, "opcode": "0x%02X")", opcode);
      faults += (faults.empty() ? "{" : ", {") + std::string(kNotReady) + match + "}";
    }
  }
  return R"({"drives": [
      {"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00003", "firmware": "RP05", "lba_count": 2000000,
       "faults": [)" + first + faults + R"(]},
      {"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00004", "firmware": "RP05", "lba_count": 2000000}]})";
}

// The commands of the last run that drive 0 answered becoming ready and
// that were sent again at once (the same command as the one before to the
// drive): those of a wait.
size_t notReadyResends(const ProgramRuns& runs, bool inquiryToo) {
  size_t n = 0;
  const std::vector<uint8_t>* before = nullptr;
  for (const qortest::DriveCommand& c : runs.lastCommands()) {
    if (c.drive != 0) continue;
    bool notReady = inquiryToo;
    for (uint8_t opcode : kNotReadyOpcodes) notReady = notReady || c.opcode() == opcode;
    n += notReady && before != nullptr && *before == c.cdb;
    before = &c.cdb;
  }
  return n;
}

constexpr char kWaitTold[] = "PHYSICALDRIVE0: the drive is becoming ready; waiting for it for at most 120 s.\n";
constexpr char kNeverReady[] = "the drive did not become ready within 120 s";

// Each command waits for the drive only while no wait of the run has run
// out: the run sends one command again and again for one wait, and each
// later command once (120 s of sleeps pass at once here). A TEST UNIT READY
// after the wait answered TASK ABORTED, which tells what became of the
// task and not that the drive came up, changes nothing.
TEST(ProgramReadyWait, ANeverReadyDriveIsWaitedForOncePerRun) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool inquiryToo;
    bool listing;
    std::string first;
  };
  // The quick suite's first two TEST UNIT READY come before its wait.
  const std::string taskAborted = R"({"type": "status", "status": 64, "opcode": "0x00", "times": 1, "after": 3}, )";
  const Case cases[] = {
      {"query all", {"query", "all"}, false, true, ""},
      {"query all, INQUIRY refused too", {"query", "all"}, true, true, ""},
      {"identify", {"identify", "0"}, false, false, ""},
      {"read test", {"diagtest", "read", "0", "seq", "-c", "1000", "-s"}, false, false, ""},
      {"quick suite", {"diagtest", "quick", "0"}, false, false, ""},
      {"quick suite, a TEST UNIT READY aborted as a task", {"diagtest", "quick", "0"}, false, false, taskAborted},
  };
  const size_t oneWait = qortest::sendsOfOneReadyWait();
  for (const Case& c : cases) {
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(c.args, neverReadyBesideAHealthyDrive(c.inquiryToo, c.first));
    const std::string where = std::string(c.name) + "\n" + r.out + r.err;
    EXPECT_EQ(qortest::occurrences(r.err, kWaitTold), 1u) << where;
    // Named, and not once for each command.
    EXPECT_GE(qortest::occurrences(r.out + r.err, kNeverReady), 1u) << where;
    EXPECT_LE(qortest::occurrences(r.out, kNeverReady), 1u) << where;
    EXPECT_LE(qortest::occurrences(r.err, kNeverReady), 1u) << where;
    const size_t resends = notReadyResends(runs, c.inquiryToo);
    EXPECT_GE(resends, oneWait - 1) << where;
    EXPECT_LT(resends, 2 * (oneWait - 1)) << where;
    if (!c.listing) continue;
    EXPECT_NE(r.out.find("PHYSICALDRIVE0 "), std::string::npos) << where;
    EXPECT_NE(r.out.find("PHYSICALDRIVE1    Ready "), std::string::npos) << where;
  }
}

// Stopped in the wait (held at its first pause), the run names the drive it
// waited for, how long and what it sent; it does not say that nothing was
// sent. A run stopped before its handler exists and one stopped in it alike.
TEST(ProgramReadyWait, StoppedInTheWaitTheRunNamesIt) {
  const std::vector<std::vector<std::string>> kRuns = {{"diagtest", "read", "0", "seq", "-c", "1000", "-s"},
                                                       {"query", "all"}};
  for (const std::vector<std::string>& args : kRuns) {
    qortest::TempDir work;
    const std::string drives = work.path() + "/drives.json";
    std::ofstream(drives) << neverReadyBesideAHealthyDrive(false);
    const std::string hold = work.path() + "/hold", paused = work.path() + "/paused";
    std::ofstream(hold) << "";
    qortest::EnvList env = qortest::withoutSleeps(hold, work.path() + "/never", paused);
    env.insert(env.end(), {{"QORDEX_VIRTUAL_DRIVES", drives}, {"programdata", work.path()}});
    qortest::ChildProcess child(qortest::programBody(args, env, work.path()));
    for (int waited = 0; waited < 6000 && !std::filesystem::exists(paused); ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(paused)) << qortest::typedLine(args) << " never paused";
    ::kill(child.pid(), SIGINT);
    ChildResult r = child.wait();
    const std::string where = qortest::typedLine(args) + "\n" + r.err;
    EXPECT_EQ(r.exitCode, 130) << where;
    EXPECT_NE(r.err.find("PHYSICALDRIVE0: the run was waiting for the drive to become ready: "), std::string::npos)
        << where;
    EXPECT_NE(r.err.find(" of at most 120 s; READ CAPACITY(16) (9Eh) was sent 1 time(s), each answered becoming "
                         "ready.\n"),
              std::string::npos)
        << where;
    EXPECT_EQ(r.err.find("nothing was sent"), std::string::npos) << where;
  }
}

// Each wait of a run is said under the drive's total, with the command
// that waited, how long (never past the bound) and how it ended: the drive
// became ready in it, or was still becoming ready at the bound and either
// answered later in the run (it came up: not named never ready, and the run
// passes) or never did (named never ready, as before). The drive here
// answers one command becoming ready a given number of times: a whole wait
// takes sendsOfOneReadyWait of them.
TEST(ProgramReadyWait, EachWaitIsSaidWithItsCommandLengthAndEnd) {
  const std::vector<std::string> read = {"diagtest", "read", "0", "seq", "-c", "1000", "-s"};
  auto becomingReady = [](const char* opcode, size_t times) {
    return R"({"drives": [{"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00003", "firmware": "RP05",
        "lba_count": 2000000, "faults": [{)" + std::string(kNotReady) + R"(, "opcode": ")" + opcode +
           R"(", "times": )" + std::to_string(times) + "}]}]}";
  };
  const size_t oneWait = qortest::sendsOfOneReadyWait();
  const std::string laterLine = ": the drive did not become ready within 120 s; it answered later in the run.\n";
  struct Case {
    const char* name;
    std::string drives;
    int exitCode;
    std::vector<std::string> lines;  // each on standard error
    size_t neverReady;               // times the drive is said not to have become ready in time
  };
  const Case cases[] = {
      {"came up within its wait", becomingReady("0x9E", 5), 0,
       {"PHYSICALDRIVE0:   READ CAPACITY(16) (9Eh) waited 7.8 s: the drive became ready.\n"}, 0},
      {"opened after a wait that lasted the bound, ready since", becomingReady("0x9E", oneWait), 0,
       {"PHYSICALDRIVE0:   READ CAPACITY(16) (9Eh) waited 120.0 s" + laterLine}, 1},
      // A probe of what the drive supports, which it answers becoming ready
      // a little past one whole wait: refused at once then (the commands
      // completed meanwhile ended no wait), and answered later.
      {"a probe that came up after its wait", becomingReady("0xA3", oneWait + 2), 0,
       {"PHYSICALDRIVE0:   REPORT SUPPORTED OPERATION CODES (A3h) waited 120.0 s" + laterLine},
       1},
      {"never came up", neverReadyBesideAHealthyDrive(false), 135,
       {"PHYSICALDRIVE0:   READ CAPACITY(16) (9Eh) waited 120.0 s: the drive was still becoming ready at the bound.\n",
        "PHYSICALDRIVE0: Read operation stopped at LBA 0x0000000000: the drive did not become ready within 120 s.\n"},
       1},
  };
  for (const Case& c : cases) {
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(read, c.drives);
    const std::string where = std::string(c.name) + "\n" + r.out + r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << where;
    for (const std::string& line : c.lines) EXPECT_NE(r.err.find(line), std::string::npos) << line << where;
    EXPECT_EQ(qortest::occurrences(r.out + r.err, kNeverReady), c.neverReady) << where;
    // No wait is said to have lasted longer than the bound.
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      if (const size_t at = line.find(" waited "); line.rfind("PHYSICALDRIVE0:   ", 0) == 0 && at != std::string::npos) {
        EXPECT_LE(std::strtod(line.c_str() + at + 8, nullptr), 120.0) << line;
      }
    }
  }

  // The document gives each wait and its end the same way; a drive that
  // came up is refused nothing.
  ProgramRuns runs;
  ChildResult json = runs.runWithoutSleeps({"identify", "0", "-j"}, becomingReady("0x9E", oneWait));
  ASSERT_EQ(json.exitCode, 0) << json.out << json.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  const rapidjson::Value& drive = document["Tarvello"]["drive"][0];
  ASSERT_TRUE(drive.HasMember("drive_events")) << json.out;
  const rapidjson::Value& events = drive["drive_events"];
  EXPECT_EQ(events["becoming_ready_ms"].GetUint64(), 120000u);
  ASSERT_TRUE(events.HasMember("ready_waits")) << json.out;
  ASSERT_EQ(events["ready_waits"].Size(), 1u) << json.out;
  const rapidjson::Value& wait = events["ready_waits"][0];
  EXPECT_STREQ(wait["command"].GetString(), "READ CAPACITY(16) (9Eh)");
  EXPECT_EQ(wait["waited_ms"].GetUint64(), 120000u);
  EXPECT_STREQ(wait["outcome"].GetString(),
               "The drive did not become ready within 120 s; it answered later in the run");
  EXPECT_FALSE(events.HasMember("refused")) << json.out;
}

}  // namespace
