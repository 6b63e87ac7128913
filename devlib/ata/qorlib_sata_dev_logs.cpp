// QorSataDev's log slots: the GPL and SMART log directories and any range of
// pages of one log, through GPL (READ LOG (DMA) EXT) or SMART (SMART READ
// LOG), and the transfer size that every chunked log read of the device
// uses.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "devlib/ata/qorlib_ata_logdir.h"
#include "devlib/ata/qorlib_ata_lognames.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "osl/osl_log.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::kQorAtaLogDirectory;
using DezozuDevlibSataInternal::kQorAtaLogPageLength;
using DezozuDevlibSataInternal::qorAtaLogDirEntries;

namespace {

constexpr unsigned short kInvalidParameter = 35;
constexpr unsigned short kFeatureUnsupported = 83;
constexpr unsigned short kSmartUnsupported = 87;
constexpr unsigned short kGplNotOffered = 88;
constexpr unsigned short kSmartNotOffered = 89;
constexpr unsigned short kSmartDisabled = 128;

// The maker's drives take transfers up to 32 MiB - 512; some families no
// more than 256 pages.
constexpr uint32_t kMakerTransferLimit = 0x1FFFE00;
constexpr uint32_t kFamilyPageLimit = 256;
constexpr const char* kLimitedFamilies[] = {"RQ38", "RQ39", "RQ40", "RQ41"};
// READ LOG EXT's Count is 16 bits, but other drives get at most 255 pages
// a command, which every host adapter carries.
constexpr uint32_t kPlainPageLimit = 255;
// SMART READ LOG has an 8-bit Count and no page offset: it reads pages 0 to
// 254 at most.
constexpr uint32_t kSmartReadPageLimit = 255;
constexpr uint8_t kInternalStatusLog = 0x24;

constexpr unsigned kModelLength = 41;

}  // namespace

bool QorSataDev::smartSupported() const { return identifyValue("SMART feature set supported") != 0; }
bool QorSataDev::smartEnabled() const { return identifyValue("SMART feature set enabled") != 0; }
bool QorSataDev::gplSupported() const {
  return identifyValue("GPL feature set supported(Word84)") != 0 ||
         identifyValue("GPL feature set supported(Word87)") != 0;
}

qor_status_t QorSataDev::smartLogAccess() const {
  if (!smartSupported()) return QOR_LIB_STATUS(kFeatureUnsupported);
  if (!smartEnabled()) return QOR_LIB_STATUS(kSmartDisabled);
  return 0;
}

bool QorSataDev::useReadLogDma(bool useDma) const {
  return useDma && identifyValue("READ LOG DMA EXT equivalent to READ LOG EXT supported") != 0 &&
         busType != OSL_BUS_BROADCOM && busType != OSL_BUS_PMC;
}

void QorSataDev::getPagesPerTransfer(bool singlePage, uint32_t& pages) const {
  char model[kModelLength] = {};
  if (identify) copyModelNumber(model);
  if (std::strstr(model, "RQ") != nullptr) {
    pages = std::min(maxTransferLength, kMakerTransferLimit) / kQorAtaLogPageLength;
    for (const char* family : kLimitedFamilies)
      if (std::strstr(model, family) != nullptr && pages > kFamilyPageLimit) pages = kFamilyPageLimit;
  } else if (singlePage) {
    pages = 1;
  } else {
    pages = std::min(maxTransferLength / kQorAtaLogPageLength, kPlainPageLimit);
  }
  // A transfer length below one page (or none reported) still moves a page,
  // so that every chunked read advances.
  pages = std::max(pages, 1u);
}

qor_status_t QorSataDev::readLogDir(QorDevGenData<_QorDirEntry>& out, _QorDevLogType type, bool useDma) {
  return guarded([&]() -> qor_status_t {
    bool dma = useReadLogDma(useDma);
    bool supported = smartSupported();
    bool enabled = smartEnabled();
    // The automatic choice reads the GPL directory only from a drive whose
    // IDENTIFY claims GPL: others abort READ LOG EXT.
    if ((type == QOR_LOG_TYPE_AUTO && gplSupported()) || type == QOR_LOG_TYPE_ATA_GPL) {
      auto directory = std::make_unique<QorLogBuffer>(kQorAtaLogPageLength, QOR_LITTLE_ENDIAN, kQorAtaLogDirectory, 0,
                                                      qorlib_sata_log_name(kQorAtaLogDirectory, QOR_LOG_TYPE_ATA_GPL));
      qor_status_t status = dma ? ataCmdSet.readLogDmaExt(kQorAtaLogDirectory, 0, false, *directory, timeout, quiet())
                                : ataCmdSet.readLogExt(kQorAtaLogDirectory, 0, false, *directory, timeout, quiet());
      if (status != 0) return status;
      std::vector<_QorDirEntry> entries;
      if (qor_status_t decoded = qorAtaLogDirEntries(*directory, QOR_LOG_TYPE_ATA_GPL, entries)) return decoded;
      out.addBuffer(directory.release());
      for (_QorDirEntry& entry : entries) out.addItem(std::move(entry));
      if (type == QOR_LOG_TYPE_ATA_GPL || !supported || !enabled) return 0;
    } else if (type == QOR_LOG_TYPE_ATA_SMART) {
      if (!supported) return QOR_LIB_STATUS(kSmartUnsupported);
      if (!enabled) return QOR_LIB_STATUS(kSmartDisabled);
    } else if (type != QOR_LOG_TYPE_AUTO || !supported || !enabled) {
      return 0;
    }
    auto directory = std::make_unique<QorLogBuffer>(kQorAtaLogPageLength, QOR_LITTLE_ENDIAN, kQorAtaLogDirectory, 0,
                                                    qorlib_sata_log_name(kQorAtaLogDirectory, QOR_LOG_TYPE_ATA_SMART));
    if (qor_status_t status = ataCmdSet.smartReadLog(kQorAtaLogDirectory, *directory, timeout, quiet())) return status;
    std::vector<_QorDirEntry> entries;
    if (qor_status_t decoded = qorAtaLogDirEntries(*directory, QOR_LOG_TYPE_ATA_SMART, entries)) return decoded;
    out.addBuffer(directory.release());
    for (_QorDirEntry& entry : entries) out.addItem(std::move(entry));
    return 0;
  });
}

qor_status_t QorSataDev::getLogAccessType(uint8_t logAddress, _QorDevLogType& type, uint16_t& pages) {
  // A drive without GPL lists nothing through it.
  uint16_t gpl = 0;
  if (gplSupported()) {
    DezozuDevlibSataInternal::QorAtaGplLogDir gplDirectory;
    if (qor_status_t status = ataCmdSet.readLogExt(kQorAtaLogDirectory, 0, false, gplDirectory, timeout, quiet()))
      return status;
    gpl = gplDirectory.getPageCount(logAddress);
  }
  // Some drives keep SMART logs but no SMART log directory, and abort its
  // read: their logs are then neither listed nor ruled out.
  std::optional<uint16_t> smart;
  if (!smartSupported() || !smartEnabled()) {
    smart = 0;
  } else {
    DezozuDevlibSataInternal::QorAtaSlLogDir smartDirectory;
    if (ataCmdSet.smartReadLog(kQorAtaLogDirectory, smartDirectory, timeout, quiet()) == 0)
      smart = smartDirectory.getPageCount(logAddress);
  }
  type = QOR_LOG_TYPE_AUTO;
  pages = 0;
  if (gpl != 0) {
    pages = gpl;
    if (smart == 0) type = QOR_LOG_TYPE_ATA_GPL;
  } else if (smart.value_or(0) != 0) {
    type = QOR_LOG_TYPE_ATA_SMART;
    pages = *smart;
  }
  return 0;
}

qor_status_t QorSataDev::readLog(uint8_t page, uint16_t subPage, std::vector<QorLogBuffer*>& pages,
                                 _QorDevLogType& type, bool useDma, uint16_t lastSubPage, uint32_t offset,
                                 uint32_t count) {
  // Offsets and counts of bytes belong to SCSI log pages; ATA logs are read
  // in whole pages.
  if (offset != 0 || count != 0) {
    osl_log_print(3, "Error: %s\n", offset != 0 ? "Invalid Parameter [-o]" : "Invalid Parameter [-c]");
    return QOR_LIB_STATUS(kInvalidParameter);
  }
  if (lastSubPage <= subPage) lastSubPage = subPage;
  return guarded([&] { return readLogPages(page, subPage, lastSubPage, pages, type, useDma); });
}

qor_status_t QorSataDev::readLogPages(uint8_t logAddress, uint16_t first, uint16_t last,
                                      std::vector<QorLogBuffer*>& pages, _QorDevLogType& type, bool useDma) {
  uint32_t count = uint32_t(last) - first + 1;
  bool dma = useReadLogDma(useDma);
  bool supported = smartSupported();
  bool enabled = smartEnabled();

  if (type > QOR_LOG_TYPE_ATA_SMART) return QOR_LIB_STATUS(kInvalidParameter);  // not an ATA log access
  _QorDevLogType detected = QOR_LOG_TYPE_AUTO;
  uint16_t listed = 0;
  if (qor_status_t status = getLogAccessType(logAddress, detected, listed)) {
    type = QOR_LOG_TYPE_AUTO;
    return status;
  }
  if (type == QOR_LOG_TYPE_AUTO) {
    type = detected;
  } else if (detected != QOR_LOG_TYPE_AUTO && detected != type) {
    return QOR_LIB_STATUS(type == QOR_LOG_TYPE_ATA_GPL ? kGplNotOffered : kSmartNotOffered);
  }

  // SMART READ LOG reads from page 0 on, with an 8-bit count: pages up to
  // 254 only. The automatic choice takes it where it reaches, and always on
  // a drive without GPL, which has no other route.
  bool smartReach = uint32_t(first) + count <= kSmartReadPageLimit;
  if (type == QOR_LOG_TYPE_AUTO)
    type = (first < 256 && smartReach && supported && enabled) || !gplSupported() ? QOR_LOG_TYPE_ATA_SMART
                                                                                  : QOR_LOG_TYPE_ATA_GPL;
  if (type == QOR_LOG_TYPE_ATA_SMART) {
    if (!supported) return QOR_LIB_STATUS(kFeatureUnsupported);
    if (!enabled) return QOR_LIB_STATUS(kSmartDisabled);
    if (first > 255) {
      osl_log_print(4, "Warning: Invalid sub-page [%x], SMART READ LOG supports only 0-255 log sub-pages\n", first);
      return QOR_LIB_STATUS(kInvalidParameter);
    }
    if (!smartReach) {
      osl_log_print(4, "Warning: Invalid sub-page [%x], SMART READ LOG reads at most 255 log sub-pages\n", last);
      return QOR_LIB_STATUS(kInvalidParameter);
    }
  }

  QorBuffer data(count * kQorAtaLogPageLength, QOR_LITTLE_ENDIAN);
  if (type == QOR_LOG_TYPE_ATA_SMART) {
    QorBuffer scratch((uint32_t(first) + count) * kQorAtaLogPageLength, QOR_LITTLE_ENDIAN);
    if (qor_status_t status = ataCmdSet.smartReadLog(logAddress, scratch, timeout, quiet())) return status;
    if (qor_status_t status = data.copyData(scratch, data.getLength(), uint32_t(first) * kQorAtaLogPageLength))
      return status;
  } else {
    bool logSpecific = logAddress == kInternalStatusLog;  // the internal status log takes a fresh snapshot
    uint32_t perTransfer = 0;
    getPagesPerTransfer(false, perTransfer);
    for (uint32_t v = first; v <= last; v += perTransfer) {
      uint32_t chunk = std::min(perTransfer, uint32_t(last) - v + 1);
      osl_log_print(6, "Info: Reading pages:%u of %u from offset %u\n", chunk, unsigned(last), v);
      QorSubBuffer part(data, (v - first) * kQorAtaLogPageLength, chunk * kQorAtaLogPageLength);
      qor_status_t status =
          dma ? ataCmdSet.readLogDmaExt(logAddress, uint16_t(v), logSpecific, part, timeout, quiet())
              : ataCmdSet.readLogExt(logAddress, uint16_t(v), logSpecific, part, timeout, quiet());
      if (status != 0) return status;
    }
  }

  for (uint32_t p = first; p <= last; ++p) {
    auto buffer = std::make_unique<QorLogBuffer>(kQorAtaLogPageLength, QOR_LITTLE_ENDIAN, logAddress, uint16_t(p),
                                                 qorlib_sata_log_page_name(logAddress, uint16_t(p), type));
    if (qor_status_t status = buffer->copyData(data, kQorAtaLogPageLength, (p - first) * kQorAtaLogPageLength))
      return status;
    pages.push_back(buffer.get());
    buffer.release();
  }
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibSata
