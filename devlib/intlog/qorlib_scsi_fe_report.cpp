// The FE log's verdict and analysis report, built from the decoded items
// by their names.
#include <cstdio>
#include <ctime>
#include <strings.h>

#include "devlib/intlog/qorlib_scsi_fe_log.h"
#include "devlib/qorlib_guard.h"
#include "osl/osl_time.h"

// Judges the decoded items and writes the text report, finding each value by comparing item names
// with literals. The verdict depends on the SMART trip item alone and replaces the result's text;
// the report values are gathered in one Kept, laid out in a fixed order and appended to that text.
// The judge therefore has to run first, or it would wipe the report. The literals must stay equal
// to the names the sub-logs give their items, because an item that matches none is ignored without
// an error.
#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib {

namespace {

const std::string kSeparator(75, '-');

// "%-50s : %s\n", written whole however long the value.
void appendLine(std::string& text, std::string_view label, std::string_view value) {
  text.append(label);
  // A label of 50 characters or more is kept whole without padding; the check also keeps the
  // unsigned 50 - size from wrapping around.
  if (label.size() < 50) text.append(50 - label.size(), ' ');
  text.append(" : ").append(value).push_back('\n');
}

// "0x" + the part before the first ':' + ":0x" + the part after it; "0x"
// + the whole text when it holds no ':'.
std::string prefixedAscText(const std::string& text) {
  // "5d:10" becomes "0x5d:0x10".
  size_t colon = text.find(':');
  if (colon == std::string::npos) return "0x" + text;
  return "0x" + text.substr(0, colon) + ":0x" + text.substr(colon + 1);
}

// What the report shows, collected from the items by name.
struct Kept {
  // A value whose item is not found stays empty, or 0 for the grown count, and the report still
  // prints its line.
  std::string serial, model, firmware, powerOn, smartTrip, smartTripFailure, uncorrectable, correctable;
  uint64_t grownDefects = 0;
  std::string medium, recovered;
};

void keep(Kept& kept, const _QorDataItem& item) {
  struct TextRow {
    const char* name;
    std::string Kept::*text;
  };
  static const TextRow kTexts[] = {
      {"Serial Number", &Kept::serial},
      {"Model Name", &Kept::model},
      {"F/W Revision", &Kept::firmware},
      {"Power-on Time (in minutes)", &Kept::powerOn},
      {"SMART trip failure", &Kept::smartTripFailure},
      {"Uncorrectable count", &Kept::uncorrectable},
      {"Correctable count", &Kept::correctable},
  };
  // When a name occurs twice the later text wins, while the two error lists below join the texts
  // of their items in walk order.
  for (const TextRow& row : kTexts)
    if (item.name == row.name) {
      kept.*row.text = item.text;
      return;
    }
  if (item.name == "SMART trip (ASC:ASCQ)") kept.smartTrip = prefixedAscText(item.text);
  else if (item.name == "Grown defect count") kept.grownDefects = item.value;
  else if (item.name == "Medium errors") kept.medium.append(item.text);
  else if (item.name == "Recovered errors") kept.recovered.append(item.text);
}

}  // namespace

qor_status_t qorlib_scsi_fe_judge(const QorDevGenData<_QorInternalLogDataTuple>& decoded, _QorFeLogResult& result) {
  bool tripped = false;
  // The pair is written without padding, so no trip reads exactly "0:0", and "5d:0" gives Fail.
  // One trip in any part is enough; with no such item the verdict is Pass.
  for (const auto& tuple : decoded.items)
    for (const auto& item : tuple.items)
      if (item.name == "SMART trip (ASC:ASCQ)" && strcasecmp(item.text.c_str(), "0:0") != 0) tripped = true;
  std::string text = tripped ? "Fail\n" : "Pass\n";
  appendLine(text, "Reason of Pass or Fail", tripped ? "SMART Trip" : "NTF");
  result.title = "FE Log Result";
  result.text = std::move(text);
  return 0;
}

qor_status_t qorlib_scsi_fe_write_report(const QorDevGenData<_QorInternalLogDataTuple>& decoded,
                                         _QorFeLogResult& result, const char* fileName) {
  std::string report;
  appendLine(report, "File name", fileName != nullptr ? fileName : "");
  Kept kept;
  // Copying the texts can run out of memory. The guard turns that into a status, and the lines
  // below still print what was kept up to then.
  qor_status_t walkStatus = qorlib_guarded(
      [&]() -> qor_status_t {
        for (const auto& tuple : decoded.items)
          for (const auto& item : tuple.items) keep(kept, item);
        return 0;
      },
      [](QorGuardFailure failure) { return QOR_LIB_STATUS(failure == QorGuardFailure::OutOfMemory ? 8 : 1); });

  // A clock that cannot be read leaves the date zeroed: 1900/01/00 00:00.
  struct tm now {};
  qor_status_t clockStatus = osl_clib_localtime(&now);
  char date[64];
  std::snprintf(date, sizeof date, "%4d/%02d/%02d %.2d:%.2d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                now.tm_hour, now.tm_min);

  appendLine(report, "Serial Number", kept.serial);
  appendLine(report, "Model Name", kept.model);
  appendLine(report, "Analysis Date", date);
  appendLine(report, "F/W Revision", kept.firmware);
  appendLine(report, "Power-on Time (in minutes)", kept.powerOn);
  appendLine(report, "SMART trip (ASC:ASCQ)", kept.smartTrip);
  appendLine(report, "SMART trip failure", kept.smartTripFailure);
  // The shift divides the stored value by 8 and drops the remainder: 80 shows as 10, 7 as 0.
  appendLine(report, "Grown defect count", std::to_string(kept.grownDefects >> 3));
  appendLine(report, "Uncorrectable count", kept.uncorrectable);
  appendLine(report, "Correctable count", kept.correctable);
  report.append(kSeparator).append("\n");
  report.append("Device error log\n");
  report.append("Sense data with sense key = 3,4,B (Medium errors)\n");
  report.append(kSeparator).append("\n");
  report.append(kept.medium).append("\n");
  report.append("\n\n");
  report.append("Sense data with sense key = 1 (Recovered errors)\n");
  report.append(kSeparator).append("\n");
  report.append(kept.recovered).append("\n");
  result.text.append(report);
  // When both fail, the clock's status hides that of the walk.
  return clockStatus != 0 ? clockStatus : walkStatus;
}

}  // namespace DezozuDevlib
