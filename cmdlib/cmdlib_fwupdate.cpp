// Firmware information, download and activation.
#include "cmdlib/cmdlib_fwupdate.h"

#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "osl/osl_file.h"
#include "osl/osl_file_map.h"

// Moves firmware images to a drive, activates them and reads back revision and slot data. Both
// download commands check their input, then go through the base's download, which makes the device
// call; activation makes its own device call in the same pattern. Each of these calls also fills
// the shared reboot flag. When such a call succeeds but the drive stops responding, the device is
// closed, so the object cannot be executed again. The information command stands apart: its
// getters read only what its last execute stored.
#define QOR_STATUS_UNIT "cmdlib_fwupdate"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

constexpr uint8_t kMaxNvmeSlot = 8;
constexpr unsigned kFromBufferTimeout = 50000;

}  // namespace

QorDexFwUpdate::QorDexFwUpdate(std::string deviceId, bool useDma, uint8_t slot, bool takeLock, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, takeLock, false), m_useDma(useDma), m_slot(slot) {
  // The limit is inclusive and applies to NVMe alone: slot 8 passes, slot 9 throws, and on other
  // device types the slot is not checked here.
  if (m_device && m_device->getDeviceType() == OSL_DEV_NVME && slot > kMaxNvmeSlot)
    raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "firmware_slot");
}

QorDexFwUpdate::~QorDexFwUpdate() = default;

_QorCmdAbortType QorDexFwUpdate::abort(_QorCmdAbortType (*)()) {
  // While a transfer or activation is marked busy the lock is kept, yet the answer is the same
  // either way, so it does not tell the caller that the lock is free.
  releaseLockUnlessDriveBusy();
  return QOR_CMD_ABORT_DONE;
}

bool QorDexFwUpdate::deferredSupported() const { return m_device && m_device->isDeferredFwDnldSupported(); }

qor_status_t QorDexFwUpdate::download(const uint8_t* image, uint32_t length, bool deferred, bool useDma, uint8_t slot) {
  bool responding = true;
  qor_status_t status = 0;
  {
    // The busy scope covers only the device call and has ended before closeDevice below gives up
    // the lock.
    DriveBusyScope busy(*this);
    status = m_device->downloadFw(image, length, responding, m_rebootRequired, deferred, useDma, slot);
  }
  // A drive that does not answer after taking new firmware is resetting:
  // the device is let go, and with it the lock.
  if (status == 0 && !responding) closeDevice();
  return status;
}

QorDexFwDownload::QorDexFwDownload(std::string deviceId, std::string imagePath, bool deferred, bool useDma,
                                   uint8_t slot, bool takeLock, unsigned int timeout)
    : QorDexFwUpdate(std::move(deviceId), useDma, slot, takeLock, timeout), m_deferred(deferred) {
  // An empty path throws here, after the base has opened the device; the base destructors then
  // close it and release a held lock.
  setImagePath(std::move(imagePath));
}

void QorDexFwDownload::setImagePath(std::string imagePath) {
  if (imagePath.empty()) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "image_path");
  m_imagePath = std::move(imagePath);
}

qor_status_t QorDexFwDownload::execute() {
  // An earlier execute may have closed the device because the drive went silent; a repeated call
  // ends here.
  if (!m_device) return QOR_LIB_STATUS(kCmdNotInitialized);
  uint64_t size = 0;
  if (osl_file_is_file(m_imagePath.c_str()) != 0 || osl_file_get_size(m_imagePath.c_str(), &size) != 0)
    return QOR_LIB_STATUS(kCmdFileOpenFailed);
  // The device takes a 32-bit length; an image beyond it is no image.
  if (size == 0 || size > UINT32_MAX) return QOR_LIB_STATUS(kCmdInvalidImageSize);
  osl_file_mapping mapping{};
  if (qor_status_t status = osl_file_map_open(m_imagePath.c_str(), &mapping)) return status;
  qor_status_t status = download(static_cast<const uint8_t*>(mapping.view), uint32_t(mapping.size), m_deferred,
                                 m_useDma, m_slot);
  // The image pointer leads into the mapped view, so the mapping must stay open until download has
  // returned, whether it succeeded or failed.
  osl_file_map_close(&mapping);
  // Tested again because download may just have closed the device.
  if (m_device) m_device->getCmdSenseCode(m_senseCode);
  return status;
}

QorDexFwDownloadFromBuffer::QorDexFwDownloadFromBuffer(std::string deviceId, const uint8_t* image, uint32_t length)
    : QorDexFwUpdate(std::move(deviceId), false, 0, false, kFromBufferTimeout), m_image(image), m_length(length) {}

qor_status_t QorDexFwDownloadFromBuffer::execute() {
  if (!m_device) return QOR_LIB_STATUS(kCmdNotInitialized);
  // No bytes to send is refused here, as for an empty image file.
  if (m_image == nullptr || m_length == 0) return QOR_LIB_STATUS(kCmdInvalidImageSize);
  // DMA and slot are fixed for this command; m_useDma and m_slot are not consulted.
  return download(m_image, m_length, m_deferred, false, 0);
}

QorDexFwActivate::QorDexFwActivate(std::string deviceId, uint8_t slot, bool deferred, bool takeLock,
                                   unsigned int timeout)
    : QorDexFwUpdate(std::move(deviceId), false, slot, takeLock, timeout), m_deferred(deferred) {}

qor_status_t QorDexFwActivate::execute() {
  if (!m_device) return QOR_LIB_STATUS(kCmdNotInitialized);
  bool responding = true;
  qor_status_t status = 0;
  {
    DriveBusyScope busy(*this);
    status = m_device->activateFw(responding, m_rebootRequired, m_slot, false);
  }
  if (status == 0 && !responding) closeDevice();
  return status;
}

QorDexFwInfo::QorDexFwInfo(std::string deviceId, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false) {}

qor_status_t QorDexFwInfo::execute() { return m_device->getFwInfo(m_data); }

std::string QorDexFwInfo::currFwRev() const { return first() ? first()->revision : "Unknown"; }

uint8_t QorDexFwInfo::currSlot() const { return first() ? first()->current_slot : 0; }

uint8_t QorDexFwInfo::nextSlot() const { return first() ? first()->next_slot : 0; }

uint8_t QorDexFwInfo::slotCount() const { return first() ? uint8_t(first()->slots.size()) : 0; }

// Begin and end fall back to the same empty member vector, so without data a loop over the range
// runs zero times.
QorDexFwInfo::SlotIterator QorDexFwInfo::slotBegin() const {
  return first() ? first()->slots.begin() : m_noSlots.begin();
}

QorDexFwInfo::SlotIterator QorDexFwInfo::slotEnd() const { return first() ? first()->slots.end() : m_noSlots.end(); }

}  // namespace QordexCmdlib
