// Marking LBAs uncorrectable and rewriting them.
#include "cmdlib/cmdlib_uncorrectable.h"

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_lbaop.h"

// Both commands work on a run of LBAs, refuse to start while an operation is under way, and return
// the first failing status. Where they go block by block, the blocks before the failure stay
// changed.
#define QOR_STATUS_UNIT "cmdlib_diagtest"

namespace QordexCmdlib {

DezOzuDbgUncorrectable::DezOzuDbgUncorrectable(std::string deviceId, uint64_t startLba, uint16_t count,
                                               unsigned int nsid, unsigned int timeout, bool takeLock)
    : QorDexCmd(std::move(deviceId), timeout, nsid, takeLock, false), m_startLba(startLba), m_count(count) {}

DezOzuDbgUncorrectable::~DezOzuDbgUncorrectable() = default;

qor_status_t DezOzuDbgWriteUncorrectable::execute() {
  if (qor_status_t refused = refuseWhileOperationUnderWay(kCmdFailed)) return refused;
  // Other device types take the whole run in one call. SCSI gets one call per LBA: start 100 with
  // count 3 marks 100, 101 and 102, and count 0 sends nothing.
  if (getDeviceType() != OSL_DEV_SCSI) return m_device->writeUncorrectable(m_startLba, m_count);
  qor_status_t status = 0;
  for (uint64_t n = 0; n < m_count && status == 0; ++n) status = m_device->writeUncorrectable(m_startLba + n, 1);
  return status;
}

qor_status_t DezOzuDbgRecoverUncorrectable::execute() {
  if (qor_status_t refused = refuseWhileOperationUnderWay(kCmdWriteFailed)) return refused;
  uint32_t sectorSize = 0;
  if (qor_status_t status = m_device->getSectorSize(sectorSize)) return status;
  // One block of the drive's own sector size is prepared once and written to each LBA in turn.
  QorBuffer block;
  if (qor_status_t status = QorDexCmdLbaOp::setIoBuf(1, sectorSize, 0, false, false, &block, nullptr, nullptr, 0))
    return status;
  qor_status_t status = 0;
  for (uint64_t n = 0; n < m_count && status == 0; ++n) status = m_device->writeLba(m_startLba + n, block);
  return status;
}

}  // namespace QordexCmdlib
