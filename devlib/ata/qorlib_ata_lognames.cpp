// Names of the standard ATA logs and their pages.
#include "devlib/ata/qorlib_ata_lognames.h"

#include <array>
#include <string_view>

namespace DezozuDevlib::DezozuDevlibSata {

namespace {

// Turns log addresses and page numbers into display names by searching two constant tables.
// qorlib_sata_log_name looks up address ranges, and qorlib_sata_log_page_name puts a page name
// from the second table behind that result. qorlib_sata_devstat_page_name reads the same page
// table for Device Statistics alone, without the log's name. The lookups keep no state and answer
// unknown input with a text, which may be empty, not with an error.
struct LogName {
  uint8_t first;  // a range of addresses, first to last
  uint8_t last;
  std::string_view name;
};
// The ranges do not overlap, so the order of rows does not affect a lookup. Address 00h has no row
// because its name depends on the log type.
constexpr LogName kLogNames[] = {
    {0x01, 0x01, "Summary Smart Error Log"},
    {0x02, 0x02, "Comprehensive Smart Error Log"},
    {0x03, 0x03, "Extended Comprehensive Smart Error Log"},
    {0x04, 0x04, "Device Statistics"},
    {0x06, 0x06, "Smart Self-test Log"},
    {0x07, 0x07, "Extended Smart Self-test Log"},
    {0x08, 0x08, "Power Conditions"},
    {0x09, 0x09, "Selective Self-test Log"},
    {0x0A, 0x0A, "Device Statistics Notification"},
    {0x0C, 0x0C, "Pending Defects Log"},
    {0x0D, 0x0D, "Lps Mis-alignment Log"},
    {0x10, 0x10, "NCQ Command Error Log"},
    {0x11, 0x11, "SATA PHY Event Counters Log"},
    {0x12, 0x12, "Sata NCQ Queue Management Log"},
    {0x13, 0x13, "Sata NCQ Send And Receive Log"},
    {0x19, 0x19, "Lba Status"},
    {0x20, 0x20, "Obsolete Log"},
    {0x21, 0x21, "Write Stream Error Log"},
    {0x22, 0x22, "Read Stream Error Log"},
    {0x23, 0x23, "Obsolete Log"},
    {0x24, 0x24, "Current Device Internal Status Data Log"},
    {0x25, 0x25, "Saved Device Internal Status Data Log"},
    {0x2F, 0x2F, "Set Sector Configuration Log"},
    {0x30, 0x30, "Identify Device Data Log"},
    {0x80, 0x9F, "Host Specific Log"},
    {0xA0, 0xDF, "Device Vendor Specific Log"},
    {0xE0, 0xE0, "SCT Command/status Log"},
    {0xE1, 0xE1, "SCT Data Transfer Log"},
};

// Page names of the logs that have them: the names of pages 0, 1, ... in
// order, then the name of every page past them.
struct PageNames {
  uint8_t address;
  // Nine slots are what the longest list, log 30h with pages 0 to 8, needs; a longer list means
  // raising this size.
  std::array<std::string_view, 9> pages;  // unused slots empty
  std::string_view other;
};
constexpr PageNames kPageNames[] = {
    {0x04,
     {"Supported Log Pages", "General Statistics", "Free Fall Statistics", "Rotating Media Statistics",
      "General Errors Statistics", "Temperature Statistics", "Transport Statistics", "Solid State Device Statistics"},
     "Unknown"},
    {0x08, {"Idle power conditions", "Standby power conditions"}, "Unknown"},
    {0x0A, {"Summary page"}, "Definition page"},
    {0x24, {"Header page"}, "Data page"},
    {0x25, {"Header page"}, "Data page"},
    {0x30,
     {"List of supported pages", "Copy of IDENTIFY DEVICE data", "Capacity", "Supported Capabilities",
      "Current Settings", "ATA Strings", "Security", "Parallel ATA", "Serial ATA"},
     "Reserved"},
};

}  // namespace

std::string qorlib_sata_log_name(uint8_t address, _QorDevLogType kind) {
  if (address == 0x00) {
    switch (kind) {
      case QOR_LOG_TYPE_ATA_GPL: return "General Purpose Log directory";
      case QOR_LOG_TYPE_ATA_SMART: return "SMART Log directory";
      default: return "Log Directory";
    }
  }
  for (const LogName& row : kLogNames)
    if (address >= row.first && address <= row.last) return std::string(row.name);
  // Addresses in the gaps between the rows, such as 05h, end here.
  return std::string();
}

std::string qorlib_sata_log_page_name(uint8_t address, uint16_t page, _QorDevLogType kind) {
  std::string name = qorlib_sata_log_name(address, kind);
  for (const PageNames& row : kPageNames) {
    if (row.address != address) continue;
    // The size test must come first, as it guards the array access. Page 8 of log 04h falls on an
    // empty slot and gives "Unknown", page 5 of log 24h gives "Data page", and page 9 of log 30h
    // lies past the array and gives "Reserved".
    std::string_view pageName = page < row.pages.size() && !row.pages[page].empty() ? row.pages[page] : row.other;
    // Log 04h page 1 becomes "Device Statistics:General Statistics".
    return name + ":" + std::string(pageName);
  }
  return name;
}

std::string qorlib_sata_devstat_page_name(uint16_t page) {
  constexpr uint8_t kDeviceStatistics = 0x04;
  constexpr uint16_t kLastStatisticsPage = 7;
  // Page 0 lists the supported pages and holds no statistics, so it counts as unknown although the
  // table names it. The upper limit keeps the index within the filled slots of the 04h row.
  if (page == 0 || page > kLastStatisticsPage) return "Unknown";
  for (const PageNames& row : kPageNames)
    if (row.address == kDeviceStatistics) return std::string(row.pages[page]);
  return "Unknown";
}

}  // namespace DezozuDevlib::DezozuDevlibSata
