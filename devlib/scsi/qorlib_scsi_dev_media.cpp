// QorScsiDev's media slots: one READ, WRITE or VERIFY(16) each, in blocks
// of the logical sector size learnt at construction. A device that never
// learnt it (its identification failure tolerated) gets code 180 from the
// command set instead of a transfer length divided by zero. And the security
// protocol slots the TCG layer speaks through: one SECURITY PROTOCOL OUT or
// IN each, moving the whole buffer. Also the cache flush, the raw CDB and
// the marking of a block uncorrectable.
#include <memory>

#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_log_pages.h"
#include "devlib/scsi/qorlib_scsi_mode_pages.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr uint8_t kLogNonVolatileCache = 0x17;
constexpr uint8_t kOpSynchronizeCache16 = 0x91;
constexpr unsigned short kInvalidArgument = 3;

}  // namespace

qor_status_t QorScsiDev::askAccess(bool write) { return cmdSet.accessWithoutTransfer(write, timeout, quiet()); }

qor_status_t QorScsiDev::readLba(uint64_t lba, QorBuffer& data) {
  return cmdSet.read16(lba, data, sectorSize, timeout, quiet());
}

qor_status_t QorScsiDev::writeLba(uint64_t lba, QorBuffer& data) {
  return cmdSet.write16(lba, data, sectorSize, timeout, quiet());
}

qor_status_t QorScsiDev::verifyLba(uint64_t lba, QorBuffer& blocks) {
  return cmdSet.verify16(lba, blocks, sectorSize, timeout, quiet());
}

qor_status_t QorScsiDev::securityProtocolOut(uint8_t protocol, QorBuffer& data, uint16_t specific, bool inc512) {
  return cmdSet.securityProtocolOut(protocol, specific, data, inc512, timeout, quiet());
}

qor_status_t QorScsiDev::securityProtocolIn(uint8_t protocol, QorBuffer& data, uint16_t specific, bool inc512) {
  return cmdSet.securityProtocolIn(protocol, specific, data, inc512, timeout, quiet());
}

// SYNC_NV lets the drive keep the flushed data in its non-volatile cache
// instead of writing it to the medium. That is asked for only where the
// drive has such a cache (it reports the Non-Volatile Cache log page) and
// has not disabled it (NV_DIS of the Caching page clear). What cannot be
// learnt leaves SYNC_NV clear: the flush then goes to the medium.
qor_status_t QorScsiDev::flushCache() {
  bool syncNv = false;
  setIgnoreError();
  QorLogBuffer pages;
  if (readLogPageList(pages) == 0 && qorlib_scsi_has_log_page(pages, kLogNonVolatileCache)) {
    uint8_t pageCode = kCachingPageLayout.pageCode;
    uint16_t length = 0;
    if (getModeDataLength(pageCode, 0, false, length) == 0) {
      QorScsiCmdSet::guarded([&] {
        QorScsiCachingModeBuffer current(length, cmdSet.modeForm(timeout), "Current");
        if (qor_status_t status = cmdSet.modeSense(pageCode, 0, false, kModeCurrentValues, current, timeout, quiet()))
          return status;
        std::unique_ptr<QorScsiCachingModePage> page(current.getPage<QorScsiCachingModePage>(true));
        syncNv = page->param("NVDIS").value() == 0;
        return qor_status_t(0);
      });
    }
  }
  unsetIgnoreError();
  bool flush16 = false;
  isCmdSupported(kOpSynchronizeCache16, 0, flush16);
  return flush16 ? cmdSet.synchronizeCache16(syncNv, timeout, quiet())
                 : cmdSet.synchronizeCache10(syncNv, timeout, quiet());
}

qor_status_t QorScsiDev::sendRawCmd(const uint8_t* cdb, uint8_t cdbLength, _QorDataDirection direction,
                                    QorBuffer& data) {
  if (cdb == nullptr || cdbLength == 0) return QOR_LIB_STATUS(kInvalidArgument);
  QorBuffer bytes(cdbLength, QOR_BIG_ENDIAN);
  std::copy(cdb, cdb + cdbLength, bytes.getBuffer());
  return cmdSet.sendRawCdb(bytes, direction == QOR_DATA_IN ? 1 : 0, data, timeout);
}

qor_status_t QorScsiDev::writeUncorrectable(uint64_t lba, uint16_t) { return cmdSet.writeLong16(lba, timeout, quiet()); }

}  // namespace DezozuDevlib::DezozuDevlibScsi
