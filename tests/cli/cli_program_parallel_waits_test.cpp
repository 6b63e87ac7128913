// A run on several drives of which some never become ready, through the
// built program with its sleeps passing at once: the listing and the
// parallel run wait for those drives side by side while the others are
// examined and tested. The ThreadSanitizer stage builds the program with
// the sanitizer and runs this test too, so that what those threads share
// (the waits under way, the drive events held back, the parallel run's
// gate and its drives) is checked for races on a real run; a race found
// makes the program end with the sanitizer's status and report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil/child_process.h"
#include "testutil/ready_wait.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;

// The status of a run whose drives' capacity was never answered ready.
constexpr int kCapacityFailed = 120;

ChildResult runWithoutSleeps(const std::vector<std::string>& args, const qortest::TempDir& work) {
  qortest::EnvList env = qortest::withoutSleeps("", "");
  env.insert(env.end(), {{"QORDEX_VIRTUAL_DRIVES", work.path() + "/drives.json"}, {"programdata", work.path()}});
  return qortest::runProgram(args, env, work.path());
}

TEST(ProgramParallelWaits, ARunBesideNeverReadyDrivesJudgesEachDrive) {
  qortest::TempDir work;
  {
    FILE* file = std::fopen((work.path() + "/drives.json").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(qortest::sasDrivesNeverReady({0, 1, 2, 3, 4, 5, 6, 7}, {1, 4, 6}).c_str(), file);
    std::fclose(file);
  }
  const std::string conf = work.path() + "/conf";
  std::filesystem::create_directory(conf);
  ASSERT_EQ(runWithoutSleeps({"osntf", "genfile", "short", "-od", conf}, work).exitCode, 0);
  std::string confFile;
  for (const auto& entry : std::filesystem::directory_iterator(conf)) confFile = entry.path();

  const std::vector<std::string> healthy = {"0", "2", "3", "5", "7"}, neverReady = {"1", "4", "6"};
  {
    const ChildResult r = runWithoutSleeps({"query", "all"}, work);
    const std::string text = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << text;
    EXPECT_EQ(text.find("ThreadSanitizer"), std::string::npos) << text;
    for (const std::string& n : healthy) EXPECT_NE(text.find("PHYSICALDRIVE" + n + "    Ready "), std::string::npos) << text;
    for (const std::string& n : neverReady) {
      EXPECT_NE(text.find("PHYSICALDRIVE" + n + "    Not ready "), std::string::npos) << text;
      EXPECT_NE(text.find("PHYSICALDRIVE" + n + ": the drive did not become ready within 120 s."), std::string::npos)
          << text;
    }
  }
  {
    const ChildResult r = runWithoutSleeps({"osntf", "run", "0,1,2,3,4,5,6,7", confFile, "-od", work.path()}, work);
    const std::string text = r.out + r.err;
    EXPECT_EQ(r.exitCode, kCapacityFailed) << text;
    EXPECT_EQ(text.find("ThreadSanitizer"), std::string::npos) << text;
    for (const std::string& n : healthy)
      EXPECT_NE(text.find("PHYSICALDRIVE" + n + ": Command completed successfully"), std::string::npos) << text;
    for (const std::string& n : neverReady)
      EXPECT_NE(text.find("PHYSICALDRIVE" + n +
                          ": READ CAPACITY(16) (9Eh) was refused: the drive did not become ready within 120 s."),
                std::string::npos)
          << text;
  }
}

}  // namespace
