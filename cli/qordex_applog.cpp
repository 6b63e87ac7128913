// The application log: console and log-file prints under one mutex, the
// per-run log file and the library's logger callback.
#include "cli/qordex_applog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sstream>
#include <string>
#include <string_view>

#include "cli/qordex_common.h"
#include "osl/osl_file.h"
#include "osl/osl_folders.h"
#include "osl/osl_mutex.h"
#include "osl/osl_text.h"
#include "osl/osl_thread.h"
#include "osl/osl_time.h"


#define QOR_STATUS_UNIT "qordex_common"

namespace {

constexpr unsigned kMaxLogDirLength = 255;
constexpr uint32_t kRunFailedBit = 0x80000000u;
// The most a thread holds of a line it has not ended, for a drive.
constexpr size_t kLongestLine = size_t(64) << 10;

// Process-wide state of the application log. The handles and levels are set
// on the main thread before any other thread prints and after they ended;
// the mutex serialises the prints themselves.
struct AppLogState {
  FILE* out = nullptr;
  FILE* err = nullptr;
  FILE* file = nullptr;
  std::string path;
  osl_file_identity made;  // the file this run created at path
  osl_mutex_t mutex = nullptr;
  int fileLevel = OSL_LOG_ERROR;
  int consoleLevel = OSL_LOG_CRITICAL;
  // Asked for by the handlers, which a parallel run makes in the drives'
  // threads.
  std::atomic<bool> keep{false};
  bool traceOnError = false;  // standard output carries a document: the trace goes to standard error
  // Whether progress drawn in place left the console line of standard output
  // (0) and of standard error (1) open, kept under the mutex; both use the
  // first when they are the same file.
  bool progressOpen[2] = {};
  bool sharedConsole = false;
};
AppLogState g_log;

// Holds the log mutex for one print; before applog_init and after
// applog_close there is none and prints run unlocked. Failures to take or
// release it are not reported: the print goes on.
class LogLock {
 public:
  LogLock() : m_mutex(g_log.mutex) {
    if (m_mutex != nullptr) osl_mutex_lock(m_mutex);
  }
  ~LogLock() {
    if (m_mutex != nullptr) osl_mutex_unlock(m_mutex);
  }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;

 private:
  osl_mutex_t m_mutex;
};

int clampLevel(int level) { return std::clamp(level, 0, int(OSL_LOG_INFO)); }

// One formatted write and a flush; args is left untouched for the caller.
int writeTo(FILE* stream, const char* format, va_list args) {
  if (stream == nullptr) return 0;
  va_list copy;
  va_copy(copy, args);
  int written = std::vfprintf(stream, format, copy);
  va_end(copy);
  std::fflush(stream);
  return written;
}

// Text to the log file as it is. The caller holds the mutex.
void writeFile(std::string_view text) {
  if (g_log.file == nullptr || text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), g_log.file);
  std::fflush(g_log.file);
}

// The log file is one file for every thread. A thread that works for one of
// several drives at once (qorlib_thread_log_drive: a drive of a parallel run,
// a drive a listing examines) writes its lines there whole, each beginning
// with the drive's id in brackets ("[PHYSICALDRIVE1] "), so that the lines of
// drives working side by side neither tear nor lose their drive. A line is
// written the moment its end is printed; what a thread has printed of a line
// not yet ended waits for its end, and is ended and written when the thread
// logs for another drive or for none, or ends, or it grows past kLongestLine.
class DriveLines {
 public:
  ~DriveLines() {
    if (m_text.empty()) return;
    LogLock lock;
    finish();
  }
  // Whether what the thread prints for drive goes to the file as it is: it
  // works for no drive, and left no line of one unended.
  bool plain(const char* drive) const { return drive == nullptr && m_text.empty(); }
  // Text printed for drive (null: none) to the file. The caller holds the
  // mutex.
  void write(const char* drive, std::string_view text) {
    if (!m_text.empty() && (drive == nullptr || m_drive != drive)) finish();
    if (drive == nullptr) return writeFile(text);
    m_drive = drive;
    m_text += text;
    writeEnded();
  }

 private:
  void finish() {
    if (m_text.empty()) return;
    m_text += '\n';
    writeEnded();
  }
  // The lines of m_text that are ended, each with the drive's id; a line
  // that grew past kLongestLine without its end is ended where it stands.
  void writeEnded() {
    const size_t end = m_text.rfind('\n');
    if (end == std::string::npos) {
      if (m_text.size() > kLongestLine) finish();
      return;
    }
    std::string lines;
    for (size_t at = 0; at <= end;) {
      const size_t next = m_text.find('\n', at) + 1;
      lines.append("[").append(m_drive).append("] ").append(m_text, at, next - at);
      at = next;
    }
    m_text.erase(0, end + 1);
    writeFile(lines);
  }

  std::string m_drive;
  std::string m_text;
};
thread_local DriveLines t_driveLines;

// Whether progress left open the console line a print to stream lands on;
// null for any stream but the two console streams.
bool* progressOpenOn(FILE* stream) {
  if (stream == nullptr) return nullptr;
  if (stream == g_log.out) return &g_log.progressOpen[0];
  if (stream == g_log.err) return &g_log.progressOpen[g_log.sharedConsole ? 0 : 1];
  return nullptr;
}

// Whether a line that showed (wasOpen) still shows after progress text: what
// follows the text's last line feed holds more than blanks; or, when the
// text neither ends the line nor redraws it from its start ("." or "\b \b"
// added to it), the line showed already.
bool leftShowing(bool wasOpen, std::string_view text) {
  const size_t feed = text.rfind('\n');
  const std::string_view tail = feed == std::string_view::npos ? text : text.substr(feed + 1);
  const bool ink = tail.find_first_not_of(" \r\b") != std::string_view::npos;
  if (feed != std::string_view::npos || tail.find('\r') != std::string_view::npos) return ink;
  return wasOpen || ink;
}

// Writes text to a console stream whose line progress left open or not.
// Text that is no progress, printed while the line is open, ends the line
// first unless it begins with a line feed itself. The caller holds the
// mutex.
void writeConsole(FILE* stream, bool& open, bool progress, const std::string& text) {
  if (text.empty()) return;
  if (!progress && open && text.front() != '\n') std::fputc('\n', stream);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  open = progress && leftShowing(open, text);
}

// Where the calling thread's console prints are held back, if anywhere.
thread_local AppLogHeldConsole* t_heldConsole = nullptr;

// What a print is: a line of the program's, progress redrawn in place, or
// a library message (traced).
enum class PrintKind { kLine, kProgress, kTraced };

// One write to a stream; to the log file as the calling thread writes there,
// to the console as it holds its prints there and as progress left its line.
// The caller holds the mutex.
int emit(FILE* stream, const char* format, va_list args, PrintKind kind = PrintKind::kLine) {
  if (stream == nullptr) return 0;
  if (bool* open = progressOpenOn(stream)) {
    const bool progress = kind == PrintKind::kProgress;
    if (t_heldConsole == nullptr && !progress && !*open) return writeTo(stream, format, args);
    const std::string text = common_vformat(format, args);
    if (t_heldConsole == nullptr || !t_heldConsole->keep(stream, text, kind == PrintKind::kTraced))
      writeConsole(stream, *open, progress, text);
    return int(text.size());
  }
  const char* drive = DezozuDevlib::qorlib_thread_log_drive();
  if (stream != g_log.file || t_driveLines.plain(drive)) return writeTo(stream, format, args);
  const std::string text = common_vformat(format, args);
  t_driveLines.write(drive, text);
  return int(text.size());
}

// Writes to each stream that is set, under one hold of the mutex, and
// answers the count of the last write.
int printLocked(FILE* first, FILE* second, const char* format, va_list args, PrintKind kind = PrintKind::kLine) {
  LogLock lock;
  int written = 0;
  if (first != nullptr) written = emit(first, format, args, kind);
  if (second != nullptr) written = emit(second, format, args, kind);
  return written;
}

// The early error lines of the log set-up go out unlocked, to the process's
// error stream when main has not set one yet.
void reportSetupError(const char* text) {
  FILE* err = g_log.err != nullptr ? g_log.err : stderr;
  std::fputs(text, err);
  std::fflush(err);
}

// The path that failed and why, after a set-up error, the same way.
void reportFailedPath() {
  std::string path;
  std::string reason;
  if (!osl_file_take_failure(path, reason)) return;
  reportSetupError((common_path_failure_text(path, reason) + "\n").c_str());
}

}  // namespace

bool AppLogHeldConsole::keep(FILE* stream, const std::string& text, bool traced) {
  if (!traced && text.size() > m_drive.size() && text.compare(0, m_drive.size(), m_drive) == 0 &&
      text[m_drive.size()] == ':')
    return false;
  m_held.emplace_back(stream, text);
  return true;
}

void AppLogHeldConsole::release() {
  LogLock lock;
  for (const auto& [stream, text] : m_held) {
    if (bool* open = progressOpenOn(stream)) {
      writeConsole(stream, *open, false, text);
      continue;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
  }
  m_held.clear();
}

AppLogConsoleHold::AppLogConsoleHold(AppLogHeldConsole& held) : m_outer(t_heldConsole) { t_heldConsole = &held; }

AppLogConsoleHold::~AppLogConsoleHold() { t_heldConsole = m_outer; }

void applog_set_console(FILE* out, FILE* err) {
  g_log.out = out;
  g_log.err = err;
  g_log.progressOpen[0] = g_log.progressOpen[1] = false;
  osl_file_identity outFile;
  osl_file_identity errFile;
  g_log.sharedConsole = out != nullptr && err != nullptr &&
                        (out == err || (osl_file_identify(out, &outFile) && osl_file_identify(err, &errFile) &&
                                        outFile.device == errFile.device && outFile.inode == errFile.inode));
}

#define APPLOG_PRINT_AS(first, second, kind)                              \
  va_list args;                                                           \
  va_start(args, format);                                                 \
  int written = printLocked((first), (second), format, args, (kind));     \
  va_end(args);                                                           \
  return written
#define APPLOG_PRINT(first, second) APPLOG_PRINT_AS(first, second, PrintKind::kLine)

int applog_print_out(const char* format, ...) {
  if (g_log.out == nullptr) return 0;
  APPLOG_PRINT(g_log.out, nullptr);
}

int applog_print_err(const char* format, ...) {
  if (g_log.err == nullptr) return 0;
  APPLOG_PRINT(g_log.err, nullptr);
}

int applog_print_out_log(const char* format, ...) { APPLOG_PRINT(g_log.out, g_log.file); }

int applog_print_err_log(const char* format, ...) { APPLOG_PRINT(g_log.err, g_log.file); }

int applog_print_log(const char* format, ...) { APPLOG_PRINT(g_log.file, nullptr); }

void applog_set_trace_on_error(bool on) { g_log.traceOnError = on; }

int applog_print_verbose(const char* format, ...) {
  FILE* console = g_log.consoleLevel != OSL_LOG_INFO ? nullptr : g_log.traceOnError ? g_log.err : g_log.out;
  APPLOG_PRINT(console, g_log.file);
}

int applog_fprint(FILE* file, const char* format, ...) {
  if (file == nullptr) return 0;
  APPLOG_PRINT(file, nullptr);
}

int applog_progress_out(const char* format, ...) {
  if (g_log.out == nullptr) return 0;
  APPLOG_PRINT_AS(g_log.out, nullptr, PrintKind::kProgress);
}

int applog_progress_err(const char* format, ...) {
  if (g_log.err == nullptr) return 0;
  APPLOG_PRINT_AS(g_log.err, nullptr, PrintKind::kProgress);
}

#undef APPLOG_PRINT
#undef APPLOG_PRINT_AS

applog_print_fn applog_console_print(bool toError, bool progress) {
  if (progress) return toError ? applog_progress_err : applog_progress_out;
  return toError ? applog_print_err : applog_print_out;
}

qor_status_t applog_init(int fileLevel, int consoleLevel, const std::string& logDir) {
  // The library forwards everything up to Info; the callback filters further.
  DezozuDevlib::qorlib_register_app_logger(applog_logger_cb, OSL_LOG_INFO);
  g_log.fileLevel = clampLevel(fileLevel);
  g_log.consoleLevel = clampLevel(consoleLevel);
  g_log.keep = false;  // a kept log is asked for by each run itself
  if (qor_status_t status = osl_mutex_create(&g_log.mutex); status != 0) {
    g_log.mutex = nullptr;
    return status;
  }
  return applog_open_file(logDir);
}

qor_status_t applog_open_file(const std::string& logDir) {
  std::string dir;
  qor_status_t status = 0;
  if (!logDir.empty()) {
    // A longer directory text is refused rather than cut, so the log never
    // lands in a folder the user did not name.
    if (logDir.size() > kMaxLogDirLength) {
      status = QOR_OSL_STATUS(16);
      osl_file_note_failure(logDir.c_str(), ENAMETOOLONG);
    } else if (osl_file_is_dir(logDir.c_str()) != 0) {
      status = QOR_OSL_STATUS(16);
      osl_file_note_missing(logDir.c_str(), true);
    } else {
      dir = logDir;
    }
  } else {
    char dataDir[256];
    status = osl_clib_get_data_dir(dataDir, sizeof dataDir);
    if (status == 0) dir = dataDir;
  }
  if (status != 0) {
    reportSetupError("Error finding directory. No log will be generated.\n");
    if (logDir.empty())
      applog_warn_data_folder();
    else
      reportFailedPath();
    return status;
  }

  char name[64];
  std::snprintf(name, sizeof name, "%s-%llu-%d.log", "QORDEX",
                static_cast<unsigned long long>(osl_clib_time(nullptr)), int(::getpid()));
  std::string path = dir.empty() ? std::string(name) : dir + '/' + name;
  // The log is a new file of this run: a name that is taken (by a file of
  // another run or user, a FIFO, a link) is left as it is and the next free
  // one with a suffix is made instead. The open reports a failure to the
  // event log itself.
  FILE* file = osl_file_create_unique(path, OSL_FILE_WRITE_TEXT);
  if (file == nullptr) {
    reportSetupError("Error opening log file. No log will be generated.\n");
    reportFailedPath();
    return QOR_LIB_STATUS(16);
  }
  // A log whose identity cannot be had is kept rather than removed blind.
  g_log.made = {};
  osl_file_identify(file, &g_log.made);
  g_log.file = file;
  g_log.path = path;
  return 0;
}

void applog_close(uint32_t runResult) {
  DezozuDevlib::qorlib_unregister_app_logger();
  // Every write to the log leaves its error mark on the stream when it
  // failed (a full disk shows at the flush): a log with a gap is no log to
  // point the operator to.
  bool written = true;
  if (g_log.file != nullptr) {
    LogLock lock;
    t_driveLines.write(nullptr, {});  // a line left unended for a drive, ended
    written = std::fflush(g_log.file) == 0 && std::ferror(g_log.file) == 0;
    written = osl_file_close(g_log.file) == 0 && written;
    g_log.file = nullptr;
  }
  if (g_log.mutex != nullptr) osl_thread_close(&g_log.mutex);
  g_log.mutex = nullptr;
  // The levels go back to those of a log not yet opened, so a verbose
  // console of one run does not outlive its log.
  g_log.fileLevel = AppLogState{}.fileLevel;
  g_log.consoleLevel = AppLogState{}.consoleLevel;

  if (g_log.path.empty()) return;
  std::string path;
  path.swap(g_log.path);
  bool wanted = g_log.keep || (runResult & kRunFailedBit) != 0;
  if (wanted && written) {
    applog_print_err("\nSee log file '%s' for details.\n", path.c_str());
    return;
  }
  // Only the file this run made: one put at its name since stays.
  osl_file_remove_created(path.c_str(), g_log.made);
  if (wanted) applog_print_err("\nWarning: Error writing log file '%s'. No log was kept.\n", path.c_str());
}

void applog_keep_log() { g_log.keep = true; }

void applog_warn_data_folder() {
  static std::atomic<bool> warned{false};
  if (warned.exchange(true)) return;
  char setting[256] = {};
  if (osl_clib_getenv("programdata", setting, sizeof setting) != 0) std::snprintf(setting, sizeof setting, "%s", "?");
  // The folder that could not be made or used, and why, when the folder
  // lookup noted it; the setting alone otherwise.
  std::string failed;
  std::string reason;
  std::string text = osl_file_take_failure(failed, reason) ? common_path_failure_text(failed, reason) + ". " : "";
  text += "The program data folder is set by the environment variable programdata (now '" + osl_log_safe(setting) +
          "'): no log file and no CLI.log record are written.\n";
  reportSetupError(text.c_str());
}

void applog_set_console_level(int level) {
  int clamped = clampLevel(level);
  DezozuDevlib::qorlib_unregister_app_logger();
  DezozuDevlib::qorlib_register_app_logger(applog_logger_cb, osl_log_priority_e(clamped));
  g_log.consoleLevel = clamped;
}

int applog_get_file_level() { return g_log.fileLevel; }

void applog_dump_buffer(DezozuDevlib::QorBuffer& buffer) {
  LogLock lock;
  if (g_log.file == nullptr) return;
  std::stringstream dump;
  buffer.hexDump(dump);
  dump << '\n';
  t_driveLines.write(DezozuDevlib::qorlib_thread_log_drive(), dump.str());
}

int applog_logger_cb(osl_log_priority_e priority, const char* format, va_list args) {
  int written = 0;
  if (g_log.file != nullptr && priority <= g_log.fileLevel) {
    LogLock lock;
    written = emit(g_log.file, format, args);
  }
  if (priority <= g_log.consoleLevel) {
    FILE* console = priority < OSL_LOG_WARNING || g_log.traceOnError ? g_log.err : g_log.out;
    written = printLocked(console, nullptr, format, args, PrintKind::kTraced);
  }
  return written;
}
