// The SAS internal-log splitter: turns a SAS drive's internal log into its
// decoded parts ("Event log file", "Workload log file", "Defects (R and
// Angle) log file").
#pragma once

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

namespace DezozuDevlibScsi {
class QorScsiDev;
}

// Decodes log for the drive family model (8-13) and appends the parts
// "Event log file", "Workload log file" and "Defects (R and Angle) log
// file" to out, after what it holds. testType 1 decodes the short list of
// sections (those of the areas of modes 1 and 16), any other the full one.
// device (or null) is the drive that read the log: after its partial read
// only two areas are walked and the Workload Log is as long as that read
// recorded. Code 83 for another model index; 169 for a log without "LOG"
// at bytes 8-10 or without an area the chosen sections lie in; 7 for a
// header or section that does not fit the log; 8, 43 from the sections; 1
// for any other failure. On failure nothing is appended.
qor_status_t qorlib_scsi_parse_internal_log(QorBuffer& log, _QorDriveModel model,
                                            QorDevGenData<_QorInternalLogDataTuple>& out,
                                            _QorLogParseTestType testType, DezozuDevlibScsi::QorScsiDev* device);

}  // namespace DezozuDevlib

QORDEX_API_END
