// QorSataDev's statistics slots: the SATA PHY event counters (log 11h,
// optionally reset by the read), the Device Statistics pages (log 04h) and
// the drive's temperature history (SCT Data Table 2). The raw log pages go
// to the caller's holder with the items, so they can be dumped as well.
#include <iterator>
#include <memory>
#include <vector>

#include "devlib/ata/qorlib_ata_lognames.h"
#include "devlib/ata/qorlib_ata_sct.h"
#include "devlib/ata/qorlib_ata_statnames.h"
#include "devlib/ata/qorlib_sata_dev.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::kQorAtaSctDataLog;
using DezozuDevlibSataInternal::kQorAtaSctDataTable;
using DezozuDevlibSataInternal::kQorAtaSctStatusLog;
using DezozuDevlibSataInternal::QorAtaSctDataTableCmdBuf;
using DezozuDevlibSataInternal::QorAtaSctStatus;
using DezozuDevlibSataInternal::QorAtaSctTempRespBuf;

namespace {

constexpr unsigned kPageLength = 512;
constexpr uint8_t kPhyEventLog = 0x11;
constexpr uint8_t kDeviceStatisticsLog = 0x04;
constexpr uint16_t kSsdStatisticsPage = 7;
constexpr unsigned short kUnsupported = 83;

// The PHY event counters: entries from byte 4, each a 16-bit word
// (identifier in bits 0-11, value size in 16-bit units in bits 12-14,
// vendor counter in bit 15) and its value.
constexpr unsigned kFirstCounter = 4;
constexpr unsigned kCounterEnd = 507;
constexpr unsigned kMaxCounters = 128;
constexpr int32_t kPhyEventItemBase = 0x11000000;
struct CounterSize {
  unsigned bytes;      // read at offset + 2
  unsigned lastStart;  // the latest offset + 2 the value is read from
  uint64_t mask;
};
constexpr CounterSize kCounterSizes[] = {
    {2, 506, 0xFFFF},
    {4, 504, 0xFFFFFFFF},
    {8, 502, 0xFFFFFFFFFFFF},  // 48-bit counters: the two high bytes are dropped
    {8, 500, ~0ull},
};

// Device statistics: statistic k of a page at byte 8k, its top bits saying
// whether it is supported and valid.
constexpr uint64_t kStatisticSupported = 1ull << 63;
constexpr uint64_t kStatisticValid = 1ull << 62;
constexpr unsigned kPageListCount = 8;
constexpr unsigned kPageListFirst = 9;
constexpr int32_t kStatisticItemBase = 0x04000000;

uint64_t littleEndian(const QorBuffer& page, unsigned offset, unsigned bytes) {
  uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value |= uint64_t(page[offset + i]) << (8 * i);
  return value;
}

std::unique_ptr<QorLogBuffer> newPage(uint8_t address, uint16_t page, std::string name) {
  return std::make_unique<QorLogBuffer>(kPageLength, QOR_LITTLE_ENDIAN, address, page, std::move(name));
}

}  // namespace

qor_status_t QorSataDev::getEventInfo(QorDevGenData<_QorDataItem>& out, bool& reset) {
  out.flag = 1;
  return guarded([&]() -> qor_status_t {
    auto page = newPage(kPhyEventLog, 0, qorlib_sata_log_name(kPhyEventLog, QOR_LOG_TYPE_ATA_GPL));
    // A drive that refuses the resetting read is read again without reset:
    // that first failure is expected, so it is not reported as an error.
    qor_status_t status = ataCmdSet.readLogExt(kPhyEventLog, 0, reset, *page, timeout, reset || quiet());
    if (status != 0 && reset) {
      status = ataCmdSet.readLogExt(kPhyEventLog, 0, false, *page, timeout, quiet());
      if (status == 0) reset = false;
    }
    if (status != 0) return status;
    QorLogBuffer& counters = *page;
    out.addBuffer(page.release());

    unsigned offset = kFirstCounter;
    for (unsigned entry = 0; entry < kMaxCounters && offset < kCounterEnd; ++entry) {
      auto word = uint16_t(littleEndian(counters, offset, 2));
      uint16_t identifier = uint16_t((word & 0x0FFF) | (word & 0x8000));
      if (identifier == 0) break;
      unsigned size = (word >> 12) & 0x7;
      // An entry whose size field is none of the four sizes cannot be
      // stepped over: the rest of the page cannot be read.
      if (size == 0 || size > std::size(kCounterSizes)) break;
      const CounterSize& form = kCounterSizes[size - 1];
      uint64_t value = offset + 2 <= form.lastStart ? littleEndian(counters, offset + 2, form.bytes) & form.mask : 0;
      out.addItem(_QorDataItem(qorlib_sata_phy_event_name(identifier), value, kPhyEventItemBase + identifier));
      offset += 2 + 2 * size;
    }
    return 0;
  });
}

qor_status_t QorSataDev::getStatsInfo(QorDevGenData<_QorDataItem>& out) {
  out.flag = 1;
  return guarded([&]() -> qor_status_t {
    std::vector<uint16_t> pages;
    if (qor_status_t status = readDevStatsPageList(pages)) return status;
    for (uint16_t p : pages) {
      if (p < 1 || p > kSsdStatisticsPage) continue;
      if (qor_status_t status = readDevStatsPage(p, out)) return status;
    }
    return 0;
  });
}

qor_status_t QorSataDev::getSsdStatsInfo(QorDevGenData<_QorDataItem>& out) {
  out.flag = 1;
  return guarded([&]() -> qor_status_t {
    std::vector<uint16_t> pages;
    if (qor_status_t status = readDevStatsPageList(pages)) return status;
    for (uint16_t p : pages)
      if (p == kSsdStatisticsPage) return readDevStatsPage(p, out);
    return 0;
  });
}

// The pages log 04h lists on its page 0: a count at byte 8, the page
// numbers from byte 9.
qor_status_t QorSataDev::readDevStatsPageList(std::vector<uint16_t>& pages) {
  QorLogBuffer list(kPageLength, QOR_LITTLE_ENDIAN, kDeviceStatisticsLog, 0, "");
  if (qor_status_t status = ataCmdSet.readLogExt(kDeviceStatisticsLog, 0, false, list, timeout, quiet()))
    return status;
  unsigned count = list[kPageListCount];
  for (unsigned i = 0; i < count; ++i) pages.push_back(list[kPageListFirst + i]);
  return 0;
}

qor_status_t QorSataDev::readDevStatsPage(uint16_t p, QorDevGenData<_QorDataItem>& out) {
  auto page = newPage(kDeviceStatisticsLog, p, "");
  if (qor_status_t status = ataCmdSet.readLogExt(kDeviceStatisticsLog, p, false, *page, timeout, quiet()))
    return status;
  page->setIdentification(kDeviceStatisticsLog, p, qorlib_sata_devstat_page_name(p));
  QorLogBuffer& statistics = *page;
  out.addBuffer(page.release());
  unsigned count = qorlib_sata_devstat_count(p);
  for (unsigned k = 1; k <= count; ++k) {
    auto offset = uint16_t(8 * k);
    uint64_t statistic = littleEndian(statistics, offset, 8);
    if ((statistic & kStatisticSupported) == 0 || (statistic & kStatisticValid) == 0) continue;
    unsigned bits = qorlib_sata_devstat_bits(p, offset);
    uint64_t value = bits >= 64 ? statistic : statistic & ((1ull << bits) - 1);
    out.addItem(_QorDataItem(qorlib_sata_devstat_name(p, offset), value,
                             kStatisticItemBase + int32_t(p) * 0x10000 + int32_t(offset) * 0x100));
  }
  return 0;
}

qor_status_t QorSataDev::getTemperatureInfo(QorDevGenData<_QorDataItem>& out) {
  return guarded([&]() -> qor_status_t {
    if (identifyValue("SCT command transport supported") == 0) return QOR_LIB_STATUS(kUnsupported);
    QorAtaSctDataTableCmdBuf command;
    command.setValue("Action Code", kQorAtaSctDataTable);
    command.setValue("Function Code", QorAtaSctDataTableCmdBuf::kReadTable);
    command.setValue("Table Id", QorAtaSctDataTableCmdBuf::kTemperatureHistory);
    qor_status_t status = ataCmdSet.writeLogExt(command, false, timeout, quiet());
    if (status == 0) {
      QorAtaSctTempRespBuf history;
      status = ataCmdSet.readLogExt(kQorAtaSctDataLog, 0, false, history, timeout, quiet());
      if (status == 0) {
        history.fillItems(out);
        return 0;
      }
    }
    // A drive without the table aborts the command; its SCT status, which
    // it may answer only after a power cycle, tells that apart.
    powerCycle();
    QorAtaSctStatus sctStatus;
    if (ataCmdSet.readLogExt(kQorAtaSctStatusLog, 0, false, sctStatus, timeout, quiet()) == 0 &&
        sctStatus.rejected(kQorAtaSctDataTable))
      return QOR_LIB_STATUS(kUnsupported);
    return status;
  });
}

}  // namespace DezozuDevlib::DezozuDevlibSata
