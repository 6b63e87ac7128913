// QorScsiDev's media slots: one READ, WRITE or VERIFY(16) each, in blocks
// of the logical sector size learnt at construction. A device that never
// learnt it (its identification failure tolerated) gets code 180 from the
// command set instead of a transfer length divided by zero. And the security
// protocol slots the TCG layer speaks through: one SECURITY PROTOCOL OUT or
// IN each, moving the whole buffer.
#include "devlib/scsi/qorlib_scsi_dev.h"

namespace DezozuDevlib::DezozuDevlibScsi {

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

}  // namespace DezozuDevlib::DezozuDevlibScsi
