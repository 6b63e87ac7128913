// What the host said of the last command a command set sent, beside its
// status word. A failed command is judged by both (qorlib_drive_judge.h):
// whether the drive's own account came back at all, and whether the target
// turned the command back unrun (BUSY, TASK SET FULL) and asks to be asked
// again. It also counts what the command sets settled on their own for the
// drive object's life: the commands that completed only when sent again, and
// the BUSY answers they waited out.
#pragma once

#include <cstdint>

#include "devlib/qorlib_cmd_effect.h"
#include "osl/osl_dev.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

struct QorCmdHost {
  bool failed = false;     // the host failed the request itself: nothing of the drive came back
  uint8_t scsiStatus = 0;  // the target's SCSI status; GOOD where the route carries none
  // UNIT ATTENTION answers the transport sent the last command again after.
  uint8_t unitAttentions = 0;
  // Why the drive refused the last command, when its command set asked it
  // (a _QorRefusal; 0: not asked, or no reason found).
  uint8_t refusal = 0;

  // Commands the command sets sent again and that then completed, and the
  // BUSY answers they waited out, since the drive object was made; and every
  // command sent.
  uint64_t transients = 0;
  uint64_t busyRetries = 0;
  uint64_t commands = 0;
  // The drive's id, for what is reported of it (the drive object's own
  // text, which outlives the counts); null where no drive object keeps them.
  const char* device = nullptr;
  // The last command sent (what a wait for the drive sends again).
  _QorCmdInfo command;

  // The command being settled with the drive (qorSettleCommand), and what
  // it keeps across its sends and the commands made for it, which are
  // settled within it (a START STOP UNIT for a stopped unit): its waits, busy
  // and becoming ready, which its own bound holds whatever gives the drive's
  // waits back meanwhile, and whether the unit was started for it, which is
  // done once at most.
  struct Settling {
    unsigned depth = 0;  // settles under way, one within another
    uint32_t waitedMs = 0;
    bool started = false;
  } settling;

  void note(const _osl_dev_cmd& cmd, const _QorCmdInfo& info) {
    ++commands;
    failed = cmd.host_failed != 0;
    scsiStatus = cmd.scsi_status;
    unitAttentions = cmd.unit_attentions;
    refusal = 0;
    command = info;
  }
};

}  // namespace DezozuDevlib

QORDEX_API_END
