// What a run keeps of its waits for drives becoming ready. A drive that
// answers becoming ready is waited for up to kDriveReadyWaitMs
// (qorlib_drive_settle.h); one that is still becoming ready then will not
// come up while the run lasts, so it is waited for once: every later command
// it answers becoming ready in the run is refused at once, with that reason
// (qorJudgeFailure turns the answer into QOR_REFUSAL_NEVER_READY), until it
// completes a command that a unit becoming ready refuses
// (qorNoteCompleted, qorlib_drive_commands.h): it came up after all. A
// drive is known by its id as the command sets and discovery name it
// ("PHYSICALDRIVE0"), and only while the host backend stays the same. The
// waits under way are kept too, for a drive becoming ready and for a busy
// one, so that a run ended in one can say which drive it waited for, how
// long, and what it sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devlib/qorlib_cmd_effect.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// Forgets every drive the run found never ready: a new run starts. The
// program calls it as its run starts; a library caller that keeps the
// library loaded across runs of its own calls it before each.
void qorlib_drive_waits_new_run();

// Whether device (null: a drive without a name) did not become ready within
// kDriveReadyWaitMs earlier in the run.
bool qorDriveNeverReady(const char* device);
// Notes that device did not become ready within kDriveReadyWaitMs.
void qorNoteNeverReady(const char* device);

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
