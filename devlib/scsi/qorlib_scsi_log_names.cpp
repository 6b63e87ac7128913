// Name tables of the log pages, the log directory, and the statistics and
// error-counter parameters.
#include <iterator>

#include "devlib/scsi/qorlib_scsi_log_names.h"

namespace DezozuDevlib::DezozuDevlibScsi {

namespace {

// Turns page, subpage, parameter and offset codes into display text by scanning small constant
// tables. lookup returns the first matching row or null, and its callers turn null into the
// fallback text. Some codes are decided by ranges instead of rows, so the order of the tests in
// qorlib_scsi_log_page_name is part of the result. The tables are not interchangeable, because the
// same page is worded differently for each use: 0x0D is "Temperature" as a log page but
// "Temperature Log" as a statistics log.
constexpr const char* kUnknown = "Unknown";
constexpr const char* kVendorSpecific = "Vendor Specific";

// Works for any row type with a name member. Null rather than a fallback text lets a caller also
// use it as a plain test for whether a row exists.
template <class Row, class Match>
const char* lookup(const Row* begin, const Row* end, Match&& match) {
  for (const Row* row = begin; row != end; ++row)
    if (match(*row)) return row->name;
  return nullptr;
}

struct PageName {
  uint16_t page;
  const char* name;
};

constexpr PageName kStatsLogNames[] = {
    {0x0D, "Temperature Log"},
    {0x11, "Solid State Media Log"},
    {0x19, "General Statistics Log"},
};

// offset 0: any offset.
struct StatsName {
  uint16_t page;
  uint16_t parameter;
  // Zero works as a wildcard, so an exact match on offset 0 alone cannot be expressed in this
  // table.
  uint8_t offset;
  const char* name;
};

// The first matching row wins, so a row with offset 0 placed before others of the same page and
// parameter would hide them.
constexpr StatsName kStatsNames[] = {
    {0x0D, 0x0000, 0, "Current Temperature"},
    {0x0D, 0x0001, 0, "Reference Temperature"},
    {0x11, 0x0001, 0, "SSD Percentage used Endurance Indicator"},
    {0x19, 0x0001, 4, "Number of Read commands"},
    {0x19, 0x0001, 12, "Number of Write commands"},
    {0x19, 0x0001, 20, "Number of blocks Read"},
    {0x19, 0x0001, 28, "Number of blocks Written"},
    {0x19, 0x0001, 36, "Read command processing time"},
    {0x19, 0x0001, 44, "Write command processing time"},
    {0x19, 0x0001, 52, "Sum of the command weights"},
    {0x19, 0x0001, 60, "Sum of the weighted command time"},
    {0x19, 0x0002, 4, "Idle time"},
    {0x19, 0x0003, 4, "Time interval"},
    {0x19, 0x0004, 4, "Number of Read FUA commands"},
    {0x19, 0x0004, 12, "Number of Write FUA commands"},
    {0x19, 0x0004, 20, "Number of Read FUA-NV commands"},
    {0x19, 0x0004, 28, "Number of Write FUA-NV commands"},
    {0x19, 0x0004, 36, "Read FUA command processing intervals"},
    {0x19, 0x0004, 44, "Write FUA command processing intervals"},
    {0x19, 0x0004, 52, "Read FUA-NV command processing intervals"},
    {0x19, 0x0004, 60, "Write FUA-NV command processing intervals"},
};

// Pages named for subpage 0 only.
constexpr PageName kLogPageNames[] = {
    {0x01, "Buffer Over-Run/Under-Run"},
    {0x02, "Write Error Counter"},
    {0x03, "Read Error Counter"},
    {0x04, "Read Reverse Error Counter"},
    {0x05, "Verify Error Counter"},
    {0x06, "Non-Medium Error"},
    {0x07, "Last n Error Events"},
    {0x08, "Format Status"},
    {0x09, "Restricted"},
    {0x0A, "Restricted"},
    {0x0B, "Last n Deferred Errors or Asynchronous Events"},
    {0x0C, "Logical Block Provisioning"},
    {0x0D, "Temperature"},
    {0x0E, "Start-Stop Cycle Counter"},
    {0x0F, "Application Client"},
    {0x10, "Self-Test Results"},
    {0x11, "Solid State Media"},
    {0x15, "Background Scan Results"},
    {0x16, "ATA PASS-THROUGH Results"},
    {0x17, "Non-volatile Cache"},
    {0x1A, "Power Condition Transitions"},
    {0x2F, "Informational Exceptions"},
};

constexpr uint8_t kSupportedPages = 0x00;
// Compared with the full 16-bit subpage, so 0x1FF does not count as all subpages.
constexpr uint16_t kAllSubpages = 0xFF;
constexpr uint8_t kProtocolPort = 0x18;
constexpr uint8_t kStatistics = 0x19;
constexpr uint8_t kFirstVendorPage = 0x30;
constexpr uint8_t kLastVendorPage = 0x3E;

// The subpages of the General Statistics and Performance page.
std::string statisticsPageName(uint16_t subpage) {
  // Subpage 0xFF does not arrive here, since qorlib_scsi_log_page_name answers it first.
  if (subpage == 0x00) return "General Statistics and Performance";
  if (subpage >= 0x01 && subpage <= 0x1F) return "Group Statistics and Performance";
  if (subpage == 0x20) return "Cache Memory Statistics";
  return kUnknown;
}

constexpr PageName kErrorLogNames[] = {
    {0x02, "Write Error Log"},  {0x03, "Read Error Log"}, {0x04, "Read Reverse Error Log"},
    {0x05, "Verify Error Log"}, {0x06, "Non Medium Log"}, {0x07, "Error Event"},
};

// Unlike kErrorLogNames this table has a row for 0x0B, so that page gets a short name in counter
// labels while qorlib_scsi_error_log_name answers "Unknown" for it.
constexpr PageName kErrorShortNames[] = {
    {0x02, "Write Error"}, {0x03, "Read Error"}, {0x04, "Read Reverse Error"}, {0x05, "Verify Error"},
    {0x06, "Non Medium"},  {0x07, "Error Event"}, {0x0B, "Async Events"},
};

// The counters of the write, read, read reverse and verify pages.
constexpr const char* kMediumCounterNames[] = {
    "Errors Corrected without substantial delay",
    "Errors Corrected with possible delays",
    "Total Rewrites or Rereads",
    "Total Errors Corrected",
    "Total times Correction Algorithm processed",
    "Total Bytes processed",
    "Total Uncorrected Errors",
};

// The whole 16-bit code is compared, so 0x010D does not match the row for 0x0D.
std::string pageName(const PageName* begin, const PageName* end, uint16_t page) {
  const char* name = lookup(begin, end, [&](const PageName& row) { return row.page == page; });
  return name != nullptr ? name : kUnknown;
}

// On pages 0x02 to 0x05 the parameter code is the index into kMediumCounterNames, so the order of
// that table matters: 3 gives "Total Errors Corrected", and 7, the first code past the table,
// gives "Vendor Specific".
std::string counterName(uint8_t page, uint16_t parameter) {
  if (page >= 0x02 && page <= 0x05)
    return parameter < std::size(kMediumCounterNames) ? kMediumCounterNames[parameter] : kVendorSpecific;
  if (page == 0x06) return parameter == 0 ? "Non-medium Error Count" : kVendorSpecific;
  if (page == 0x07 || page == 0x0B) return kVendorSpecific;
  return kUnknown;
}

}  // namespace

std::string qorlib_scsi_log_page_name(uint8_t page, uint16_t subpage) {
  // Must come before the table lookup, which would answer "Unknown" for a listed page with a
  // nonzero subpage. It applies to any page but 0x00, even one without a name of its own: 0x3F
  // with subpage 0xFF still gets this text.
  if (page != kSupportedPages && subpage == kAllSubpages) return "Supported Log Subpages";
  if (page == kSupportedPages) {
    if (subpage == 0x00) return "Supported Log Pages";
    return subpage == kAllSubpages ? "Supported Log Pages and Subpages" : kUnknown;
  }
  // A listed page is settled here whatever its subpage: 0x0D with subpage 0 is "Temperature", with
  // subpage 1 "Unknown". The second lookup cannot miss, because the condition has just found the
  // row.
  if (lookup(std::begin(kLogPageNames), std::end(kLogPageNames), [&](const PageName& row) { return row.page == page; }))
    return subpage == 0 ? pageName(std::begin(kLogPageNames), std::end(kLogPageNames), page) : kUnknown;
  // From here on the subpage matters only to the statistics page; this page and the vendor range
  // keep one name for every subpage that gets this far.
  if (page == kProtocolPort) return "Protocol Specific Port";
  if (page == kStatistics) return statisticsPageName(subpage);
  // The small "s" differs from kVendorSpecific, so using that constant here would change the
  // displayed text.
  if (page >= kFirstVendorPage && page <= kLastVendorPage) return "Vendor specific";
  return kUnknown;
}

// Only two pages have their own directory wording; the rest take their subpage 0 name, so 0x18
// gives "Protocol Specific Port".
std::string qorlib_scsi_log_dir_name(uint8_t page) {
  if (page == kSupportedPages) return "Log Directory";
  if (page == kStatistics) return "Statistics";
  return qorlib_scsi_log_page_name(page, 0);
}

std::string qorlib_scsi_stats_log_name(uint16_t page) {
  return pageName(std::begin(kStatsLogNames), std::end(kStatsLogNames), page);
}

// Page 0x19, parameter 1, offset 20 gives "Number of blocks Read", while offset 8 matches no row
// and gives "Unknown". For page 0x0D the offset is ignored.
std::string qorlib_scsi_stats_param_name(uint16_t page, uint16_t parameter, uint8_t offset) {
  const char* name = lookup(std::begin(kStatsNames), std::end(kStatsNames), [&](const StatsName& row) {
    return row.page == page && row.parameter == parameter && (row.offset == 0 || row.offset == offset);
  });
  return name != nullptr ? name : kUnknown;
}

std::string qorlib_scsi_error_log_name(uint8_t page) {
  return pageName(std::begin(kErrorLogNames), std::end(kErrorLogNames), page);
}

// The two halves are looked up independently, so each can fall back by itself: page 0x03 with
// parameter 6 gives "Read Error:Total Uncorrected Errors", page 0x0B gives "Async Events:Vendor
// Specific", and page 0x0D gives "Unknown:Unknown".
std::string qorlib_scsi_error_counter_param_name(uint8_t page, uint16_t parameter) {
  return pageName(std::begin(kErrorShortNames), std::end(kErrorShortNames), page) + ":" +
         counterName(page, parameter);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
