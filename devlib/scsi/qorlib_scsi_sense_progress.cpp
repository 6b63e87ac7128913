// The progress walk over the descriptors of descriptor-format sense data.
#include "devlib/scsi/qorlib_scsi_sense_progress.h"

#include <algorithm>

#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_sense.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {
namespace {

constexpr uint64_t kDescriptorCurrent = 0x72;

// The two bytes every sense descriptor starts with.
constexpr QorFieldSpec kDescriptorHeader[] = {
    {"Descriptor Type", 0, 1},
    {"Additional Length", 1, 1},
};
constexpr unsigned kDescriptorHeaderLength = 2;
static_assert(qorLayoutValid(kDescriptorHeader) && qorLayoutSize(kDescriptorHeader) == kDescriptorHeaderLength);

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
  if (!header.has("Additional sense length")) return result;

  uint64_t end = std::min<uint64_t>(kQorScsiSenseDescriptorsStart + header.value("Additional sense length"),
                                    sense.getLength());
  for (uint64_t at = kQorScsiSenseDescriptorsStart; at + kDescriptorHeaderLength <= end;) {
    QorBufRecord descriptor(sense.getBuffer() + at, unsigned(end - at), QOR_BIG_ENDIAN, kDescriptorHeader);
    uint64_t size = kDescriptorHeaderLength + descriptor.value("Additional Length");
    if (at + size > end) break;
    uint64_t type = descriptor.value("Descriptor Type");
    bool progressType =
        type == QorScsiSenseDataDescProgInd::kType || type == QorScsiSenseDataDescAnotherProgInd::kType;
    if (progressType && size < QorScsiSenseDescView::kLength) break;
    if (type == QorScsiSenseDataDescAnotherProgInd::kType) {
      QorScsiSenseDataDescAnotherProgInd another(sense, unsigned(at));
      if (sameOperation(another, operation)) result.progress = uint16_t(another.value("Progress Indication"));
    } else if (type == QorScsiSenseDataDescProgInd::kType) {
      QorScsiSenseDataDescProgInd keySpecific(sense, unsigned(at));
      if (keySpecific.value("SKSV") != 0) result.progress = uint16_t(keySpecific.value("Progress Indication"));
      break;
    }
    at += size;
  }
  return result;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
