// The waits for drives under way: a drive busy or becoming ready is waited
// for through the pauses of its commands, up to kDriveReadyWaitMs
// (qorlib_drive_settle.h) a command, and as long since a wait for it last
// ended in a completion (the run's record of the drive:
// qorlib_drive_record.h). The waits under way are kept, so that a run ended
// in one can say which drive it waited for, how long, and what it sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devlib/qorlib_cmd_effect.h"
#include "devlib/qorlib_drive_record.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// One wait under way.
struct _QorReadyWait {
  std::string device;    // the drive waited for
  std::string command;   // what is sent again until it is ready ("READ CAPACITY(16) (9Eh)")
  // The command's waits so far, busy and becoming ready (with those of a
  // command made for it), which kDriveReadyWaitMs bounds.
  uint32_t waitedMs = 0;
  // The run's waits for the drive since a wait for it last ended in a
  // completion, side by side counted once, which kDriveReadyWaitMs bounds
  // too: the command's own among them, unless such a completion came
  // meanwhile.
  uint32_t driveWaitedMs = 0;
  unsigned sends = 0;         // how often the command was sent
  unsigned busyAnswers = 0;   // how many of its sends the drive answered busy
  unsigned readyAnswers = 0;  // ... and becoming ready; the rest it answered otherwise
  bool busy = false;  // the drive answered its last send busy, not becoming ready
};

// The waits under way now, in every thread.
std::vector<_QorReadyWait> qorReadyWaitsUnderWay();

// The wait of one command to a named drive, kept among those under way
// from its first pause until the command is settled (the object's end).
class QorReadyWaitEntry {
 public:
  QorReadyWaitEntry() = default;
  ~QorReadyWaitEntry();
  QorReadyWaitEntry(const QorReadyWaitEntry&) = delete;
  QorReadyWaitEntry& operator=(const QorReadyWaitEntry&) = delete;

  // The command to device was answered busy or becoming ready, as now says
  // (its device and command left out), and a pause of pauseMs begins.
  void pause(const char* device, const _QorCmdInfo* command, const _QorReadyWait& now, uint32_t pauseMs);

 private:
  uint64_t ticket_ = 0;  // 0: not among the waits under way
};

}  // namespace DezozuDevlib

QORDEX_API_END
