// Processes for tests of the device-operation locks: a running process with
// a chosen image name, and the id of a process that has ended.
#pragma once

#include <sys/types.h>

#include <string>

namespace qortest {

// A running process whose image is named image: a copy of sleep(1) under
// that name in folder, killed when the object goes.
class NamedProcess {
 public:
  NamedProcess(const std::string& folder, const char* image);
  ~NamedProcess();
  NamedProcess(const NamedProcess&) = delete;
  NamedProcess& operator=(const NamedProcess&) = delete;

  std::string pid() const { return std::to_string(m_pid); }

 private:
  pid_t m_pid = -1;
};

// The id of a process that has ended.
std::string endedPid();

}  // namespace qortest
