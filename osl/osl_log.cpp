// Library logging: the print call, the forwarder to the registered application
// logger with its level and each thread's log context, the hex dump and the
// event log.
#include "osl/osl_log.h"

#include <syslog.h>

#include <atomic>

#include <cstdio>
#include <cstring>
#include <mutex>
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
std::atomic<int> g_loggerLevel{1};

// A registered logger as published, with the calls under way that took it.
// A change publishes the new logger in another slot, marks the slot it
// replaced and then waits only for the calls counted there: calls that
// begin meanwhile find the new slot, so a change returns while other threads
// keep logging. The mark shares the word of the count, so that a call learns
// from counting itself whether it came in time to take the slot's logger or
// has to back out and take the new one: the call costs no more than
// counting in and out. Slots are never freed, only reused once no call is
// counted in them and no change waits on them, because a call may count
// itself in a slot it read just before the slot was replaced.
struct LoggerSlot {
  std::atomic<qorlib_app_logger_t> logger{nullptr};
  // The calls counted here, with kReplaced once a change replaced the slot.
  std::atomic<unsigned> calls{0};
  // Set while a change waits for the calls counted here, so that the slot
  // is not reused meanwhile.
  std::atomic<bool> waited{false};
  LoggerSlot* next = nullptr;  // the list of all slots, under g_publishing
};
constexpr unsigned kReplaced = 1u << 31;
LoggerSlot g_firstSlot;
std::atomic<LoggerSlot*> g_current{&g_firstSlot};
// Held while a change picks a slot and publishes, never while it waits.
std::mutex g_publishing;

class LoggerCall;
// The calling thread's innermost call into the logger.
thread_local const LoggerCall* t_innermost = nullptr;

// One call into the logger, counted in the slot whose logger it takes while
// it runs. A thread's calls form a chain, so that a change made from inside
// a call knows the thread's own calls and does not wait for them.
class LoggerCall {
 public:
  explicit LoggerCall(LoggerSlot* slot) : m_slot(enter(slot)), m_innermost(t_innermost), m_outer(m_innermost) {
    m_innermost = this;
  }
  ~LoggerCall() {
    m_innermost = m_outer;
    leave(*m_slot);
  }
  LoggerCall(const LoggerCall&) = delete;
  LoggerCall& operator=(const LoggerCall&) = delete;

  qorlib_app_logger_t logger() const { return m_slot->logger.load(); }

  // The calling thread's calls counted in slot.
  static unsigned ownCalls(const LoggerSlot& slot) {
    unsigned own = 0;
    for (const LoggerCall* call = t_innermost; call != nullptr; call = call->m_outer)
      if (call->m_slot == &slot) ++own;
    return own;
  }

 private:
  // Counts a call in slot, read as the current one, or, when it finds that
  // slot replaced, in the one current then; answers the slot counted in.
  static LoggerSlot* enter(LoggerSlot* slot) {
    while ((slot->calls.fetch_add(1) & kReplaced) != 0) {
      leave(*slot);
      slot = g_current.load();
    }
    return slot;
  }
  // Only a replaced slot has a change waiting on it.
  static void leave(LoggerSlot& slot) {
    if ((slot.calls.fetch_sub(1) & kReplaced) != 0) slot.calls.notify_all();
  }

  LoggerSlot* m_slot;
  // The thread's innermost call, looked up once: some compilers look up a
  // thread-local variable of a shared library again at each use.
  const LoggerCall*& m_innermost;
  const LoggerCall* m_outer;
};

// A slot to publish the next logger in: one that no call is counted in and
// no change waits on, or a new one. The list grows only to as many slots as
// there were calls and changes under way at once.
LoggerSlot* freeSlot(const LoggerSlot* current) {
  for (LoggerSlot* slot = &g_firstSlot;; slot = slot->next) {
    if (slot != current && (slot->calls.load() & ~kReplaced) == 0 && !slot->waited.load()) return slot;
    if (slot->next == nullptr) return slot->next = new LoggerSlot;
  }
}

// Publishes logger and waits until no other thread is in a call that took
// the logger it replaces. The slot's logger is set before its mark is taken
// off, so a call counted in it after that takes the new logger. A call
// counted in the replaced slot before the mark is waited for. A thread
// waiting here begins no calls, and any later change replaces a logger
// published after this one's, which the thread is in no call of: of two
// threads that change the logger from inside their calls, the later never
// waits for the earlier, so they never wait for each other.
void changeLogger(qorlib_app_logger_t logger) {
  LoggerSlot* replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_publishing);
    replaced = g_current.load();
    LoggerSlot* slot = freeSlot(replaced);
    slot->logger.store(logger);
    slot->calls.fetch_and(~kReplaced);
    g_current.store(slot);
    replaced->waited.store(true);
    replaced->calls.fetch_or(kReplaced);
  }
  const unsigned own = LoggerCall::ownCalls(*replaced);
  for (unsigned calls = replaced->calls.load(); (calls & ~kReplaced) != own; calls = replaced->calls.load())
    replaced->calls.wait(calls);
  replaced->waited.store(false);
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

const char* qorlib_bind_thread_log_drive(const char* drive) { return std::exchange(t_context.drive, drive); }

const char* qorlib_thread_log_drive() { return t_context.drive; }

}  // namespace DezozuDevlib

osl_log_context osl_log_get_context() { return t_context; }

void osl_log_set_context(const osl_log_context& context) { t_context = context; }

unsigned char osl_log_quiet(unsigned char mask) { return std::exchange(t_quiet, mask); }

int qorlib_forward_app_log(int priority, const char* format, va_list args) {
  // Only values of the priority type reach the logger (0 .. 7).
  LoggerSlot* slot = g_current.load();
  if (slot->logger.load() == nullptr || priority < 0 || priority > OSL_LOG_DEBUG || priority > g_loggerLevel.load() ||
      priority > int(t_context.mask) || priority > int(t_quiet) ||
      (t_context.cell != nullptr && priority > int(t_context.cell->load())))
    return 0;
  LoggerCall call(slot);
  qorlib_app_logger_t logger = call.logger();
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
