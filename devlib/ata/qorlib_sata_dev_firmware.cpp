// QorSataDev's firmware slots: the running revision as a one-slot firmware
// report, DOWNLOAD MICROCODE of an image (whole, or in segments at buffer
// offsets) and the activation of an image saved for later. What the drive
// can take is read from its IDENTIFY data before anything is sent; after a
// download that went through the drive is asked for its IDENTIFY data
// again, which also tells the caller whether it still answers.
#include <algorithm>
#include <cstring>

#include "devlib/ata/qorlib_sata_dev.h"
#include "osl/osl_log.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::QorAtaIdentifyBuffer;

namespace {

constexpr uint32_t kBlock = 512;
constexpr uint32_t kDefaultMaxBlocks = 256;  // word 235 = 0: no limit reported
constexpr unsigned short kNoIdentifyData = 2;
constexpr unsigned short kInvalidImageSize = 4;
constexpr unsigned short kUnsupported = 83;

void logSegmentFailure(uint32_t offset, uint32_t segment) {
  osl_log_print(7, "\n");
  osl_log_print(7, "Debug: Microcode Download Failed [offset: %u, segment: %u]\n", offset, segment);
}

}  // namespace

bool QorSataDev::pioDownloadSupported() const {
  return identifyValue("DOWNLOAD MICROCODE command supported(Word83)") != 0;
}

bool QorSataDev::dmaDownloadSupported() const { return identifyValue("DOWNLOAD MICROCODE DMA supported") != 0; }

qor_status_t QorSataDev::getFwInfo(QorDevGenData<_QorFwInfo>& out) {
  if (!identify) return QOR_LIB_STATUS(kNoIdentifyData);
  return guarded([&] {
    auto* copy = new QorAtaIdentifyBuffer(static_cast<const QorBuffer&>(*identify));
    out.addBuffer(copy);
    _QorFwSlot slot;
    slot.slot = 1;
    slot.revision = identify->text("Firmware revision");
    // The slot is read-only when the drive takes no DOWNLOAD MICROCODE.
    slot.read_only = pioDownloadSupported() || dmaDownloadSupported() ? 0 : 1;
    _QorFwInfo info;
    info.revision = slot.revision;
    info.slots.push_back(slot);
    info.current_slot = 1;
    info.next_slot = 0;
    out.addItem(info);
    return qor_status_t(0);
  });
}

qor_status_t QorSataDev::downloadFw(const uint8_t* image, uint32_t size, bool& reidentified, bool& rebootRequired,
                                    bool deferred, bool useDma, uint8_t) {
  rebootRequired = false;
  return guarded([&]() -> qor_status_t {
    // An empty image would send nothing and still report a download.
    if (size == 0 || size % kBlock != 0 || image == nullptr) return QOR_LIB_STATUS(kInvalidImageSize);
    bool pio = pioDownloadSupported(), dma = dmaDownloadSupported();
    if ((!pio && !dma) || (deferred && !deferredDownload)) return QOR_LIB_STATUS(kUnsupported);

    uint32_t maxBlocks = uint32_t(identifyValue("Maximum number of blocks per download microcode"));
    uint64_t limit = uint64_t(maxBlocks != 0 ? maxBlocks : kDefaultMaxBlocks) * kBlock;
    if (maxTransferLength != 0)
      while (limit > maxTransferLength) limit /= 2;
    limit -= limit % kBlock;
    // A path that cannot move one block cannot take microcode at all.
    if (limit == 0) return QOR_LIB_STATUS(kUnsupported);
    bool offsets = limit <= size;
    if (offsets && identifyValue("Download microcode mode 3 supported(Word119)") == 0)
      return QOR_LIB_STATUS(kUnsupported);

    // USB bridges carry the DMA form only while an Ultra DMA mode is selected.
    bool viaDma = useDma ? dma : !pio;
    if (busType == OSL_BUS_USB && !isUdmaModeSelected()) viaDma = false;

    uint32_t segmentLength = uint32_t(std::min<uint64_t>(limit, size));
    QorBuffer segment(segmentLength, QOR_LITTLE_ENDIAN);
    uint32_t segmentNumber = 1;
    for (uint32_t offset = 0; offset < size; offset += segmentLength, ++segmentNumber) {
      if (size - offset < segmentLength) {
        segmentLength = size - offset;
        if (qor_status_t status = segment.resize(segmentLength)) {
          logSegmentFailure(offset, segmentNumber);
          return status;
        }
      }
      std::memcpy(segment.getBuffer(), image + offset, segmentLength);
      qor_status_t status = viaDma
                                ? ataCmdSet.downloadMicrocodeDma(deferred, segment, offset, timeout, offsets, quiet())
                                : ataCmdSet.downloadMicrocode(deferred, segment, offset, timeout, offsets, quiet());
      if (status != 0) {
        logSegmentFailure(offset, segmentNumber);
        return status;
      }
    }
    reidentified = refreshAfterFirmwareChange();
    return 0;
  });
}

qor_status_t QorSataDev::activateFw(bool& reidentified, bool& rebootRequired, uint8_t, bool) {
  rebootRequired = false;
  return guarded([&]() -> qor_status_t {
    if (!(pioDownloadSupported() || dmaDownloadSupported()) || !deferredDownload)
      return QOR_LIB_STATUS(kUnsupported);
    if (qor_status_t status = ataCmdSet.activateMicrocode(timeout, quiet())) return status;
    reidentified = refreshAfterFirmwareChange();
    return 0;
  });
}

}  // namespace DezozuDevlib::DezozuDevlibSata
