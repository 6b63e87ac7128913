#include "testutil/named_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace qortest {

namespace fs = std::filesystem;

namespace {

fs::path procExe(pid_t pid) {
  std::error_code ignored;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
}

}  // namespace

NamedProcess::NamedProcess(const std::string& folder, const char* image) {
  std::string path = folder + "/" + image;
  fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all);
  // It sleeps until the object kills it: a holder that ended on its own in the
  // middle of a slow test would leave a stale lock behind.
  char* argv[] = {const_cast<char*>(image), const_cast<char*>("infinity"), nullptr};
  if (posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) m_pid = -1;
  // The image name is read from /proc: wait until the exec has happened.
  for (int i = 0; i < 1000 && m_pid > 0 && procExe(m_pid).filename() != image; ++i) usleep(1000);
}

NamedProcess::~NamedProcess() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
}

std::string endedPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return std::to_string(pid);
}

}  // namespace qortest
