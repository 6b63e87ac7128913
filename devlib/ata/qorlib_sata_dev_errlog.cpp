// QorSataDev's error-log slots: the extended comprehensive SMART error log
// (03h) as full entries (or the summary SMART error log, 01h, where GPL is
// missing), as one short entry per page and as a short text;
// the failing LBAs of that log and of the Extended SMART self-test log
// (07h); and the error counters of the no-trouble-found check.
//
// Each slot reads the GPL directory and the pages afresh; the first failed
// read ends its page loop and is its result, and what was collected before
// stays with the caller.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "devlib/ata/qorlib_ata_errlog.h"
#include "devlib/ata/qorlib_ata_logdir.h"
#include "devlib/ata/qorlib_ata_lognames.h"
#include "devlib/ata/qorlib_sata_dev.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::kQorAtaComprErrDsPerPage;
using DezozuDevlibSataInternal::kQorAtaErrLogCommands;
using DezozuDevlibSataInternal::kQorAtaExtComprErrDsPerPage;
using DezozuDevlibSataInternal::kQorAtaExtComprErrLog;
using DezozuDevlibSataInternal::kQorAtaExtSelfTestLog;
using DezozuDevlibSataInternal::kQorAtaLogDirectory;
using DezozuDevlibSataInternal::kQorAtaLogPageLength;
using DezozuDevlibSataInternal::kQorAtaSelfTestDescriptors;
using DezozuDevlibSataInternal::kQorAtaSummaryErrLog;
using DezozuDevlibSataInternal::QorAtaComprSmartErrLogPage;
using DezozuDevlibSataInternal::QorAtaExtComprSmartErrLogDs;
using DezozuDevlibSataInternal::QorAtaExtComprSmartErrLogPage;
using DezozuDevlibSataInternal::QorAtaExtSmartSelfTestLog;
using DezozuDevlibSataInternal::QorAtaGplLogDir;

namespace {

constexpr unsigned short kFeatureUnsupported = 83;
constexpr uint8_t kDeviceLbaBit = 0x40;
// Error register bits: UNC (6) and AMNF/media error (0) mark a read of the
// medium that failed; IDNF (4) and bit 1 join them for the error count.
constexpr uint8_t kMediumErrorBits = 0x41;
constexpr uint8_t kCountedErrorBits = 0x53;
// 28-bit reads whose error LBA keeps bits 27:24 in the Device register:
// READ SECTORS, READ VERIFY SECTORS, READ MULTIPLE and READ DMA.
constexpr uint8_t kLba28Reads[] = {0x20, 0x40, 0xC4, 0xC8};
// Self-test execution statuses of a failed servo/seek or read element,
// which name the first failing LBA.
constexpr uint64_t kServoFailure = 6;
constexpr uint64_t kReadFailure = 7;

// The entry of a data structure that holds an error; nothing for an unused
// one, whose Status is 0.
template <class Ds>
void addErrEntry(const Ds& ds, std::vector<_QorSmartErrEntry>& into) {
  _QorSmartErrEntry entry;
  DezozuDevlibSataInternal::qorAtaSmartErrEntry(ds, entry);
  if (entry.ata.status != 0) into.push_back(entry);
}

void addOnce(std::vector<uint64_t>& lbas, uint64_t lba) {
  if (std::find(lbas.begin(), lbas.end(), lba) == lbas.end()) lbas.push_back(lba);
}

// The failing command of a data structure was an LBA command.
bool failedWithLba(const QorAtaExtComprSmartErrLogDs& ds) {
  return (ds.getCmdDs(kQorAtaErrLogCommands)->value("Dev") & kDeviceLbaBit) != 0;
}

// The LBA a read error names; a 28-bit read keeps LBA 27:24 in Device.
uint64_t errorLba(const QorAtaExtComprSmartErrLogDs& ds) {
  uint64_t lba = ds.errDs.lba.value();
  uint64_t command = ds.getCmdDs(kQorAtaErrLogCommands)->value("Cmd");
  uint64_t device = ds.errDs.value("Dev");
  bool lba28Read = std::find(std::begin(kLba28Reads), std::end(kLba28Reads), command) != std::end(kLba28Reads);
  if (lba28Read && (device & kDeviceLbaBit) != 0) lba = (device & 0x0F) << 24 | (lba & 0xFFFFFF);
  return lba;
}

}  // namespace

qor_status_t QorSataDev::getGplLogPageCount(uint8_t logAddress, uint16_t& pages) {
  return guarded([&] {
    // A drive without GPL has no GPL log and aborts the directory's read.
    if (!gplSupported()) {
      pages = 0;
      return qor_status_t(0);
    }
    QorAtaGplLogDir directory;
    if (qor_status_t status = ataCmdSet.readLogExt(kQorAtaLogDirectory, 0, false, directory, timeout, quiet()))
      return status;
    pages = directory.getPageCount(logAddress);
    return qor_status_t(0);
  });
}

qor_status_t QorSataDev::getSmartErrorLog(QorDevGenData<_QorSmartErrEntry>& out) {
  return guarded([&]() -> qor_status_t {
    qor_status_t gplStatus = 0;
    if (gplSupported()) {
      uint16_t count = 0;
      gplStatus = getGplLogPageCount(kQorAtaExtComprErrLog, count);
      if (gplStatus == 0 && count == 0) return QOR_LIB_STATUS(kFeatureUnsupported);
      QorAtaExtComprSmartErrLogPage first(0);
      if (gplStatus == 0)
        gplStatus = ataCmdSet.readLogExt(kQorAtaExtComprErrLog, 0, false, first, timeout, quiet());
      if (gplStatus == 0) return readExtErrorLog(out, first, count);
    }
    // A drive without GPL, or one that refuses READ LOG EXT, keeps its most
    // recent errors in the summary SMART error log. When that cannot be
    // read either, the GPL read's failure is the answer.
    qor_status_t status = smartLogAccess();
    if (status == 0) status = readSummaryErrorLog(out);
    return status != 0 && gplStatus != 0 ? gplStatus : status;
  });
}

qor_status_t QorSataDev::readExtErrorLog(QorDevGenData<_QorSmartErrEntry>& out,
                                         const QorAtaExtComprSmartErrLogPage& first, uint16_t count) {
  uint64_t index = first.value("Error Log Index");
  if (index == 0) {
    out.addBuffer(new QorAtaExtComprSmartErrLogPage(first));
    return 0;
  }
  // The log is a ring of data structures counted from 1 across its pages:
  // the most recent error first, going back and wrapping from page 0 to the
  // last page; the older structures of the most recent page come last.
  uint32_t recentPage = uint32_t((index - 1) / kQorAtaExtComprErrDsPerPage);
  unsigned recentDs = unsigned((index - 1) % kQorAtaExtComprErrDsPerPage) + 1;
  std::vector<uint32_t> order;
  for (uint32_t p = recentPage + 1; p-- > 0;) order.push_back(p);
  for (uint32_t p = count; p-- > recentPage + 1;) order.push_back(p);

  std::vector<_QorSmartErrEntry> oldest;
  for (uint32_t p : order) {
    auto page = std::make_unique<QorAtaExtComprSmartErrLogPage>(uint16_t(p));
    if (qor_status_t status = ataCmdSet.readLogExt(kQorAtaExtComprErrLog, uint16_t(p), false, *page, timeout, quiet()))
      return status;
    QorAtaExtComprSmartErrLogPage* kept = page.get();
    out.addBuffer(page.release());
    unsigned start = kQorAtaExtComprErrDsPerPage;
    if (p == recentPage) {
      for (unsigned n = kQorAtaExtComprErrDsPerPage; n > recentDs; --n) addErrEntry(*kept->getErrLogDs(n), oldest);
      start = recentDs;
    }
    for (unsigned n = start; n >= 1; --n) addErrEntry(*kept->getErrLogDs(n), out.items);
  }
  for (_QorSmartErrEntry& entry : oldest) out.addItem(entry);
  return 0;
}

qor_status_t QorSataDev::readSummaryErrorLog(QorDevGenData<_QorSmartErrEntry>& out) {
  auto page = std::make_unique<QorAtaComprSmartErrLogPage>(uint16_t(0));
  if (qor_status_t status = ataCmdSet.smartReadLog(kQorAtaSummaryErrLog, *page, timeout, quiet())) return status;
  page->setIdentification(kQorAtaSummaryErrLog, 0,
                          qorlib_sata_log_page_name(kQorAtaSummaryErrLog, 0, QOR_LOG_TYPE_ATA_SMART));
  uint64_t index = page->value("Error Log Index");
  QorAtaComprSmartErrLogPage* kept = page.get();
  out.addBuffer(page.release());
  // Index 0: no error logged; past 5 it names no data structure.
  if (index < 1 || index > kQorAtaComprErrDsPerPage) return 0;
  // Five data structures in a ring, the most recent first.
  for (unsigned n = unsigned(index); n >= 1; --n) addErrEntry(*kept->getErrLogDs(n), out.items);
  for (unsigned n = kQorAtaComprErrDsPerPage; n > index; --n) addErrEntry(*kept->getErrLogDs(n), out.items);
  return 0;
}

qor_status_t QorSataDev::getExtCompErrList(std::vector<_extCompErr>& entries) {
  return guarded([&]() -> qor_status_t {
    uint16_t count = 0;
    if (qor_status_t status = getGplLogPageCount(kQorAtaExtComprErrLog, count)) return status;
    if (count == 0) return QOR_LIB_STATUS(kFeatureUnsupported);
    std::vector<_extCompErr> list;
    qor_status_t status = 0;
    QorAtaExtComprSmartErrLogPage page(0);
    for (uint16_t p = 0; p < count && status == 0; ++p) {
      status = ataCmdSet.readLogExt(kQorAtaExtComprErrLog, p, false, page, timeout, quiet());
      if (status != 0) break;
      uint64_t index = page.value("Error Log Index");
      if (index == 0) continue;
      unsigned n = unsigned(index % kQorAtaExtComprErrDsPerPage);
      list.push_back(DezozuDevlibSataInternal::qorAtaExtCompErr(*page.getErrLogDs(n == 0 ? 4 : n)));
    }
    entries = std::move(list);
    return status;
  });
}

qor_status_t QorSataDev::getCsvSenseData(std::string& text) {
  std::vector<_extCompErr> entries;
  if (qor_status_t status = getExtCompErrList(entries)) return status;
  unsigned status = entries.empty() ? 0 : entries.back().status;
  unsigned error = entries.empty() ? 0 : entries.back().error;
  char line[16];
  std::snprintf(line, sizeof line, "%u-%u", status, error);
  text = line;
  return 0;
}

qor_status_t QorSataDev::getErrLogLbaList(std::vector<uint64_t>& lbas) {
  return guarded([&]() -> qor_status_t {
    uint16_t count = 0;
    if (qor_status_t status = getGplLogPageCount(kQorAtaExtComprErrLog, count)) return status;
    if (count == 0) return QOR_LIB_STATUS(kFeatureUnsupported);
    lbas.clear();
    QorAtaExtComprSmartErrLogPage page(0);
    for (uint16_t p = 0; p < count; ++p) {
      if (qor_status_t status = ataCmdSet.readLogExt(kQorAtaExtComprErrLog, p, false, page, timeout, quiet()))
        return status;
      for (unsigned n = 1; n <= kQorAtaExtComprErrDsPerPage; ++n) {
        const QorAtaExtComprSmartErrLogDs& ds = *page.getErrLogDs(n);
        if ((ds.errDs.value("Err") & kMediumErrorBits) == 0 || !failedWithLba(ds)) continue;
        addOnce(lbas, errorLba(ds));
      }
    }
    return 0;
  });
}

qor_status_t QorSataDev::getSelfTestErrLbaList(std::vector<uint64_t>& lbas) {
  return guarded([&]() -> qor_status_t {
    uint16_t count = 0;
    if (qor_status_t status = getGplLogPageCount(kQorAtaExtSelfTestLog, count)) return status;
    if (count == 0) return QOR_LIB_STATUS(kFeatureUnsupported);
    // As the error log's list: what the log holds, nothing the caller had.
    lbas.clear();
    QorAtaExtSmartSelfTestLog page;
    for (uint16_t p = 0; p < count; ++p) {
      if (qor_status_t status = ataCmdSet.readLogExt(kQorAtaExtSelfTestLog, p, false, page, timeout, quiet()))
        return status;
      for (unsigned n = 1; n <= kQorAtaSelfTestDescriptors; ++n) {
        const auto& descriptor = *page.getDescriptor(n);
        uint64_t execution = descriptor.status.executionStatus.value();
        if (execution != kServoFailure && execution != kReadFailure) continue;
        uint64_t lba = descriptor.value("LBA");
        if (lba != 0) addOnce(lbas, lba);
      }
    }
    return 0;
  });
}

qor_status_t QorSataDev::getWriteErrCount(uint64_t& count, bool& valid) {
  return guarded([&]() -> qor_status_t {
    uint16_t pages = 0;
    if (qor_status_t status = getGplLogPageCount(kQorAtaExtComprErrLog, pages)) {
      count = 0;
      return status;
    }
    if (pages == 0) {
      count = 0;
      valid = false;
      return QOR_LIB_STATUS(kFeatureUnsupported);
    }
    bool found = false;
    qor_status_t status = 0;
    QorAtaExtComprSmartErrLogPage page(0);
    for (uint16_t p = 0; p < pages && !found; ++p) {
      status = ataCmdSet.readLogExt(kQorAtaExtComprErrLog, p, false, page, timeout, quiet());
      if (status != 0) break;
      for (unsigned n = 1; n <= kQorAtaExtComprErrDsPerPage && !found; ++n) {
        const QorAtaExtComprSmartErrLogDs& ds = *page.getErrLogDs(n);
        found = (ds.errDs.value("Err") & kCountedErrorBits) != 0 && failedWithLba(ds);
      }
    }
    count = found ? 1 : 0;
    // A search cut short by a failed read proves nothing unless it found one.
    valid = found || status == 0;
    return status;
  });
}

qor_status_t QorSataDev::getReadErrCount(uint64_t&, bool& valid) {
  valid = false;
  return 0;
}

qor_status_t QorSataDev::getVerifyErrCount(uint64_t&, bool& valid) {
  valid = false;
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibSata
