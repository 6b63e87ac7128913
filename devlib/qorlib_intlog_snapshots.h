// The snapshots of their internal log the SAS drives are asked for in a
// run. A SAS drive is sent REZERO UNIT before its internal log is read, and
// takes a snapshot of the log that the read then returns; a second read in
// the same run asks for another snapshot, whose contents may differ from the
// one read before. The run's log says so where it happens, so the record is
// kept per drive (by its id, "PHYSICALDRIVE0") for the run.
#pragma once

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// Forgets every snapshot: a new run starts. The program calls it as its run
// starts, as it does qorlib_drive_record_new_run.
void qorlib_intlog_snapshots_new_run();

// Notes one more snapshot asked of device; how many it has been asked for
// in the run, this one included. 0 for a drive without a name.
unsigned qorNoteInternalLogSnapshot(const char* device);

}  // namespace DezozuDevlib

QORDEX_API_END
