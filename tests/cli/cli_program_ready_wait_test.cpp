// A SAS drive that never becomes ready, beside a healthy one, through the
// built program: a run waits for it once, up to the bound, tells the wait
// while it lasts, names the drive's state once and refuses every later
// command to it at once; the drive beside it is judged as usual. A run
// stopped in the wait names the wait and what it sent.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

std::string neverReadyBesideAHealthyDrive(bool inquiryToo) {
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
       "faults": [)" + faults + R"(]},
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
// later command once (120 s of sleeps pass at once here).
TEST(ProgramReadyWait, ANeverReadyDriveIsWaitedForOncePerRun) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool inquiryToo;
    bool listing;
  };
  const Case cases[] = {
      {"query all", {"query", "all"}, false, true},
      {"query all, INQUIRY refused too", {"query", "all"}, true, true},
      {"identify", {"identify", "0"}, false, false},
      {"read test", {"diagtest", "read", "0", "seq", "-c", "1000", "-s"}, false, false},
      {"quick suite", {"diagtest", "quick", "0"}, false, false},
  };
  const size_t oneWait = qortest::sendsOfOneReadyWait();
  for (const Case& c : cases) {
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(c.args, neverReadyBesideAHealthyDrive(c.inquiryToo));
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

}  // namespace
