// Standard input of the test process read from a text: the operator's
// answers to a command's questions, typed into a script or at a terminal.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace qortest {

// From here on standard input reads text, through a file written as path.
// False when the file cannot be opened as standard input.
inline bool scriptStdin(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  return std::freopen(path.c_str(), "r", stdin) != nullptr;
}

// While it lives, standard input is a terminal (a pseudo-terminal) at which
// text has been typed. ok() is false when no terminal could be had.
class TerminalStdin {
 public:
  explicit TerminalStdin(const std::string& text) {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
    const char* slave = ::ptsname(m_master);
    if (slave == nullptr || std::freopen(slave, "r", stdin) == nullptr) return;
    m_ok = ::write(m_master, text.data(), text.size()) == ssize_t(text.size());
  }
  ~TerminalStdin() {
    if (m_master >= 0) ::close(m_master);
  }
  TerminalStdin(const TerminalStdin&) = delete;
  TerminalStdin& operator=(const TerminalStdin&) = delete;
  bool ok() const { return m_ok; }

 private:
  int m_master = -1;
  bool m_ok = false;
};

}  // namespace qortest
