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

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
