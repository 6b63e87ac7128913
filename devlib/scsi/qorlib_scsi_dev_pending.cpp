// QorScsiDev's slots that are not built yet. Each answers code 83 "Feature
// unsupported" (the bool slots: false) and leaves its outputs untouched, as
// a drive without the feature would, until its own file replaces it.
#include "devlib/scsi/qorlib_scsi_dev.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

namespace {

qor_status_t pending() { return QOR_LIB_STATUS(83); }

}  // namespace

qor_status_t QorScsiDev::getSmartErrorLog(QorDevGenData<_QorSmartErrEntry>&) { return pending(); }
qor_status_t QorScsiDev::getSelfTestStatus(uint8_t&, _QorSelfTestStatus&) { return pending(); }
qor_status_t QorScsiDev::runSelfTest(_QorSelfTestCmd, bool) { return pending(); }
qor_status_t QorScsiDev::getSelfTestResult(QorDevGenData<_QorSelfTestResult>&) { return pending(); }
qor_status_t QorScsiDev::getSelfTestPollingTime(_QorSelfTestCmd, uint32_t&) { return pending(); }
qor_status_t QorScsiDev::getErrLogLbaList(std::vector<uint64_t>&) { return pending(); }
qor_status_t QorScsiDev::getIntLogErrLbaList(std::vector<uint64_t>&) { return pending(); }
qor_status_t QorScsiDev::getSelfTestErrLbaList(std::vector<uint64_t>&) { return pending(); }
qor_status_t QorScsiDev::getDefectCounts(QorDevGenData<_QorDataItem>&) { return pending(); }
qor_status_t QorScsiDev::getSmartData(uint64_t&, uint64_t&, uint64_t&, uint64_t&, uint64_t&) { return pending(); }
qor_status_t QorScsiDev::getCsvSenseData(std::string&) { return pending(); }

}  // namespace DezozuDevlib::DezozuDevlibScsi
