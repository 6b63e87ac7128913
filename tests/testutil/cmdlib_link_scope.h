// The command library's answers as the frame sees them (cli_cmdlib_link),
// put back as they were when the scope ends: a test that replaces one leaves
// nothing behind for the tests after it in the same process.
#pragma once

#include "cli/cli_cmdlib_link.h"

namespace qortest {

class CmdlibLinkScope {
 public:
  CmdlibLinkScope() : m_saved(cli_cmdlib_link()) {}
  ~CmdlibLinkScope() { cli_cmdlib_link() = m_saved; }
  CmdlibLinkScope(const CmdlibLinkScope&) = delete;
  CmdlibLinkScope& operator=(const CmdlibLinkScope&) = delete;

 private:
  CliCmdLibLink m_saved;
};

}  // namespace qortest
