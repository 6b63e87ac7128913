// The waits for drives under way: a drive becoming ready is waited for up
// to kDriveReadyWaitMs (qorlib_drive_settle.h), once in a run (the run's
// record of the drive: qorlib_drive_record.h), and a busy one through its
// pauses. The waits under way are kept, so that a run ended in one can say
// which drive it waited for, how long, and what it sent.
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
  uint32_t waitedMs = 0; // the time waited so far
  unsigned sends = 0;    // how often it was sent, each answered becoming ready (or busy)
  bool busy = false;     // the drive answers busy, not becoming ready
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

  // The command to device was answered becoming ready (busy: busy) for the
  // sends-th time, after waitedMs of such pauses, and pauseMs more begin now.
  void pause(const char* device, const _QorCmdInfo* command, unsigned sends, uint32_t waitedMs, uint32_t pauseMs,
             bool busy = false);

 private:
  uint64_t ticket_ = 0;  // 0: not among the waits under way
};

}  // namespace DezozuDevlib

QORDEX_API_END
