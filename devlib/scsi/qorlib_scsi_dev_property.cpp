// QorScsiDev's property record: the identity texts and what the drive can
// do, from its INQUIRY data, its mode pages and the commands it reports
// supported.
#include <optional>

#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_dev.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

namespace {

constexpr uint8_t kOpSendDiagnostic = 0x1D;
constexpr uint8_t kOpWriteBuffer = 0x3B;
constexpr uint8_t kWriteBufferDownloadSave = 0x07;      // download microcode with offsets, save and activate
constexpr uint8_t kWriteBufferDownloadDeferred = 0x0E;  // download microcode with offsets, save, defer activation
constexpr uint8_t kOpLogSense = 0x4D;

constexpr uint8_t kVpdExtendedInquiry = 0x86;
constexpr unsigned kPageBufferLength = 512;
constexpr QorFieldSpec kExtendedInquiryPage[] = {
    {"SPT", 4, 1, qorBits(3, 5)},
    {"Vendor bit", 56, 1, qorBit(4)},  // the maker's own use of a reserved byte
};
static_assert(qorLayoutValid(kExtendedInquiryPage) && qorLayoutSize(kExtendedInquiryPage) <= kPageBufferLength);
constexpr uint64_t kSptType2Only = 2;

}  // namespace

qor_status_t QorScsiDev::getDevProperty(_QorDevProperty& property) {
  property.details_valid = 0;
  if (qor_status_t status = getDeviceInfo(property.fw_rev, property.model, property.serial, property.reserved))
    return status;
  property.reserved16 = 0;

  bool supported = false, enabled = false;
  if (qor_status_t status = getSmartState(supported, enabled)) return status;
  property.smart_supported = supported;
  property.smart_enabled = enabled;
  if (qor_status_t status = getCacheState(kWriteCache, supported, enabled)) return status;
  property.write_cache_supported = supported;
  property.write_cache_enabled = enabled;
  if (qor_status_t status = getCacheState(kReadCache, supported, enabled)) return status;
  property.read_cache_supported = supported;
  property.read_cache_enabled = enabled;

  // The drive's answer, or none when it could not be asked.
  auto answer = [&](uint8_t operationCode, uint8_t serviceAction) -> std::optional<bool> {
    bool yes = false;
    if (isCmdSupported(operationCode, serviceAction, yes) != 0) return std::nullopt;
    return yes;
  };
  property.self_test_supported = answer(kOpSendDiagnostic, 0).value_or(false);
  // Drives that answer for the WRITE BUFFER modes say which download they
  // take; the others only whether they take WRITE BUFFER at all.
  std::optional<bool> writeBuffer = answer(kOpWriteBuffer, 0);
  std::optional<bool> downloadSave = answer(kOpWriteBuffer, kWriteBufferDownloadSave);
  std::optional<bool> downloadDeferred = answer(kOpWriteBuffer, kWriteBufferDownloadDeferred);
  property.fw_download_supported = downloadSave.value_or(writeBuffer.value_or(false));
  property.deferred_fw_download_supported = downloadDeferred.value_or(writeBuffer.value_or(false));

  property.security_supported = 0;
  property.enhanced_erase_supported = 0;
  property.security_enabled = 0;
  property.security_locked = 0;
  property.security_frozen = 0;
  property.crypto_scramble_supported = 0;
  property.read_log_supported = answer(kOpLogSense, 0).value_or(false);

  bool fullDescriptor = false;
  if (qor_status_t status = hasFullBlockDescriptor(fullDescriptor)) return status;
  property.provision_supported = fullDescriptor;
  property.sense_data_reporting = 1;
  property.details_valid = 1;

  QorBuffer page(kPageBufferLength, QOR_BIG_ENDIAN);
  qor_status_t status = cmdSet.inquiryVpd(kVpdExtendedInquiry, page, timeout, quiet());
  if (status == 0) {
    QorBufRecord fields(page, kExtendedInquiryPage);
    if (fields.value("Vendor bit") != 0) property.ext_inq_vendor_bit = 1;
    if (fields.value("SPT") == kSptType2Only) property.spt_type2_only = 1;
  }
  return status;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
