// Library logging: one print call with a priority, forwarded to the
// application logger that the program registers.
#pragma once

#include <atomic>
#include <cstdarg>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

enum osl_log_priority_e {
  OSL_LOG_ALERT = 1,
  OSL_LOG_CRITICAL = 2,
  OSL_LOG_ERROR = 3,
  OSL_LOG_WARNING = 4,
  OSL_LOG_NOTICE = 5,
  OSL_LOG_INFO = 6,
  OSL_LOG_DEBUG = 7,
};

// The application logger: formats and emits one message. args is the print
// call's argument list, passed on unformatted.
typedef int (*qorlib_app_logger_t)(osl_log_priority_e priority, const char* format, va_list args);

namespace DezozuDevlib {
// Registering or unregistering returns once no other thread is in a call of
// the logger it replaces, so that the caller may then free what its logger
// uses; calls that begin meanwhile take the new logger and are not waited
// for. A logger may unregister from inside its own call: that call is not
// waited for.
void qorlib_register_app_logger(qorlib_app_logger_t logger, osl_log_priority_e level);
void qorlib_unregister_app_logger();
// The calling thread's mask (7 in a thread of the caller's own; a thread the
// library starts takes its starter's): its messages pass only up to it;
// other threads' are untouched. Answers the mask before; unmask sets 7.
unsigned char qorlib_mask_app_log(unsigned char mask);
unsigned char qorlib_unmask_app_log();
// Binds a mask cell to the calling thread, on top of its own mask: a long
// operation binds one cell to all its threads. Null unbinds. Answers the
// cell bound before. The cell must outlive the binding, and the threads the
// library starts from the thread meanwhile, which take it too.
const std::atomic<unsigned char>* qorlib_bind_thread_log_mask(const std::atomic<unsigned char>* cell);
// Binds to the calling thread the id of the drive it works for
// ("PHYSICALDRIVE1"; null: none) and answers the one bound before. The
// library carries it into the threads it starts from the thread, and binds
// each drive it examines in a listing of the host's drives itself, so that
// the logger can tell (qorlib_thread_log_drive) which drive a line is for,
// whichever of those threads logs it. The text must outlive the binding.
const char* qorlib_bind_thread_log_drive(const char* drive);
const char* qorlib_thread_log_drive();

// Binds a drive's id to the calling thread for a scope, and puts back the
// one it found at the end.
class QorLogDrive {
 public:
  explicit QorLogDrive(const char* drive) : m_found(qorlib_bind_thread_log_drive(drive)) {}
  ~QorLogDrive() { qorlib_bind_thread_log_drive(m_found); }
  QorLogDrive(const QorLogDrive&) = delete;
  QorLogDrive& operator=(const QorLogDrive&) = delete;

 private:
  const char* m_found;
};

}  // namespace DezozuDevlib

// What a thread's library messages are filtered and named by: its mask, the
// mask cell bound to it and the drive it works for. osl_thread_create gives the
// thread it starts its starter's, so that a thread the library starts for a
// caller's call logs as the caller's thread would.
struct osl_log_context {
  unsigned char mask;
  const std::atomic<unsigned char>* cell;
  const char* drive;
};
osl_log_context osl_log_get_context();
void osl_log_set_context(const osl_log_context& context);

int osl_log_print(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same with an argument list.
int osl_log_vprint(int priority, const char* format, va_list args);
int qorlib_forward_app_log(int priority, const char* format, va_list args);
void osl_log_set_hook();
void osl_log_clear_hook();
void osl_log_event(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
int osl_log_hex_dump(int priority, const unsigned char* data, unsigned length, const char* title);
void osl_log_priority_name(int priority, char* out, unsigned size);

// Where event-log reports go. On this host it is syslog under the source
// "QORDEX_MANAGEMENT"; tests replace it to capture the records.
struct osl_event_record {
  unsigned type;      // 1 error, 2 warning, 4 information
  unsigned event_id;  // 0xC0020001, 0x80020002 or 0x40020003
  const char* text;
};
typedef void (*osl_event_sink_t)(const osl_event_record& record);
osl_event_sink_t osl_log_set_event_sink(osl_event_sink_t sink);

QORDEX_API_END
