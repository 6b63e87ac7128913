// The application log: every console and log-file print of the program, the
// per-run log file and the logger callback that brings the library's messages
// to both.
//
// The program frame uses it like this:
//   applog_set_console(stdout, stderr);              // first thing in main
//   applog_init(3, 2, logdir);                       // or 6, 6 with verbose
//   if (keep requested) applog_keep_log();
//   ... run the command; print with applog_print_* ...
//   applog_close(run_result);                        // deletes or keeps the file
//
// Every print takes the log mutex (once applog_init made it), writes, and
// flushes the stream. Each returns the character count of its last write,
// 0 when it wrote nothing. In the log file, each line a thread prints while
// it works for one of several drives at once (DezozuDevlib::
// qorlib_thread_log_drive) begins with the drive's id in brackets
// ("[PHYSICALDRIVE1] "), and is written whole as soon as it is ended.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "osl/osl_log.h"
#include "osl/qor_status.h"

// The console streams the prints use; unset streams are skipped.
void applog_set_console(FILE* out, FILE* err);

int applog_print_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
int applog_print_err(const char* format, ...) __attribute__((format(printf, 1, 2)));
int applog_print_out_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
int applog_print_err_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
int applog_print_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The log file, and standard output when the console level is 6 (verbose).
int applog_print_verbose(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The given stream only; 0 without one.
int applog_fprint(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Progress redrawn in place on the console ("\r%30s\rRemained LBA(s): %llu",
// "Test execution progress: %d%%\r", a "." or "\b \b" between two redraws),
// to standard output or standard error. A line such prints leave showing
// stays open to their next print; any other print to the same console line
// meanwhile (a drive's wait told from another thread, a library message)
// first ends it with a line feed, unless its text begins with one, so that
// the two never share a line. The progress goes on at its next redraw, on
// the line below. Standard output and error share one console line when
// they are the same file (one terminal, or one pipe or file as "2>&1"
// makes); apart, a progress line on one is no concern of prints to the
// other. The log file is never touched by this.
int applog_progress_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
int applog_progress_err(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The console print to standard error (toError) or standard output, as
// progress or as lines: for callers that send the operator's text to
// standard error while standard output carries a document.
using applog_print_fn = int (*)(const char* format, ...);
applog_print_fn applog_console_print(bool toError, bool progress);

// Console output of one drive held back while several drives work side by
// side, so that what each prints reaches the console whole and in the order
// of the drives, not torn by the others'. A print of the program's that
// begins with the drive's name and a colon ("PHYSICALDRIVE1: ...") says
// whose it is and goes out at once: a wait for the drive is told while it
// lasts. The library's messages (the verbose trace) stay in order with the
// rest. The log file is written as usual.
class AppLogHeldConsole {
 public:
  explicit AppLogHeldConsole(std::string drive) : m_drive(std::move(drive)) {}
  // Writes what was held, in the order it was printed, under one hold of the
  // log mutex: no other print comes between.
  void release();
  // Keeps text printed to stream (traced: a library message) unless it goes
  // out at once; false when it does.
  bool keep(FILE* stream, const std::string& text, bool traced);

 private:
  std::string m_drive;
  std::vector<std::pair<FILE*, std::string>> m_held;
};

// While one lasts, what the calling thread prints to the console goes into
// held.
class AppLogConsoleHold {
 public:
  explicit AppLogConsoleHold(AppLogHeldConsole& held);
  ~AppLogConsoleHold();
  AppLogConsoleHold(const AppLogConsoleHold&) = delete;
  AppLogConsoleHold& operator=(const AppLogConsoleHold&) = delete;

 private:
  AppLogHeldConsole* m_outer;
};

// The buffer's hex dump and a line feed, to the log file only.
void applog_dump_buffer(DezozuDevlib::QorBuffer& buffer);
// Registers the library logger, sets the levels (each at most 6), creates the
// mutex and opens the log file in logDir (the program data folder when empty).
qor_status_t applog_init(int fileLevel, int consoleLevel, const std::string& logDir);
qor_status_t applog_open_file(const std::string& logDir);
// Unregisters the logger and closes the file; deletes it after a successful
// run (bit 31 of runResult clear) unless it is kept, else prints its path.
void applog_close(uint32_t runResult);
void applog_keep_log();
// While on, the verbose trace and the library's messages that would reach
// standard output go to standard error: standard output then carries one
// JSON, XML or terse document and nothing else.
void applog_set_trace_on_error(bool on);
// Once a process: the program-data folder (named) cannot be had, so no log
// file and no CLI.log record are written. Every place that needs the folder
// calls it; the operator reads one line.
void applog_warn_data_folder();
void applog_set_console_level(int level);
int applog_get_file_level();

// The callback registered with the library: priorities up to the file level
// go to the log file, up to the console level to the console (standard error
// below Warning, standard output otherwise).
int applog_logger_cb(osl_log_priority_e priority, const char* format, va_list args);
