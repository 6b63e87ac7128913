// What the commands sent to each named drive tell the run. Those out now: a
// run stopped by a signal says, drive by drive, whether a command it sent is
// still at the drive (and goes on there, whatever the run does), so that a
// drive that only waited, or had nothing of the run, is not said to hold
// one; the command sets and the probes count each send to a drive with a
// name while it is out. What those completed show goes to the run's record
// of the drive (qorNoteCompleted, qorlib_drive_record.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "devlib/qorlib_drive_record.h"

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

}  // namespace DezozuDevlib

QORDEX_API_END
