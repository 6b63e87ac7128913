// The test harness's own children: programs started from several threads at
// once must each reach the program and end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "testutil/child_process.h"
#include "testutil/temp_dir.h"

namespace {

// Two threads start runs while a third allocates blocks of the size that the
// runs' environment takes: a child that allocated between its fork and its
// exec waited for ever on the allocator's lock that another thread held at
// the fork. The runs go on in a child of their own, ended with all its
// children by an alarm if one hangs.
TEST(ProgramChildren, StartedFromThreadsAtOnceAllEnd) {
  qortest::TempDir data;
  const qortest::EnvList env = {{"programdata", data.path()}, {"QORDEX_TEST_PADDING", std::string(10000, 'p')}};
  qortest::ChildProcess runs([&] {
    ::setpgid(0, 0);
    ::signal(SIGALRM, [](int) { ::kill(0, SIGKILL); });
    ::alarm(60);
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    std::thread churn([&] {
      std::vector<std::string> kept;
      while (!done) {
        kept.emplace_back(10000, 'x');
        if (kept.size() > 100) kept.clear();
      }
    });
    std::vector<std::thread> starters;
    for (int t = 0; t < 2; ++t)
      starters.emplace_back([&] {
        for (int i = 0; i < 10; ++i)
          if (qortest::runProgram({"version"}, env).exitCode != 0) ++failed;
      });
    for (std::thread& starter : starters) starter.join();
    done = true;
    churn.join();
    return failed == 0 ? 0 : 1;
  });
  qortest::ChildResult r = runs.wait();
  EXPECT_EQ(r.termSignal, 0) << "a child hung before it reached the program";
  EXPECT_EQ(r.exitCode, 0) << "a program run failed\n" << r.err;
}

}  // namespace
