// QorSataDev's device-dump sections: everything the library reads from a
// SATA drive in one go, in a fixed order, each section with the status of
// its own read so that one failing log costs only its own section.
#include <algorithm>
#include <initializer_list>
#include <memory>

#include "devlib/ata/qorlib_ata_intlog.h"
#include "devlib/ata/qorlib_ata_lognames.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/intlog/qorlib_intlog_sata.h"
#include "devlib/qorlib_devdump.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::kQorAtaLogDirectory;
using DezozuDevlibSataInternal::QorAtaGplLogDir;
using DezozuDevlibSataInternal::QorAtaIntStatusHdrLog;
using DezozuDevlibSataInternal::QorAtaSlLogDir;

namespace {

constexpr unsigned short kNotInitialized = 2;
constexpr unsigned kPage = 512;
// SMART log pages carry bit 16 in their section's page number.
constexpr uint32_t kSmartPage = 0x10000;
constexpr uint8_t kCslSectionLog = 0xE0;

// The standard logs a dump keeps, in their order.
constexpr uint8_t kGplLogs[] = {0x30, 0x03, 0x04, 0x07, 0x11};
constexpr uint8_t kSmartLogs[] = {0x02, 0x06};

using Buffer = std::unique_ptr<QorBuffer>;

}  // namespace

qor_status_t QorSataDev::collectDevDumpData(std::vector<_QorDevDumpData>& sections, bool withCsl) {
  return guarded([&]() -> qor_status_t {
    QorAtaGplLogDir gplDirectory;
    if (qor_status_t status = ataCmdSet.readLogExt(kQorAtaLogDirectory, 0, false, gplDirectory, timeout, quiet()))
      return status;
    QorAtaSlLogDir smartDirectory;
    if (!isAbortRequested())
      if (qor_status_t status = ataCmdSet.smartReadLog(kQorAtaLogDirectory, smartDirectory, timeout, quiet()))
        return status;
    if (isAbortRequested()) return 0;

    qorlib_dump_append(
        sections, QOR_DUMP_IDENTIFY, 0, 0,
        [&](Buffer& buffer) -> qor_status_t {
          if (!identify) return QOR_LIB_STATUS(kNotInitialized);
          buffer = std::make_unique<QorBuffer>(*identify);
          return 0;
        },
        failedStatus);
    // A SMART data sector that failed is kept with its status.
    qorlib_dump_append(
        sections, QOR_DUMP_SMART, 0, 0,
        [&](Buffer& buffer) {
          buffer = std::make_unique<QorBuffer>(kPage, QOR_LITTLE_ENDIAN);
          return ataCmdSet.smartReadData(*buffer, timeout, true);
        },
        failedStatus, true);
    qorlib_dump_append(
        sections, QOR_DUMP_LOG_PAGE, kQorAtaLogDirectory, 0,
        [&](Buffer& buffer) {
          buffer = std::make_unique<QorBuffer>(gplDirectory);
          return qor_status_t(0);
        },
        failedStatus);
    collectGplLogPages(sections, gplDirectory);
    qorlib_dump_append(
        sections, QOR_DUMP_LOG_PAGE, kQorAtaLogDirectory, kSmartPage,
        [&](Buffer& buffer) {
          buffer = std::make_unique<QorBuffer>(smartDirectory);
          return qor_status_t(0);
        },
        failedStatus);
    collectSmartLogPages(sections, smartDirectory);
    qor_status_t result = 0;
    if (gplDirectory.getPageCount(kQorAtaInternalStatusLog) != 0 && !isAbortRequested())
      result = collectInternalStatusArea(sections);
    if (withCsl) collectCommandSequenceLog(sections);
    return result;
  });
}

void QorSataDev::collectGplLogPages(std::vector<_QorDevDumpData>& sections, const QorAtaGplLogDir& directory) {
  uint32_t perTransfer = 0;
  getPagesPerTransfer(true, perTransfer);
  for (uint8_t address : kGplLogs) {
    if (isAbortRequested()) return;
    uint32_t pages = directory.getPageCount(address);
    if (pages == 0) continue;
    // The log is read in transfers into one buffer and split into pages
    // afterwards. A failed transfer costs the log its remaining pages: the
    // pages read before it stay, and a section with the failure marks the
    // page the transfer began at.
    Buffer whole;
    uint32_t readPages = 0;
    qor_status_t status = guarded([&]() -> qor_status_t {
      whole = std::make_unique<QorBuffer>(pages * kPage, QOR_LITTLE_ENDIAN);
      while (readPages < pages && !isAbortRequested()) {
        uint32_t chunk = std::min(perTransfer, pages - readPages);
        QorSubBuffer part(*whole, readPages * kPage, chunk * kPage);
        if (qor_status_t failed = ataCmdSet.readLogExt(address, uint16_t(readPages), false, part, timeout, true))
          return failed;
        readPages += chunk;
      }
      return 0;
    });
    if (isAbortRequested()) return;
    for (uint32_t p = 0; p < readPages && !isAbortRequested(); ++p) {
      qorlib_dump_append(
          sections, QOR_DUMP_LOG_PAGE, address, p,
          [&](Buffer& page) {
            page = std::make_unique<QorBuffer>(kPage, QOR_LITTLE_ENDIAN);
            return page->copyData(*whole, kPage, p * kPage);
          },
          failedStatus);
      if (sections.back().status != 0) break;
    }
    if (status != 0)
      qorlib_dump_append(
          sections, QOR_DUMP_LOG_PAGE, address, readPages, [&](Buffer&) { return status; }, failedStatus);
  }
}

void QorSataDev::collectSmartLogPages(std::vector<_QorDevDumpData>& sections, const QorAtaSlLogDir& directory) {
  for (uint8_t address : kSmartLogs) {
    if (isAbortRequested()) return;
    uint32_t pages = directory.getPageCount(address);
    // A log listed without pages is not read: SMART READ LOG of no pages
    // is no request at all.
    if (pages == 0) continue;
    Buffer whole;
    qor_status_t status = guarded([&] {
      whole = std::make_unique<QorBuffer>(pages * kPage, QOR_LITTLE_ENDIAN);
      return ataCmdSet.smartReadLog(address, *whole, timeout, true);
    });
    // A failed read leaves one section with its status for every page the
    // directory announced.
    for (uint32_t p = 0; p < pages && !isAbortRequested(); ++p)
      qorlib_dump_append(
          sections, QOR_DUMP_LOG_PAGE, address, kSmartPage + p,
          [&](Buffer& page) -> qor_status_t {
            if (status != 0) return status;
            page = std::make_unique<QorBuffer>(kPage, QOR_LITTLE_ENDIAN);
            return page->copyData(*whole, kPage, p * kPage);
          },
          failedStatus);
  }
}

qor_status_t QorSataDev::collectInternalStatusArea(std::vector<_QorDevDumpData>& sections) {
  return guarded([&]() -> qor_status_t {
    // The area with the greatest last page; a tie keeps the lower area.
    _QorInternalLogMode mode = QOR_INTLOG_AREA1;
    uint64_t last = 0;
    Buffer header;
    qor_status_t status = guarded([&] {
      auto page = std::make_unique<QorAtaIntStatusHdrLog>();
      qor_status_t read = readInternalStatusHeader(*page);
      if (read != 0) return read;
      last = page->value("Area 1 last log page");
      if (uint64_t a2 = page->value("Area 2 last log page"); a2 > last) {
        last = a2;
        mode = QOR_INTLOG_AREA2;
      }
      if (uint64_t a3 = page->value("Area 3 last log page"); a3 > last) {
        last = a3;
        mode = QOR_INTLOG_AREA3;
      }
      return qor_status_t(0);
    });
    if (status != 0) {
      qorlib_dump_append(
          sections, QOR_DUMP_INTERNAL_LOG, kQorAtaInternalStatusLog, 0, [&](Buffer&) { return status; },
          failedStatus);
      return 0;
    }
    if (last == 0 || isAbortRequested()) return 0;
    // The area is kept as the drive sent it; the decoder deciphers it.
    qorlib_dump_append(
        sections, QOR_DUMP_INTERNAL_LOG, kQorAtaInternalStatusLog, mode,
        [&](Buffer& buffer) {
          auto area = std::make_unique<QorLogBuffer>();
          qor_status_t read = readInternalLog(mode, *area, 0, 0, false, QOR_LOG_PARSE_ALL);
          buffer = std::move(area);
          return read;
        },
        failedStatus);
    return 0;
  });
}

void QorSataDev::collectCommandSequenceLog(std::vector<_QorDevDumpData>& sections) {
  uint32_t blocks = 0;
  qorlib_dump_append(
      sections, QOR_DUMP_CSL_HEADER, kCslSectionLog, 0,
      [&](Buffer& buffer) {
        auto header = std::make_unique<QorLogBuffer>(16, QOR_LITTLE_ENDIAN, 0, 0, "");
        qor_status_t read = readCslHeader(QOR_VENDOR_LOG_CSL, *header, blocks);
        buffer = std::move(header);
        return read;
      },
      failedStatus);
  if (sections.back().status != 0 || blocks == 0) return;
  qorlib_dump_append(
      sections, QOR_DUMP_CSL_DATA, kCslSectionLog, 1,
      [&](Buffer& buffer) -> qor_status_t {
        uint64_t bytes = uint64_t(blocks) * kPage;
        if (bytes > UINT32_MAX) return QOR_LIB_STATUS(8);  // more than a buffer can hold
        auto data = std::make_unique<QorLogBuffer>(unsigned(bytes), QOR_LITTLE_ENDIAN, 0, 0, "");
        qor_status_t read = readCslData(QOR_VENDOR_LOG_CSL, *data, blocks);
        buffer = std::move(data);
        return read;
      },
      failedStatus);
}

qor_status_t qorlib_sata_parse_vendor_log_data(int kind, int, std::vector<_QorDataItem>* items, std::string* name,
                                               uint8_t logAddress, uint8_t page) {
  if (items != nullptr) items->clear();
  if (name == nullptr) return 0;
  switch (kind) {
    case 0: *name = "Identify buffer"; break;
    case 1: *name = "SMART data"; break;
    case 2: *name = qorlib_sata_log_page_name(logAddress, page, QOR_LOG_TYPE_AUTO); break;
    case 3: *name = qorlib_sata_intstatus_area_name(page); break;
    case 4: *name = "Command Sequence Log Header"; break;
    case 5: *name = "Command Sequence Log Data"; break;
    default: *name = "Unknown"; break;
  }
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibSata
