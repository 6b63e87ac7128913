// The progress walk over the descriptors of descriptor-format sense data.
#include "devlib/scsi/qorlib_scsi_sense_progress.h"

#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_sense.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {
namespace {

constexpr uint64_t kDescriptorCurrent = 0x72;

bool sameOperation(const QorScsiSenseDataDescAnotherProgInd& d, const _osl_cmd_sense_code& op) {
  return d.value("Sense Key") == op.key && d.value("Additional Sense Code") == op.asc &&
         d.value("Additional Sense Code Qualifier") == op.ascq;
}

}  // namespace

QorScsiOperationProgress qorScsiOperationProgress(QorBuffer& sense, const _osl_cmd_sense_code& operation) {
  QorScsiOperationProgress result;
  QorBufRecord header(sense.getBuffer(), sense.getLength(), QOR_BIG_ENDIAN, kQorScsiDescriptorSense);
  if (!header.has("Report type and format") || header.value("Report type and format") != kDescriptorCurrent)
    return result;
  _osl_cmd_sense_code code{};
  if (!qorScsiSenseCode(sense.getBuffer(), sense.getLength(), code) || code.key != operation.key ||
      code.asc != operation.asc || code.ascq != operation.ascq)
    return result;
  result.inProgress = true;
  qorScsiSenseDescriptors(sense, [&](uint8_t type, unsigned offset, unsigned size) {
    bool progressType =
        type == QorScsiSenseDataDescProgInd::kType || type == QorScsiSenseDataDescAnotherProgInd::kType;
    if (progressType && size < QorScsiSenseDescView::kLength) return false;
    if (type == QorScsiSenseDataDescAnotherProgInd::kType) {
      QorScsiSenseDataDescAnotherProgInd another(sense, offset);
      if (sameOperation(another, operation)) result.progress = uint16_t(another.value("Progress Indication"));
    } else if (type == QorScsiSenseDataDescProgInd::kType) {
      QorScsiSenseDataDescProgInd keySpecific(sense, offset);
      if (keySpecific.value("SKSV") != 0) result.progress = uint16_t(keySpecific.value("Progress Indication"));
      return false;
    }
    return true;
  });
  return result;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
