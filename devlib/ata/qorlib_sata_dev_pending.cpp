// QorSataDev's slots that are not built yet. Each answers code 83 "Feature
// unsupported" (the bool slots: false) and leaves its outputs untouched, as
// a drive without the feature would, until its own file replaces it.
#include "devlib/ata/qorlib_sata_dev.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

namespace {

qor_status_t pending() { return QOR_LIB_STATUS(83); }

}  // namespace

qor_status_t QorSataDev::getInternalLogSize(_QorInternalLogMode, uint32_t&) { return pending(); }
qor_status_t QorSataDev::readInternalLog(_QorInternalLogMode, QorLogBuffer&, uint32_t, uint32_t, bool,
                                         _QorLogParseTestType) {
  return pending();
}
qor_status_t QorSataDev::getIntLogErrLbaList(std::vector<uint64_t>&) { return pending(); }
qor_status_t QorSataDev::collectDevDumpData(std::vector<_QorDevDumpData>&, bool) { return pending(); }
qor_status_t QorSataDev::readCslHeader(_QorVendorLogMode, QorLogBuffer&, uint32_t&) { return pending(); }
qor_status_t QorSataDev::readCslData(_QorVendorLogMode, QorLogBuffer&, uint32_t) { return pending(); }
qor_status_t QorSataDev::parseInternalLog(QorLogBuffer&, uint32_t, QorDevGenData<_QorInternalLogDataTuple>&, bool,
                                          _QorLogParseTestType) {
  return pending();
}

}  // namespace DezozuDevlib::DezozuDevlibSata
