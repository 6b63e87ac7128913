// The drive health check's readings of the decoded internal log. Each
// reading walks the sections named "Event log file" (or "Workload log
// file") and finds items by their exact names and by their distance from a
// title item, as the section layouts lay them out. A missing section or
// item leaves the value as it was: nothing here fails.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "common/analysis/qordex_analyze_health_rows.h"
#include "devlib/qorlib_devrecords.h"

namespace QordexHandlers {

using DriveHealthSections = std::vector<DezozuDevlib::_QorInternalLogDataTuple>;
// Head number to its read count.
using DriveHealthHeadReads = std::map<uint8_t, uint64_t>;

// SAS only: highest temperature (row 2), power-on hours (row 12), shock
// count (row 3) and the helium-leak sign (rows 8 and 9, not read on
// RQ45PK drives: driveModel 11).
void drivehealth_read_temperature(const DriveHealthSections& log, std::vector<DriveHealthThreshold>& rows);
void drivehealth_read_power_on_hours(const DriveHealthSections& log, std::vector<DriveHealthThreshold>& rows);
void drivehealth_read_shock_count(const DriveHealthSections& log, std::vector<DriveHealthThreshold>& rows);
void drivehealth_read_helium_leak(const DriveHealthSections& log, int driveModel,
                                  std::vector<DriveHealthThreshold>& rows);
// Both transports: distinct medium-error LBAs of the sense log (row 1),
// each head's read count, the retries of heads that read (rows 4-6), the
// workload per year (row 7, from row 12's hours) and the GMA stroke
// (rows 10 and 11).
void drivehealth_read_sense_errors(const DriveHealthSections& log, std::vector<DriveHealthThreshold>& rows);
void drivehealth_read_head_reads(const DriveHealthSections& log, DriveHealthHeadReads& heads);
void drivehealth_read_retries(const DriveHealthSections& log, const DriveHealthHeadReads& heads,
                              std::vector<DriveHealthThreshold>& rows);
void drivehealth_read_workload(const DriveHealthSections& log, std::vector<DriveHealthThreshold>& rows);
void drivehealth_read_gma_stroke(const DriveHealthSections& log, const DriveHealthHeadReads& heads,
                                 std::vector<DriveHealthThreshold>& rows);

}  // namespace QordexHandlers
