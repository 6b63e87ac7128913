// QorScsiDev's command sequence log: a 16-byte header in READ BUFFER buffer
// 10h tells the log's size, and the log itself is read from buffer 11h in
// chunks of whole 4 KiB units.
#include <algorithm>

#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_params.h"
#include "osl/osl_log.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr unsigned short kFeatureUnsupported = 83;
constexpr unsigned short kInvalidBlockSize = 180;
constexpr uint8_t kHeaderBuffer = 0x10;
constexpr uint8_t kDataBuffer = 0x11;
constexpr uint32_t kLogUnit = 4096;
constexpr uint32_t kLargestTransfer = 262144;
constexpr unsigned char kLogId = 1;

// The log is kept in whole 4 KiB units.
bool validLogLength(uint32_t length) { return length != 0 && length % kLogUnit == 0; }

}  // namespace

qor_status_t QorScsiDev::readCslHeader(_QorVendorLogMode mode, QorLogBuffer& header, uint32_t& length) {
  if (mode != QOR_VENDOR_LOG_CSL) return QOR_LIB_STATUS(kFeatureUnsupported);
  return QorScsiCmdSet::guarded([&] {
    QorScsiCmdSeqLenRespBuf read;
    if (qor_status_t status = cmdSet.readBuffer16(kHeaderBuffer, 0, read, timeout, quiet())) return status;
    if (read.signature() == QorScsiCmdSeqLenRespBuf::kSignature) length = uint32_t(read.value("Data Length"));
    if (!validLogLength(length)) return QOR_LIB_STATUS(kInvalidBlockSize);
    header.setEndianess(QOR_LITTLE_ENDIAN);
    header.setIdentification(kLogId, 0, "Command Sequence Log Header");
    return header.copyData(read, QorScsiCmdSeqLenRespBuf::kLength, 0);
  });
}

qor_status_t QorScsiDev::readCslData(_QorVendorLogMode mode, QorLogBuffer& data, uint32_t length) {
  qor_status_t refused = mode != QOR_VENDOR_LOG_CSL ? QOR_LIB_STATUS(kFeatureUnsupported) : 0;
  if (!validLogLength(length)) refused = QOR_LIB_STATUS(kInvalidBlockSize);
  if (refused != 0) return refused;
  uint32_t chunk = std::min(maxTransferLength, kLargestTransfer);
  if (chunk < kLogUnit) return QOR_LIB_STATUS(kInvalidBlockSize);
  chunk -= chunk % kLogUnit;
  return QorScsiCmdSet::guarded([&] {
    data.setEndianess(QOR_LITTLE_ENDIAN);
    data.setIdentification(kLogId, 0, "Command Sequence Log Data");
    qor_status_t status = 0;
    for (uint32_t offset = 0; offset < length && status == 0;) {
      uint32_t n = std::min(chunk, length - offset);
      osl_log_print(6, "Info: Reading %u bytes from offset %u out of total size(in bytes) %u\n", n, offset, length);
      QorSubBuffer window(data, offset, n);  // code 7 when data cannot hold the log
      status = cmdSet.readBuffer16(kDataBuffer, offset, window, timeout, quiet());
      offset += n;
    }
    return status;
  });
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
