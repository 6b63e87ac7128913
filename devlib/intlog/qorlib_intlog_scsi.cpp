// The SAS internal-log splitter. The section decoders are not there yet, so
// no family's log layout is known: every log is left undecoded.
#include "devlib/intlog/qorlib_intlog_scsi.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib {

qor_status_t qorlib_scsi_parse_internal_log(QorBuffer&, _QorDriveModel, QorDevGenData<_QorInternalLogDataTuple>&,
                                            _QorLogParseTestType, DezozuDevlibScsi::QorScsiDev*) {
  return QOR_LIB_STATUS(83);
}

}  // namespace DezozuDevlib
