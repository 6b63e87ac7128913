// Library logging: the print call, the forwarder to the registered application
// logger with its level and mask, the hex dump and the event log.
#include "osl/osl_log.h"

#include <syslog.h>

#include <atomic>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "osl/osl_hexdump.h"

namespace {

// Process-wide logging state, set at start-up and shut-down, so it takes no
// lock; the registered logger serialises its own output. The values are
// atomic because every thread of a multi-drive run reads them.
using Hook = int (*)(int, const char*, va_list);
std::atomic<Hook> g_hook{nullptr};
std::atomic<qorlib_app_logger_t> g_logger{nullptr};
std::atomic<int> g_loggerLevel{1};

// The mask is the thread's own: the threads of a multi-drive run each work
// with one drive, and what one quietens while it probes its drive or reads
// the drive's internal log must not hide a line another drive's thread logs
// meanwhile.
thread_local unsigned char t_mask = 7;
thread_local const std::atomic<unsigned char>* t_maskCell = nullptr;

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
  g_logger = logger;
  g_loggerLevel = level;
  osl_log_set_hook();
}

void qorlib_unregister_app_logger() { g_logger = nullptr; }

unsigned char qorlib_mask_app_log(unsigned char mask) { return std::exchange(t_mask, mask); }

unsigned char qorlib_unmask_app_log() { return qorlib_mask_app_log(7); }

void qorlib_bind_thread_log_mask(const std::atomic<unsigned char>* cell) { t_maskCell = cell; }

}  // namespace DezozuDevlib

int qorlib_forward_app_log(int priority, const char* format, va_list args) {
  qorlib_app_logger_t logger = g_logger.load();
  // Only values of the priority type reach the logger (0 .. 7).
  if (logger == nullptr || priority < 0 || priority > OSL_LOG_DEBUG || priority > g_loggerLevel.load() ||
      priority > int(t_mask) || (t_maskCell != nullptr && priority > int(t_maskCell->load())))
    return 0;
  return logger(osl_log_priority_e(priority), format, args);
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
