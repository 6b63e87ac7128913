// QorSataDev's sanitize slots: start a crypto scramble, block erase or
// overwrite (SANITIZE DEVICE with the sub-command's signature in the LBA),
// follow it with SANITIZE STATUS EXT, and take the drive out of the sanitize
// failure state. The operation runs in the drive after the start returns.
#include <iterator>

#include "devlib/ata/qorlib_ata_resp.h"
#include "devlib/ata/qorlib_sata_dev.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::QorAtaRespBuf;

namespace {

constexpr unsigned short kUnsupported = 83;
constexpr unsigned short kSanitizeFailed = 191;  // SANITIZE DEVICE's failure number

// The sub-commands with the IDENTIFY bit that must be set and the LBA
// signature ACS gives each; overwrite runs one pass of pattern 0, not
// inverted (Count 1).
struct SanitizeRow {
  _QorSanitizeMode mode;
  const char* supportedField;
  uint16_t feature;
  uint16_t lbaHigh;  // LBA 47:32
  uint32_t lbaLow;   // LBA 31:0
};
constexpr SanitizeRow kSanitizeRows[] = {
    {QOR_SANITIZE_CRYPTO_SCRAMBLE, "CRYPTO SCRAMBLE EXT command supported", 0x0011, 0x0000, 0x43727970},
    {QOR_SANITIZE_BLOCK_ERASE, "BLOCK ERASE EXT command supported", 0x0012, 0x0000, 0x426B4572},
    {QOR_SANITIZE_OVERWRITE, "OVERWRITE EXT command supported", 0x0014, 0x4F57, 0x00000000},
};

// SANITIZE STATUS EXT: Count bits of the states, and the failure reasons
// (LBA 7:0 of an aborted status) that mean the last operation failed.
constexpr uint64_t kCompletedWithoutError = 1u << 15;
constexpr uint64_t kInProgress = 1u << 14;
constexpr uint64_t kFrozen = 1u << 13;
constexpr uint64_t kAbort = 0x04;
constexpr uint64_t kLastFailureReason = 4;

}  // namespace

bool QorSataDev::sanitizeSupported(_QorSanitizeMode mode) const {
  if (identifyValue("Sanitize feature set supported") == 0) return false;
  for (const SanitizeRow& row : kSanitizeRows)
    if (row.mode == mode) return identifyValue(row.supportedField) != 0;
  return false;
}

qor_status_t QorSataDev::sanitize(_QorSanitizeMode mode) {
  return guarded([&]() -> qor_status_t {
    if (!sanitizeSupported(mode)) return QOR_LIB_STATUS(kUnsupported);
    for (const SanitizeRow& row : kSanitizeRows)
      if (row.mode == mode) return ataCmdSet.sanitize(row.feature, row.lbaHigh, row.lbaLow, timeout, quiet());
    return QOR_LIB_STATUS(kUnsupported);
  });
}

qor_status_t QorSataDev::sanitizeExitFailure() {
  return guarded([&]() -> qor_status_t {
    if (identifyValue("Sanitize feature set supported") == 0) return QOR_LIB_STATUS(kUnsupported);
    return ataCmdSet.sanitizeStatus(true, timeout, quiet());
  });
}

qor_status_t QorSataDev::getSanitizeStatus(_QorSanitizeDeviceState& state, uint16_t& progress) {
  state = QOR_SANITIZE_STATE_NONE;
  return guarded([&]() -> qor_status_t {
    // The state and progress come back in Count 15:0 and LBA 15:0, which
    // fixed-format sense from a bridge cuts; descriptor format is turned on
    // first, and the command set refuses an answer still cut.
    qor_status_t status = withDescriptorSense([&] { return ataCmdSet.sanitizeStatus(false, timeout, quiet()); });
    QorAtaRespBuf completion(senseBuffer, busType);
    uint64_t error = completion.getError();
    bool lastFailed = (error & kAbort) != 0 && (completion.getLba() & 0xFF) <= kLastFailureReason;
    if (status != 0) {
      // A drive in the failure state aborts the query and names the reason
      // in LBA 7:0; any other failure is the answer.
      if (qor_status_code(status) != kSanitizeFailed || !lastFailed) return status;
      state = QOR_SANITIZE_STATE_FAILED;
      return 0;
    }
    if (error == 0) {
      progress = 0;
      uint64_t count = completion.getCount();
      if (count & kFrozen)
        state = QOR_SANITIZE_STATE_FROZEN;
      else if (count & kInProgress)
        state = QOR_SANITIZE_STATE_IN_PROGRESS;
      else if (count & kCompletedWithoutError)
        state = QOR_SANITIZE_STATE_COMPLETED;
      if (state == QOR_SANITIZE_STATE_IN_PROGRESS || state == QOR_SANITIZE_STATE_COMPLETED)
        progress = uint16_t((completion.getLba() & 0xFFFF) * 100 / 65536);
    } else if (lastFailed) {
      state = QOR_SANITIZE_STATE_FAILED;
    }
    return 0;
  });
}

}  // namespace DezozuDevlib::DezozuDevlibSata
