// The registered sink of drive events.
#include "devlib/qorlib_drive_events.h"

#include <mutex>

#include "devlib/qorlib_drive_event_hold.h"
#include "devlib/qorlib_refusal_watch.h"
#include "devlib/qorlib_drive_record.h"

namespace DezozuDevlib {

namespace {

// Registered once by the program at start and removed at its end; the lock
// keeps a report from racing the removal. It is the thread's own again
// inside a call of the sink, so that a sink may remove or replace itself (or
// report) from there: the call in progress ends as it is, later reports go
// to what is registered then.
std::recursive_mutex g_sinkMutex;
qorlib_drive_event_sink_t g_sink = nullptr;
void* g_sinkContext = nullptr;

// The program's own probes under way on this thread: a drive's commands
// are sent from the thread that does the work with it.
thread_local unsigned t_ownProbes = 0;

// Where the calling thread's events are held back, if anywhere.
thread_local QorHeldDriveEvents* t_holding = nullptr;

// Hands event to the registered sink, if there is one.
void toSink(const _QorDriveEvent& event) {
  std::lock_guard<std::recursive_mutex> lock(g_sinkMutex);
  // Taken before the call: the sink may change the registration in it.
  const qorlib_drive_event_sink_t sink = g_sink;
  void* const context = g_sinkContext;
  if (sink != nullptr) sink(context, event);
}

}  // namespace

QorOwnProbe::QorOwnProbe() { ++t_ownProbes; }

QorOwnProbe::~QorOwnProbe() { --t_ownProbes; }

bool QorOwnProbe::active() { return t_ownProbes != 0; }

void qorlib_register_drive_event_sink(qorlib_drive_event_sink_t sink, void* context) {
  std::lock_guard<std::recursive_mutex> lock(g_sinkMutex);
  g_sink = sink;
  g_sinkContext = sink != nullptr ? context : nullptr;
}

void qorReportDriveEvent(const _QorDriveEvent& event) {
  QorRefusalWatch::noteReported(event);
  if (event.kind == QOR_EVENT_REFUSED) qorNoteStateMet(event.device, event.failure);
  _QorDriveEvent marked = event;
  marked.ownProbe = event.ownProbe || QorOwnProbe::active();
  if (t_holding == nullptr || event.kind == QOR_EVENT_WAITING) {
    toSink(marked);
    return;
  }
  t_holding->held_.push_back(
      {marked, event.device != nullptr ? event.device : "", event.command != nullptr ? event.command : ""});
}

void QorHeldDriveEvents::report() {
  for (Held& held : held_) {
    // Held back where the calling thread holds its own events.
    if (t_holding != nullptr && t_holding != this) {
      t_holding->held_.push_back(std::move(held));
      continue;
    }
    held.event.device = held.device.c_str();
    held.event.command = held.command.c_str();
    toSink(held.event);
  }
  held_.clear();
}

QorDriveEventHold::QorDriveEventHold(QorHeldDriveEvents& held) : outer_(t_holding) { t_holding = &held; }

QorDriveEventHold::~QorDriveEventHold() { t_holding = outer_; }

void qorReportShownRefusal(const std::string& device, const _QorFailureJudgement& refusal, bool documented) {
  if (device.empty() || refusal.refusal == QOR_REFUSAL_NONE) return;
  _QorDriveEvent event;
  event.kind = QOR_EVENT_REFUSED;
  event.device = device.c_str();
  event.failure = refusal;
  event.shownElsewhere = true;
  event.documentedElsewhere = documented;
  qorReportDriveEvent(event);
}

void qorReportStateShown(const std::string& device, _QorRefusal state) {
  if (device.empty() || state == QOR_REFUSAL_NONE) return;
  _QorDriveEvent event;
  event.kind = QOR_EVENT_STATE_SHOWN;
  event.device = device.c_str();
  event.failure.kind = QOR_FAILURE_REFUSED;
  event.failure.refusal = state;
  qorReportDriveEvent(event);
}

}  // namespace DezozuDevlib
