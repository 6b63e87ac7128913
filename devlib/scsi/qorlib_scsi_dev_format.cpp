// QorScsiDev's format and erase slots. A normal format runs in the drive's
// background (FORMAT UNIT with IMMED) and is followed through REQUEST SENSE,
// which reports its progress in descriptor-format sense data; a fast format
// (FFMT) may first change the logical block length through the block
// descriptor of a MODE SELECT. A SAS drive is not sanitized or
// security-erased through these slots: they refuse, and only the sanitize
// status is read.
#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_mode_buffer.h"
#include "devlib/scsi/qorlib_scsi_sense.h"
#include "devlib/scsi/qorlib_scsi_sense_progress.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using DezozuDevlibScsiInternal::kModeCmd6;
using DezozuDevlibScsiInternal::kModeCurrentValues;
using DezozuDevlibScsiInternal::qorScsiOperationProgress;
using DezozuDevlibScsiInternal::qorScsiProgressPercent;

namespace {

constexpr unsigned short kInvalidArgument = 3;
constexpr unsigned short kUnsupported = 83;
constexpr unsigned short kNotChangeableInOs = 185;
constexpr unsigned short kSectorSizeNotUpdated = 204;

constexpr unsigned kSenseLength = 252;
constexpr uint8_t kNotReady = 0x02;
constexpr _osl_cmd_sense_code kFormatInProgress{kNotReady, 0x04, 0x04};
constexpr _osl_cmd_sense_code kSanitizeInProgress{kNotReady, 0x04, 0x1B};
constexpr uint8_t kAscSanitizeFailed = 0x31;
constexpr uint8_t kAscqSanitizeFailed = 0x03;

constexpr uint8_t kOpFormatUnit = 0x04;
// The one-command answer of REPORT SUPPORTED OPERATION CODES: the CDB usage
// data follow the 4-byte header, so byte 8 tells which bits of FORMAT UNIT
// byte 4 the drive looks at.
constexpr QorFieldSpec kFormatUnitUsage[] = {{"FFMT", 8, 1, qorBits(0, 1)}};
constexpr unsigned kUsageAnswerLength = 16;
constexpr uint64_t kFfmtBothBits = 3;

// Mode parameter data of the 10-byte commands with one long LBA block
// descriptor and no page: the list that sets a logical block length, and
// the answer MODE SENSE of page 0 gives with block descriptors.
constexpr QorFieldSpec kBlockLengthList[] = {
    {"Mode Data Length", 0, 2, kQorBigEndian},
    {"Medium Type", 2, 1},
    {"Device-Specific Parameter", 3, 1},
    {"LONGLBA", 4, 1, qorBit(0)},
    {"Block Descriptor Length", 6, 2, kQorBigEndian},
    {"Number of Logical Blocks", 8, 8, kQorBigEndian},
    {"Logical Block Length", 20, 4, kQorBigEndian},
};
constexpr unsigned kBlockLengthListLength = 24;
static_assert(qorLayoutValid(kBlockLengthList) && qorLayoutSize(kBlockLengthList) == kBlockLengthListLength);
constexpr uint16_t kLongBlockDescriptorLength = 16;
constexpr uint64_t kAllBlocks = ~uint64_t(0);  // as many as fit at the new length
constexpr uint8_t kModePageVendor = 0x00;

}  // namespace

qor_status_t QorScsiDev::getSecEraseProperties(_QorSecEraseMode, uint16_t& minutes, uint8_t& minPasswordLength,
                                               uint8_t& maxPasswordLength) {
  minutes = 0;
  minPasswordLength = 0;
  maxPasswordLength = 0;
  return QOR_LIB_STATUS(kUnsupported);
}

qor_status_t QorScsiDev::securityErase(_QorSecEraseMode mode, std::string) {
  return sanitize(mode == QOR_SEC_ERASE_ENHANCED ? QOR_SANITIZE_CRYPTO_SCRAMBLE : QOR_SANITIZE_BLOCK_ERASE);
}

qor_status_t QorScsiDev::sanitize(_QorSanitizeMode) { return QOR_LIB_STATUS(kUnsupported); }

qor_status_t QorScsiDev::sanitizeExitFailure() { return QOR_LIB_STATUS(kNotChangeableInOs); }

qor_status_t QorScsiDev::getSanitizeStatus(_QorSanitizeDeviceState& state, uint16_t& progress) {
  QorBuffer sense(kSenseLength, QOR_BIG_ENDIAN);
  if (qor_status_t status = cmdSet.requestSense(sense, timeout, quiet())) return status;
  return QorScsiCmdSet::guarded([&] {
    auto running = qorScsiOperationProgress(sense, kSanitizeInProgress);
    _osl_cmd_sense_code code{};
    if (running.inProgress) {
      state = QOR_SANITIZE_STATE_IN_PROGRESS;
      if (running.progress) progress = uint16_t(qorScsiProgressPercent(*running.progress));
    } else if (DezozuDevlibScsiInternal::qorScsiSenseCode(sense, code) && code.asc == kAscSanitizeFailed &&
               code.ascq == kAscqSanitizeFailed) {
      state = QOR_SANITIZE_STATE_FAILED;
    } else {
      state = QOR_SANITIZE_STATE_NONE;
    }
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::formatUnit(uint8_t, uint8_t formatOption) {
  if (qor_status_t status = cmdSet.formatUnit(timeout, quiet(), false, formatOption)) return status;
  return refresh();
}

bool QorScsiDev::requireFormatUnitProgPoll() { return true; }

qor_status_t QorScsiDev::formatUnitProgress(uint8_t& percent, bool& active) {
  QorBuffer sense(kSenseLength, QOR_BIG_ENDIAN);
  if (qor_status_t status = cmdSet.requestSense(sense, timeout, quiet())) return status;
  return QorScsiCmdSet::guarded([&] {
    auto running = qorScsiOperationProgress(sense, kFormatInProgress);
    active = running.inProgress;
    if (running.progress) percent = uint8_t(qorScsiProgressPercent(*running.progress));
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::isFastFormatSupported(bool& supported) {
  QorBuffer data(kUsageAnswerLength, QOR_BIG_ENDIAN);
  if (qor_status_t status = cmdSet.reportSupportedOpCode(kOpFormatUnit, 0, data, timeout)) return status;
  return QorScsiCmdSet::guarded([&] {
    supported = QorBufRecord(data, kFormatUnitUsage).value("FFMT") == kFfmtBothBits;
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::setSectorSize(uint16_t size) {
  // The list is laid out for the 10-byte MODE SELECT; a drive that takes
  // only the 6-byte commands would read it as something else.
  if (cmdSet.modeForm(timeout) == kModeCmd6) return QOR_LIB_STATUS(kUnsupported);
  return QorScsiCmdSet::guarded([&] {
    QorBuffer list(kBlockLengthListLength, QOR_BIG_ENDIAN);
    QorBufRecord fields(list, kBlockLengthList);
    // The device-specific parameter (DPOFUA among its bits) is reserved in
    // MODE SELECT: it goes as zero.
    fields.setValue("LONGLBA", 1);
    fields.setValue("Block Descriptor Length", kLongBlockDescriptorLength);
    fields.setValue("Number of Logical Blocks", kAllBlocks);
    fields.setValue("Logical Block Length", size);
    if (qor_status_t status = cmdSet.modeSelectRaw(list, timeout, quiet())) return status;

    QorBuffer answer(kBlockLengthListLength, QOR_BIG_ENDIAN);
    if (qor_status_t status =
            cmdSet.modeSense(kModePageVendor, 0, true, kModeCurrentValues, answer, timeout, quiet()))
      return status;
    if (QorBufRecord(answer, kBlockLengthList).value("Logical Block Length") != size)
      return QOR_LIB_STATUS(kSectorSizeNotUpdated);
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::fastFormat(uint16_t size) {
  // A length of 0 in the block descriptor keeps the drive's own, so the
  // format would run and only then be found not to have done what was asked.
  if (size == 0) return QOR_LIB_STATUS(kInvalidArgument);
  bool supported = false;
  if (qor_status_t status = isFastFormatSupported(supported)) return status;
  if (!supported) return QOR_LIB_STATUS(kUnsupported);
  uint64_t blocks = 0;
  uint32_t current = 0;
  if (qor_status_t status = getCapacity(blocks, current, false)) return status;
  if (current != size)
    if (qor_status_t status = setSectorSize(size)) return status;
  if (qor_status_t status = cmdSet.formatUnit(timeout, quiet(), true, 0)) return status;
  if (qor_status_t status = getCapacity(blocks, current, false)) return status;
  // Transfers are counted in blocks of the length the drive has now.
  sectorSize = current;
  if (current != size) return QOR_LIB_STATUS(kSectorSizeNotUpdated);
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
