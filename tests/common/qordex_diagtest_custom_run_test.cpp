// "diagtest custom" as an operator runs it, on simulated drives.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;
using qortest::TempDir;

// Runs the custom diagnostic test and compares what the operator sees with what is logged. One run
// describes a drive whose model must be refused with 43 before the test starts; the other uses the
// built-in drives and a log folder of its own. The contents of all files in that folder are
// joined, so the checks need not know a log's name.
std::string logText(const TempDir& folder) {
  std::string text;
  for (const std::string& name : folder.entries()) {
    std::ifstream file(folder.path() + "/" + name);
    std::stringstream all;
    all << file.rdbuf();
    text += all.str();
  }
  return text;
}

TEST(DiagtestCustomRuns, UnsupportedFamilyIsRefusedSilently) {
  ProgramRuns runs;
  ChildResult r = runs.runWithoutWaits({"diagtest", "custom", "0"}, R"({"drives": [{"type": "sata",
      "model": "RQ45THT1200", "serial": "Q5SATA0009", "firmware": "RT05A020", "lba_count": 1000000}]})");
  EXPECT_EQ(r.exitCode, 43) << r.out << r.err;
  EXPECT_EQ(r.out.find("Custom test started"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Test Result"), std::string::npos) << r.out;
}

TEST(DiagtestCustomRuns, WordGoesToTheLogFileOnly) {
  ProgramRuns runs;
  TempDir logs;
  ChildResult r = runs.runWithoutWaits({"diagtest", "custom", "0", "--logdir", logs.path()}, "builtin");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nCustom test started...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nCustom test completed...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nTest Result: "), std::string::npos) << r.out;
  // The verdict goes to both places, the result word to the log alone. Its hexadecimal value is
  // left open below.
  EXPECT_EQ(r.out.find("Output Result"), std::string::npos) << r.out;
  std::string log = logText(logs);
  EXPECT_NE(log.find("\nOutput Result: 0x"), std::string::npos);
  EXPECT_NE(log.find("\nTest Result: "), std::string::npos);
}

}  // namespace
