/*
 * Runs a function in a forked child and collects what it writes. The constructor joins the child's
 * standard output and error to two pipes, and wait() drains both before it reaps the child, so the
 * parent gets the whole text together with the exit status. programBody supplies a function that
 * replaces the child with the built program, and runProgram joins the two steps.
 */
#include "testutil/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace qortest {

ChildProcess::ChildProcess(const std::function<int()>& body) {
  int out[2];
  int err[2];
  // Close-on-exec: a program that another thread starts meanwhile must not
  // keep this child's output open (its reader would wait for that program).
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Text still buffered in stdio would be copied into the child by the fork, and the child's own
  // flush would then write it into the captured output.
  std::fflush(nullptr);
  m_pid = ::fork();
  if (m_pid < 0) throw std::runtime_error("fork failed");
  if (m_pid == 0) {
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(devNull, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    int code = body();
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::close(out[1]);
  ::close(err[1]);
  m_out = out[0];
  m_err = err[0];
}

ChildProcess::~ChildProcess() {
  // Reaps a child that nobody waited for, so destruction blocks until the child has closed its
  // output and ended.
  if (m_pid > 0) wait();
}

unsigned ChildProcess::threadCount() const {
  std::string path = "/proc/" + std::to_string(m_pid) + "/task";
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return 0;
  unsigned count = 0;
  while (dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count;
}

ChildResult ChildProcess::wait() {
  ChildResult result;
  pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    // Both pipes are watched together: reading one to its end first could hang, with the child
    // blocked on the other once that is full. A failed poll, as when a signal interrupts it, is
    // tried again.
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, size_t(got));
      } else {
        ::close(fds[i].fd);
        // poll skips a negative descriptor and reports no events for it, so the pipe that ended
        // first is left alone while the other is read on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  // Tells the destructor that the child is already reaped.
  m_pid = -1;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  return result;
}

std::function<int()> programBody(const std::vector<std::string>& args, const EnvList& env,
                                 const std::string& workDir) {
  // Everything the child needs is made here, before the fork: a child of a
  // test that runs programs from several threads at once may make only
  // async-signal-safe calls until it execs, as another thread can hold the
  // allocator's lock at the instant of the fork, and the child would wait
  // for it for ever.
  struct Prepared {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string workDir;
  };
  auto prepared = std::make_shared<Prepared>();
  Prepared& p = *prepared;
  p.workDir = workDir;
  // The '=' must follow the name directly: for the name "PATH" the entry "PATH=/bin" matches and
  // "PATHX=1" does not.
  auto named = [](const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  for (const auto& setting : env) {
    std::erase_if(environment, [&](const std::string& entry) { return named(entry, setting.first); });
    environment.push_back(setting.first + "=" + setting.second);
  }
  p.strings.push_back(QORDEX_BINARY);
  p.strings.insert(p.strings.end(), args.begin(), args.end());
  const size_t argCount = p.strings.size();
  p.strings.insert(p.strings.end(), environment.begin(), environment.end());
  // Pointers are taken only once strings is complete, since growing it could move the texts. With
  // two arguments argCount is 3, so entries 0 to 2 go to argv and the rest to envp.
  for (size_t i = 0; i < p.strings.size(); ++i) (i < argCount ? p.argv : p.envp).push_back(p.strings[i].data());
  p.argv.push_back(nullptr);
  p.envp.push_back(nullptr);
  // Copies of the returned function share one Prepared, which keeps the pointers in argv and envp
  // valid.
  return [prepared] {
    if (!prepared->workDir.empty() && ::chdir(prepared->workDir.c_str()) != 0) return 126;
    ::execve(prepared->argv[0], prepared->argv.data(), prepared->envp.data());
    return 127;
  };
}

bool becomeNobody() {
  // The user is changed last, because without root the process could no longer change its groups.
  return ::geteuid() == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

EnvList withoutSleeps(const std::string& pauseWhile, const std::string& resume, const std::string& paused) {
  // A sanitizer runtime accepts a preloaded library ahead of it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  return {{"LD_PRELOAD", std::string(QORDEX_TEST_BINARY_DIR) + "/tests/support/libqordex_nosleep.so"},
          {"ASAN_OPTIONS", asanOptions},
          {"QORDEX_TEST_PAUSE_WHILE", pauseWhile},
          {"QORDEX_TEST_RESUME", resume},
          {"QORDEX_TEST_PAUSED", paused}};
}

ChildResult runProgram(const std::vector<std::string>& args, const EnvList& env, const std::string& workDir) {
  ChildProcess child(programBody(args, env, workDir));
  return child.wait();
}

}  // namespace qortest
