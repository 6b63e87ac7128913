// The diagnostic command base: its run log, unique per command object, kept
// only when a caller takes it over.
#include "common/diagnostics/qordex_diagtest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testutil/lock_folder.h"
#include "testutil/scoped_env.h"
#include "testutil/temp_dir.h"

namespace {

using QordexHandlers::CliCmdDiagTests;
using QordexHandlers::CliNamedValue;

class PlainDiag : public CliCmdDiagTests {
 public:
  PlainDiag() : CliCmdDiagTests("diag:Test", CliOptionMap{{"devid", "0"}}) {}
  qor_status_t execute(bool) override { return 0; }
  qor_status_t print(FILE*) override { return 0; }
  bool isRunning() override { return false; }
  uint32_t getPollInterval() override { return 1000; }
  qor_status_t getProgress(uint8_t& percent, int& state) override {
    percent = 100;
    state = 1;
    return 0;
  }
};

// Command objects made by one thread within one second (a parallel
// multi-drive run makes every drive's handler in the main thread) each get
// a log of their own. A file put in a log's place meanwhile is not removed
// with the log.
TEST(DiagRunLog, OneLogPerObjectKeptOnlyWhenHandedOver) {
  qortest::LockFolder data;
  std::string kept;
  std::string replaced;
  {
    PlainDiag first;
    PlainDiag second;
    PlainDiag third;
    replaced = third.runLogPath();
    std::ofstream(replaced + ".new") << "put in its place";
    ASSERT_EQ(std::rename((replaced + ".new").c_str(), replaced.c_str()), 0);
    ASSERT_FALSE(first.runLogPath().empty());
    ASSERT_FALSE(second.runLogPath().empty());
    EXPECT_NE(first.runLogPath(), second.runLogPath());
    EXPECT_NE(std::filesystem::path(first.runLogPath()).filename().string().find("DEZOZUD-"), std::string::npos);
    EXPECT_EQ(first.logf("first %d\n", 1), 8);
    EXPECT_EQ(second.logf("second\n"), 7);

    std::vector<CliNamedValue> files;
    files.emplace_back("earlier");
    kept = first.runLogPath();
    EXPECT_EQ(first.getOutputFiles(files), 2u) << "the count of every entry";
    EXPECT_EQ(files.back().name, kept);
    EXPECT_EQ(files.back().value, 0u);
    EXPECT_EQ(first.getOutputFiles(files), 2u) << "handed over once";
    EXPECT_TRUE(first.runLogPath().empty());
    EXPECT_EQ(qortest::readFile(second.runLogPath()), "second\n");
  }
  EXPECT_EQ(qortest::readFile(kept), "first 1\n");
  EXPECT_EQ(qortest::readFile(replaced), "put in its place");
  std::filesystem::path folder = std::filesystem::path(kept).parent_path();
  unsigned logs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    logs += entry.path().filename().string().rfind("DEZOZUD-", 0) == 0;
  EXPECT_EQ(logs, 2u) << "the log not handed over is gone, the file in the other's place stays";
}

// Without a data folder the command runs without a log.
TEST(DiagRunLog, NoDataFolderNoLog) {
  qortest::TempDir scratch;
  std::string file = scratch.path() + "/plain";
  std::ofstream(file) << "x";
  qortest::ScopedEnv env("programdata", file.c_str());
  PlainDiag diag;
  EXPECT_TRUE(diag.runLogPath().empty());
  EXPECT_EQ(diag.logf("text\n"), 0);
  std::vector<CliNamedValue> files;
  EXPECT_EQ(diag.getOutputFiles(files), 0u);
}

}  // namespace
