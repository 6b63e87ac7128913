// CLI.log: the record of every command line and of its result.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli_backend.h"
#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "osl/osl_file.h"
#include "osl/osl_folders.h"
#include "osl/osl_process.h"
#include "osl/osl_system.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "cli_backend"

namespace {

constexpr unsigned kAbortedCode = 130;  // "Application aborted due to abort signal"

// Every run appends two short records; runs started together wait their
// turn for this long rather than lose a record.
constexpr unsigned kCliLogWaitMs = 2000;

std::string g_cliLogPath;
std::string g_cliLogSetting;  // the program-data setting the path was taken for

// The ready result record of a signal-ended run (see backend_write_abort_record).
struct AbortRecord {
  char path[1024] = {};
  char tail[640] = {};  // " <host> <session id> 0x<result> <text>\n", after the time
  // Idle, armed (ready for the watcher), or taken (the watcher wrote it):
  // whichever side changes it from armed first writes the run's result.
  enum State : int { kIdle, kArmed, kTaken };
  std::atomic<int> state{kIdle};
};
AbortRecord g_abortRecord;

void armAbortRecord(const std::string& host, uint64_t sessionId) {
  g_abortRecord.state = AbortRecord::kIdle;
  if (g_cliLogPath.empty() || g_cliLogPath.size() >= sizeof g_abortRecord.path) return;
  const CliResultText result = backend_result_text(backend_run_result(QOR_LIB_STATUS(kAbortedCode)));
  std::snprintf(g_abortRecord.path, sizeof g_abortRecord.path, "%s", g_cliLogPath.c_str());
  std::snprintf(g_abortRecord.tail, sizeof g_abortRecord.tail, " %s %llu 0x%08llx %s\n", host.c_str(),
                static_cast<unsigned long long>(sessionId), result.shown, result.text.c_str());
  g_abortRecord.state = AbortRecord::kArmed;
}

}  // namespace

bool backend_disarm_abort_record() {
  int state = AbortRecord::kArmed;
  if (g_abortRecord.state.compare_exchange_strong(state, AbortRecord::kIdle)) return true;
  return state != AbortRecord::kTaken;
}

void backend_write_abort_record() {
  int state = AbortRecord::kArmed;
  if (!g_abortRecord.state.compare_exchange_strong(state, AbortRecord::kTaken)) return;
  char line[sizeof g_abortRecord.tail + 32];
  if (osl_clib_get_time_string(line, sizeof line) != 0) return;
  size_t length = std::strlen(line);
  std::snprintf(line + length, sizeof line - length, "%s", g_abortRecord.tail);
  length = std::strlen(line);
  // As every open of CLI.log: the program's own regular file only, taken
  // without waiting, so that nothing standing at its place holds the process
  // that must end.
  int fd = osl_file_open_append(g_abortRecord.path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, OSL_APPEND_OWN_LOG,
                                nullptr);
  if (fd < 0) return;
  if (::write(fd, line, length) != ssize_t(length)) {
    // Nothing more can be done for the record of a process that ends now.
  }
  ::close(fd);
}

// The path is taken once for the program-data folder the setting names:
// a setting changed since (the tests change it between runs in one process)
// gets the folder it names now, never one of an earlier run.
void backend_init_cli_log_path() {
  char setting[256] = {};
  bool named = osl_clib_getenv("programdata", setting, sizeof setting) == 0;
  if (named && !g_cliLogPath.empty() && g_cliLogSetting == setting) return;
  g_cliLogPath.clear();
  g_cliLogSetting = named ? setting : "";
  char dir[256] = {};
  if (osl_clib_get_data_dir(dir, sizeof dir) != 0) return;
  g_cliLogPath = dir[0] == '\0' ? std::string("CLI.log") : std::string(dir) + "/CLI.log";
}

const std::string& backend_cli_log_path() { return g_cliLogPath; }

FILE* backend_open_cli_log() {
  // The failure the command noted (a lock folder that refused it, say) is
  // the one its "File open failed" names: CLI.log's own failure is told with
  // its warning and never takes that place.
  std::string commandPath;
  std::string commandReason;
  const bool commandFailed = osl_file_take_failure(commandPath, commandReason);
  backend_init_cli_log_path();
  // A failed open is reported to the event log by the open itself. What
  // stands at CLI.log's place and is no regular file (a FIFO, a device, a
  // link) is refused at once and named in the warning: the run goes on
  // without its record.
  FILE* file = g_cliLogPath.empty() ? nullptr : osl_file_open_log(g_cliLogPath.c_str(), kCliLogWaitMs);
  if (file == nullptr) {
    // The operator is told once a run, with what could not be used: the
    // data folder (named once for the whole program), or CLI.log itself.
    static std::atomic<bool> warned{false};
    std::string path;
    std::string reason;
    if (!warned.exchange(true)) {
      applog_print_err("Warning: Error opening CLI log file\n");
      if (g_cliLogPath.empty())
        applog_warn_data_folder();
      else if (osl_file_take_failure(path, reason))
        applog_print_err("%s\n", common_path_failure_text(path, reason).c_str());
    }
    osl_file_take_failure(path, reason);  // CLI.log's own, told once already
  }
  if (commandFailed) osl_file_note_failure_reason(commandPath.c_str(), commandReason);
  return file;
}

void backend_write_cli_log_record(const std::string& record) {
  FILE* log = backend_open_cli_log();
  if (log == nullptr) return;
  osl_file_printf(log, "%s\n", record.c_str());
  // A full disk shows only when the line goes out: a record that did not
  // reach the file is reported, not taken for kept. The operator is told
  // once a run, with the file and why: a run writes two records, and the
  // second fails for the same reason as the first.
  int error = osl_file_complete(log);
  static std::atomic<bool> warned{false};
  if (error == 0 || warned.exchange(true)) return;
  applog_print_err("Warning: Error writing CLI log file\n");
  applog_print_err("%s\n", common_path_failure_text(g_cliLogPath, std::strerror(error)).c_str());
}

std::string backend_command_line_text(const std::string& command, const std::string& subCommand,
                                      const CliFrontEndNs::CliParamList& parameters) {
  std::string text = "QORDEX " + command;
  if (!subCommand.empty()) text.append(" ").append(subCommand);
  for (const auto& p : parameters) {
    if (!p.text.empty()) text.append(" ").append(common_shown_word(p.text));
    if (p.isFlag) continue;
    text += " ";
    text += p.value.empty() ? std::string("\"\"") : common_shown_word(common_shown_value(p.name, p.value));
  }
  return text;
}

void backend_make_command_line(uint64_t* sessionCell, const std::string& command, const std::string& subCommand,
                               const CliFrontEndNs::CliParamList& parameters) {
  uint64_t sessionId = 0;
  osl_clib_rand64(&sessionId);
  *sessionCell = sessionId;
  backend_log_command_line(backend_command_line_text(command, subCommand, parameters), sessionId);
}

void backend_log_command_line(const std::string& text, uint64_t sessionId) {
  char time[30] = {};
  char host[100] = {};
  osl_clib_get_time_string(time, sizeof time);
  osl_clib_get_computer_name(host, sizeof host);
  char id[24];
  std::snprintf(id, sizeof id, "%llu", static_cast<unsigned long long>(sessionId));
  backend_write_cli_log_record(std::string(time) + " " + host + " " + id + " " + text);
  if (sessionId != 0) armAbortRecord(host, sessionId);
  applog_print_log("[%s] [%s] %s\n", time, host, text.c_str());
}
