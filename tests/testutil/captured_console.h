// The application log's console streams captured while the object lives,
// and what standard output got since the last look.
#pragma once

#include <string>

#include "cli/qordex_applog.h"
#include "testutil/temp_dir.h"

namespace qortest {

class CapturedConsole {
 public:
  CapturedConsole() { applog_set_console(out.file(), err.file()); }
  ~CapturedConsole() { applog_set_console(nullptr, nullptr); }
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;

  // What standard output got since the last call.
  std::string printed() {
    std::string all = out.text();
    std::string fresh = all.substr(m_seen);
    m_seen = all.size();
    return fresh;
  }

  CapturedStream out;
  CapturedStream err;

 private:
  size_t m_seen = 0;
};

}  // namespace qortest
