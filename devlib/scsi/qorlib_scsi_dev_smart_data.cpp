// QorScsiDev's life figures and last-sense text. Where a SATA drive keeps
// these in SMART attributes, a SAS drive spreads them over the Background
// Scan Results and Start-Stop Cycle Counter log pages, its internal log
// (where each layout keeps the maximum temperature and the power cycles at
// its own place) and the date code its serial number starts with.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>

#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_intlog.h"
#include "devlib/scsi/qorlib_scsi_log_names.h"
#include "devlib/scsi/qorlib_scsi_sense_log.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {
namespace {

constexpr uint8_t kPageBackgroundScan = 0x15;
constexpr uint8_t kPageStartStopCycles = 0x0E;
// The status parameter (0000h) of Background Scan Results comes first.
constexpr QorFieldSpec kPowerOnMinutes{"Accumulated Power On Minutes", 8, 4, kQorBigEndian};
constexpr uint64_t kMinutesPerHour = 60;
// Accumulated load-unload cycles: the value of parameter 0006h, which ends
// the 56 bytes of the standard page.
constexpr QorFieldSpec kLoadCycles{"Accumulated Load-Unload Cycles", 52, 4, kQorBigEndian};

// Where each layout of mode 01h keeps the maximum temperature (a byte)
// and the power cycles (a little-endian 32-bit word); variants 4 and 5
// keep neither.
struct LifeFigures {
  uint8_t variant;
  unsigned temperature;
  unsigned powerCycles;
};
constexpr LifeFigures kLifeFigures[] = {
    {1, 1089680, 1087576},  {2, 1089680, 1087576},  {3, 2047340, 2045048},
    {31, 137744, 137492},   {32, 343568, 343316},   {33, 327184, 326932},
};

constexpr unsigned kLastSenseEntries = 90;
constexpr uint8_t kKeyRecovered = 0x1;
constexpr uint8_t kSevereKeys[] = {0x3, 0x4, 0xB};  // medium, hardware, aborted

// A number field of a page read whole, if the page holds it.
std::optional<uint64_t> pageValue(QorLogBuffer& page, const QorFieldSpec& field) {
  QorBufRecord record(page, QorLayout(&field, 1));
  if (!record.has(field.name)) return std::nullopt;
  return record.value(field);
}

}  // namespace

qor_status_t QorScsiDev::getSmartData(uint64_t& powerOnHours, uint64_t& temperature, uint64_t& ageDays,
                                      uint64_t& powerCycles, uint64_t& loadCycles) {
  return QorScsiCmdSet::guarded([&] {
    std::unique_ptr<QorLogBuffer> page;
    if (qor_status_t status = readLogPage(kPageBackgroundScan, 0, qorlib_scsi_log_page_name(kPageBackgroundScan, 0),
                                          page))
      return status;
    auto minutes = pageValue(*page, kPowerOnMinutes);
    if (!minutes) return qor_status_t(0);
    powerOnHours = *minutes / kMinutesPerHour;

    if (qor_status_t status =
            readLogPage(kPageStartStopCycles, 0, qorlib_scsi_log_page_name(kPageStartStopCycles, 0), page))
      return status;
    auto loads = pageValue(*page, kLoadCycles);
    if (!loads) return qor_status_t(0);
    loadCycles = *loads;

    uint32_t size = 0;
    if (qor_status_t status = getInternalLogModeLength(kQorScsiIntLogDriveStatus, size)) return status;
    uint8_t variant = 0;
    if (qor_status_t status = qorlib_scsi_intlog_variant(variant, size)) return status;
    setLogParseTestType(QOR_LOG_PARSE_ALL);
    QorLogBuffer log;
    if (qor_status_t status = readInternalLogByMode(QOR_INTLOG_DRIVE_STATUS, log, 0, 0)) return status;
    auto figures = std::find_if(std::begin(kLifeFigures), std::end(kLifeFigures),
                                [&](const LifeFigures& f) { return f.variant == variant; });
    if (figures != std::end(kLifeFigures)) {
      const QorFieldSpec fields[] = {{"Maximum Temperature", figures->temperature, 1},
                                     {"Power Cycles", figures->powerCycles, 4, kQorLittleEndian}};
      QorBufRecord record(log, fields);
      temperature = record.value("Maximum Temperature");
      powerCycles = record.value("Power Cycles");
    }

    char firmware[4] = {}, model[16] = {}, serial[21] = {}, spare[9] = {};
    getDeviceInfo(firmware, model, serial, spare);
    return daysSinceDateCode(serial, ageDays);
  });
}

qor_status_t QorScsiDev::getCsvSenseData(std::string& text) {
  return QorScsiCmdSet::guarded([&] {
    cmdSet.rezero(timeout);
    setLogParseTestType(QOR_LOG_PARSE_ALL);
    QorLogBuffer log;
    if (qor_status_t status = readInternalLogByMode(QOR_INTLOG_DRIVE_STATUS, log, 0, 0)) return status;
    // The latest medium, hardware or aborted-command error; only while
    // there is none, the latest recovered error.
    QorScsiSenseLogEntry taken;
    bool severeSeen = false;
    qor_status_t status = qorlib_scsi_walk_sense_log(log, kLastSenseEntries, [&](const QorScsiSenseLogEntry& e) {
      bool severe = std::find(std::begin(kSevereKeys), std::end(kSevereKeys), e.key) != std::end(kSevereKeys);
      if (severe && e.time > taken.time) {
        taken = e;
        severeSeen = true;
      } else if (!severeSeen && e.key == kKeyRecovered && e.time > taken.time) {
        taken = e;
      }
      return true;
    });
    if (status != 0) return status;
    char line[32];
    std::snprintf(line, sizeof line, "%u-%u-%u", unsigned(taken.key), unsigned(taken.asc), unsigned(taken.ascq));
    text = line;
    return qor_status_t(0);
  });
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
