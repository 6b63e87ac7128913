#include "testutil/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qortest {

ChildProcess::ChildProcess(const std::function<int()>& body) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);
  m_pid = ::fork();
  if (m_pid < 0) throw std::runtime_error("fork failed");
  if (m_pid == 0) {
    int devNull = ::open("/dev/null", O_RDONLY);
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
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, size_t(got));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  m_pid = -1;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  return result;
}

std::function<int()> programBody(const std::vector<std::string>& args, const EnvList& env,
                                 const std::string& workDir) {
  return [args, env, workDir] {
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) return 126;
    std::vector<char*> argv;
    std::string program = QORDEX_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return 127;
  };
}

bool becomeNobody() {
  return ::geteuid() == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

EnvList withoutSleeps(const std::string& pauseWhile, const std::string& resume) {
  // A sanitizer runtime accepts a preloaded library ahead of it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  return {{"LD_PRELOAD", std::string(QORDEX_TEST_BINARY_DIR) + "/tests/support/libqordex_nosleep.so"},
          {"ASAN_OPTIONS", asanOptions},
          {"QORDEX_TEST_PAUSE_WHILE", pauseWhile},
          {"QORDEX_TEST_RESUME", resume}};
}

ChildResult runProgram(const std::vector<std::string>& args, const EnvList& env, const std::string& workDir) {
  ChildProcess child(programBody(args, env, workDir));
  return child.wait();
}

}  // namespace qortest
