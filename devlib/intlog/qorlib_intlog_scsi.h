// The SAS internal-log splitter: turns a SAS drive's internal log into its
// decoded parts ("Event log file", "Workload log file", "Defects (R and
// Angle) log file").
#pragma once

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"
#include "osl/qor_status.h"

namespace DezozuDevlib {

namespace DezozuDevlibScsi {
class QorScsiDev;
}

// Decodes log for the drive family model and appends the decoded parts to
// out. device may be null. Code 83 for a family whose log layout is not
// known.
qor_status_t qorlib_scsi_parse_internal_log(QorBuffer& log, _QorDriveModel model,
                                            QorDevGenData<_QorInternalLogDataTuple>& out,
                                            _QorLogParseTestType testType, DezozuDevlibScsi::QorScsiDev* device);

}  // namespace DezozuDevlib
