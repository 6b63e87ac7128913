// QorScsiDev's SMART slots. A SAS drive has no ATA attribute table: its
// SMART state lives in log pages (Informational Exceptions 2Fh, the vendor
// SMART page 38h, Solid State Media 11h), which these slots read and turn
// into numbered items. Slots with no SCSI counterpart answer code 83.
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_log_layout.h"
#include "devlib/scsi/qorlib_scsi_log_names.h"
#include "devlib/scsi/qorlib_scsi_log_pages.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

namespace {

constexpr uint8_t kPageSolidState = 0x11;
constexpr uint8_t kPageInformationalExceptions = DezozuDevlibScsiInternal::kQorScsiInformationalExceptionsPage;
constexpr uint8_t kPageVendorSmart = 0x38;
constexpr uint8_t kPageTemperature = 0x0D;
constexpr uint8_t kPageGeneralStatistics = 0x19;

// The error-counter pages, in the order they are reported: write, read,
// read reverse, verify, non-medium.
constexpr uint8_t kErrorCounterPages[] = {0x02, 0x03, 0x04, 0x05, 0x06};
// A counter is its parameter's value, when it fits a 64-bit number.
constexpr unsigned kCounterMaxLength = 8;

// The statistics pages in the order they are reported, and where their
// values lie: counters of width bytes at offset, offset + width, ... up
// to count of them (qualifier: offset in bits 16-23 of the id).
constexpr uint8_t kStatisticsPages[] = {kPageGeneralStatistics, kPageTemperature, kPageSolidState};
struct StatsValues {
  uint8_t page;
  uint16_t parameter;
  uint8_t offset;
  uint8_t width;
  uint8_t count;
  bool offsetInId;
};
constexpr StatsValues kStatsValues[] = {
    {kPageGeneralStatistics, 0x0001, 4, 8, 8, true},
    {kPageGeneralStatistics, 0x0002, 4, 8, 1, true},
    {kPageGeneralStatistics, 0x0003, 4, 8, 1, true},
    {kPageGeneralStatistics, 0x0004, 4, 8, 8, true},
    {kPageTemperature, 0x0000, 5, 1, 1, false},
    {kPageTemperature, 0x0001, 5, 1, 1, false},
    {kPageSolidState, 0x0001, 7, 1, 1, false},
};

using DezozuDevlibScsiInternal::kQorScsiInformationalExceptions;
constexpr unsigned kParamHeaderLength = DezozuDevlibScsiInternal::kQorScsiLogParamHeaderLength;
constexpr unsigned kInformationalExceptionsMinimum = qorLayoutSize(kQorScsiInformationalExceptions);

// One reported value: a field of a parameter (offset from the parameter's
// start) and the qualifier that goes into bits 16-23 of its id.
struct ParamValue {
  uint8_t page;
  uint16_t parameter;
  QorFieldSpec field;
  uint8_t qualifier;
};

constexpr uint16_t kTripParameter = 0x0000;
constexpr ParamValue kTripAsc{kPageInformationalExceptions, kTripParameter,
                              {"SMART trip additional sense code", 4, 1}, 4};
constexpr ParamValue kTripAscq{kPageInformationalExceptions, kTripParameter,
                               {"SMART trip additional sense code qualifier", 5, 1}, 5};
constexpr ParamValue kRecentTemperature{kPageInformationalExceptions, kTripParameter,
                                        {"Recent temperature (in Celsius)", 6, 1}, 6};
constexpr const char* kTripName = "SMART trip failure";

// The vendor SMART page: values start 4 bytes after a standard
// parameter's value field.
constexpr ParamValue kVendorSmartValues[] = {
    {kPageVendorSmart, 0x0001, {"Power-on Time (in minutes)", 8, 4}, 0},
    {kPageVendorSmart, 0x0006, {"Percentage Used Endurance Indicator", 8, 2}, 0},
    {kPageVendorSmart, 0x0007, {"Failure prediction condition", 8, 1}, 0},
    {kPageVendorSmart, 0x0007, {"Prediction detection processing type", 9, 1}, 1},
    {kPageVendorSmart, 0x000B, {"PosCap Capacity 2", 8, 2}, 0},
};

constexpr ParamValue kSsdEndurance{kPageSolidState, 0x0001, {"SSD Percentage used Endurance Indicator", 7, 1}, 0};

constexpr int32_t itemId(uint8_t page, uint8_t qualifier, uint16_t parameter) {
  return int32_t((uint32_t(page) << 24) | (uint32_t(qualifier) << 16) | parameter);
}

// A number field inside the parameter, when the parameter holds it.
std::optional<uint64_t> numberAt(unsigned char* param, unsigned length, _QorByteEndianess order,
                                 const QorFieldSpec& field) {
  QorBufRecord record(param, length, order, QorLayout(&field, 1));
  if (!record.has(field.name)) return std::nullopt;
  return record.value(field);
}

std::optional<uint64_t> valueOf(const ParamValue& v, unsigned char* param, unsigned length, _QorByteEndianess order) {
  return numberAt(param, length, order, v.field);
}

void addValue(QorDevGenData<_QorDataItem>& out, const ParamValue& v, unsigned char* param, unsigned length,
              _QorByteEndianess order) {
  if (auto value = valueOf(v, param, length, order))
    out.addItem(_QorDataItem(std::string(v.field.name), *value, itemId(v.page, v.qualifier, v.parameter)));
}

// The trip item (ASC or ASCQ set) and the values of the exceptions
// parameter; the trip is also the caller's.
void addTripItems(QorDevGenData<_QorDataItem>& out, unsigned char* param, unsigned length, _QorByteEndianess order,
                  bool withTemperature, bool& trip) {
  auto asc = valueOf(kTripAsc, param, length, order);
  if (!asc) return;
  trip = *asc != 0 || valueOf(kTripAscq, param, length, order).value_or(0) != 0;
  out.addItem(_QorDataItem(kTripName, int(trip), itemId(kPageInformationalExceptions, 0, kTripParameter)));
  addValue(out, kTripAsc, param, length, order);
  addValue(out, kTripAscq, param, length, order);
  if (withTemperature) addValue(out, kRecentTemperature, param, length, order);
}

// Reads the page, hands it to the holder and walks its parameters with
// visit(code, parameter, length, byte order) while it returns true.
template <class Visit>
qor_status_t visitPage(QorScsiDev& dev, QorDevGenData<_QorDataItem>& out, uint8_t code, const std::string& name,
                       Visit&& visit) {
  std::unique_ptr<QorLogBuffer> page;
  if (qor_status_t status = dev.readLogPage(code, 0, name, page)) return status;
  QorLogBuffer& bytes = *page;
  out.addBuffer(page.release());
  return qorlib_scsi_walk_log_params(bytes, [&](const _QorScsiLogParamHdr& header, unsigned char* param,
                                                unsigned length) {
    return visit(header.code, param, length, bytes.getEndianess());
  });
}

// Visits each page of codes that the drive lists, in order, named by
// nameOf(code); afterPage(code) runs once a page has been read. A failed
// read ends the visit with its status; else the status is the last page's
// walk.
template <class NameOf, class Visit, class AfterPage>
qor_status_t visitListedPages(QorScsiDev& dev, QorDevGenData<_QorDataItem>& out, std::span<const uint8_t> codes,
                              NameOf&& nameOf, Visit&& visit, AfterPage&& afterPage) {
  QorLogBuffer listed;
  if (qor_status_t status = dev.readLogPageList(listed)) return status;
  qor_status_t status = 0;
  for (uint8_t code : codes) {
    if (!qorlib_scsi_has_log_page(listed, code)) continue;
    std::unique_ptr<QorLogBuffer> page;
    if ((status = dev.readLogPage(code, 0, nameOf(code), page))) return status;
    QorLogBuffer& bytes = *page;
    out.addBuffer(page.release());
    status = qorlib_scsi_walk_log_params(bytes, [&](const _QorScsiLogParamHdr& header, unsigned char* param,
                                                    unsigned length) {
      return visit(code, header.code, param, length, bytes.getEndianess());
    });
    afterPage(code);
  }
  return status;
}

}  // namespace

qor_status_t QorScsiDev::getSmartAttributes(QorDevGenData<_QorSmartAttr>&, std::string) { return QOR_LIB_STATUS(83); }
qor_status_t QorScsiDev::getSmartThresholds(QorDevGenData<_QorSmartAttrThreshold>&, std::string) {
  return QOR_LIB_STATUS(83);
}
qor_status_t QorScsiDev::getTemperatureInfo(QorDevGenData<_QorDataItem>&) { return QOR_LIB_STATUS(83); }
qor_status_t QorScsiDev::getExtCompErrList(std::vector<_extCompErr>&) { return QOR_LIB_STATUS(83); }

qor_status_t QorScsiDev::getSmartInfo(QorDevGenData<_QorDataItem>& out, bool dataOnly, bool statusOnly, bool& trip) {
  out.flag = 1;
  // Exactly one bool picks its page; both or neither pick both.
  bool visitExceptions = statusOnly || !dataOnly;
  bool visitVendor = dataOnly || !statusOnly;
  bool withTemperature = !(statusOnly && !dataOnly);
  return QorScsiCmdSet::guarded([&] {
    QorLogBuffer listed;
    if (qor_status_t status = readLogPageList(listed)) return status;
    bool exceptionsListed = qorlib_scsi_has_log_page(listed, kPageInformationalExceptions);
    bool vendorListed = qorlib_scsi_has_log_page(listed, kPageVendorSmart);
    if (visitExceptions && visitVendor && !exceptionsListed && !vendorListed) return QOR_LIB_STATUS(87);

    qor_status_t status = 0;
    if (visitExceptions && exceptionsListed)
      status = visitPage(*this, out, kPageInformationalExceptions, "Information Exceptions Log Page",
                         [&](uint16_t code, unsigned char* param, unsigned length, _QorByteEndianess order) {
                           if (code == kTripParameter) addTripItems(out, param, length, order, withTemperature, trip);
                           return true;
                         });
    if (visitVendor && vendorListed)
      status = visitPage(*this, out, kPageVendorSmart, "SMART Log page",
                         [&](uint16_t code, unsigned char* param, unsigned length, _QorByteEndianess order) {
                           for (const ParamValue& v : kVendorSmartValues)
                             if (v.parameter == code) addValue(out, v, param, length, order);
                           return true;
                         });
    return status;
  });
}

qor_status_t QorScsiDev::getEventInfo(QorDevGenData<_QorDataItem>& out, bool& reset) {
  out.flag = 1;
  bool resetting = reset;
  // Parameter 0000h comes first; met again, the page's counters are over.
  bool first = true;
  auto counter = [&](uint8_t code, uint16_t parameter, unsigned char* param, unsigned length,
                     _QorByteEndianess order) {
    if (parameter == 0 && !first) return false;
    first = false;
    unsigned valueLength = length - kParamHeaderLength;
    if (valueLength > kCounterMaxLength) return true;
    uint64_t value = 0;
    if (valueLength != 0) {
      QorFieldSpec field{"Counter", kParamHeaderLength, valueLength, kQorBigEndian};
      value = numberAt(param, length, order, field).value_or(0);
    }
    out.addItem(_QorDataItem(qorlib_scsi_error_counter_param_name(code, parameter), value, itemId(code, 0, parameter)));
    return true;
  };
  auto afterPage = [&](uint8_t code) {
    first = true;
    if (!resetting) return;
    QorBuffer none;
    if (cmdSet.logSelect(code, true, none, timeout) != 0) {
      // The caller learns that the counters were not reset.
      reset = false;
      resetting = false;
    }
  };
  return QorScsiCmdSet::guarded([&] {
    return visitListedPages(*this, out, kErrorCounterPages, qorlib_scsi_error_log_name, counter, afterPage);
  });
}

qor_status_t QorScsiDev::getStatsInfo(QorDevGenData<_QorDataItem>& out) {
  out.flag = 1;
  auto counters = [&](uint8_t code, uint16_t parameter, unsigned char* param, unsigned length,
                      _QorByteEndianess order) {
    for (const StatsValues& v : kStatsValues) {
      if (v.page != code || v.parameter != parameter) continue;
      for (unsigned n = 0; n < v.count; ++n) {
        uint8_t offset = uint8_t(v.offset + n * v.width);
        QorFieldSpec field{"Counter", offset, v.width, kQorBigEndian};
        auto value = numberAt(param, length, order, field);
        if (!value) break;
        out.addItem(_QorDataItem(qorlib_scsi_stats_param_name(code, parameter, offset), *value,
                                 itemId(code, v.offsetInId ? offset : 0, parameter)));
      }
    }
    return true;
  };
  return QorScsiCmdSet::guarded([&] {
    return visitListedPages(*this, out, kStatisticsPages, qorlib_scsi_stats_log_name, counters, [](uint8_t) {});
  });
}

qor_status_t QorScsiDev::getSsdStatsInfo(QorDevGenData<_QorDataItem>& out) {
  out.flag = 1;
  return QorScsiCmdSet::guarded([&] {
    QorLogBuffer listed;
    if (qor_status_t status = readLogPageList(listed)) return status;
    if (!qorlib_scsi_has_log_page(listed, kPageSolidState)) return qor_status_t(0);
    // Only the first parameter counts.
    bool first = true;
    return visitPage(*this, out, kPageSolidState, "Solid State Media Log",
                     [&](uint16_t code, unsigned char* param, unsigned length, _QorByteEndianess order) {
                       if (first && code == kSsdEndurance.parameter) addValue(out, kSsdEndurance, param, length, order);
                       first = false;
                       return true;
                     });
  });
}

qor_status_t QorScsiDev::checkSmartStatus(std::string& text) {
  std::vector<QorLogBuffer*> pages;
  // The pages readLog hands out are ours to delete, whatever happens.
  struct Owned {
    std::vector<QorLogBuffer*>& pages;
    ~Owned() {
      for (QorLogBuffer* page : pages) delete page;
    }
  } owned{pages};
  return QorScsiCmdSet::guarded([&] {
    _QorDevLogType type = QOR_LOG_TYPE_SCSI;
    if (qor_status_t status = readLog(kPageInformationalExceptions, 0, pages, type, false, 0, 0, 0)) return status;
    if (pages.empty() || pages[0]->getLength() < kInformationalExceptionsMinimum) return QOR_LIB_STATUS(6);
    QorBufRecord record(*pages[0], kQorScsiInformationalExceptions);
    uint64_t asc = record.value("ASC");
    uint64_t ascq = record.value("ASCQ");
    char line[64];
    std::snprintf(line, sizeof line, "ASC = 0x%x, ASCQ = 0x%x", unsigned(asc), unsigned(ascq));
    text = line;
    return asc != 0 || ascq != 0 ? QOR_LIB_STATUS(181) : qor_status_t(0);
  });
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
