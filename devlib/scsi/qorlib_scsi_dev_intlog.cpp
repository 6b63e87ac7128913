// QorScsiDev's reading of the maker's internal log: the size and the data
// of one mode or of all modes the drive lists, and the combined log (mode
// 01h with part of mode 10h) of the drive-health test.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_intlog.h"
#include "devlib/scsi/qorlib_scsi_log_names.h"
#include "devlib/scsi/qorlib_scsi_log_pages.h"
#include "osl/osl_log.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {
namespace {

constexpr unsigned short kInvalidLength = 6;
constexpr unsigned short kFeatureUnsupported = 83;
constexpr unsigned short kInvalidParameter = 35;
constexpr unsigned short kInvalidBlockSize = 180;
constexpr uint32_t kLargestTransfer = 262144;
constexpr unsigned kWorkBufferLength = 512;

constexpr uint8_t kAlwaysSupported[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x12, 0x40};
constexpr uint8_t kIllegalRequest = 0x05;
constexpr uint8_t kInvalidFieldInCdb = 0x24;

// The two drive families whose drive-health log appends part of mode 10h,
// with the hours of power-on time that call for one more 4 KiB of it.
struct CombinedFamily {
  const char* product;
  uint32_t hoursPerPage;
};
constexpr CombinedFamily kCombinedFamilies[] = {{"RQ45PKT", 14}, {"RQ46PHT", 11}};
// Mode 01h carries the power-on time in seconds here.
constexpr QorFieldSpec kDriveStatusTime[] = {{"Power On Seconds", 32, 4, kQorLittleEndian}};
constexpr uint32_t kSecondsPerHour = 3600;
constexpr uint32_t kAppendUnit = 4096;

// The mode code of a slot's mode value; 0 after the invalid-mode message.
uint8_t modeCode(_QorInternalLogMode mode) {
  uint8_t code = qorlib_scsi_intlog_code_of_mode(mode);
  if (code == 0)
    osl_log_print(2, "Critical: Invalid mode type [0x%02X]. Mode type not supported by SCSI.\n", unsigned(mode));
  return code;
}

}  // namespace

qor_status_t QorScsiDev::getInternalLogModeLength(uint8_t code, uint32_t& size) {
  return QorScsiCmdSet::guarded([&] {
    QorBuffer header(kQorScsiIntLogHeaderLength, QOR_BIG_ENDIAN);
    if (qor_status_t status = cmdSet.readInternalLog(code, 0, header, timeout, quiet())) return status;
    size = uint32_t(QorBufRecord(header, kQorScsiIntLogHeader).value("Data Length")) + kQorScsiIntLogHeaderLength;
    return qor_status_t(0);
  });
}

bool QorScsiDev::isInternalLogModeSupported(uint8_t code) {
  if (std::find(std::begin(kAlwaysSupported), std::end(kAlwaysSupported), code) != std::end(kAlwaysSupported))
    return true;
  if (code != kQorScsiIntLogCurrentStatus) return false;
  QorIgnoreErrorScope probing(*this);
  uint32_t size = 0;
  if (getInternalLogModeLength(code, size) == 0) return true;
  // Drives without the mode refuse it as an invalid field; any other
  // failure is no answer to the question, so the mode stays.
  uint8_t key = 0, asc = 0, ascq = 0xFF;
  qorlib_scsi_get_sense_codes(*cmdSet.senseBufferInUse(), key, asc, ascq);
  return !(key == kIllegalRequest && asc == kInvalidFieldInCdb && ascq == 0);
}

std::vector<uint8_t> QorScsiDev::internalLogModeList() {
  QorIgnoreErrorScope probing(*this);
  uint32_t size = 0;
  if (getInternalLogModeLength(kQorScsiIntLogDirectory, size) == 0) {
    QorLogBuffer directory(kWorkBufferLength, QOR_BIG_ENDIAN, kQorScsiIntLogDirectory, 0,
                           qorlib_scsi_vendor_log_name(kQorScsiIntLogDirectory));
    if (readInternalLogData(kQorScsiIntLogDirectory, directory, size, 0, 0) == 0)
      return qorlib_scsi_intlog_mode_list(directory);
  }
  return {std::begin(kQorScsiIntLogDefaultModes), std::end(kQorScsiIntLogDefaultModes)};
}

qor_status_t QorScsiDev::getInternalLogSize(_QorInternalLogMode mode, uint32_t& size) {
  uint8_t code = modeCode(mode);
  if (code == 0) return QOR_LIB_STATUS(kInvalidParameter);
  size = 0;
  if (code != kQorScsiIntLogAllModes) return getInternalLogModeLength(code, size);
  return QorScsiCmdSet::guarded([&] {
    uint64_t sum = 0;
    for (uint8_t listed : internalLogModeList()) {
      if (!isInternalLogModeSupported(listed)) continue;
      uint32_t one = 0;
      if (qor_status_t status = getInternalLogModeLength(listed, one)) return status;
      sum += one;
    }
    // One buffer holds all modes; a sum it cannot hold is no size.
    if (sum > UINT32_MAX) return QOR_LIB_STATUS(kInvalidLength);
    size = uint32_t(sum);
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::readInternalLogData(uint8_t code, QorLogBuffer& buffer, uint32_t maxSize, uint32_t length,
                                             uint32_t offset) {
  // In 64 bits, so that no length wraps past the check.
  if (uint64_t(offset) + length > maxSize) {
    osl_log_print(2, "Critical: Invalid buffer length [Max log size = %u] [Input:Offset = %u] [Input:Length = %u]\n",
                  maxSize, offset, length);
    return QOR_LIB_STATUS(kInvalidLength);
  }
  // An adapter that states no limit gives no transfer size to read with.
  uint32_t chunk = std::min(maxTransferLength, kLargestTransfer);
  if (chunk == 0) return QOR_LIB_STATUS(kInvalidBlockSize);
  if (length == 0) length = maxSize - offset;
  return QorScsiCmdSet::guarded([&] {
    if (qor_status_t status = buffer.resize(length)) return status;
    buffer.setEndianess(QOR_BIG_ENDIAN);
    buffer.setIdentification(code, 0, qorlib_scsi_vendor_log_name(code));
    qor_status_t status = 0;
    for (uint32_t done = 0; done < length && status == 0;) {
      uint32_t n = std::min(chunk, length - done);
      QorSubBuffer window(buffer, done, n);
      status = cmdSet.readInternalLog(code, offset + done, window, timeout, quiet());
      done += n;
    }
    return status;
  });
}

qor_status_t QorScsiDev::readInternalLogByMode(_QorInternalLogMode mode, QorLogBuffer& buffer, uint32_t offset,
                                               uint32_t length) {
  uint8_t code = modeCode(mode);
  if (code == 0) return QOR_LIB_STATUS(kInvalidParameter);
  uint32_t size = 0;
  if (qor_status_t status = getInternalLogSize(mode, size)) return status;
  if (code != kQorScsiIntLogAllModes) return readInternalLogData(code, buffer, size, length, offset);
  return QorScsiCmdSet::guarded([&] {
    if (qor_status_t status = buffer.resize(size)) return status;
    uint32_t at = 0;
    qor_status_t status = 0;
    for (uint8_t listed : internalLogModeList()) {
      if (status != 0) break;
      if (!isInternalLogModeSupported(listed)) continue;
      QorLogBuffer work(kWorkBufferLength, QOR_BIG_ENDIAN, listed, 0, qorlib_scsi_vendor_log_name(listed));
      uint32_t modeSize = 0;
      status = getInternalLogSize(_QorInternalLogMode(qorlib_scsi_intlog_mode_of_code(listed)), modeSize);
      if (status == 0) status = readInternalLogData(listed, work, modeSize, length, offset);
      if (status != 0) break;
      // The window throws code 7 for a mode that grew since it was summed.
      status = QorSubBuffer(buffer, at, work.getLength()).copyData(work, 0, 0);
      at += work.getLength();
    }
    return status;
  });
}

qor_status_t QorScsiDev::readCombinedInternalLog(QorLogBuffer& buffer, uint32_t offset, uint32_t length) {
  return QorScsiCmdSet::guarded([&] {
    // The family is known before anything is read: another drive keeps no
    // combined log, and its mode 01h would be read for nothing.
    char product[16] = {};
    copyProductId(product);
    std::string_view productId(product, sizeof product);
    auto family = std::find_if(std::begin(kCombinedFamilies), std::end(kCombinedFamilies),
                               [&](const CombinedFamily& f) { return productId.find(f.product) != productId.npos; });
    if (family == std::end(kCombinedFamilies)) return QOR_LIB_STATUS(kFeatureUnsupported);

    uint32_t statusSize = 0, historySize = 0;
    if (qor_status_t status = getInternalLogModeLength(kQorScsiIntLogDriveStatus, statusSize)) return status;
    QorLogBuffer first(kWorkBufferLength, QOR_BIG_ENDIAN, kQorScsiIntLogDriveStatus, 0, std::string());
    if (qor_status_t status = readInternalLogData(kQorScsiIntLogDriveStatus, first, statusSize, length, offset))
      return status;
    uint64_t seconds = QorBufRecord(first, kDriveStatusTime).value("Power On Seconds");
    uint64_t wanted = seconds / kSecondsPerHour / family->hoursPerPage * kAppendUnit;
    if (qor_status_t status = getInternalLogModeLength(kQorScsiIntLogExtDriveHistory, historySize)) return status;
    uint32_t appended = uint32_t(std::min<uint64_t>(wanted, historySize));
    appendedLogSize = appended;

    // A drive too young for a page of history appends nothing.
    std::unique_ptr<QorLogBuffer> second;
    if (appended != 0) {
      second = std::make_unique<QorLogBuffer>(kWorkBufferLength, QOR_BIG_ENDIAN, kQorScsiIntLogExtDriveHistory, 0,
                                              std::string());
      if (qor_status_t status =
              readInternalLogData(kQorScsiIntLogExtDriveHistory, *second, appended, length, offset))
        return status;
    }
    uint32_t firstLength = first.getLength();
    uint32_t secondLength = second ? second->getLength() : 0;
    if (qor_status_t status = buffer.resize(firstLength + secondLength)) return status;
    std::memcpy(buffer.getBuffer(), first.getBuffer(), firstLength);
    if (second) std::memcpy(buffer.getBuffer() + firstLength, second->getBuffer(), secondLength);
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::readInternalLog(_QorInternalLogMode mode, QorLogBuffer& buffer, uint32_t offset,
                                         uint32_t length, bool, _QorLogParseTestType testType) {
  logParseTestType = testType;
  if (testType == QOR_LOG_PARSE_DRIVE_HEALTH) return readCombinedInternalLog(buffer, offset, length);
  return readInternalLogByMode(mode, buffer, offset, length);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
