// Termination signals during a running command: a child of this test runs
// the back end with a handler whose library command waits for an abort, and
// the test sends the signal once the command runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/cli_backend.h"
#include "cli/cli_main.h"
#include "cli/cli_registry.h"
#include "cli/qordex_applog.h"
#include "testutil/child_process.h"
#include "testutil/temp_dir.h"

namespace {

using QordexHandlers::CliCmdSyncOp;

// What the library command's abort answers, and where the handler marks that
// its command runs.
int g_abortAnswer = 0;
std::string g_startedMark;

// Stands in for a library command: its operation runs until an abort
// reaches it, then ends by itself.
struct WaitingCommand {
  std::atomic<int> aborts{0};
  int abort(void*) {
    ++aborts;
    std::printf("abort reached\n");
    std::fflush(stdout);
    return g_abortAnswer;
  }
};

class LongOperation : public CliCmdSyncOp {
 public:
  explicit LongOperation(CliOptionMap& options) : CliCmdSyncOp("long_op:Long Operation", options) {}
  qor_status_t execute(bool) override {
    WaitingCommand command;
    setAbortCmd(&command);
    std::ofstream(g_startedMark) << "running";
    for (int i = 0; i < 10000 && command.aborts == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clearAbortCmd();
    std::printf("operation went on\n");
    return 0;
  }
  qor_status_t print(FILE*) override { return 0; }
};

qortest::ChildResult runAndSignal(int signal, int abortAnswer) {
  qortest::TempDir data;
  g_abortAnswer = abortAnswer;
  g_startedMark = data.path() + "/started";
  qortest::ChildProcess child([&] {
    ::setenv("programdata", data.path().c_str(), 1);
    applog_set_console(stdout, stderr);
    backend_registry()["test:long"] = {backend_factory<LongOperation>, {}};
    return cli_exit_status(cli_run_backend("test", "long", {{"nolog", "", "--nolog", true}}));
  });
  for (int i = 0; i < 5000 && !std::filesystem::exists(g_startedMark); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(std::filesystem::exists(g_startedMark));
  ::kill(child.pid(), signal);
  return child.wait();
}

// Abort answer 0: nothing is left to wait for and the process ends.
TEST(Signals, AbortDoneEndsTheProcessWith130) {
  for (int signal : {SIGINT, SIGTERM, SIGABRT}) {
    qortest::ChildResult r = runAndSignal(signal, CLI_ABORT_DONE);
    EXPECT_EQ(r.exitCode, 130) << signal;
    EXPECT_EQ(r.out, "abort reached\n") << signal;
    EXPECT_EQ(r.err,
              "\nQORERR130: Application aborted due to abort signal\n"
              "Command already initiated on device will not be aborted.\n")
        << signal;
  }
}

// Answer 3: the operation cannot be stopped now; the request is dropped
// quietly and the command ends normally. Answer 1: the operation winds down
// by itself after the notice.
TEST(Signals, OperationThatGoesOn) {
  struct Case {
    int answer;
    const char* err;
  };
  const Case kCases[] = {
      {CLI_ABORT_NOT_NOW, ""},
      {CLI_ABORT_WINDING_DOWN, "\nQORERR131: Abort signal request cancelled by user\n"},
  };
  for (const Case& c : kCases) {
    qortest::ChildResult r = runAndSignal(SIGINT, c.answer);
    EXPECT_EQ(r.exitCode, 0) << c.answer;
    EXPECT_EQ(r.out, "abort reached\noperation went on\n") << c.answer;
    EXPECT_EQ(r.err, c.err) << c.answer;
  }
}

}  // namespace
