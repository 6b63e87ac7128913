// QorScsiDev's readers of the feature states a SAS drive keeps in its mode
// pages: SMART (Informational Exceptions Control), the write and read caches
// (Caching), and whether the drive returns a whole block descriptor; and
// the length of a page's mode data, which every one of them reads first.
#include "devlib/qorlib_reported_length.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_mode_pages.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr unsigned kModeLengthProbe = 64;  // the header is all that is needed

}  // namespace

qor_status_t QorScsiDev::getModeDataLength(uint8_t pageCode, uint8_t subpageCode, bool withBlockDescriptors,
                                           uint16_t& length) {
  QorBuffer data(kModeLengthProbe, QOR_BIG_ENDIAN);
  if (qor_status_t status =
          cmdSet.modeSense(pageCode, subpageCode, withBlockDescriptors, kModeCurrentValues, data, timeout, quiet()))
    return status;
  return QorScsiCmdSet::guarded([&] {
    auto header = cmdSet.modeHeader(data, timeout);
    // The drive reports the whole length even when it returns fewer bytes.
    // MODE SENSE returns at most what its allocation length can ask for (8
    // or 16 bits), which bounds the buffer the length sizes.
    uint64_t lengthField = header.getTotalLength() - header.getModeDataLength();
    uint64_t limit = header.getModeSize() == 6 ? 0xFF : 0xFFFF;
    unsigned whole = 0;
    if (qor_status_t status = qorlib_reported_length(header.getModeDataLength(), unsigned(lengthField), limit, whole))
      return status;
    length = uint16_t(whole);
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::getSmartState(bool& supported, bool& enabled) {
  uint8_t pageCode = kInfoExcpCtrlPageLayout.pageCode;
  ModeBufferSet buffers;
  if (qor_status_t status = makeModePageBuffers(pageCode, 0, buffers)) return status;
  QorScsiModeBuffer& current = *buffers[kCurrentBuffer];
  // Read loud: a drive that cannot report its SMART state is worth a line
  // in the log even while probing.
  if (qor_status_t status = cmdSet.modeSense(pageCode, 0, false, kModeCurrentValues, current, timeout, false))
    return status;
  return QorScsiCmdSet::guarded([&] {
    std::unique_ptr<QorScsiInfoExcpCtrlModePage> page(current.getPage<QorScsiInfoExcpCtrlModePage>(true));
    enabled = page->param("DEC").value() == 0;
    supported = true;
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::getCacheState(uint8_t which, bool& supported, bool& enabled) {
  uint8_t pageCode = kCachingPageLayout.pageCode;
  ModeBufferSet buffers;
  if (qor_status_t status = makeModePageBuffers(pageCode, 0, buffers)) return status;
  QorScsiModeBuffer& changeable = *buffers[kChangeableBuffer];
  QorScsiModeBuffer& current = *buffers[kCurrentBuffer];
  if (qor_status_t status = cmdSet.modeSense(pageCode, 0, false, kModeChangeableValues, changeable, timeout, quiet()))
    return status;
  if (qor_status_t status = cmdSet.modeSense(pageCode, 0, false, kModeCurrentValues, current, timeout, quiet()))
    return status;
  return QorScsiCmdSet::guarded([&] {
    std::unique_ptr<QorScsiCachingModePage> now(current.getPage<QorScsiCachingModePage>(true));
    std::unique_ptr<QorScsiCachingModePage> canChange(changeable.getPage<QorScsiCachingModePage>(true));
    if (which == kWriteCache) {
      supported = now->param("WCE").value() != 0 || canChange->param("WCE").value() != 0;
      enabled = now->param("WCE").value() != 0;
    } else {
      // A read cache that is off and cannot be turned on is no read cache.
      supported = !(now->param("RCD").value() != 0 && canChange->param("RCD").value() == 0);
      enabled = now->param("RCD").value() == 0;
    }
    return qor_status_t(0);
  });
}

// A whole descriptor: a short one in the 6-byte form, a long LBA one in the
// 10-byte form.
qor_status_t QorScsiDev::hasFullBlockDescriptor(bool& full) {
  uint16_t length = 0;
  uint8_t pageCode = kRwErrRecoveryPageLayout.pageCode;
  if (qor_status_t status = getModeDataLength(pageCode, 0, true, length)) return status;
  QorBuffer data(length, QOR_BIG_ENDIAN);
  if (qor_status_t status = cmdSet.modeSense(pageCode, 0, true, kModeCurrentValues, data, timeout, quiet()))
    return status;
  return QorScsiCmdSet::guarded([&] {
    QorScsiModeHdr header = cmdSet.modeHeader(data, timeout);
    uint64_t needed = header.getModeSize() == kModeCmd6 ? QorScsiModeBlkDescShortLba::kLength
                                                        : QorScsiModeBlkDescLongLba::kLength;
    full = header.getBlockDescLength() >= needed;
    return qor_status_t(0);
  });
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
