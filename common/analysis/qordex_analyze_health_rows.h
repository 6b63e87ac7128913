// The thirteen criteria of the drive health check: their default
// thresholds, the threshold file that replaces them, and the judgement of
// measured values against them. The template generator writes the same
// defaults (kDriveHealthDefaults).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_item.h"
#include "cli/qordex_handlers.h"
#include "osl/qor_status.h"

namespace QordexHandlers {

// Rows by their place in the table (also the order of judging and output).
enum DriveHealthRow : unsigned {
  kHealthRealloc = 0,
  kHealthErrorSense = 1,
  kHealthTemperature = 2,
  kHealthShock = 3,
  kHealthReadRetry = 4,
  kHealthWriteRetry = 5,
  kHealthSeekRetry = 6,
  kHealthWorkload = 7,
  kHealthLeakUpper = 8,
  kHealthLeakLower = 9,
  kHealthGmaAverage = 10,
  kHealthGmaWorst = 11,
  kHealthPowerOnHours = 12,
  kHealthRowCount = 13,
};

// The value kinds a SMART attribute row reads.
enum DriveHealthAttrType : uint32_t { kHealthAttrCurrent = 0, kHealthAttrWorst = 1, kHealthAttrRaw = 2 };

struct DriveHealthThreshold {
  std::string title;
  std::string key;  // in the threshold file
  std::string result = "SKIP";
  uint64_t maxThresh = 0;
  uint64_t value = 0;
  bool fromSmart = false;  // on SATA drives the value is a SMART attribute
  uint8_t attrId = 0;
  uint32_t attrType = kHealthAttrCurrent;
  unsigned widthBytes = 0;  // the threshold file accepts 0 to 2^(8 * widthBytes) - 1
};

// The default rows, in table order.
const std::vector<DriveHealthThreshold>& drivehealth_default_rows();
// The same defaults as key and value, for the template.
const std::vector<CliNamedValue>& drivehealth_default_thresholds();

// Reads "attributes" and each row's "max_thresh" from a configuration tree
// (the children of "Tarvello"). Stops at the first refusal: code 30 for a
// missing member, 25 for a wrong type or a number out of range, each with
// its message on standard error and in the log; rows read before keep
// their new thresholds.
qor_status_t drivehealth_read_thresholds(CliContainerItem& config, std::vector<DriveHealthThreshold>& rows);

// Every row judged: "NA" becomes "SKIP", else PASS below the threshold and
// FAIL at or above it. Answers whether any row failed.
bool drivehealth_judge(std::vector<DriveHealthThreshold>& rows);

}  // namespace QordexHandlers
