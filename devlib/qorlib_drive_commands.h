// What the commands sent to each named drive tell the run. Those out now: a
// run stopped by a signal says, drive by drive, whether a command it sent is
// still at the drive (and goes on there, whatever the run does), so that a
// drive that only waited, or had nothing of the run, is not said to hold
// one; the command sets and the probes count each send to a drive with a
// name while it is out. And those completed: one that a unit becoming ready
// refuses shows a drive the run found never ready (qorlib_drive_waits.h)
// ready after all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "devlib/qorlib_cmd_effect.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// One command out at device (its id, "PHYSICALDRIVE0") for the object's
// life; null or empty: a drive without a name, not counted.
class QorCommandAtDrive {
 public:
  explicit QorCommandAtDrive(const char* device);
  ~QorCommandAtDrive();
  QorCommandAtDrive(const QorCommandAtDrive&) = delete;
  QorCommandAtDrive& operator=(const QorCommandAtDrive&) = delete;

 private:
  size_t slot_;  // the drive's place in the count; SIZE_MAX: not counted
};

// The drives that hold one or more commands now, in the order they were
// first sent one.
std::vector<std::string> qorDrivesWithCommandsOut();

// Notes that device completed command. A command that a unit becoming
// ready refuses (TEST UNIT READY, READ CAPACITY, a medium access; it
// answers INQUIRY and the like) ends the run's note that device never
// became ready: a later answer becoming ready is waited for again. Called
// for every completed command, so it costs one atomic load while no drive
// of the run is noted never ready. Kept with the waits
// (qorlib_drive_waits.cpp).
void qorNoteCompleted(const char* device, const _QorCmdInfo& command);

}  // namespace DezozuDevlib

QORDEX_API_END
