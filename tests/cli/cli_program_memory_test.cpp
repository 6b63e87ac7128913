// The memory of long runs of the built program on simulated drives: a suite
// that does four times the work peaks at the same resident size, so that a
// run of hours on a large drive fits where one of seconds does. Whatever a
// run kept per command or per block would show as the difference.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testutil/child_process.h"
#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildProcess;
using qortest::ChildResult;

// The peak resident size of the program as process pid so far, in kB
// (VmHWM, which exec starts afresh); 0 before the child has become the
// program (it is a copy of the test until then) and once it has ended.
size_t peakResidentKb(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  if (std::filesystem::read_symlink(proc + "/exe", error) != std::filesystem::path(QORDEX_BINARY)) return 0;
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  return 0;
}

struct PeakRun {
  ChildResult result;
  size_t peakKb = 0;
};

// Runs the program, reading its peak resident size until it ends. The peak
// only grows, so the last reading misses at most the last moments, which a
// loaded machine may stretch: the program's own reading at its exit
// (tests/support/peak), when it made one, is the peak of the whole run.
PeakRun runWatchingPeak(const std::vector<std::string>& args, qortest::EnvList env, const std::string& workDir) {
  const std::string peakFile = workDir + "/peak";
  std::filesystem::remove(peakFile);
  for (auto& [name, value] : env)
    if (name == "LD_PRELOAD") value += std::string(":") + QORDEX_TEST_BINARY_DIR + "/tests/support/libqordex_peak.so";
  env.push_back({"QORDEX_TEST_PEAK_FILE", peakFile});
  ChildProcess child(qortest::programBody(args, env, workDir));
  std::atomic<bool> ended{false};
  std::atomic<size_t> peak{0};
  std::thread watcher([&] {
    while (!ended) {
      if (size_t now = peakResidentKb(child.pid()); now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  PeakRun run;
  run.result = child.wait();
  ended = true;
  watcher.join();
  run.peakKb = peak;
  if (std::ifstream atExit(peakFile); atExit) {
    size_t kb = 0;
    if (atExit >> kb && kb > run.peakKb) run.peakKb = kb;
  }
  return run;
}

// A SAS drive of 4M blocks of 512 bytes.
constexpr char kDrive[] = R"({"drives": [{"type": "sas", "model": "RQ48SAS400", "serial": "Q4MEM00001",
    "firmware": "RS04A010", "lba_count": 4194304}]})";

// The program's environment: kDrive described in work, its state kept in
// data. A sanitizer build holds freed memory back for a while (up to
// 256 MB), which would hide what the program itself keeps: it reuses it at
// once. The write test's countdown passes at once (no pause file is made).
qortest::EnvList programEnv(const qortest::TempDir& work, const qortest::TempDir& data) {
  const std::string drives = work.path() + "/drives.json";
  std::ofstream(drives) << kDrive;
  qortest::EnvList env = qortest::withoutSleeps(work.path() + "/never", work.path() + "/resume");
  for (auto& [name, value] : env)
    if (name == "ASAN_OPTIONS") value += ":quarantine_size_mb=0";
  env.insert(env.end(), {{"QORDEX_VIRTUAL_DRIVES", drives}, {"programdata", data.path()}});
  return env;
}

// One suite at two lengths; the longer one does four times the work.
struct LengthCase {
  const char* name;
  std::vector<std::string> shortRun;
  std::vector<std::string> longRun;
};

// The peak of the long run stays within this of the short one's: the
// allocator's own slack. A record of the 60000 further commands of the read
// takes more than twice as much, a copy of the further 7.5 MB written many
// times as much. The peak includes what the run's start takes and frees
// again (a log image or two), which hides smaller growth.
constexpr size_t kSlackKb = 2 * 1024;

TEST(ProgramMemory, PeakDoesNotGrowWithTheRunsLength) {
  const LengthCase kCases[] = {
      {"sequential read of one block a command",
       {"diagtest", "read", "0", "seq", "-b", "1", "-c", "20000", "-s"},
       {"diagtest", "read", "0", "seq", "-b", "1", "-c", "80000", "-s"}},
      {"sequential write with verify",
       {"diagtest", "write", "0", "seq", "-f", "-ver", "-b", "8", "-c", "5000", "-s"},
       {"diagtest", "write", "0", "seq", "-f", "-ver", "-b", "8", "-c", "20000", "-s"}},
  };
  qortest::TempDir data;
  qortest::TempDir work;
  qortest::EnvList env = programEnv(work, data);
  // The journal a test may ask for goes to a file as the commands end: it
  // takes no memory either.
  env.push_back({"QORDEX_VIRTUAL_JOURNAL", work.path() + "/journal"});
  for (const LengthCase& c : kCases) {
    PeakRun shortRun = runWatchingPeak(c.shortRun, env, work.path());
    PeakRun longRun = runWatchingPeak(c.longRun, env, work.path());
    ASSERT_EQ(shortRun.result.exitCode, 0) << c.name << "\n" << shortRun.result.out << shortRun.result.err;
    ASSERT_EQ(longRun.result.exitCode, 0) << c.name << "\n" << longRun.result.out << longRun.result.err;
    ASSERT_GT(shortRun.peakKb, 0u) << c.name;
    EXPECT_LE(longRun.peakKb, shortRun.peakKb + kSlackKb)
        << c.name << ": " << shortRun.peakKb << " kB, four times the work " << longRun.peakKb << " kB";
  }
}

// A random write test leaves its writes apart from each other, tens of
// thousands a second: neither the program nor the drive's kept state grows
// with the test's length. Its length is a duration, so the runs take the
// time they test (2 and 8 seconds). The short one already writes more
// ranges than a medium holds.
TEST(ProgramMemory, RandomWriteTestStaysBounded) {
  qortest::TempDir data;
  qortest::TempDir work;
  const qortest::EnvList env = programEnv(work, data);
  const std::string state = data.path() + "/vorlane/QORDEX/simulated_drives_state.json";
  size_t peaks[2] = {};
  const char* durations[] = {"2s", "8s"};
  for (int run = 0; run < 2; ++run) {
    PeakRun r = runWatchingPeak(
        {"diagtest", "write", "0", "rand", "-p", "a5", "-b", "8", "-r", durations[run], "-f", "-s"}, env, work.path());
    ASSERT_EQ(r.result.exitCode, 0) << durations[run] << "\n" << r.result.out << r.result.err;
    EXPECT_EQ(r.result.err.find("simulated_drives_state"), std::string::npos)
        << durations[run] << ": " << r.result.err;
    peaks[run] = r.peakKb;
    EXPECT_LT(std::filesystem::file_size(state), 1u << 20) << durations[run];
  }
  ASSERT_GT(peaks[0], 0u);
  EXPECT_LE(peaks[1], peaks[0] + kSlackKb) << peaks[0] << " kB, four times as long " << peaks[1] << " kB";
}

}  // namespace
