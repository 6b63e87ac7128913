// QorSataDev's internal status log slots: the size of an area, the read of
// its pages with the decipher, the hand-over to the family's decoder and
// the medium-error LBAs that decoder collects.
#include <algorithm>
#include <cstring>

#include "devlib/ata/qorlib_ata_intlog.h"
#include "devlib/ata/qorlib_ata_logdir.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/intlog/qorlib_intlog_sata.h"
#include "osl/osl_log.h"

// Reads the drive's internal status log, by area, in 512-byte pages and passes it on for decoding.
// getInternalLogPages sizes an area from the log's header page and settles which area a request
// for all of them means; readInternalLog checks the wanted range against that size, reads it in
// chunks and deciphers it on request. parseInternalLog picks the decoder's model index from the
// model number. getIntLogErrLbaList chains the read and the parse, then copies the LBAs from the
// member intLogErrLbas.
#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::kQorAtaLogDirectory;
using DezozuDevlibSataInternal::QorAtaGplLogDir;
using DezozuDevlibSataInternal::QorAtaIntStatusHdrLog;

namespace {

constexpr unsigned short kFailed = 1;
constexpr unsigned short kNotInitialized = 2;
constexpr unsigned short kInvalidLength = 6;
constexpr unsigned short kUnsupported = 83;
constexpr unsigned short kReadLogFailed = 100;
constexpr unsigned kPage = 512;
// Zeroed arrays of this size take ATA's 40-character model number and leave room for the
// terminator that strstr needs.
constexpr unsigned kModelLength = 41;

// Other modes are refused by getInternalLogPages before a command is sent.
bool isAreaMode(_QorInternalLogMode mode) {
  return mode == QOR_INTLOG_AREA1 || mode == QOR_INTLOG_AREA2 || mode == QOR_INTLOG_AREA3 || mode == QOR_INTLOG_ALL;
}

}  // namespace

// Over USB the selected Ultra DMA mode alone decides; on other buses useReadLogDma checks the
// IDENTIFY bit and rules out two adapter types.
bool QorSataDev::internalLogDma() const {
  if (busType == OSL_BUS_USB) return isUdmaModeSelected();
  return useReadLogDma(true);
}

qor_status_t QorSataDev::readInternalStatusHeader(QorLogBuffer& header) {
  return internalLogDma() ? ataCmdSet.readLogDmaExt(kQorAtaInternalStatusLog, 0, true, header, timeout, quiet())
                          : ataCmdSet.readLogExt(kQorAtaInternalStatusLog, 0, true, header, timeout, quiet());
}

// The mode is also an output: QOR_INTLOG_ALL is replaced by the area chosen, while a single area
// stays as given.
qor_status_t QorSataDev::getInternalLogPages(_QorInternalLogMode& mode, uint32_t& pages) {
  if (!isAreaMode(mode)) return QOR_LIB_STATUS(kUnsupported);
  QorAtaGplLogDir directory;
  if (qor_status_t status = ataCmdSet.readLogExt(kQorAtaLogDirectory, 0, false, directory, timeout, quiet()))
    return status;
  // The directory is asked first, so a drive that does not list the log gets "unsupported" here
  // and not a failed header read.
  if (directory.getPageCount(kQorAtaInternalStatusLog) == 0) return QOR_LIB_STATUS(kUnsupported);
  QorAtaIntStatusHdrLog header;
  if (qor_status_t status = readInternalStatusHeader(header)) return status;
  // These are page numbers counted from the header at page 0, so a size is the last page plus one.
  // With last pages 100, 300 and 300, area 1 has 101 pages, area 2 has 301 and area 3 is not kept.
  uint32_t a1 = uint32_t(header.value("Area 1 last log page"));
  uint32_t a2 = uint32_t(header.value("Area 2 last log page"));
  uint32_t a3 = uint32_t(header.value("Area 3 last log page"));
  // An area the drive does not keep repeats the last page of the one
  // before it.
  pages = 0;
  switch (mode) {
    case QOR_INTLOG_AREA1: pages = a1 + 1; break;
    case QOR_INTLOG_AREA2:
      if (a2 != a1) pages = a2 + 1;
      break;
    case QOR_INTLOG_AREA3:
      if (a3 != a1 && a3 != a2) pages = a3 + 1;
      break;
    // Only QOR_INTLOG_ALL gets here, since isAreaMode let no other mode pass. It takes the
    // furthest area kept: last pages 100, 300 and 300 give area 2 with 301 pages.
    default:
      if (a3 != 0 && a3 != a2 && a3 != a1) {
        pages = a3 + 1;
        mode = QOR_INTLOG_AREA3;
      } else if (a2 != 0 && a2 != a1) {
        pages = a2 + 1;
        mode = QOR_INTLOG_AREA2;
      } else {
        pages = a1 + 1;
        mode = QOR_INTLOG_AREA1;
      }
  }
  return pages == 0 ? QOR_LIB_STATUS(kUnsupported) : 0;
}

// The size is in pages, not bytes. The mode is a copy, so the caller does not learn which area
// QOR_INTLOG_ALL became.
qor_status_t QorSataDev::getInternalLogSize(_QorInternalLogMode mode, uint32_t& size) {
  return guarded([&] { return getInternalLogPages(mode, size); });
}

// A count of 0 means all pages from first to the end of the area. The buffer is resized to fit the
// range, and its byte 0 belongs to page first, not to page 0 of the log.
qor_status_t QorSataDev::readInternalLog(_QorInternalLogMode mode, QorLogBuffer& buffer, uint32_t first,
                                         uint32_t count, bool decipher, _QorLogParseTestType) {
  qor_status_t result = guarded([&]() -> qor_status_t {
    bool dma = internalLogDma();
    uint32_t areaPages = 0;
    // Has to run before mode is used for the buffer's name below, because it turns QOR_INTLOG_ALL
    // into a real area.
    if (qor_status_t status = getInternalLogPages(mode, areaPages)) return status;
    // Counted wide, so that no first page and count wrap into the area; a
    // request that names no page at all is refused the same way.
    if (uint64_t(first) + std::max(count, 1u) > areaPages) {
      osl_log_print(2,
                    "Critical: Invalid buffer length [Max log pages = %u] [Input:OffsetPage = %u] "
                    "[Input:PageCount = %u]\n",
                    areaPages, first, count);
      return QOR_LIB_STATUS(kInvalidLength);
    }
    // The check above leaves first below areaPages, so this is at least 1: with 101 pages and
    // first at 40 it gives 61.
    if (count == 0) count = areaPages - first;
    if (qor_status_t status = buffer.resize(count * kPage)) return status;
    // Cleared before the read, so that a failure or an abort on the way cannot leave an old mark
    // on raw data.
    buffer.setDeciphered(false);
    uint32_t last = first + count - 1;
    uint32_t perTransfer = 0;
    // Yields at least 1, which the loop below needs to advance.
    getPagesPerTransfer(false, perTransfer);
    buffer.setEndianess(QOR_LITTLE_ENDIAN);
    buffer.setIdentification(kQorAtaInternalStatusLog, uint16_t(first), qorlib_sata_intstatus_area_name(uint8_t(mode)));

    // An abort is noticed between chunks only. Pages 0-100 at 64 a transfer go as 64 and then 37.
    for (uint32_t v = first; v <= last && !isAbortRequested();) {
      uint32_t chunk = std::min(perTransfer, last - v + 1);
      osl_log_print(6, "Info: Reading pages:%u of %u from offset %u\n", chunk, last, v);
      // The place in the buffer is relative to first: page 64 of a read that began at 40 lands at
      // byte 12288.
      QorSubBuffer part(buffer, (v - first) * kPage, chunk * kPage);
      // The log-specific bit asks the drive for a fresh snapshot.
      qor_status_t status = dma ? ataCmdSet.readLogDmaExt(kQorAtaInternalStatusLog, uint16_t(v), true, part, timeout, quiet())
                                : ataCmdSet.readLogExt(kQorAtaInternalStatusLog, uint16_t(v), true, part, timeout, quiet());
      if (status != 0) return status;
      v += chunk;
    }

    char model[kModelLength] = {};
    copyModelNumber(model);
    // Succeeds with the data still raw, also when deciphering was wanted but the model is not
    // supported; the buffer's deciphered mark tells the two apart.
    if (!decipher || isAbortRequested() || !qorlib_sata_intlog_model_supported(model)) return 0;
    bool areaTwoShort = std::strstr(model, "RQ42") != nullptr || std::strstr(model, "RQ41") != nullptr;
    // The caller gets the header the drive sent: no read changes what it read.
    int refused = qorlib_sata_decipher_family_log(buffer, areaTwoShort, true);
    if (refused != 0) return QOR_LIB_STATUS(kReadLogFailed);
    buffer.setDeciphered(true);
    return 0;
  });
  // An abort wins over any result, since the loop above also ends without an error when one is
  // requested.
  return isAbortRequested() ? QOR_LIB_STATUS(kFailed) : result;
}

qor_status_t QorSataDev::parseInternalLog(QorLogBuffer& log, uint32_t, QorDevGenData<_QorInternalLogDataTuple>& out,
                                          bool decipher, _QorLogParseTestType variant) {
  return guarded([&]() -> qor_status_t {
    // copyModelNumber dereferences identify, so this test must stay ahead of it.
    if (!identify) return QOR_LIB_STATUS(kNotInitialized);
    char model[kModelLength] = {};
    copyModelNumber(model);
    _QorDriveModel index = QOR_MODEL_SATA_RQ41;
    if (qor_status_t status = qorlib_sata_intlog_model_index(model, index)) return status;
    return qorlib_sata_parse_internal_log(log, uint8_t(index), out, decipher, int32_t(variant), this);
  });
}

qor_status_t QorSataDev::getIntLogErrLbaList(std::vector<uint64_t>& lbas) {
  qor_status_t result = guarded([&]() -> qor_status_t {
    // Starts at one page; readInternalLog resizes it to the whole of area 1. The pages are read
    // raw, and deciphering is left to the parse below.
    QorLogBuffer area1(kPage, QOR_LITTLE_ENDIAN, 0, 0, "");
    if (qor_status_t status = readInternalLog(QOR_INTLOG_AREA1, area1, 0, 0, false, QOR_LOG_PARSE_ALL)) return status;
    QorDevGenData<_QorInternalLogDataTuple> decoded;
    return parseInternalLog(area1, 0, decoded, true, QOR_LOG_PARSE_ALL);
  });
  // Copied whatever the outcome, so the caller must look at the status before relying on the list.
  lbas = intLogErrLbas;
  return result;
}

}  // namespace DezozuDevlib::DezozuDevlibSata
