// QorSataDev's statistics slots: the SATA PHY event counters (log 11h,
// optionally reset by the read), the Device Statistics pages (log 04h) and
// the drive's temperature history (SCT Data Table 2). The raw log pages go
// to the caller's holder with the items, so they can be dumped as well.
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
using DezozuDevlibSataInternal::QorAtaSctDataTableCmdBuf;
using DezozuDevlibSataInternal::QorAtaSctTempRespBuf;

namespace {

constexpr unsigned kPageLength = 512;
constexpr uint8_t kPhyEventLog = 0x11;
constexpr uint8_t kDeviceStatisticsLog = 0x04;
constexpr uint16_t kSsdStatisticsPage = 7;
constexpr unsigned short kUnsupported = 83;

constexpr unsigned kPageListCount = 8;
constexpr unsigned kPageListFirst = 9;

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

    qorlib_sata_phy_event_items(counters, out.items);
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
  qorlib_sata_devstat_items(statistics, p, out.items);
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
    // A drive without the table aborts the command; its SCT status tells
    // that apart.
    return sctActionRejected(kQorAtaSctDataTable) ? QOR_LIB_STATUS(kUnsupported) : status;
  });
}

}  // namespace DezozuDevlib::DezozuDevlibSata
