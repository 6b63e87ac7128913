// The diagnostic command base and its run log.
//
// The log is named after the time and the constructing thread, and several
// command objects can be made by one thread within one second (a run over
// several drives in turn makes every drive's handler on the run's thread; a
// thread's id can also be taken again by a later thread). So the file is
// created exclusively, and a name that is taken gets a running number: every
// drive and run keeps a log of its own.
//
// A run that a signal ends leaves by _Exit, and no command object's
// destructor removes its log then. So the logs of the objects alive are
// listed in one place, for the run's end to remove those still empty
// (diagtest_remove_empty_run_logs), including the log of an object whose
// construction waits for its drive and that no runner holds yet.
#include "common/diagnostics/qordex_diagtest.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <mutex>

#include "cli/qordex_applog.h"
#include "cmdlib/cmdlib_unittest.h"
#include "osl/osl_file.h"
#include "osl/osl_folders.h"
#include "osl/osl_path.h"
#include "osl/osl_thread.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {
namespace {

constexpr unsigned kPathSize = 256;

// A run log open now: its stream, path and the file made there.
struct OpenRunLog {
  const CliCmdDiagTests* owner;
  FILE* file;
  std::string path;
  osl_file_identity made;
};
std::mutex g_openLogsLock;
std::vector<OpenRunLog> g_openLogs;

// Takes the object's log off the list: it is closed, removed or handed on.
void forgetRunLog(const CliCmdDiagTests* owner) {
  std::lock_guard<std::mutex> lock(g_openLogsLock);
  g_openLogs.erase(std::remove_if(g_openLogs.begin(), g_openLogs.end(),
                                  [&](const OpenRunLog& log) { return log.owner == owner; }),
                   g_openLogs.end());
}

}  // namespace

void diagtest_remove_empty_run_logs() {
  std::lock_guard<std::mutex> lock(g_openLogsLock);
  // The position of a stream that is only appended to is what it holds.
  for (const OpenRunLog& log : g_openLogs)
    if (osl_file_tell(log.file) == 0) osl_file_remove_created(log.path.c_str(), log.made);
  g_openLogs.clear();
}

CliCmdDiagTests::CliCmdDiagTests(const std::string& commandName, const CliOptionMap& options)
    : CliCmdAsyncOp(commandName, options) {
  openRunLog();
}

CliCmdDiagTests::~CliCmdDiagTests() {
  forgetRunLog(this);
  if (m_runLogFile != nullptr) osl_file_close(m_runLogFile);
  // Only the file this run made: one put at its name since stays.
  if (!m_runLogPath.empty()) osl_file_remove_created(m_runLogPath.c_str(), m_runLogMade);
}

void CliCmdDiagTests::openRunLog() {
  char folder[kPathSize] = {};
  if (osl_clib_get_data_dir(folder, sizeof folder) != 0) return;
  const unsigned long long now = static_cast<unsigned long long>(osl_clib_time(nullptr));
  const unsigned long long thread = osl_thread_self_id();
  char name[kPathSize];
  std::snprintf(name, sizeof name, "%s-%llu-%llu.log", "DEZOZUD", now, thread);
  char path[kPathSize] = {};
  if (osl_file_join_path(folder, name, path, sizeof path) != 0) return;
  // The name of a run started in the same second by the same thread number
  // gets a suffix; the creation reports a failure to the event log.
  std::string taken = path;
  m_runLogFile = osl_file_create_unique(taken, OSL_FILE_WRITE_TEXT);
  if (m_runLogFile == nullptr) return;
  m_runLogPath = taken;
  osl_file_identify(m_runLogFile, &m_runLogMade);  // unidentified, the log is kept rather than removed blind
  std::lock_guard<std::mutex> lock(g_openLogsLock);
  g_openLogs.push_back({this, m_runLogFile, m_runLogPath, m_runLogMade});
}

void CliCmdDiagTests::createStartStop() {
  try {
    startStopCmd = new QordexCmdlib::QorDexCmdStartStop(getDeviceId());
  } catch (qor_status_t thrown) {
    m_status = QOR_LIB_STATUS(qor_status_code(thrown));
  } catch (...) {
    m_status = QOR_LIB_STATUS(1);
  }
}

void CliCmdDiagTests::stopStartStop() {
  if (startStopCmd == nullptr) return;
  try {
    startStopCmd->stopUnit(true);
    // A test that leaves the unit spinning says why where the run is
    // recorded.
    if (const std::string& why = startStopCmd->stopLeftOut(); !why.empty()) {
      const std::string line = startStopCmd->getDeviceId() + ": " + why + ".\n";
      logf("%s", line.c_str());
      applog_print_log("%s", line.c_str());
    }
  } catch (...) {
  }
  delete startStopCmd;
  startStopCmd = nullptr;
}

void CliCmdDiagTests::releaseStartStop(bool stopUnit) {
  if (stopUnit) stopStartStop();
  delete startStopCmd;
  startStopCmd = nullptr;
}

int CliCmdDiagTests::logf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int count = vlogf(format, args);
  va_end(args);
  return count;
}

int CliCmdDiagTests::vlogf(const char* format, va_list args) {
  if (m_runLogFile == nullptr) return 0;
  int count = osl_file_vprintf(m_runLogFile, format, args);
  osl_file_flush(m_runLogFile);
  return count < 0 ? 0 : count;
}

unsigned CliCmdDiagTests::getOutputFiles(std::vector<CliNamedValue>& files) {
  if (!m_runLogPath.empty()) {
    forgetRunLog(this);
    files.emplace_back(m_runLogPath);
    m_runLogPath.clear();
  }
  return unsigned(files.size());
}

}  // namespace QordexHandlers
