// Events owned by command objects.
#include "cmdlib/cmdlib_event.h"

#include "cmdlib/cmdlib_codes.h"
#include "osl/osl_event.h"
#include "osl/osl_thread.h"

// Makes the OS event once, answering 0 to create() calls that find it already there; the
// destructor closes it if it was made.
#define QOR_STATUS_UNIT "cmdlib_gencmd"

namespace QordexCmdlib {

QorCmdEvent::~QorCmdEvent() {
  if (m_event != nullptr) osl_thread_close(&m_event);
}

qor_status_t QorCmdEvent::create() {
  if (m_event != nullptr) return 0;
  return osl_event_create(&m_event) == 0 ? 0 : QOR_LIB_STATUS(kCmdOutOfMemory);
}

}  // namespace QordexCmdlib
