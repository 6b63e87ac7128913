// The plain tables of the feature reads: the log table, the feature table of
// one drive or of one feature on several drives, and the cache table.
#include <string>

#include "cli/qordex_applog.h"
#include "common/maintenance/qordex_features.h"

namespace QordexHandlers {

namespace {

// Formats the records in m_drives as fixed-width text and changes none of them. logTable goes to
// the log and is called by the execute methods, while printPlain and printCachePlain write to the
// stream print was given. The log and feature tables leave out the throttle thresholds with this
// test and share valueText and yesNo; a failed read shows its status message in place of a state.
bool isThrottle(const CliFeatureValue& f) { return f.name.starts_with("mt1") || f.name.starts_with("mt2"); }

// The buffer starts empty, so the result is an empty string if no message is written into it.
std::string statusText(qor_status_t status) {
  char text[256] = "";
  qor_get_status_msg(status, text, sizeof text);
  return text;
}

// "NA" for a feature the drive lacks, else its state or number; the
// security feature's lock and freeze follow its state ("Yes (locked)").
std::string valueText(const CliFeatureValue& f) {
  // A failed read also has supported false and would come out as "NA", so callers test the status
  // first.
  if (!f.supported) return "NA";
  if (!f.boolType) return std::to_string(f.value);
  std::string text = f.value != 0 ? "Yes" : "No";
  // The combined case has to come before the single ones, or a drive that is both would show only
  // "(locked)". An enabled, frozen drive gives "Yes (frozen)".
  if (f.locked && f.frozen) return text + " (locked, frozen)";
  if (f.locked) return text + " (locked)";
  if (f.frozen) return text + " (frozen)";
  return text;
}

const char* yesNo(bool value) { return value ? "Yes" : "No"; }

}  // namespace

void CliCmdFeatureStatus::logTable() const {
  if (m_drives.empty()) return;
  applog_print_log("\n%-18s%-20s%-40s%-12s%s\n", "PHYSICAL-DRIVE", "FEATURE-ID", "DESCRIPTION", "SUPPORTED",
                   "VALUE/ENABLED");
  // The rule spans the four padded columns and the last heading: 18 + 20 + 40 + 12 + 13 = 103.
  applog_print_log("%s\n", std::string(103, '-').c_str());
  for (const CliDriveFeatures& drive : m_drives) {
    for (const CliFeatureValue& f : drive.features) {
      if (isThrottle(f)) continue;
      if (f.status != 0)
        applog_print_log("%-18s%-20s%-40s%s\n", drive.deviceId.c_str(), f.name.c_str(), f.description.c_str(),
                         statusText(f.status).c_str());
      else
        applog_print_log("%-18s%-20s%-40s%-12s%s\n", drive.deviceId.c_str(), f.name.c_str(), f.description.c_str(),
                         yesNo(f.supported), valueText(f).c_str());
    }
  }
  applog_print_log("\n");
}

void CliCmdFeatureStatus::printPlain(FILE* out) const {
  // Picks the layout: up to one drive gives a row per feature, more give a row per drive.
  const bool single = m_drives.size() < 2;
  if (single) {
    applog_fprint(out, "Feature status on '%s'::\n", m_drives.empty() ? "" : m_drives.front().deviceId.c_str());
    applog_fprint(out, "\n%-20s%-40s%-12s%s\n", "FEATURE-ID", "DESCRIPTION", "SUPPORTED", "VALUE/ENABLED");
    applog_fprint(out, "%s\n", std::string(85, '-').c_str());
  } else {
    const CliDriveFeatures& first = m_drives.front();
    // The title takes its name from the first feature of the first drive, and the rows below name
    // no feature, so this layout suits one feature read on several drives.
    std::string name = first.features.empty() ? "" : first.features.front().name;
    std::string description = first.features.empty() ? "" : first.features.front().description;
    applog_fprint(out, "Feature status of '%s' (%s)::\n", name.c_str(), description.c_str());
    applog_fprint(out, "\n%-18s%-12s%s\n", "PHYSICAL-DRIVE", "SUPPORTED", "VALUE/ENABLED");
    applog_fprint(out, "%s\n", std::string(43, '-').c_str());
  }
  for (const CliDriveFeatures& drive : m_drives) {
    for (const CliFeatureValue& f : drive.features) {
      if (isThrottle(f)) continue;
      if (single && f.status != 0)
        applog_fprint(out, "%-20s%-40s%-12s\n", f.name.c_str(), f.description.c_str(), statusText(f.status).c_str());
      else if (single)
        applog_fprint(out, "%-20s%-40s%-12s%s\n", f.name.c_str(), f.description.c_str(), yesNo(f.supported),
                      valueText(f).c_str());
      else if (f.status != 0)
        applog_fprint(out, "%-18s%-12s\n", drive.deviceId.c_str(), statusText(f.status).c_str());
      else
        applog_fprint(out, "%-18s%-12s%s\n", drive.deviceId.c_str(), yesNo(f.supported), valueText(f).c_str());
    }
  }
  applog_fprint(out, "\n");
}

void CliCmdFeatureStatus::printCachePlain(FILE* out) const {
  applog_fprint(out, "Feature status of 'cache' (Device cache)\n");
  applog_fprint(out, "\n%-18s%-15s%s\n", "PHYSICAL-DRIVE", "WCACHE", "RCACHE");
  applog_fprint(out, "%s\n", std::string(41, '-').c_str());
  for (const CliDriveFeatures& drive : m_drives) {
    // Both start empty, so a cache without a state leaves its column blank. If the write cache
    // reads as enabled and the read cache fails, WCACHE shows the message and RCACHE nothing.
    std::string write, read;
    for (const CliFeatureValue& f : drive.features) {
      // A failed read shows in the first column, whichever cache it was.
      if (f.status != 0) {
        write = statusText(f.status);
        continue;
      }
      std::string state = !f.supported ? "Not-Supported" : f.value != 0 ? "Enabled" : "Disabled";
      // These names must stay the ones CliCmdCacheStatus::execute passes to queryFeature, or the
      // columns would stay empty.
      if (f.name == "wcache") write = state;
      if (f.name == "rcache") read = state;
    }
    applog_fprint(out, "%-18s%-15s%s\n", drive.deviceId.c_str(), write.c_str(), read.c_str());
  }
  applog_fprint(out, "\n");
}

}  // namespace QordexHandlers
