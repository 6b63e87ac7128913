// Captures event-log reports for a test in place of syslog.
#pragma once

#include <string>
#include <vector>

#include "osl/osl_log.h"

namespace qortest {

class EventCapture {
 public:
  struct Event {
    unsigned type;
    unsigned event_id;
    std::string text;
  };
  EventCapture();
  ~EventCapture();
  EventCapture(const EventCapture&) = delete;
  EventCapture& operator=(const EventCapture&) = delete;

  const std::vector<Event>& events() const;
  std::vector<std::string> texts() const;
  void clear();

 private:
  osl_event_sink_t m_previous;
};

}  // namespace qortest
