// Capacity and media-cache commands.
#include "cmdlib/cmdlib_maxlba.h"

#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/qorlib_drive_events.h"
#include "devlib/scsi/qorlib_scsi_dev.h"

#define QOR_STATUS_UNIT "cmdlib_maxlba"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

// A capacity change rewrites drive metadata and may take minutes.
constexpr unsigned kChangeTimeoutSeconds = 180;

// What refuses a media cache action before the operator is warned: 83 for
// the SAS class, which has no media cache, else the drive's state. The
// action goes to the drive as an SCT command sector written with SMART
// WRITE LOG: a refusal has that command's failure code.
qor_status_t refuseMediaCacheAction(QorDexGenCmd& command, const QorGenDev* device) {
  constexpr unsigned short kSmartWriteLogFailed = 103;  // "SMART Write log command failed"
  if (dynamic_cast<const DezozuDevlibScsi::QorScsiDev*>(device) != nullptr)
    return QOR_LIB_STATUS(kCmdUnsupportedFeature);
  return command.refuseWhileOperationUnderWay(kSmartWriteLogFailed);
}

}  // namespace

QorDexMaxLba::QorDexMaxLba(std::string deviceId, unsigned int timeout, bool takeLock)
    : QorDexCmd(std::move(deviceId), timeout, 0, takeLock, false) {}

qor_status_t QorDexMaxLba::readMaxLba() { return m_device->getCapacity(m_maxLba, m_sectorSize, false); }

QorDexGetMaxLba::QorDexGetMaxLba(std::string deviceId, unsigned int timeout)
    : QorDexMaxLba(std::move(deviceId), timeout, false) {}

qor_status_t QorDexGetMaxLba::execute() { return readMaxLba(); }

QorDexChangeMaxLba::QorDexChangeMaxLba(std::string deviceId, unsigned int timeout, bool takeLock)
    : QorDexMaxLba(std::move(deviceId), timeout, takeLock) {
  // The capacity before a change is the program's own question, not the
  // user's: a drive that refuses it is named by its state alone.
  QorOwnProbe probe;
  if (qor_status_t status = readMaxLba()) raiseException(status, "");
}

qor_status_t QorDexChangeMaxLba::checkChange(uint64_t blockCount) {
  constexpr unsigned short kSetMaxFailed = 165;  // "ATA Set accessible max address command failed"
  // The drive's state is asked first: a drive that refuses commands for it
  // would refuse the questions below as well.
  if (qor_status_t refused = refuseWhileOperationUnderWay(kSetMaxFailed)) return refused;
  if (auto* sata = dynamic_cast<DezozuDevlibSata::QorSataDev*>(m_device.get()))
    return sata->checkMaxLbaChange(blockCount);
  if (auto* scsi = dynamic_cast<DezozuDevlibScsi::QorScsiDev*>(m_device.get()))
    return scsi->checkMaxLbaChange(blockCount);
  return 0;
}

template <class Change>
qor_status_t QorDexChangeMaxLba::change(Change&& operation) {
  m_device->setTimeout(kChangeTimeoutSeconds);
  qor_status_t status = operation();
  m_device->setTimeout(0);
  if (status != 0) return status;
  QorIgnoreErrorScope quiet(*m_device);
  readMaxLba();
  return 0;
}

QorDexSetMaxLba::QorDexSetMaxLba(std::string deviceId, uint64_t blockCount, bool takeLock, unsigned int timeout)
    : QorDexChangeMaxLba(std::move(deviceId), timeout, takeLock) {
  if (setLbaCount(blockCount) != 0) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "lba_count");
}

qor_status_t QorDexSetMaxLba::setLbaCount(uint64_t blockCount) {
  if (blockCount == 0) return QOR_LIB_STATUS(kCmdInvalidValue);
  m_blockCount = blockCount;
  return 0;
}

qor_status_t QorDexSetMaxLba::execute() {
  return change([&] { return m_device->setMaxLba(m_blockCount); });
}

QorDexResetMaxLba::QorDexResetMaxLba(std::string deviceId, unsigned int timeout, bool takeLock)
    : QorDexChangeMaxLba(std::move(deviceId), timeout, takeLock) {}

qor_status_t QorDexResetMaxLba::execute() {
  return change([&] { return m_device->resetMaxLba(); });
}

QorDexMcUsage::QorDexMcUsage(std::string deviceId, bool takeLock, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, takeLock, false) {}

qor_status_t QorDexMcUsage::execute() { return m_device->getMediaCacheUsage(m_progress); }

QorDexMcInit::QorDexMcInit(std::string deviceId, bool takeLock, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, takeLock, false) {}

qor_status_t QorDexMcInit::checkStart() {
  // The drive's state is asked first: a drive that refuses commands for it
  // also refuses the probe of its media cache, which would then look absent.
  if (qor_status_t refused = refuseMediaCacheAction(*this, m_device.get())) return refused;
  auto* sata = dynamic_cast<DezozuDevlibSata::QorSataDev*>(m_device.get());
  return sata != nullptr ? sata->checkMediaCacheInit() : 0;
}

qor_status_t QorDexMcInit::execute() { return m_device->initMediaCache(); }

QorDexMcFlush::QorDexMcFlush(std::string deviceId, bool takeLock, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, takeLock, false) {}

qor_status_t QorDexMcFlush::checkStart() { return refuseMediaCacheAction(*this, m_device.get()); }

qor_status_t QorDexMcFlush::execute() { return m_device->flushMediaCache(); }

}  // namespace QordexCmdlib
