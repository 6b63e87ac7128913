// The progress walk over the descriptors of descriptor-format sense data.
#include "devlib/scsi/qorlib_scsi_sense_progress.h"

#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_sense.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {
namespace {

// Reads how far a long operation has come from the sense data a drive returns, after checking that
// the sense names that very operation by key, ASC and ASCQ. One entry point takes
// descriptor-format sense only and reports both whether the operation runs and its progress. The
// other serves refused commands: it reads fixed-format sense itself and hands the rest to the
// first.
constexpr uint64_t kDescriptorCurrent = 0x72;

// The sense key specific bytes of fixed-format sense while an operation
// runs: SKSV and the progress indication, a fraction of 65536.
constexpr QorFieldSpec kFixedSenseProgress[] = {
    {"Response code", 0, 1, qorBits(0, 6)},
    {"SKSV", 15, 1, qorBit(7)},
    {"Progress Indication", 16, 2, kQorBigEndian},
};
constexpr uint64_t kFixedCurrent = 0x70;
constexpr uint64_t kFixedDeferred = 0x71;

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
  // Set before the walk, so the operation counts as running even when no descriptor carries a
  // progress.
  result.inProgress = true;
  qorScsiSenseDescriptors(sense, [&](uint8_t type, unsigned offset, unsigned size) {
    bool progressType =
        type == QorScsiSenseDataDescProgInd::kType || type == QorScsiSenseDataDescAnotherProgInd::kType;
    // The length is tested before a view is built, because the fields read below need the whole
    // descriptor.
    if (progressType && size < QorScsiSenseDescView::kLength) return false;
    if (type == QorScsiSenseDataDescAnotherProgInd::kType) {
      QorScsiSenseDataDescAnotherProgInd another(sense, offset);
      // Only a candidate: the walk goes on, since a later descriptor may replace it.
      if (sameOperation(another, operation)) result.progress = uint16_t(another.value("Progress Indication"));
    } else if (type == QorScsiSenseDataDescProgInd::kType) {
      QorScsiSenseDataDescProgInd keySpecific(sense, offset);
      // With SKSV clear an earlier candidate stays. With a candidate of 0x4000 and 0x8000 here
      // with SKSV set, the result is 0x8000, which is 50 percent.
      if (keySpecific.value("SKSV") != 0) result.progress = uint16_t(keySpecific.value("Progress Indication"));
      return false;
    }
    return true;
  });
  return result;
}

std::optional<uint16_t> qorScsiRefusalProgress(const QorBuffer& sense, const _osl_cmd_sense_code& operation) {
  _osl_cmd_sense_code code{};
  if (!qorScsiSenseCode(sense.getBuffer(), sense.getLength(), code) || code.key != operation.key ||
      code.asc != operation.asc || code.ascq != operation.ascq)
    return std::nullopt;
  QorBufRecord fixed(sense.getBuffer(), sense.getLength(), QOR_BIG_ENDIAN, kFixedSenseProgress);
  // Sense too short for the byte gives 0, which matches neither fixed format and falls through to
  // the descriptor path.
  const uint64_t format = fixed.has("Response code") ? fixed.value("Response code") : 0;
  if (format == kFixedCurrent || format == kFixedDeferred) {
    // The indication occupies bytes 16 and 17, so shorter sense ends here before anything is read
    // from it.
    if (!fixed.has("Progress Indication") || fixed.value("SKSV") == 0) return std::nullopt;
    return uint16_t(fixed.value("Progress Indication"));
  }
  // The descriptor views read through a buffer of their own.
  QorBuffer copy(sense);
  return qorScsiOperationProgress(copy, operation).progress;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
