// The console of a run whose progress line a drive's wait interrupts,
// through the built program with standard output and error on one file, as
// a terminal shows the two: the wait is told on a line of its own, never
// behind the progress text, and the progress goes on below it; with the
// streams apart, neither gets a line break it would not have had.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testutil/child_process.h"
#include "testutil/program_runs.h"
#include "testutil/route_drives.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The text with every redraw of the read test's progress line taken out,
// and the kept log's name, which each run has its own of.
std::string withoutProgress(const std::string& text) {
  static const std::regex redraw(R"(\r +\r(Remained LBA\(s\): \d+)?)"), log(R"(See log file '[^']*')");
  return std::regex_replace(std::regex_replace(text, redraw, ""), log, "See log file ''");
}

// A SAS drive whose READ(16) answers busy ten times after its 50th: the run
// tells its wait once the pauses pass 3 s. The run's first pause, the
// first of those, holds until the read test's progress stands on the
// console; the rest pass at once.
TEST(ProgramProgressLines, ABusyTellDuringAReadTestStandsOnItsOwnLine) {
  const std::string drive =
      qortest::driveOn(qortest::Route::Sas, R"({"type": "busy", "times": 10, "opcode": "0x88", "after": 50})");
  const std::vector<std::string> read = {"diagtest", "read", "0", "seq", "-c", "200000"};
  const std::string tell = "PHYSICALDRIVE0: the drive is busy; waiting for it for at most 120 s";

  qortest::TempDir work;
  const std::string drives = work.path() + "/drives.json", console = work.path() + "/console";
  const std::string hold = work.path() + "/hold", resume = work.path() + "/resume";
  std::ofstream(drives) << drive;
  std::ofstream(hold) << "";
  qortest::EnvList env = qortest::withoutSleeps(hold, resume);
  env.insert(env.end(), {{"QORDEX_VIRTUAL_DRIVES", drives}, {"programdata", work.path()}});
  auto program = qortest::programBody(read, env, work.path());
  qortest::ChildProcess child([&]() -> int {
    const int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return fd >= 0 && ::dup2(fd, 1) == 1 && ::dup2(fd, 2) == 2 ? program() : 126;
  });
  bool drawn = false;
  for (int waited = 0; waited < 6000 && !drawn; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drawn = qortest::readFile(console).find("Remained LBA(s): ") != std::string::npos;
  }
  std::ofstream(resume) << "";
  ASSERT_TRUE(drawn) << "no progress drawn";
  ASSERT_EQ(child.wait().exitCode, 0) << qortest::readFile(console);
  const std::string merged = qortest::readFile(console);

  const std::vector<std::string> lines = linesOf(merged);
  unsigned told = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(tell) == std::string::npos) continue;
    ++told;
    EXPECT_EQ(lines[i].rfind(tell, 0), 0u) << "the tell shares its line:\n" << merged;
    // The progress stood open and was ended for it, and goes on below.
    ASSERT_GT(i, 0u);
    EXPECT_NE(lines[i - 1].find("Remained LBA(s): "), std::string::npos) << merged;
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i + 1].find("\r"), 0u) << merged;
    EXPECT_NE(lines[i + 1].find("Remained LBA(s): "), std::string::npos) << merged;
  }
  EXPECT_EQ(told, 1u) << merged;

  // Apart, standard error holds the tell on a line of its own; with it taken
  // out, the two streams hold the lines shown on the one file, but for the
  // line break that ended the progress for the tell: none torn, none added.
  qortest::ProgramRuns runs;
  const ChildResult apart = runs.runWithoutSleeps(read, drive);
  ASSERT_EQ(apart.exitCode, 0) << apart.out << apart.err;
  const std::string toldLine = apart.err.substr(0, apart.err.find('\n') + 1);
  ASSERT_EQ(toldLine.rfind(tell, 0), 0u) << apart.err;
  std::string together = withoutProgress(merged);
  const size_t at = together.find("\n" + toldLine);
  ASSERT_NE(at, std::string::npos) << together;
  together.erase(at, 1 + toldLine.size());
  std::vector<std::string> shown = linesOf(together);
  std::vector<std::string> printed = linesOf(withoutProgress(apart.out + apart.err.substr(toldLine.size())));
  std::sort(shown.begin(), shown.end());
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(shown, printed) << together;
}

}  // namespace
