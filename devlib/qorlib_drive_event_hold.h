// Drive events held back while drives are examined side by side. The
// listing examines each drive in a thread of its own, and what each drive
// did to its commands (qorlib_drive_events.h) would reach the run's record
// in whatever order the threads met it; each examination holds its events
// instead, and the listing passes them on drive by drive in the order the
// drives are listed, as when it examined them one after another. A wait
// told while it lasts (QOR_EVENT_WAITING) is not held back, and the
// refusal watches of the examining thread see every event at once.
#pragma once

#include <string>
#include <vector>

#include "devlib/qorlib_drive_events.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// Events held back, with their own copies of their texts.
class QorHeldDriveEvents {
 public:
  // Passes what was held on to the sink, in the order it was reported (or
  // to the calling thread's own hold, when it has one).
  void report();

 private:
  friend void qorReportDriveEvent(const _QorDriveEvent& event);
  struct Held {
    _QorDriveEvent event;
    std::string device;
    std::string command;
  };
  std::vector<Held> held_;
};

// While one lasts, the events the calling thread reports go into held.
class QorDriveEventHold {
 public:
  explicit QorDriveEventHold(QorHeldDriveEvents& held);
  ~QorDriveEventHold();
  QorDriveEventHold(const QorDriveEventHold&) = delete;
  QorDriveEventHold& operator=(const QorDriveEventHold&) = delete;

 private:
  QorHeldDriveEvents* outer_;
};

}  // namespace DezozuDevlib

QORDEX_API_END
