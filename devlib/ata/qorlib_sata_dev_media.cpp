// QorSataDev's media slots: read, write and verify of logical blocks, cache
// flush, TRUSTED SEND and RECEIVE for the TCG layer, the raw command, marking
// blocks uncorrectable and the two defect counts from SMART.
#include <cstring>
#include <optional>

#include "devlib/ata/qorlib_sata_dev.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

namespace {

constexpr unsigned short kUnsupported = 83;

// The SMART attributes behind the defect counts, and the items they become.
constexpr uint8_t kReallocatedSectors = 5;
constexpr uint8_t kPendingSectors = 197;
constexpr int kReassignedItemId = 258;
constexpr int kPendingItemId = 257;

}  // namespace

// A USB bridge carries DMA only once an Ultra DMA mode is selected; every
// other path carries it whenever the drive supports DMA at all.
bool QorSataDev::usesDmaTransfers() const {
  if (busType == OSL_BUS_USB) return isUdmaModeSelected();
  return identifyValue("DMA supported") != 0;
}

qor_status_t QorSataDev::askAccess(bool write) {
  if (!usesSatRoute()) return QOR_LIB_STATUS(kUnsupported);
  return scsiCmdSet.accessWithoutTransfer(write, timeout, quiet());
}

qor_status_t QorSataDev::readLba(uint64_t lba, QorBuffer& data) {
  return guarded([&] {
    return usesDmaTransfers() ? ataCmdSet.readDmaExt(lba, data, sectorSize, timeout, quiet())
                              : ataCmdSet.readSectorsExt(lba, data, sectorSize, timeout, quiet());
  });
}

qor_status_t QorSataDev::writeLba(uint64_t lba, QorBuffer& data) {
  return guarded([&] {
    return usesDmaTransfers() ? ataCmdSet.writeDmaExt(lba, data, sectorSize, timeout, quiet())
                              : ataCmdSet.writeSectorsExt(lba, data, sectorSize, timeout, quiet());
  });
}

qor_status_t QorSataDev::verifyLba(uint64_t lba, QorBuffer& blocks) {
  return ataCmdSet.readVerifySectorsExt(lba, blocks, sectorSize, timeout, quiet());
}

qor_status_t QorSataDev::flushCache() { return ataCmdSet.flushCacheExt(timeout, quiet()); }

qor_status_t QorSataDev::securityProtocolOut(uint8_t protocol, QorBuffer& data, uint16_t specific, bool inc512) {
  return ataCmdSet.trustedSend(protocol, specific, data, inc512, timeout, quiet());
}

qor_status_t QorSataDev::securityProtocolIn(uint8_t protocol, QorBuffer& data, uint16_t specific, bool inc512) {
  return ataCmdSet.trustedReceive(protocol, specific, data, inc512, timeout, quiet());
}

qor_status_t QorSataDev::sendRawCmd(const uint8_t* cdb, uint8_t cdbLength, _QorDataDirection direction,
                                    QorBuffer& data) {
  return guarded([&] {
    QorBuffer command(cdbLength, QOR_LITTLE_ENDIAN);
    if (cdbLength != 0) std::memcpy(command.getBuffer(), cdb, cdbLength);
    return ataCmdSet.sendCommand(command, direction == QOR_DATA_IN, data, timeout);
  });
}

qor_status_t QorSataDev::writeUncorrectable(uint64_t lba, uint16_t count) {
  return ataCmdSet.writeUncorrectableExt(lba, count, timeout, quiet());
}

qor_status_t QorSataDev::getDefectCounts(QorDevGenData<_QorDataItem>& out) {
  QorDevGenData<_QorSmartAttr> attributes;
  qor_status_t status = getSmartAttributes(attributes, "");
  // A count the drive does not list is unknown, not 0: its item is left
  // out, so a reader finds no value rather than a drive without defects.
  std::optional<uint64_t> reassigned, pending;
  if (status == 0) {
    for (const _QorSmartAttr& attribute : attributes.items) {
      if (attribute.id == kReallocatedSectors) reassigned = attribute.raw;
      if (attribute.id == kPendingSectors) pending = attribute.raw;
    }
  }
  if (reassigned) out.addItem(_QorDataItem("Reassign sector count", *reassigned, kReassignedItemId, 0));
  if (pending) out.addItem(_QorDataItem("Pending sector count", *pending, kPendingItemId, 0));
  return status;
}

qor_status_t QorSataDev::refreshIdentify() { return refresh(); }

}  // namespace DezozuDevlib::DezozuDevlibSata
