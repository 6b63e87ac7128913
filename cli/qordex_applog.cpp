// The application log: console and log-file prints under one mutex, the
// per-run log file and the library's logger callback.
#include "cli/qordex_applog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <new>


#define QOR_STATUS_UNIT "qordex_common"

namespace {

constexpr unsigned kMaxLogDirLength = 255;
constexpr uint32_t kRunFailedBit = 0x80000000u;

// Process-wide state of the application log. The handles and levels are set
// on the main thread before any other thread prints and after they ended;
// the mutex serialises the prints themselves.
struct AppLogState {
  FILE* out = nullptr;
  FILE* err = nullptr;
  FILE* file = nullptr;
  std::string path;
  std::mutex* mutex = nullptr;
  int fileLevel = OSL_LOG_ERROR;
  int consoleLevel = OSL_LOG_CRITICAL;
  bool keep = false;
};
AppLogState g_log;

// Holds the log mutex for one print; before applog_init and after
// applog_close there is none and prints run unlocked.
std::unique_lock<std::mutex> lockLog() {
  if (g_log.mutex == nullptr) return {};
  return std::unique_lock<std::mutex>(*g_log.mutex);
}

int clampLevel(int level) { return std::min(level, int(OSL_LOG_INFO)); }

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

// Writes to each stream that is set, under one hold of the mutex, and
// answers the count of the last write.
int printLocked(FILE* first, FILE* second, const char* format, va_list args) {
  auto lock = lockLog();
  int written = 0;
  if (first != nullptr) written = writeTo(first, format, args);
  if (second != nullptr) written = writeTo(second, format, args);
  return written;
}

// The early error lines of the log set-up go out unlocked, to the process's
// error stream when main has not set one yet.
void reportSetupError(const char* text) {
  FILE* err = g_log.err != nullptr ? g_log.err : stderr;
  std::fputs(text, err);
  std::fflush(err);
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The program data folder: $programdata/vorlane/QORDEX (/var/lib when the
// variable is unset), made level by level when missing.
qor_status_t programDataDir(std::string& dir) {
  const char* base = std::getenv("programdata");
  std::string path = base != nullptr && *base != '\0' ? base : "/var/lib";
  for (const char* level : {"vorlane", "QORDEX"}) {
    path += '/';
    path += level;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return QOR_SYS_STATUS(errno);
  }
  if (!isDirectory(path)) return QOR_OSL_STATUS(16);
  dir = path;
  return 0;
}

}  // namespace

void applog_set_console(FILE* out, FILE* err) {
  g_log.out = out;
  g_log.err = err;
}

#define APPLOG_PRINT(first, second)                              \
  va_list args;                                                  \
  va_start(args, format);                                        \
  int written = printLocked((first), (second), format, args);    \
  va_end(args);                                                  \
  return written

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

int applog_print_verbose(const char* format, ...) {
  FILE* console = g_log.consoleLevel == OSL_LOG_INFO ? g_log.out : nullptr;
  APPLOG_PRINT(console, g_log.file);
}

int applog_fprint(FILE* file, const char* format, ...) {
  if (file == nullptr) return 0;
  APPLOG_PRINT(file, nullptr);
}

#undef APPLOG_PRINT

qor_status_t applog_init(int fileLevel, int consoleLevel, const std::string& logDir) {
  // The library forwards everything up to Info; the callback filters further.
  DezozuDevlib::qorlib_register_app_logger(applog_logger_cb, OSL_LOG_INFO);
  g_log.fileLevel = clampLevel(fileLevel);
  g_log.consoleLevel = clampLevel(consoleLevel);
  g_log.mutex = new (std::nothrow) std::mutex;
  if (g_log.mutex == nullptr) return QOR_OSL_STATUS(1);
  return applog_open_file(logDir);
}

qor_status_t applog_open_file(const std::string& logDir) {
  std::string dir;
  qor_status_t status = 0;
  if (!logDir.empty()) {
    // A longer directory text is refused rather than cut, so the log never
    // lands in a folder the user did not name.
    if (logDir.size() > kMaxLogDirLength || !isDirectory(logDir))
      status = QOR_OSL_STATUS(16);
    else
      dir = logDir;
  } else {
    status = programDataDir(dir);
  }
  if (status != 0) {
    reportSetupError("Error finding directory. No log will be generated.\n");
    return status;
  }

  char name[64];
  std::snprintf(name, sizeof name, "%s-%llu-%d.log", "QORDEX",
                static_cast<unsigned long long>(std::time(nullptr)), int(::getpid()));
  std::string path = dir.empty() ? std::string(name) : dir + '/' + name;
  FILE* file = std::fopen(path.c_str(), "ae");
  if (file == nullptr) {
    unsigned error = unsigned(errno);
    osl_log_event(OSL_LOG_ERROR, "File: %s couldn't be opened (Error: [%u])\n", path.c_str(), error);
    reportSetupError("Error opening log file. No log will be generated.\n");
    return QOR_LIB_STATUS(16);
  }
  g_log.file = file;
  g_log.path = path;
  return 0;
}

void applog_close(uint32_t runResult) {
  DezozuDevlib::qorlib_unregister_app_logger();
  if (g_log.file != nullptr) {
    auto lock = lockLog();
    std::fclose(g_log.file);
    g_log.file = nullptr;
  }
  delete g_log.mutex;
  g_log.mutex = nullptr;

  if (g_log.path.empty()) return;
  std::string path;
  path.swap(g_log.path);
  if (g_log.keep || (runResult & kRunFailedBit) != 0)
    applog_print_out("\nSee log file '%s' for details.\n", path.c_str());
  else
    std::remove(path.c_str());
}

void applog_keep_log() { g_log.keep = true; }

void applog_set_console_level(int level) {
  int clamped = clampLevel(level);
  DezozuDevlib::qorlib_unregister_app_logger();
  DezozuDevlib::qorlib_register_app_logger(applog_logger_cb, osl_log_priority_e(clamped));
  g_log.consoleLevel = clamped;
}

int applog_get_file_level() { return g_log.fileLevel; }

int applog_logger_cb(osl_log_priority_e priority, const char* format, va_list args) {
  int written = 0;
  if (g_log.file != nullptr && priority <= g_log.fileLevel) {
    auto lock = lockLog();
    written = writeTo(g_log.file, format, args);
  }
  if (priority <= g_log.consoleLevel) {
    FILE* console = priority < OSL_LOG_WARNING ? g_log.err : g_log.out;
    written = printLocked(console, nullptr, format, args);
  }
  return written;
}
