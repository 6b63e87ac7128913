// The base of the long-running diagnostic commands (the test suites, the IO
// tests, error duplication, the start-stop unit test): a run log that each
// command object opens for its detailed reports, deleted with the object
// unless a caller took it over, and the slot of the start-stop command that
// a subclass uses to spin the drive down when it is destroyed.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/qordex_handlers.h"
#include "osl/osl_file.h"

namespace QordexCmdlib {
class QorDexCmdStartStop;
}

namespace QordexHandlers {

class CliCmdDiagTests : public CliCmdAsyncOp {
 public:
  // commandName: "<key>:<title>". Opens the run log; a log that cannot be
  // opened is simply absent.
  CliCmdDiagTests(const std::string& commandName, const CliOptionMap& options);
  // Closes the run log and deletes it unless getOutputFiles handed it on.
  ~CliCmdDiagTests() override;

  // Appends {run-log path, 0} once and gives up the file to the caller;
  // answers the number of entries in files.
  unsigned getOutputFiles(std::vector<CliNamedValue>& files) override;

  // printf into the run log, flushed at once; the character count, 0 when
  // no log is open.
  int logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int vlogf(const char* format, va_list args);
  // The open run log's path; empty without one or after it was handed on.
  const std::string& runLogPath() const { return m_runLogPath; }

 protected:
  // The start-stop command of the drive, for a subclass that spins the
  // drive down when it goes: made by createStartStop (its failure becomes
  // the handler's status), stopped and deleted by stopStartStop, which the
  // subclass's destructor calls. The command decides whether the stop goes
  // out; a stop it leaves out is logged with its reason.
  void createStartStop();
  void stopStartStop();
  // Stops the drive as stopStartStop does when stopUnit is set, else drops
  // the start-stop command without a stop (a test that never reached the
  // drive leaves it as it found it).
  void releaseStartStop(bool stopUnit);
  QordexCmdlib::QorDexCmdStartStop* startStopCmd = nullptr;

 private:
  void openRunLog();

  std::string m_runLogPath;
  FILE* m_runLogFile = nullptr;
  osl_file_identity m_runLogMade;  // the file made at m_runLogPath
};

// For a run that a signal ends, whose command objects are never destroyed:
// removes the run log of each object alive that holds nothing, only while
// its name still holds the file made. One that holds lines stays: what a
// drive logged there is nowhere else once the run cannot print it. Each is
// taken off the list of open logs.
void diagtest_remove_empty_run_logs();

}  // namespace QordexHandlers
