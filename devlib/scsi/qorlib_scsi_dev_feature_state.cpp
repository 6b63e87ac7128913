// QorScsiDev's readers of the feature states a SAS drive keeps in its mode
// pages: SMART (Informational Exceptions Control), the write and read caches
// (Caching), and whether the drive returns a whole block descriptor; and
// the length of a page's mode data, which every one of them reads first.
#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_reported_length.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_feature_pages.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr unsigned kModeLengthProbe = 64;  // the header is all that is needed
constexpr uint8_t kModeForm6 = 6;

constexpr uint8_t kPageErrorRecovery = 0x01;

// The smallest block descriptor length that holds a whole descriptor: a
// short one in the 6-byte form, a long LBA one in the 10-byte form.
constexpr uint64_t kFullDescriptor6 = 8;
constexpr uint64_t kFullDescriptor10 = 16;

}  // namespace

qor_status_t QorScsiDev::getModeDataLength(uint8_t pageCode, uint8_t subpageCode, bool withBlockDescriptors,
                                           uint16_t& length) {
  QorBuffer data(kModeLengthProbe, QOR_BIG_ENDIAN);
  if (qor_status_t status =
          cmdSet.modeSense(pageCode, subpageCode, withBlockDescriptors, kModeCurrentValues, data, timeout, quiet()))
    return status;
  return QorScsiCmdSet::guarded([&] {
    QorBufRecord header = cmdSet.modeHeader(data, timeout);
    // The drive reports the whole length even when it returns fewer bytes;
    // the length field does not count itself. MODE SENSE returns at most
    // what its allocation length can ask for (8 or 16 bits).
    const QorFieldSpec* field = header.find("Mode Data Length");
    unsigned whole = 0;
    uint64_t limit = field->length == 1 ? 0xFF : 0xFFFF;
    if (qor_status_t status = qorlib_reported_length(header.value("Mode Data Length"), field->length, limit, whole))
      return status;
    length = uint16_t(whole);
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::getSmartState(bool& supported, bool& enabled) {
  uint16_t length = 0;
  if (qor_status_t status = getModeDataLength(kPageInformationalExceptions, 0, false, length)) return status;
  QorBuffer current(length, QOR_BIG_ENDIAN);
  // Read loud: a drive that cannot report its SMART state is worth a line
  // in the log even while probing.
  if (qor_status_t status =
          cmdSet.modeSense(kPageInformationalExceptions, 0, false, kModeCurrentValues, current, timeout, false))
    return status;
  return QorScsiCmdSet::guarded([&] {
    QorBufRecord page = qorlib_scsi_mode_page_at(current, cmdSet.firstModePage(current, timeout), kInformationalExceptionsPage);
    supported = true;
    enabled = page.value("DEXCPT") == 0;
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::getCacheState(uint8_t which, bool& supported, bool& enabled) {
  uint16_t length = 0;
  if (qor_status_t status = getModeDataLength(kPageCaching, 0, false, length)) return status;
  QorBuffer changeable(length, QOR_BIG_ENDIAN);
  QorBuffer current(length, QOR_BIG_ENDIAN);
  if (qor_status_t status = cmdSet.modeSense(kPageCaching, 0, false, kModeChangeableValues, changeable, timeout, quiet()))
    return status;
  if (qor_status_t status = cmdSet.modeSense(kPageCaching, 0, false, kModeCurrentValues, current, timeout, quiet()))
    return status;
  return QorScsiCmdSet::guarded([&] {
    unsigned offset = cmdSet.firstModePage(current, timeout);
    QorBufRecord now = qorlib_scsi_mode_page_at(current, offset, kCachingPage);
    QorBufRecord canChange = qorlib_scsi_mode_page_at(changeable, offset, kCachingPage);
    if (which == kWriteCache) {
      supported = now.value("WCE") != 0 || canChange.value("WCE") != 0;
      enabled = now.value("WCE") != 0;
    } else {
      // A read cache that is off and cannot be turned on is no read cache.
      supported = !(now.value("RCD") != 0 && canChange.value("RCD") == 0);
      enabled = now.value("RCD") == 0;
    }
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::hasFullBlockDescriptor(bool& full) {
  uint16_t length = 0;
  if (qor_status_t status = getModeDataLength(kPageErrorRecovery, 0, true, length)) return status;
  QorBuffer data(length, QOR_BIG_ENDIAN);
  if (qor_status_t status = cmdSet.modeSense(kPageErrorRecovery, 0, true, kModeCurrentValues, data, timeout, quiet()))
    return status;
  return QorScsiCmdSet::guarded([&] {
    uint64_t needed = cmdSet.getModeCmdSize() == kModeForm6 ? kFullDescriptor6 : kFullDescriptor10;
    full = cmdSet.modeHeader(data, timeout).value("Block Descriptor Length") >= needed;
    return qor_status_t(0);
  });
}

}  // namespace DezozuDevlib::DezozuDevlibScsi

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

QorBufRecord qorlib_scsi_mode_page_at(QorBuffer& data, unsigned offset, QorLayout layout) {
  if (offset > data.getLength()) throw qor_status_t(QOR_LIB_STATUS(7));
  return QorBufRecord(data.getBuffer() + offset, data.getLength() - offset, data.getEndianess(), layout);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
