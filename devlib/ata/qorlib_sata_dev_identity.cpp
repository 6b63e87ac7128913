// QorSataDev's identity slots: device information and properties, capacity
// and sector size, the maker test, the customer part number, and the
// IDENTIFY questions the other SATA device slots share.
#include <cstring>
#include <iterator>
#include <string_view>

#include "devlib/ata/qorlib_ata_text.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/qorlib_drive_events.h"
#include "devlib/scsi/qorlib_scsi_model.h"

// Answers questions about the drive from its stored IDENTIFY data, looked up by field label, so a
// label here must match the IDENTIFY table's spelling. Texts are copied into caller buffers, while
// bits and counts go through identifyValue. The text copies dereference identify and so need it
// loaded first; isMakerDrive tests for it itself. The customer part number is the exception: it is
// read from one of the maker's logs with a command of its own.
#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::qorAtaIdentifyText;
using DezozuDevlibSataInternal::qorAtaSwappedText;

namespace {

// getDeviceInfo clears this many bytes, so each spare buffer passed to it must hold at least 9.
constexpr unsigned kSpareLength = 9;
constexpr uint32_t kDefaultSectorSize = 512;
// The field is an exponent of two and four bits wide, so it can read 0-15 while the table ends at
// 3; check the index before use.
constexpr uint8_t kLogicalPerPhysical[] = {1, 2, 4, 8};  // by word 106 bits 0-3

// The maker's log 9Ah: the customer part number and its revision, stored
// as ATA texts.
constexpr uint8_t kPartNumberLog = 0x9A;
constexpr unsigned kPartNumberLogLength = 512;
// Label, offset and length in bytes: the number fills bytes 0-19 of the page, its revision bytes
// 20-23.
constexpr QorFieldSpec kPartNumberPage[] = {
    {"Part number", 0, 20, kQorAscii},
    {"Part number revision", 20, 4, kQorAscii},
};

constexpr std::string_view kUdmaSelected[] = {
    "Ultra DMA mode 0 selected", "Ultra DMA mode 1 selected", "Ultra DMA mode 2 selected",
    "Ultra DMA mode 3 selected", "Ultra DMA mode 4 selected", "Ultra DMA mode 5 selected",
    "Ultra DMA mode 6 selected",
};
constexpr std::string_view kDcoStandards[] = {
    "ATA/ATAPI-6 supported",
    "ATA/ATAPI-7 supported",
    "ATA8-ACS supported",
    "ACS-2 supported",
};

}  // namespace

// These three write into the caller's array without being told its size. Callers in the other
// device slots pass a zeroed 41-byte array for the model: ATA's 40 characters and a terminator.
void QorSataDev::copyFirmwareRevision(char* out) const { qorAtaIdentifyText(*identify, "Firmware revision", out); }
void QorSataDev::copyModelNumber(char* out) const { qorAtaIdentifyText(*identify, "Model number", out); }
void QorSataDev::copySerialNumber(char* out) const { qorAtaIdentifyText(*identify, "Serial number", out); }

// downloadFw and internalLogDma ask this before they use a DMA command over USB.
bool QorSataDev::isUdmaModeSelected() const {
  for (std::string_view name : kUdmaSelected)
    if (identifyValue(name) != 0) return true;
  return false;
}

// The feature bit counts only when the drive also claims at least one of the listed standards;
// either one alone gives false.
bool QorSataDev::isDcoSupported() const {
  bool standard = false;
  for (std::string_view name : kDcoStandards) standard = standard || identifyValue(name) != 0;
  return standard && identifyValue("DCO feature set supported") != 0;
}

// Has no failing path, which is why getDevProperty can drop the result.
qor_status_t QorSataDev::getDeviceInfo(char* firmware, char* model, char* serial, char* spare) {
  copyFirmwareRevision(firmware);
  copyModelNumber(model);
  copySerialNumber(serial);
  std::memset(spare, 0, kSpareLength);
  return 0;
}

qor_status_t QorSataDev::getDevProperty(_QorDevProperty& property) {
  getDeviceInfo(property.fw_rev, property.model, property.serial, property.reserved);
  property.reserved16 = 0;
  // Compares with zero before narrowing: a plain cast to uint8_t would turn a field value of 256
  // into 0.
  auto flag = [this](std::string_view name) { return uint8_t(identifyValue(name) != 0 ? 1 : 0); };
  property.smart_supported = flag("SMART feature set supported");
  property.smart_enabled = flag("SMART feature set enabled");
  property.self_test_supported = flag("SMART self-test supported(Word84)");
  // Taken once, so that the five security flags below describe the same state.
  const DezozuDevlibSataInternal::QorAtaSecurity state = security();
  property.security_supported = state.supported ? 1 : 0;
  property.enhanced_erase_supported = state.enhancedEraseSupported ? 1 : 0;
  property.security_enabled = state.enabled ? 1 : 0;
  property.security_locked = state.locked ? 1 : 0;
  property.security_frozen = state.frozen ? 1 : 0;
  // What the words show of the lock and the freeze is the drive's own
  // answer on them.
  noteSecurityAnswer(property);
  property.write_cache_supported = flag("Volatile write cache supported");
  property.write_cache_enabled = flag("Volatile write cache enabled");
  property.read_cache_supported = flag("Read look-ahead supported");
  property.read_cache_enabled = flag("Read look-ahead enabled");
  property.fw_download_supported = flag("DOWNLOAD MICROCODE command supported(Word83)");
  // Comes from the member that downloadFw and activateFw test, so the property agrees with what
  // those two accept.
  property.deferred_fw_download_supported = deferredDownload ? 1 : 0;
  property.fw_download_dma_supported = flag("DOWNLOAD MICROCODE DMA supported");
  property.provision_supported = isDcoSupported() ? 1 : 0;
  property.read_log_supported = flag("READ and WRITE LOG DMA EXT commands supported");
  property.sense_data_reporting = flag("Sense data reporting feature set supported");
  property.details_valid = 1;
  property.crypto_scramble_supported = flag("CRYPTO SCRAMBLE EXT command supported");
  return 0;
}

// The IDENTIFY field counts 16-bit words, hence the doubling: 2048 words give 4096 bytes. Without
// the long-sector bit the size is 512.
qor_status_t QorSataDev::getSectorSize(uint32_t& size) {
  // Word 106's validity bits are not looked at: drives that set bit 12
  // without them exist, and 117-118 then still hold the size.
  if (identifyValue("Logical sector longer than 256 words") != 0)
    size = uint32_t(identifyValue("Logical sector size") * 2);
  else
    size = kDefaultSectorSize;
  return 0;
}

// The count is in logical sectors of the size returned beside it, not in fixed 512-byte units.
qor_status_t QorSataDev::getCapacity(uint64_t& blocks, uint32_t& size, bool) {
  blocks = identifyValue("User addressable logical sectors");
  return getSectorSize(size);
}

qor_status_t QorSataDev::getLogicalPerPhysical(uint8_t& count) {
  // Set first, so that the early return and an exponent beyond the table both leave one logical
  // sector per physical one.
  count = 1;
  if (identifyValue("Logical sector longer than 256 words") != 0) return 0;
  uint64_t exponent = identifyValue("Logical sectors per physical sector");
  // An exponent of 3 gives 8, as with 512-byte logical sectors on a 4096-byte physical one; 4 or
  // more keeps the 1 set above.
  if (exponent < std::size(kLogicalPerPhysical)) count = kLogicalPerPhysical[exponent];
  return 0;
}

qor_status_t QorSataDev::isAmacFeatureSupported(bool& supported) {
  supported = identifyValue("Accessible maximum address configuration feature set supported") != 0;
  return 0;
}

bool QorSataDev::isSupportedDrive() {
  // The maker's test is the program's own (qorlib_scsi_dev_model.cpp).
  QorOwnProbe probe;
  // The probe object lives until this call has returned, so it must stay declared ahead of it.
  return isMakerDrive(checkFilterEnabled());
}

// With the filter off each drive passes, even one without IDENTIFY data; with it on, missing data
// means no match.
bool QorSataDev::isMakerDrive(bool filterEnabled) const {
  if (!filterEnabled) return true;
  if (!identify) return false;
  return identify->getWwnOui() == DezozuDevlibScsi::kQorMakerOui;
}

qor_status_t QorSataDev::getCustomerPartNumberAndRev(std::string& partNumber, std::string& revision) {
  QorBuffer page(kPartNumberLogLength, QOR_BIG_ENDIAN);
  // A drive that refuses the log ends here, with both output strings untouched.
  if (qor_status_t status = ataCmdSet.readLogExt(kPartNumberLog, 0, false, page, 0, false)) return status;
  try {
    // Both find results are used without a null test because their labels stand in
    // kPartNumberPage; rename them in both places together.
    QorBufRecord record(page, kPartNumberPage);
    const QorFieldSpec* number = record.find("Part number");
    const QorFieldSpec* rev = record.find("Part number revision");
    // Decoded into a local first: if either text throws a status, the caller's two strings keep
    // their old values.
    std::string numberText = qorAtaSwappedText(page, number->offset, number->length, true);
    revision = qorAtaSwappedText(page, rev->offset, rev->length, true);
    partNumber = numberText;
  } catch (qor_status_t status) {
    return status;
  }
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibSata
