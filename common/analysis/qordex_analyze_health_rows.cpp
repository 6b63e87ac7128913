// The drive-health criteria table, the threshold file reader and the
// judgement.
#include "common/analysis/qordex_analyze_health_rows.h"

#include "cli/qordex_applog.h"

// Keeps the criteria in one constant table, from which both the working rows and the template's
// key and value list are built, so the two cannot drift apart. A caller takes a copy of the
// default rows, may let a configuration tree replace their thresholds, fills in the measured
// values and then has them judged. Reading thresholds and judging both change the rows in place.
#define QOR_STATUS_UNIT "qordex_analyze"

namespace QordexHandlers {
namespace {

struct RowTemplate {
  const char* title;
  const char* key;
  uint64_t maxThresh;
  bool fromSmart;
  uint8_t attrId;
  uint32_t attrType;
  unsigned widthBytes;
};

// The order must follow DriveHealthRow, because the log readings index rows by that enum. A
// missing entry would still compile and leave null strings at the end.
constexpr RowTemplate kRows[kHealthRowCount] = {
    {"Reallocated Sector Count", "realloc_sec_count", 100, true, 5, kHealthAttrRaw, 6},
    {"Error Sense", "error_sense", 1, false, 0, kHealthAttrCurrent, 6},
    {"HDA Temperature", "hda_temperature", 60, true, 194, kHealthAttrRaw, 6},
    {"Shock Sensor Count", "shock_count", 10, true, 191, kHealthAttrRaw, 6},
    {"Retry Count(Read)", "read_retry_count", 100, false, 0, kHealthAttrCurrent, 4},
    {"Retry Count(Write)", "write_retry_count", 100, false, 0, kHealthAttrCurrent, 4},
    {"Retry Count(Seek)", "seek_retry_count", 100, false, 0, kHealthAttrCurrent, 4},
    {"Total WL (TB/y)", "total_workload", 250, false, 0, kHealthAttrCurrent, 7},
    {"THM (He Leak) Upper", "he_leak_upper", 101, true, 24, kHealthAttrCurrent, 1},
    {"THM (He Leak) Lower", "he_leak_lower", 101, true, 23, kHealthAttrCurrent, 1},
    {"GMA Stroke (Avg)", "gma_stroke_avg", 100, false, 0, kHealthAttrCurrent, 2},
    {"GMA Stroke (Wst)", "gma_stroke_wst", 100, false, 0, kHealthAttrCurrent, 2},
    {"POH", "poh", 10000, true, 9, kHealthAttrRaw, 6},
};

constexpr char kAttributes[] = "attributes";
constexpr char kMaxThresh[] = "max_thresh";

qor_status_t missing(const std::string& name) {
  applog_print_err_log("JSON %s is invalid\n", name.c_str());
  return QOR_LIB_STATUS(30);
}

qor_status_t wrongType(const std::string& name) {
  applog_print_err_log("JSON %s is not valid\n", name.c_str());
  return QOR_LIB_STATUS(25);
}

// The object named key in container: code 30 when absent, 25 when it is
// something else.
qor_status_t findObject(CliContainerItem& container, const std::string& key, const std::string& shownName,
                        CliContainerItem*& out) {
  CliItem* item = container.findChild(key);
  if (item == nullptr) return missing(shownName);
  // The cast below is unchecked, so the type has to be tested first.
  if (item->type != CLI_ITEM_OBJECT) return wrongType(shownName);
  out = static_cast<CliContainerItem*>(item);
  return 0;
}

qor_status_t readThreshold(CliContainerItem& criterion, DriveHealthThreshold& row) {
  std::string name = row.key + ":" + kMaxThresh;
  CliItem* item = criterion.findChild(kMaxThresh);
  if (item == nullptr) return missing(name);
  if (item->type != CLI_ITEM_NUM) return wrongType(name);
  uint64_t value = static_cast<CliNumItem*>(item)->value;
  // One byte gives 255 and two give 65535. Shifting a 64-bit value by 64 is undefined, so widths
  // of 8 and more take the full range directly.
  uint64_t maximum = row.widthBytes >= 8 ? ~0ull : (1ull << (8 * row.widthBytes)) - 1;
  if (value > maximum) {
    applog_print_err_log("JSON %s is not valid : Value : %llu, Range Min: %u, Max: %llu\n", name.c_str(),
                         static_cast<unsigned long long>(value), 0u, static_cast<unsigned long long>(maximum));
    return QOR_LIB_STATUS(25);
  }
  // Reached only after the type and range checks, so a refused number leaves the row's old
  // threshold in place.
  row.maxThresh = value;
  return 0;
}

}  // namespace

const std::vector<DriveHealthThreshold>& drivehealth_default_rows() {
  // Built on the first call and shared from then on, so callers must copy the rows before changing
  // them. Value and result keep their initial 0 and "SKIP".
  static const std::vector<DriveHealthThreshold> rows = [] {
    std::vector<DriveHealthThreshold> built;
    for (const RowTemplate& entry : kRows) {
      DriveHealthThreshold row;
      row.title = entry.title;
      row.key = entry.key;
      row.maxThresh = entry.maxThresh;
      row.fromSmart = entry.fromSmart;
      row.attrId = entry.attrId;
      row.attrType = entry.attrType;
      row.widthBytes = entry.widthBytes;
      built.push_back(row);
    }
    return built;
  }();
  return rows;
}

const std::vector<CliNamedValue>& drivehealth_default_thresholds() {
  static const std::vector<CliNamedValue> defaults = [] {
    std::vector<CliNamedValue> built;
    for (const RowTemplate& entry : kRows) {
      built.emplace_back(entry.key);
      built.back().value = entry.maxThresh;
    }
    return built;
  }();
  return defaults;
}

qor_status_t drivehealth_read_thresholds(CliContainerItem& config, std::vector<DriveHealthThreshold>& rows) {
  CliContainerItem* attributes = nullptr;
  if (qor_status_t status = findObject(config, kAttributes, kAttributes, attributes); status != 0) {
    // findObject has already logged the refusal; a missing "attributes" object gets this second
    // message, a wrong type does not.
    if (qor_status_code(status) == 30) applog_print_err_log("Attr is not found\n");
    return status;
  }
  // The file must name each row: leaving one out is refused with code 30 and does not fall back to
  // the default. Keys that belong to no row are not looked at.
  for (DriveHealthThreshold& row : rows) {
    CliContainerItem* criterion = nullptr;
    if (qor_status_t status = findObject(*attributes, row.key, row.key, criterion); status != 0) return status;
    if (qor_status_t status = readThreshold(*criterion, row); status != 0) return status;
  }
  return 0;
}

bool drivehealth_judge(std::vector<DriveHealthThreshold>& rows) {
  bool failed = false;
  for (DriveHealthThreshold& row : rows) {
    // Judge a set of rows once. After this change the mark "NA" is gone, and a second pass would
    // compare the row's value like the others.
    if (row.result == "NA") {
      row.result = "SKIP";
      continue;
    }
    // Reaching the threshold already fails: with a limit of 100, 99 passes and 100 does not. A row
    // whose value was never filled in is judged as 0.
    row.result = row.value < row.maxThresh ? "PASS" : "FAIL";
    failed = failed || row.result == "FAIL";
  }
  return failed;
}

}  // namespace QordexHandlers
