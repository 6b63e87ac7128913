// An OS-layer event owned by a command object (osl/osl_event.h): made by the
// command's constructor, closed with the command. The commands' threads wait
// on such events (a run's end, an abort) instead of polling flags.
#pragma once

#include "osl/osl_handle.h"
#include "osl/qor_status.h"

namespace QordexCmdlib {

class QorCmdEvent {
 public:
  QorCmdEvent() = default;
  ~QorCmdEvent();
  QorCmdEvent(const QorCmdEvent&) = delete;
  QorCmdEvent& operator=(const QorCmdEvent&) = delete;

  // Makes the event, not set; code 8 without memory.
  qor_status_t create();
  operator osl_event_t() const { return m_event; }

 private:
  osl_event_t m_event = nullptr;
};

}  // namespace QordexCmdlib
