// The vendor-log base and the Command Sequence Log.
#include "cmdlib/cmdlib_vendorlog.h"

#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_intlog.h"
#include "devlib/qorlib_guard.h"

// Reads a vendor log from the drive into buffers that the dump base holds for saving. The base
// class accepts the mode and derives the file tag from it and the serial number. A run reads the
// header first, because it announces the length of the data, sizes the second buffer from it, and
// hands over both buffers once both reads have succeeded.
#define QOR_STATUS_UNIT "cmdlib_devlogs"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

constexpr unsigned kCslHeaderLength = 16;

// What a guarded step answers when it runs out of memory (8) or fails in
// any other way (1).
qor_status_t guardStatus(QorGuardFailure failure) {
  return failure == QorGuardFailure::OutOfMemory ? QOR_LIB_STATUS(8) : QOR_LIB_STATUS(1);
}

}  // namespace

QorDexVendorLog::QorDexVendorLog(std::string deviceId, _QorVendorLogMode mode, std::string folder, uint32_t timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false), QorDevBufDump(std::move(folder), getDeviceId(), 0) {
  setLogAddress(mode);
}

QorDexVendorLog::~QorDexVendorLog() = default;

void QorDexVendorLog::setLogAddress(_QorVendorLogMode mode) {
  if (mode != QOR_VENDOR_LOG_CSL && mode != QOR_VENDOR_LOG_FIR)
    raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "mode");
  m_mode = mode;
  char tag[16];
  std::snprintf(tag, sizeof tag, "%02x", unsigned(mode));
  setFileTag(tag, cmdlib_serial_tag(*this));
}

// Before a successful run there is no front buffer, so m_empty gives the caller a valid reference.
// Do not keep the reference across another execute, which clears the buffers.
QorLogBuffer& QorDexVendorLog::getLogBuffer() { return m_buffers.empty() ? m_empty : *m_buffers.front(); }

QorDexCslLog::QorDexCslLog(std::string deviceId, _QorVendorLogMode mode, std::string folder, uint32_t timeout)
    : QorDexVendorLog(std::move(deviceId), mode, std::move(folder), timeout) {}

QorDexCslLog::~QorDexCslLog() = default;

qor_status_t QorDexCslLog::execute() {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        auto header = std::make_unique<QorLogBuffer>(kCslHeaderLength, QOR_LITTLE_ENDIAN, 0, 0, "");
        uint32_t length = 0;
        if (qor_status_t status = m_device->readCslHeader(m_mode, *header, length)) return status;
        if (length == 0) return 0;
        // SAS drives announce bytes, SATA drives 512-byte pages.
        uint64_t bytes = getDeviceType() == OSL_DEV_SCSI ? uint64_t(length) : uint64_t(length) * kCmdLogPageLength;
        // The product is formed in 64 bits so that this test can see an overflow: 8388607 pages of
        // 512 bytes still fit, while 8388608 pages make 4294967296 bytes and are refused.
        if (bytes > UINT32_MAX) return QOR_LIB_STATUS(6);
        auto data = std::make_unique<QorLogBuffer>(unsigned(bytes), QOR_LITTLE_ENDIAN, 0, 0, "");
        if (qor_status_t status = m_device->readCslData(m_mode, *data, length)) return status;
        clearBuffers();
        // The header goes in first, which makes it the buffer that getLogBuffer returns.
        m_buffers.push_back(header.release());
        m_buffers.push_back(data.release());
        return 0;
      },
      guardStatus);
}

}  // namespace QordexCmdlib
