/*
 * Swaps the log's event sink for one that appends a copy of each record to one static list, which
 * construction and destruction both empty, so captures share their events.
 */
#include "testutil/event_capture.h"

namespace qortest {
namespace {

std::vector<EventCapture::Event>& captured() {
  static std::vector<EventCapture::Event> events;
  return events;
}

void captureEvent(const osl_event_record& record) {
  // A null text is kept as an empty string, because std::string cannot be built from null.
  captured().push_back({record.type, record.event_id, record.text ? record.text : ""});
}

}  // namespace

EventCapture::EventCapture() : m_previous(osl_log_set_event_sink(captureEvent)) { captured().clear(); }

EventCapture::~EventCapture() {
  osl_log_set_event_sink(m_previous);
  captured().clear();
}

const std::vector<EventCapture::Event>& EventCapture::events() const { return captured(); }

std::vector<std::string> EventCapture::texts() const {
  std::vector<std::string> texts;
  for (const Event& event : captured()) texts.push_back(event.text);
  return texts;
}

void EventCapture::clear() { captured().clear(); }

}  // namespace qortest
