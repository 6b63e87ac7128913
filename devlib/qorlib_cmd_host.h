// What the host said of the last command a command set sent, beside its
// status word. A failed media command is judged by both: whether the drive's
// own account came back at all, and whether the target turned the command
// back unrun (BUSY, TASK SET FULL) and asks to be asked again.
#pragma once

#include <cstdint>

#include "osl/osl_dev.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

struct QorCmdHost {
  bool failed = false;     // the host failed the request itself: nothing of the drive came back
  uint8_t scsiStatus = 0;  // the target's SCSI status; GOOD where the route carries none

  void note(const _osl_dev_cmd& cmd) {
    failed = cmd.host_failed != 0;
    scsiStatus = cmd.scsi_status;
  }
};

}  // namespace DezozuDevlib

QORDEX_API_END
