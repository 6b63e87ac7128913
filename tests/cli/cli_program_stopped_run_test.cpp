// Runs over several drives that a signal stops while drives keep them
// waiting, through the built program with its sleeps passing at once until
// the test holds them. A parallel run, stopped while one drive waits in its
// test and one while its handler is made, once the other drives' threads
// are gone: each drive that had ended gets the verdict line the whole run
// gives it, on the console and in the run log, once; each drive still
// running is named as stopped; none of the drives' empty logs is left; and
// the run ends as its signal says, QORERR130 for SIGINT and SIGTERM, killed
// by SIGHUP and SIGQUIT. The health check of every drive, stopped while the
// first drive of its list waits: the drive behind it that ended is shown.
// The ThreadSanitizer stage runs these tests too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testutil/child_process.h"
#include "testutil/drive_journal.h"
#include "testutil/ready_wait.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;
namespace fs = std::filesystem;

// Drives 0 and 2 pass, 1 fails its SMART status check, 3 never becomes
// ready to its spin-up and media commands (it waits in its test), 4 to any
// command (it waits while its handler is made).
const std::vector<std::string> kEnded = {"PHYSICALDRIVE0", "PHYSICALDRIVE1", "PHYSICALDRIVE2"};
const std::vector<std::string> kRunning = {"PHYSICALDRIVE3", "PHYSICALDRIVE4"};

std::string drives() {
  using namespace qortest::readywait;
  std::string failing = drive(1, true, "sas", "");
  failing.insert(failing.size() - 1, R"(, "smart_trip": true)");
  return driveSet({drive(0, true, "sas", ""), failing, drive(2, true, "sas", ""),
                   drive(3, true, "sas", spinUpBecomingReady()), drive(4, true, "sas", becomingReady(nullptr))});
}

// The run's log (QORDEX-*.log) in data.
std::string runLog(const std::string& data) {
  for (const auto& entry : fs::directory_iterator(data + "/vorlane/QORDEX"))
    if (entry.path().filename().string().rfind("QORDEX-", 0) == 0) return qortest::readFile(entry.path());
  return "";
}

// The ids of the threads that made the drives' own logs in data: each
// drive's thread makes its handler, whose log is named with the thread's
// id ("DEZOZUD-<time>-<thread>.log").
std::vector<std::string> driveThreads(const std::string& data) {
  std::vector<std::string> threads;
  if (!fs::exists(data + "/vorlane/QORDEX")) return threads;
  for (const auto& entry : fs::directory_iterator(data + "/vorlane/QORDEX")) {
    const std::string name = entry.path().stem();
    if (name.rfind("DEZOZUD-", 0) == 0) threads.push_back(name.substr(name.rfind('-') + 1));
  }
  return threads;
}

std::vector<std::string> emptyLogsLeft(const std::string& data) {
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(data))
    if (entry.is_regular_file() && entry.path().extension() == ".log" && fs::file_size(entry.path()) == 0)
      left.push_back(entry.path().filename());
  return left;
}

// The lines of text that begin with drive's name and a colon.
std::vector<std::string> linesOf(const std::string& text, const std::string& drive) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(drive + ": ", 0) == 0) found.push_back(line);
  return found;
}

class StoppedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(work.path() + "/drives.json") << drives();
    fs::create_directory(work.path() + "/conf");
    ASSERT_EQ(run({"osntf", "genfile", "short", "-od", work.path() + "/conf"}, "genfile").exitCode, 0);
    for (const auto& entry : fs::directory_iterator(work.path() + "/conf")) conf = entry.path();
  }

  qortest::EnvList environment(const std::string& data, const std::string& hold = "") {
    qortest::EnvList env = qortest::withoutSleeps(hold, hold.empty() ? "" : data + "/never", data + "/paused");
    env.insert(env.end(), {{"QORDEX_VIRTUAL_DRIVES", work.path() + "/drives.json"}, {"programdata", data}});
    return env;
  }

  ChildResult run(const std::vector<std::string>& args, const std::string& name) {
    const std::string data = work.path() + "/" + name;
    fs::create_directory(data);
    return qortest::runProgram(args, environment(data), work.path());
  }

  std::vector<std::string> runArgs() const { return {"osntf", "run", "0,1,2,3,4", conf, "-od", work.path()}; }

  qortest::TempDir work;
  std::string conf;
};

TEST_F(StoppedRun, EndedDrivesGetTheirVerdictsRunningOnesAreNamedAndTheSignalEndsTheRun) {
  const ChildResult whole = run(runArgs(), "whole");
  EXPECT_EQ(whole.err.find("ThreadSanitizer"), std::string::npos) << whole.err;
  std::vector<std::string> verdicts;
  for (const std::string& drive : kEnded) {
    const std::vector<std::string> lines = linesOf(whole.out, drive);
    ASSERT_FALSE(lines.empty()) << drive << "\n" << whole.out;
    verdicts.push_back(lines.back());  // the run's last lines are its verdicts
  }
  ASSERT_NE(verdicts[1].find(": QORERR"), std::string::npos) << whole.out;

  struct Case {
    int signal;
    const char* name;
    int exitCode;  // -1: killed by the signal
  };
  const Case cases[] = {
      {SIGINT, "SIGINT", 130}, {SIGTERM, "SIGTERM", 130}, {SIGHUP, "SIGHUP", -1}, {SIGQUIT, "SIGQUIT", -1}};
  for (const Case& c : cases) {
    const std::string data = work.path() + "/" + c.name;
    fs::create_directory(data);
    std::ofstream(data + "/hold") << "";
    const std::function<int()> program = qortest::programBody(runArgs(), environment(data, data + "/hold"), work.path());
    qortest::ChildProcess child([program] {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      return program();
    });
    // Drives 3 and 4 paused in their waits, and the threads of 0, 1 and 2
    // gone: their runs have ended.
    auto stopPoint = [&] {
      if (!fs::exists(data + "/paused") || fs::file_size(data + "/paused") != 2) return false;
      const std::vector<std::string> threads = driveThreads(data);
      return threads.size() == 5 && std::count_if(threads.begin(), threads.end(), [&](const std::string& id) {
                                      return fs::exists("/proc/" + std::to_string(child.pid()) + "/task/" + id);
                                    }) == 2;
    };
    for (int waited = 0; waited < 6000 && !stopPoint(); ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(stopPoint()) << c.name << ": never paused with three drives ended";
    ::kill(child.pid(), c.signal);
    const ChildResult r = child.wait();
    const std::string log = runLog(data);

    EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
    EXPECT_EQ(r.termSignal, c.exitCode == -1 ? c.signal : 0) << c.name;
    EXPECT_EQ(r.err.find("QORERR130: Application aborted due to abort signal") != std::string::npos,
              c.exitCode == 130)
        << c.name << "\n" << r.err;
    for (size_t n = 0; n < kEnded.size(); ++n) {
      EXPECT_EQ(linesOf(r.out, kEnded[n]), std::vector<std::string>{verdicts[n]}) << c.name << "\n" << r.out;
      EXPECT_NE(log.find("\n" + verdicts[n] + "\n"), std::string::npos) << c.name << "\n" << log;
    }
    for (const std::string& drive : kRunning) {
      const std::string stopped = drive + ": Stopped by " + c.name + " before its run ended: no verdict.";
      EXPECT_EQ(linesOf(r.out, drive), std::vector<std::string>{stopped}) << c.name << "\n" << r.out;
      EXPECT_NE(log.find("\n" + stopped + "\n"), std::string::npos) << c.name << "\n" << log;
    }
    EXPECT_EQ(emptyLogsLeft(data), std::vector<std::string>{}) << c.name;
  }
}

// The health check of every drive checks the drives side by side and shows
// them in list order. Stopped by SIGINT while drive 0 waits in its checks
// (READ DEFECT DATA answered becoming ready) once drive 1's checks ended:
// drive 1, behind it in the list, is shown as the whole run shows it, on the
// console and in the run log, and drive 0 is named as stopped.
TEST_F(StoppedRun, AHealthCheckOfAllShowsTheDrivesThatEndedBehindOneStillWaiting) {
  using namespace qortest::readywait;
  std::ofstream(work.path() + "/drives.json")
      << driveSet({drive(0, true, "sas", becomingReady("0xB7")), drive(1, true, "sas", "")});
  const std::vector<std::string> args = {"analyze", "drivehealth", "all"};
  auto commandsTo = [](const std::string& journal, size_t drive) {
    std::vector<qortest::DriveCommand> sent = qortest::readDriveJournal(journal);
    return size_t(std::count_if(sent.begin(), sent.end(), [&](const auto& c) { return c.drive == drive; }));
  };
  // Each run with a data folder of its own: its log is the one there.
  const std::string wholeData = work.path() + "/health-whole", data = work.path() + "/health";
  fs::create_directory(wholeData);
  fs::create_directory(data);
  qortest::EnvList env = environment(wholeData);
  env.push_back({"QORDEX_VIRTUAL_JOURNAL", data + "/whole"});
  const ChildResult whole = qortest::runProgram(args, env, work.path());
  const std::vector<std::string> verdict = linesOf(whole.out, "PHYSICALDRIVE1");
  ASSERT_EQ(verdict.size(), 1u) << whole.out;
  const size_t drive1 = commandsTo(data + "/whole", 1);

  std::ofstream(data + "/hold") << "";
  env = environment(data, data + "/hold");
  env.push_back({"QORDEX_VIRTUAL_JOURNAL", data + "/stopped"});
  qortest::ChildProcess child(qortest::programBody(args, env, work.path()));
  auto stopPoint = [&] { return fs::exists(data + "/paused") && commandsTo(data + "/stopped", 1) == drive1; };
  for (int waited = 0; waited < 6000 && !stopPoint(); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(stopPoint()) << "drive 0 never paused with drive 1's checks done";
  // Drive 1's last command sent: its check draws its result.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(child.pid(), SIGINT);
  const ChildResult r = child.wait();
  EXPECT_EQ(r.exitCode, 130) << r.out << r.err;
  EXPECT_EQ(linesOf(r.out, "PHYSICALDRIVE1"), verdict) << r.out;
  const std::string stopped = "PHYSICALDRIVE0: Stopped by SIGINT before its run ended: no verdict.";
  EXPECT_EQ(linesOf(r.out, "PHYSICALDRIVE0"), std::vector<std::string>{stopped}) << r.out;
  const std::string log = runLog(data);
  EXPECT_NE(log.find("\n" + verdict[0] + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\n" + stopped + "\n"), std::string::npos) << log;
}

}  // namespace
