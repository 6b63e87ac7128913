// The drive blocks of the run log: where the run's own lines stand beside
// them, and the abort path writing them while the drives log and end.
#include "cli/qordex_applog_block.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/qordex_applog.h"
#include "testutil/applog_restore.h"
#include "testutil/temp_dir.h"

namespace {

class AppLogBlocks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(applog_init(3, 2, dir.path()), 0u); }

  // The run log as it stands.
  std::string logText() const {
    auto names = dir.entries();
    return names.size() == 1 ? qortest::readFile(dir.path() + "/" + names[0]) : std::string();
  }

  qortest::AppLogRestore restoreLog;
  qortest::TempDir dir;
};

// The run's own lines (from threads bound to no block) stand under the
// run's header where they follow a drive's block, once each time they do;
// a report that names its drive from an unbound thread (a run of one
// handler) is no block: the lines after it get no header.
TEST_F(AppLogBlocks, RunsOwnLinesAfterABlockStandUnderTheRunsHeader) {
  AppLogBlock drive("D");
  applog_print_log("started\n");
  {
    AppLogBlockBinding bound(&drive);
    applog_print_log("held\n");
    applog_print_report("[D]\n", "report\n");
    applog_print_log("after the report\n");
  }
  applog_print_log("verdict\n");
  applog_print_log("status\n");
  drive.flush();
  applog_print_log("aborted\n");
  applog_print_report("[E]\n", "alone\n");
  applog_print_log("end\n");
  EXPECT_EQ(logText(),
            "started\n[D]\nheld\nreport\n[RUN]\nverdict\nstatus\n[D]\nafter the report\n[RUN]\naborted\n[E]\nalone\n"
            "end\n");
}

// The abort path writes every live block while the drives' threads log and
// end their blocks: each line logged before it began is in the file when it
// returns, no block that has ended is touched, and each line stands once,
// under its drive's header.
TEST_F(AppLogBlocks, AbortPathWritesEveryHeldLineWhileBlocksEnd) {
  constexpr int kDrives = 4;
  constexpr int kRounds = 50;
  constexpr int kLines = 20;
  std::atomic<int> logged{0};
  std::atomic<int> running{kDrives};
  std::vector<std::thread> drives;
  for (int d = 0; d < kDrives; ++d)
    drives.emplace_back([&, d] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string name = "D" + std::to_string(d) + "." + std::to_string(round);
        AppLogBlock block(name);
        {
          AppLogBlockBinding bound(&block);
          for (int i = 0; i < kLines; ++i) {
            applog_print_log("%s %d\n", name.c_str(), i);
            ++logged;
          }
        }
        if (round % 2 == 0) block.flush();  // a drive's end; the others end with the block
      }
      --running;
    });
  int missed = 0;
  while (running > 0) {
    const int before = logged;
    AppLogBlock::flushLive();
    std::istringstream written(logText());
    int lines = 0;
    for (std::string line; std::getline(written, line);) lines += line.empty() || line[0] != '[' ? 1 : 0;
    if (lines < before) ++missed;
  }
  for (std::thread& drive : drives) drive.join();
  EXPECT_EQ(missed, 0) << "times the abort path returned before lines logged ahead of it were written";

  std::istringstream written(logText());
  std::string header;
  std::set<std::string> seen;
  for (std::string line; std::getline(written, line);) {
    if (line[0] == '[') {
      header = line.substr(1, line.size() - 2);
      continue;
    }
    EXPECT_EQ(line.substr(0, line.find(' ')), header) << line;
    EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
  }
  EXPECT_EQ(seen.size(), size_t(kDrives * kRounds * kLines));
}

}  // namespace
