// Library logging: the print call, the forwarder to the registered application
// logger with its level and each thread's log context, the hex dump and the
// event log.
#include "osl/osl_log.h"

#include <syslog.h>

#include <atomic>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "osl/osl_hexdump.h"
#include "osl/osl_log_quiet.h"

namespace {

// Process-wide logging state, set at start-up and shut-down; the registered
// logger serialises its own output. The values are atomic because every
// thread of a multi-drive run reads them.
using Hook = int (*)(int, const char*, va_list);
std::atomic<Hook> g_hook{nullptr};
std::atomic<qorlib_app_logger_t> g_logger{nullptr};
std::atomic<int> g_loggerLevel{1};

// Calls into the logger under way, in all threads and in this one, and the
// part of them made by threads that wait in a change of logger. A change
// waits until every call left is its own or such a waiting thread's: a call
// that took the logger before the change counted itself before it took it,
// so the change sees it until it ends. Calls that begin after the change
// find the new logger (none after an unregistering, so those end at once).
// A thread that changes the logger from inside a call is not waited for by
// another thread's change meanwhile, so that two such changes do not wait
// for each other.
std::atomic<unsigned> g_calls{0};
std::atomic<unsigned> g_callsWaiting{0};
std::atomic<unsigned> g_changes{0};
thread_local unsigned t_calls = 0;

// One call into the logger, counted while it runs.
class LoggerCall {
 public:
  LoggerCall() {
    g_calls.fetch_add(1);
    ++t_calls;
  }
  ~LoggerCall() {
    --t_calls;
    g_calls.fetch_sub(1);
    if (g_changes.load() != 0) g_calls.notify_all();
  }
  LoggerCall(const LoggerCall&) = delete;
  LoggerCall& operator=(const LoggerCall&) = delete;
};

void changeLogger(qorlib_app_logger_t logger) {
  g_changes.fetch_add(1);
  g_callsWaiting.fetch_add(t_calls);
  g_logger.store(logger);
  for (unsigned calls = g_calls.load(); calls != g_callsWaiting.load(); calls = g_calls.load()) g_calls.wait(calls);
  g_callsWaiting.fetch_sub(t_calls);
  g_changes.fetch_sub(1);
}

// The log context is the thread's own: the threads of a multi-drive run each
// work with one drive, and what one quietens while it probes its drive or
// reads the drive's internal log must not hide a line another drive's thread
// logs meanwhile.
thread_local osl_log_context t_context{7, nullptr, nullptr};
// The library's own quietening of the thread (osl_log_quiet.h), apart from
// the caller's mask.
thread_local unsigned char t_quiet = 7;

void syslogSink(const osl_event_record& record) {
  int level = record.type == 1 ? LOG_ERR : record.type == 2 ? LOG_WARNING : LOG_INFO;
  openlog("QORDEX_MANAGEMENT", LOG_PID, LOG_USER);
  syslog(level, "[event 0x%08X] %s", record.event_id, record.text);
  closelog();
}
std::atomic<osl_event_sink_t> g_eventSink{syslogSink};

const char* const kPriorityNames[] = {"Alert", "Critical", "Error", "Warning", "Notice", "Info", "Debug"};

}  // namespace

namespace DezozuDevlib {

void qorlib_register_app_logger(qorlib_app_logger_t logger, osl_log_priority_e level) {
  g_loggerLevel = level;
  changeLogger(logger);
  osl_log_set_hook();
}

void qorlib_unregister_app_logger() { changeLogger(nullptr); }

unsigned char qorlib_mask_app_log(unsigned char mask) { return std::exchange(t_context.mask, mask); }

unsigned char qorlib_unmask_app_log() { return qorlib_mask_app_log(7); }

const std::atomic<unsigned char>* qorlib_bind_thread_log_mask(const std::atomic<unsigned char>* cell) {
  return std::exchange(t_context.cell, cell);
}

void* qorlib_bind_thread_log_tag(void* tag) { return std::exchange(t_context.tag, tag); }

void* qorlib_thread_log_tag() { return t_context.tag; }

}  // namespace DezozuDevlib

osl_log_context osl_log_get_context() { return t_context; }

void osl_log_set_context(const osl_log_context& context) { t_context = context; }

unsigned char osl_log_quiet(unsigned char mask) { return std::exchange(t_quiet, mask); }

int qorlib_forward_app_log(int priority, const char* format, va_list args) {
  // Only values of the priority type reach the logger (0 .. 7).
  if (g_logger.load() == nullptr || priority < 0 || priority > OSL_LOG_DEBUG || priority > g_loggerLevel.load() ||
      priority > int(t_context.mask) || priority > int(t_quiet) ||
      (t_context.cell != nullptr && priority > int(t_context.cell->load())))
    return 0;
  LoggerCall call;
  qorlib_app_logger_t logger = g_logger.load();
  return logger != nullptr ? logger(osl_log_priority_e(priority), format, args) : 0;
}

void osl_log_set_hook() { g_hook = qorlib_forward_app_log; }
void osl_log_clear_hook() { g_hook = nullptr; }

int osl_log_vprint(int priority, const char* format, va_list args) {
  Hook hook = g_hook.load();
  if (hook == nullptr || priority < 0 || priority > OSL_LOG_DEBUG) return 0;
  return hook(priority, format, args);
}

int osl_log_print(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = osl_log_vprint(priority, format, args);
  va_end(args);
  return result;
}

osl_event_sink_t osl_log_set_event_sink(osl_event_sink_t sink) {
  return g_eventSink.exchange(sink ? sink : syslogSink);
}

void osl_log_event(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) {
    va_end(args);
    return;
  }
  std::vector<char> text(size_t(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);

  osl_event_record record{};
  if (priority >= 1 && priority <= 3) {
    record.type = 1;
    record.event_id = 0xC0020001u;
  } else if (priority == 4 || priority == 5) {
    record.type = 2;
    record.event_id = 0x80020002u;
  } else {
    record.type = 4;
    record.event_id = 0x40020003u;
  }
  record.text = text.data();
  g_eventSink.load()(record);
}

int osl_log_hex_dump(int priority, const unsigned char* data, unsigned length, const char* title) {
  if (g_hook.load() == nullptr) return 0;
  osl_log_print(priority, "%s\n", title ? title : "Buffer hex-dump");
  osl_hex_dump_lines(data, length,
                     [](void* context, const char* line) { osl_log_print(*static_cast<int*>(context), "%s\n", line); },
                     &priority);
  return 0;
}

void osl_log_priority_name(int priority, char* out, unsigned size) {
  if (out == nullptr || size == 0) return;
  std::memset(out, 0, size);
  if (priority >= 1 && priority <= 7) std::snprintf(out, size, "%s", kPriorityNames[priority - 1]);
}
