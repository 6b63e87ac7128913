// QorScsiDev's firmware slots: the running revision as a one-slot firmware
// report, the download of an image with WRITE BUFFER in segments at buffer
// offsets (saved and activated at once, or saved for a later activation),
// and that activation. After a download or activation that went through,
// the standard INQUIRY data is read again, which also tells the caller
// whether the new firmware answers.
#include <algorithm>
#include <cstring>
#include <memory>

#include "devlib/qorlib_guard.h"
#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "osl/osl_log.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using DezozuDevlibScsiInternal::QorScsiInquiryBuffer;

namespace {

constexpr uint8_t kOpWriteBuffer = 0x3B;
constexpr uint8_t kModeDownloadActivate = 0x07;  // download microcode with offsets, save and activate
constexpr uint8_t kModeDownloadDeferred = 0x0E;  // download microcode with offsets, save, defer activation
constexpr uint8_t kModeActivateDeferred = 0x0F;  // activate deferred microcode

// The READ BUFFER descriptor of buffer 0: the offset boundary (2 to that
// power) and the buffer's capacity.
constexpr QorFieldSpec kBufferDescriptor[] = {
    {"Offset Boundary", 0, 1},
    {"Buffer Capacity", 1, 3, kQorBigEndian},
};
constexpr unsigned kBufferDescriptorLength = 4;
static_assert(qorLayoutValid(kBufferDescriptor) && qorLayoutSize(kBufferDescriptor) == kBufferDescriptorLength);
// Boundaries above this have no 32-bit alignment; FFh (offsets not
// supported) is one of them. Capped, they refuse every image shorter than
// 2 GiB instead of shifting past the word.
constexpr unsigned kMaxBoundaryExponent = 31;

constexpr uint32_t kDefaultSegment = 0x4000;     // 16 KiB
constexpr uint32_t kLargestLimitUsed = 0x10000;  // host limits above 64 KiB leave the default
constexpr uint32_t kLargestSegment = 0x8000;     // the largest power of two below 64 KiB

// WRITE BUFFER(10) carries a 24-bit buffer offset: a longer image would
// have its later segments written over its first ones.
constexpr uint32_t kLargestImage = 0x1000000;

constexpr unsigned short kInvalidImageSize = 4;
constexpr unsigned short kNoInquiryData = 2;
constexpr unsigned short kOutOfMemory = 8;
constexpr unsigned short kUnsupported = 83;
constexpr unsigned short kUnsafeSegments = 98;

// The segment a download of length bytes goes in: 16 KiB unless the host's
// limit is nonzero, below the image and at most 64 KiB; then the largest
// power of two strictly below that limit. 0 when the limit is too small to
// carry one byte.
uint32_t segmentLength(uint32_t length, uint32_t hostLimit) {
  if (hostLimit == 0 || hostLimit >= length || hostLimit > kLargestLimitUsed) return kDefaultSegment;
  uint32_t segment = kLargestSegment;
  while (segment >= hostLimit && segment > 1) segment /= 2;
  return segment < hostLimit ? segment : 0;
}

void logSegmentFailure(uint32_t offset, uint32_t segment) {
  osl_log_print(7, "\n");
  osl_log_print(7, "Debug: Firmware Download Failed [offset: %u, segment: %u]\n", offset, segment);
}

qor_status_t firmwareFailure(QorGuardFailure failure) {
  return failure == QorGuardFailure::OutOfMemory ? QOR_LIB_STATUS(kOutOfMemory) : QOR_LIB_STATUS(1);
}

}  // namespace

qor_status_t QorScsiDev::getOffsetBoundary(uint32_t& alignment) {
  QorBuffer data(kBufferDescriptorLength, QOR_BIG_ENDIAN);
  if (qor_status_t status = cmdSet.readBufferDescriptor(data, timeout, quiet())) return status;
  unsigned exponent = unsigned(QorBufRecord(data, kBufferDescriptor).value("Offset Boundary"));
  alignment = uint32_t(1) << std::min(exponent, kMaxBoundaryExponent);
  return 0;
}

qor_status_t QorScsiDev::getFwInfo(QorDevGenData<_QorFwInfo>& out) {
  if (!inquiry) return QOR_LIB_STATUS(kNoInquiryData);
  return qorlib_guarded(
      [&] {
        auto copy = std::make_unique<QorScsiInquiryBuffer>(static_cast<const QorBuffer&>(*inquiry));
        // Drives that answer for the download mode say whether they take it;
        // the others only whether they take WRITE BUFFER.
        bool plain = false, withMode = false;
        isCmdSupported(kOpWriteBuffer, 0, plain);
        bool downloads = isCmdSupported(kOpWriteBuffer, kModeDownloadActivate, withMode) == 0 ? withMode : plain;
        _QorFwSlot slot;
        slot.slot = 1;
        slot.revision = copy->text("Product revision level");
        // The slot is read-only when the drive takes no download into it.
        slot.read_only = downloads ? 0 : 1;
        _QorFwInfo info;
        info.revision = slot.revision;
        info.slots.push_back(slot);
        info.current_slot = 1;
        info.next_slot = 0;
        out.addBuffer(copy.release());
        out.addItem(std::move(info));
        return qor_status_t(0);
      },
      firmwareFailure);
}

qor_status_t QorScsiDev::downloadFw(const uint8_t* image, uint32_t length, bool& responding, bool& rebootRequired,
                                    bool deferred, bool, uint8_t) {
  rebootRequired = false;
  // An empty image would send nothing and still report a download.
  if (image == nullptr || length == 0 || length > kLargestImage) return QOR_LIB_STATUS(kInvalidImageSize);
  return qorlib_guarded(
      [&]() -> qor_status_t {
        uint8_t mode = deferred ? kModeDownloadDeferred : kModeDownloadActivate;
        uint32_t alignment = 1;
        setIgnoreError();
        if (getOffsetBoundary(alignment) != 0) alignment = 1;
        unsetIgnoreError();
        if (length % alignment != 0) return QOR_LIB_STATUS(kInvalidImageSize);

        uint32_t segment = segmentLength(length, maxTransferLength);
        if (segment == 0) return QOR_LIB_STATUS(kUnsupported);
        // Every segment starts at a multiple of the alignment, or the drive
        // refuses the second after taking the first: a half-written download.
        // Both are powers of two, so a shorter segment grows to the alignment,
        // which the host must carry in one command; if it cannot, nothing is
        // sent.
        if (segment < alignment) {
          if (maxTransferLength != 0 && alignment > maxTransferLength) return QOR_LIB_STATUS(kUnsafeSegments);
          segment = alignment;
        }
        QorBuffer data(std::min(segment, length), QOR_BIG_ENDIAN);
        uint32_t number = 1;
        for (uint32_t offset = 0; offset < length; offset += segment, ++number) {
          uint32_t count = std::min(segment, length - offset);  // no wrap: length is at most 16 MiB
          qor_status_t status = count != data.getLength() ? data.resize(count) : 0;
          if (status == 0) {
            std::memcpy(data.getBuffer(), image + offset, count);
            status = cmdSet.writeBuffer(mode, offset, data, timeout, quiet());
          }
          if (status != 0) {
            logSegmentFailure(offset, number);
            return status;
          }
        }
        responding = refreshAfterFirmwareChange();
        return 0;
      },
      firmwareFailure);
}

qor_status_t QorScsiDev::activateFw(bool& responding, bool& rebootRequired, uint8_t, bool) {
  rebootRequired = false;
  QorBuffer none;
  if (qor_status_t status = cmdSet.writeBuffer(kModeActivateDeferred, 0, none, timeout, quiet())) return status;
  responding = refreshAfterFirmwareChange();
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
