// Firmware of a drive: its revision and slots, the transfer of a new image
// (from a file or from memory) and the activation of an image. The transfer
// in segments and the activation itself belong to the device classes; these
// commands hand them the image and deal with a drive that goes silent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_gencmd.h"
#include "cmdlib/cmdlib_results.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

// The base of download and activation. Construction refuses a slot above 8
// on an NVMe device (35, context "firmware_slot").
class QorDexFwUpdate : public QorDexCmd {
 public:
  QorDexFwUpdate(std::string deviceId, bool useDma, uint8_t slot, bool takeLock, unsigned int timeout);
  ~QorDexFwUpdate() override;

  // What the last download or activation reported.
  bool isRebootRequired() const { return m_rebootRequired; }
  void setUseDmaFlag(bool useDma) { m_useDma = useDma; }
  // The transfer is not interrupted: while it runs the lock stays with this
  // command until the drive is done. Answers 0.
  _QorCmdAbortType abort(_QorCmdAbortType (*callback)()) override;

 protected:
  // Hands the image to the device; with a drive silent afterwards the
  // device is closed, so later device calls answer 2.
  qor_status_t download(const uint8_t* image, uint32_t length, bool deferred, bool useDma, uint8_t slot);
  // false without an open device.
  bool deferredSupported() const;

  bool m_useDma;
  uint8_t m_slot;
  bool m_rebootRequired = false;
};

// Downloads the image file at imagePath (an empty path throws 35, context
// "image_path").
class QorDexFwDownload : public QorDexFwUpdate {
 public:
  QorDexFwDownload(std::string deviceId, std::string imagePath, bool deferred, bool useDma, uint8_t slot,
                   bool takeLock, unsigned int timeout);
  void setImagePath(std::string imagePath);
  void setDeferredDownloadFlag(bool deferred) { m_deferred = deferred; }
  bool isDeferredDownloadSupported() { return deferredSupported(); }
  // 2 without a device, 16 for a file that cannot be examined, 4 for an
  // empty one, the mapping's status, else the download's.
  qor_status_t execute() override;

 private:
  std::string m_imagePath;
  bool m_deferred = false;
};

// Downloads an image from the caller's memory, which must outlive execute.
class QorDexFwDownloadFromBuffer : public QorDexFwUpdate {
 public:
  QorDexFwDownloadFromBuffer(std::string deviceId, const uint8_t* image, uint32_t length);
  void setDeferredDownloadFlag(bool deferred) { m_deferred = deferred; }
  bool isDeferredDownloadSupported() { return deferredSupported(); }
  // 2 without a device, 4 without image bytes, else the download's status.
  qor_status_t execute() override;

 private:
  const uint8_t* m_image;
  uint32_t m_length;
  bool m_deferred = false;
};

// Activates a downloaded image.
class QorDexFwActivate : public QorDexFwUpdate {
 public:
  QorDexFwActivate(std::string deviceId, uint8_t slot, bool deferred, bool takeLock, unsigned int timeout);
  qor_status_t execute() override;

 private:
  // Kept as the caller gave it: activating a downloaded image takes no
  // deferral of its own.
  [[maybe_unused]] bool m_deferred;
};

// The running firmware revision and the slot list. Before execute, or when
// the device reported nothing, the getters answer "Unknown", 0 and an empty
// slot range.
class QorDexFwInfo : public QorDexCmd, public QorDexResults<DezozuDevlib::_QorFwInfo> {
 public:
  using SlotIterator = std::vector<DezozuDevlib::_QorFwSlot>::const_iterator;

  QorDexFwInfo(std::string deviceId, unsigned int timeout);
  qor_status_t execute() override;

  std::string currFwRev() const;
  uint8_t currSlot() const;
  uint8_t nextSlot() const;
  uint8_t slotCount() const;
  SlotIterator slotBegin() const;
  SlotIterator slotEnd() const;
  BufferIterator bufBegin() { return bufferBegin(); }
  BufferIterator bufEnd() { return bufferEnd(); }
  uint8_t bufCount() const { return uint8_t(bufferCount()); }

 private:
  const DezozuDevlib::_QorFwInfo* first() const { return m_data.items.empty() ? nullptr : &m_data.items.front(); }
  const std::vector<DezozuDevlib::_QorFwSlot> m_noSlots;
};

}  // namespace QordexCmdlib

QORDEX_API_END
