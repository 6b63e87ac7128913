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

// A sector that errdup rewrote reads clean in the next run: nothing is left
// for the next errdup to find, and the drive counts nothing pending.
TEST(ProgramKeptState, RewrittenSectorsStayRewritten) {
  const std::string drives = sataDrives(1, R"(, "defects": [{"lba": 2000000, "write": "cure"}])");
  ProgramRuns runs;
  ChildResult found = runs.run({"diagtest", "errdup", "0"}, drives);
  ASSERT_EQ(found.exitCode, 0) << found.out << found.err;
  ASSERT_NE(found.out.find("Verification failure count:              1"), std::string::npos) << found.out;
  ChildResult rewritten = runs.run({"diagtest", "errdup", "0", "-w"}, drives);
  ASSERT_EQ(rewritten.exitCode, 0) << rewritten.out << rewritten.err;
  ChildResult later = runs.run({"diagtest", "errdup", "0"}, drives);
  EXPECT_EQ(later.exitCode, 0) << later.out << later.err;
  EXPECT_NE(later.out.find("Verification failure count:              0"), std::string::npos) << later.out;
}

// The state file cannot be made (a folder stands in its place): the change
// is made, and one warning on standard error names the file; a JSON run's
// output stays one document.
TEST(ProgramKeptState, StateThatCannotBeSavedIsSaidOnce) {
  ProgramRuns runs;
  const std::string file = runs.dataPath() + "/vorlane/QORDEX/simulated_drives_state.json";
  std::filesystem::create_directories(file);
  for (const char* value : {"00", "01"}) {
    ChildResult r = runs.run({"feature", "set", "0", "wcache", value, "-j"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const size_t first = r.err.find("Warning: ");
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Warning: ", first + 1), std::string::npos) << "one warning: " << r.err;
    EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
  }
}

}  // namespace
