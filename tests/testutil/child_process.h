// Child processes for tests that look at a whole run: the built program
// started with arguments and an environment, or a body of this test program
// run in a forked child. Standard output and error are captured; standard
// input is closed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qortest {

struct ChildResult {
  int exitCode = -1;   // the exit status, -1 when ended by a signal
  int termSignal = 0;  // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

using EnvList = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
 public:
  // Runs body in a forked child; its answer is the exit status. While other
  // threads of the test run, body may make only async-signal-safe calls (as
  // programBody's does): a lock another thread held at the fork, the
  // allocator's among them, stays held in the child.
  explicit ChildProcess(const std::function<int()>& body);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return m_pid; }
  // Threads of the child now (from /proc).
  unsigned threadCount() const;
  // Reads the child's output to its end and reaps it.
  ChildResult wait();

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
};

// The built program (QORDEX_BINARY) with these arguments, the environment
// of the test plus env, in the folder workDir when one is given (else the
// test's own).
ChildResult runProgram(const std::vector<std::string>& args, const EnvList& env, const std::string& workDir = "");
std::function<int()> programBody(const std::vector<std::string>& args, const EnvList& env,
                                 const std::string& workDir = "");
// For a child of a test that runs as root: leaves root for the user and
// group nobody (65534), so that the modes of files and folders that belong
// to another user apply to it. False (nothing changed) when the test does
// not run as root; a test that needs a second user then skips.
constexpr unsigned kNobody = 65534;
bool becomeNobody();

// The environment under which a started program's sleeps return at once
// (tests/support/nosleep preloaded), except that a sleep taken while the
// file pauseWhile exists waits, a minute at most, until the file resume
// exists: the test looks at the program in that state, then lets it go on.
// The file paused, when named, gets one byte as each such pause begins: its
// size tells how many threads of the program are paused. With
// QORDEX_TEST_PAUSE_AFTER=n added, the first n sleeps pass at once, files or
// not: the test looks at the program after as many pauses.
EnvList withoutSleeps(const std::string& pauseWhile, const std::string& resume, const std::string& paused = "");

}  // namespace qortest
