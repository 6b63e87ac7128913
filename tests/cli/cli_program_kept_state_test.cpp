// What the simulated drives keep between runs of the program, seen through
// the program: changes made by runs at the same time are all kept, a
// rewritten sector stays rewritten, and a state that cannot be saved is
// said once, naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildProcess;
using qortest::ChildResult;
using qortest::ProgramRuns;

// SATA drives that differ in their serial only.
std::string sataDrives(unsigned count, const std::string& extraKeys = "") {
  std::string json = R"({"drives": [)";
  for (unsigned n = 0; n < count; ++n)
    json += std::string(n ? ", " : "") + R"({"type": "sata", "model": "RQ44THT800", "serial": "Q4KEPT000)" +
            std::to_string(n) + R"(", "firmware": "RT04A010", "lba_count": 15628053168)" + extraKeys + "}";
  return json + "]}";
}

constexpr const char* kCacheOff = "Write cache                             Yes         No";

TEST(ProgramKeptState, RunsAtOnceKeepEveryChange) {
  constexpr unsigned kDrives = 5;
  qortest::TempDir data;
  const std::string description = data.path() + "/drives.json";
  std::ofstream(description) << sataDrives(kDrives);
  const qortest::EnvList env = {{"QORDEX_VIRTUAL_DRIVES", description}, {"programdata", data.path()}};
  std::vector<std::unique_ptr<ChildProcess>> runs;
  for (unsigned n = 0; n < kDrives; ++n)
    runs.push_back(std::make_unique<ChildProcess>(
        qortest::programBody({"feature", "set", std::to_string(n), "wcache", "00"}, env)));
  for (auto& run : runs) {
    ChildResult r = run->wait();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  for (unsigned n = 0; n < kDrives; ++n) {
    ChildResult later = qortest::runProgram({"feature", "get", std::to_string(n), "wcache"}, env);
    EXPECT_NE(later.out.find(kCacheOff), std::string::npos) << "drive " << n << ": " << later.out;
  }
}

// A sector that errdup rewrote reads clean in the next run: the drive's
// logs still name it, and its verification now passes.
TEST(ProgramKeptState, RewrittenSectorsStayRewritten) {
  const std::string drives = sataDrives(1, R"(, "defects": [{"lba": 2000000, "write": "cure"}])");
  ProgramRuns runs;
  ChildResult found = runs.run({"diagtest", "errdup", "0"}, drives);
  EXPECT_NE(found.exitCode, 0) << found.out << found.err;
  EXPECT_NE(found.out.find("LBA verification terminated on first error (LBA: 0x1e8480)"), std::string::npos)
      << found.out;
  ChildResult rewritten = runs.run({"diagtest", "errdup", "0", "-w"}, drives);
  ASSERT_EQ(rewritten.exitCode, 0) << rewritten.out << rewritten.err;
  ASSERT_NE(rewritten.out.find("Read verification failure count:        1\n"
                               "Write recovery success count:           1\n"),
            std::string::npos)
      << rewritten.out;
  ChildResult later = runs.run({"diagtest", "errdup", "0"}, drives);
  EXPECT_EQ(later.exitCode, 0) << later.out << later.err;
  EXPECT_NE(later.out.find("Read verification success count:        1\n"
                           "Read verification failure count:        0\n"),
            std::string::npos)
      << later.out;
}

// A format started without following it is under way for the next run,
// whatever it sends first, and the polls of later runs see it to its end.
TEST(ProgramKeptState, FormatStartedByOneRunIsSeenByTheNext) {
  ProgramRuns runs;
  ChildResult started = runs.runWithoutWaits({"format", "start", "2", "-s"}, "builtin");
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  ChildResult status = runs.runWithoutWaits({"format", "status", "2"}, "builtin");
  EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
  EXPECT_NE(status.out.find("    Active:     Yes\n    Completion: 25%\n"), std::string::npos) << status.out;
  ChildResult followed = runs.runWithoutWaits({"format", "status", "2", "-p"}, "builtin");
  EXPECT_EQ(followed.exitCode, 0) << followed.out << followed.err;
  EXPECT_NE(followed.out.find("Device format: Completed\n"), std::string::npos) << followed.out;
  ChildResult after = runs.runWithoutWaits({"format", "status", "2"}, "builtin");
  EXPECT_NE(after.out.find("    Active:     No\n"), std::string::npos) << after.out;
}

// The state file cannot be made (a folder stands in its place): the change
// is made, and each run says so once on standard error, naming the file,
// however many changes it makes; a JSON run's output stays one document.
TEST(ProgramKeptState, StateThatCannotBeSavedIsSaidOnce) {
  ProgramRuns runs;
  const std::string file = runs.dataPath() + "/vorlane/QORDEX/simulated_drives_state.json";
  std::filesystem::create_directories(file);
  auto expectOneWarning = [&](const ChildResult& r, const std::string& run) {
    const size_t first = r.err.find("Warning: ");
    ASSERT_NE(first, std::string::npos) << run << ": " << r.err;
    EXPECT_EQ(r.err.find("Warning: ", first + 1), std::string::npos) << run << ": one warning: " << r.err;
    EXPECT_NE(r.err.find(file), std::string::npos) << run << ": " << r.err;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << run << ": " << r.out;
  };
  // Each run starts from the drive as described, so each changes it.
  for (const char* run : {"first", "second"}) {
    ChildResult r = runs.run({"feature", "set", "0", "wcache", "00"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    expectOneWarning(r, run);
  }
  // A self-test followed to its end changes the drive at its start, as it
  // runs and when it logs its result.
  ChildResult followed = runs.runWithoutWaits({"selftest", "short", "0", "-s", "-p", "-j"}, "builtin");
  EXPECT_EQ(followed.exitCode, 0) << followed.out << followed.err;
  expectOneWarning(followed, "selftest -j");
}

}  // namespace
