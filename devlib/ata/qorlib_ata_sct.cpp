// SCT command sectors.
#include "devlib/ata/qorlib_ata_sct.h"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

QorAtaSctFtrCtlCmdBuf::QorAtaSctFtrCtlCmdBuf(uint16_t function, uint16_t featureCode, uint16_t state)
    : QorBuffer(kQorAtaSctSectorLength, QOR_LITTLE_ENDIAN) {
  QorBufRecord record(*this, kQorAtaSctFtrCtlLayout);
  record.setValue("Action Code", kQorAtaSctFeatureControl);
  record.setValue("Function Code", function);
  record.setValue("Feature Code", featureCode);
  record.setValue("State", state);
}

QorAtaSctStatus::QorAtaSctStatus()
    : QorLogBuffer(kQorAtaSctSectorLength, QOR_LITTLE_ENDIAN, kQorAtaSctStatusLog, 0, "SCT Status Response") {}

uint64_t QorAtaSctStatus::value(std::string_view name) const {
  return QorBufRecord(const_cast<QorAtaSctStatus&>(*this), kQorAtaSctStatusLayout).value(name);
}

bool QorAtaSctStatus::rejected(uint16_t action) const {
  return value("Action Code") == action && value("Extended Status Code") == kQorAtaSctUnsupportedAction;
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
