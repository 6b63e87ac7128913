// What a drive refused while a piece of work was being done with it. Opening
// a drive sends it a run of commands (INQUIRY and its pages, READ CAPACITY,
// REPORT SUPPORTED OPERATION CODES, the properties), and any of them may be
// refused for a reason the drive gives: reserved by another host, a format
// or sanitize under way, not ready. The open then fails with a status that
// by itself says nothing of that (an INQUIRY that failed, a drive that is not
// the maker's). A watch keeps the refusals reported (qorReportDriveEvent)
// for the commands sent from its thread while it lasts, so that the one who
// opened the drive can tell a drive that refused from one it cannot use, and
// say why.
#pragma once

#include "devlib/qorlib_drive_events.h"
#include "devlib/qorlib_drive_judge.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

class QorRefusalWatch {
 public:
  // Watches the commands this thread sends from now on; watches nest, and
  // each sees what is reported while it lasts.
  QorRefusalWatch();
  ~QorRefusalWatch();
  QorRefusalWatch(const QorRefusalWatch&) = delete;
  QorRefusalWatch& operator=(const QorRefusalWatch&) = delete;

  // Whether a drive refused a command for a reason it gave.
  bool met() const { return refusal_.refusal != QOR_REFUSAL_NONE; }
  // The last such refusal, which is the one that ended the work when it
  // failed; and the status its command ended with (0 when its sender gave
  // none).
  const _QorFailureJudgement& refusal() const { return refusal_; }
  qor_status_t status() const { return status_; }

  // Notes event in every watch of the calling thread (qorReportDriveEvent
  // calls it for each event).
  static void noteReported(const _QorDriveEvent& event);

 private:
  QorRefusalWatch* outer_;
  _QorFailureJudgement refusal_;
  qor_status_t status_ = 0;
};

}  // namespace DezozuDevlib

QORDEX_API_END
