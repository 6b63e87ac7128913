// FORMAT UNIT and SANITIZE parameter lists and the Command Sequence Log header.
#include "devlib/scsi/qorlib_scsi_params.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {
namespace {

// Builds SCSI parameter data by handing a length or source bytes and the matching field tables to
// the shared field buffer, and sets values only for a new overwrite list.
constexpr unsigned kPatternLength = 4;

// The empty table keeps the long-only field names out of a short header.
QorLayout longFields(uint8_t longHeader) { return longHeader != 0 ? QorLayout(kQorScsiFmtUnitParamLong) : QorLayout(); }

}  // namespace

QorScsiFmtUnitParam::QorScsiFmtUnitParam(uint8_t longHeader)
    : QorScsiFieldBuffer(longHeader != 0 ? kLongLength : kShortLength, QOR_LITTLE_ENDIAN, kQorScsiFmtUnitParam,
                         longFields(longHeader)) {}

QorScsiFmtUnitParam::QorScsiFmtUnitParam(const QorBuffer& source, uint8_t longHeader)
    : QorScsiFieldBuffer(source, kQorScsiFmtUnitParam, longFields(longHeader)) {}

QorScsiSanitizeOwBuffer::QorScsiSanitizeOwBuffer(uint8_t overwriteCount)
    : QorScsiFieldBuffer(kLength, QOR_LITTLE_ENDIAN, kQorScsiSanitizeOw) {
  // A count of 3 makes byte 0 0x83: INVERT is bit 7, the count bits 0-4.
  setValue("INVERT", 1);
  setValue("Overwrite Count", overwriteCount);
  // The field's own big-endian order overrides the buffer's little-endian one, so bytes 2-3 become
  // 00 04.
  setValue("Initialization Pattern Length", kPatternLength);
  setValue("Initialization Pattern", 0);
}

QorScsiSanitizeOwBuffer::QorScsiSanitizeOwBuffer(const QorBuffer& source)
    : QorScsiFieldBuffer(source, kQorScsiSanitizeOw) {}

QorScsiCmdSeqLenRespBuf::QorScsiCmdSeqLenRespBuf()
    : QorScsiFieldBuffer(kLength, QOR_LITTLE_ENDIAN, kQorScsiCmdSeqLenResp) {}

QorScsiCmdSeqLenRespBuf::QorScsiCmdSeqLenRespBuf(const QorBuffer& source)
    : QorScsiFieldBuffer(source, kQorScsiCmdSeqLenResp) {}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
