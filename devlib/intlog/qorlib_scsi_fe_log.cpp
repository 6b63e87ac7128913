// Placeholder bodies until the FE log decoder lands: every entry answers
// "Feature unsupported".
#include "devlib/intlog/qorlib_scsi_fe_log.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib {

qor_status_t qorlib_scsi_fe_read_header(QorLogBuffer&, unsigned, QorDevGenData<_QorInternalLogDataTuple>*,
                                        QorLogBuffer&) {
  return QOR_LIB_STATUS(83);
}

qor_status_t qorlib_scsi_fe_decode_log(QorLogBuffer&, int, QorDevGenData<_QorInternalLogDataTuple>*,
                                       QorLogBuffer&) {
  return QOR_LIB_STATUS(83);
}

qor_status_t qorlib_scsi_fe_judge(const QorDevGenData<_QorInternalLogDataTuple>&, _QorFeLogResult&) {
  return QOR_LIB_STATUS(83);
}

qor_status_t qorlib_scsi_fe_write_report(const QorDevGenData<_QorInternalLogDataTuple>&, _QorFeLogResult&,
                                         const char*) {
  return QOR_LIB_STATUS(83);
}

}  // namespace DezozuDevlib
