// The watches of each thread, innermost first.
#include "devlib/qorlib_refusal_watch.h"

namespace DezozuDevlib {

namespace {

// A drive's commands are sent from the thread that does the work with it,
// and each thread watches its own.
thread_local QorRefusalWatch* t_innermost = nullptr;

}  // namespace

QorRefusalWatch::QorRefusalWatch() : outer_(t_innermost) { t_innermost = this; }

QorRefusalWatch::~QorRefusalWatch() { t_innermost = outer_; }

void QorRefusalWatch::noteReported(const _QorDriveEvent& event) {
  _QorFailureJudgement refusal = event.failure;
  // A drive that stayed busy through its spell refuses the command as one
  // it answers busy later on: the same reason, whichever of the two ended
  // the work.
  if (event.kind == QOR_EVENT_STAYED_BUSY) {
    refusal.kind = QOR_FAILURE_REFUSED;
    refusal.refusal = QOR_REFUSAL_STAYED_BUSY;
  } else if (event.kind != QOR_EVENT_REFUSED || refusal.refusal == QOR_REFUSAL_NONE) {
    return;
  }
  for (QorRefusalWatch* watch = t_innermost; watch != nullptr; watch = watch->outer_) {
    watch->refusal_ = refusal;
    watch->status_ = event.status;
  }
}

}  // namespace DezozuDevlib
