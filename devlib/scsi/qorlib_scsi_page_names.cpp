// Name tables of VPD pages, mode pages and the maker's vendor logs.
#include <cstdio>
#include <iterator>

#include "devlib/scsi/qorlib_scsi_log_names.h"

namespace DezozuDevlib::DezozuDevlibScsi {

namespace {

// Turns the page and log codes of a SAS drive into display text. VPD pages and vendor logs share
// one linear lookup over plain code tables, while mode pages have a table keyed by page and
// subpage. Special cases and code ranges around the tables catch the rest, so a code without a row
// still gets a text. The functions share nothing but these constant tables and can be called in
// any order.
constexpr const char* kUnknown = "Unknown";

// Lower-case with at least two digits: 9 gives 0x09, 0x1FF gives 0x1ff. A 32-bit code needs at
// most ten characters, so the buffer holds it.
std::string hexCode(unsigned code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x", code);
  return text;
}

struct CodeName {
  uint8_t code;
  const char* name;
};

// nullptr means no row matches; callers must test for it before making a std::string.
const char* find(const CodeName* begin, const CodeName* end, uint8_t code) {
  for (const CodeName* row = begin; row != end; ++row)
    if (row->code == code) return row->name;
  return nullptr;
}

// 0x00 needs its row here, because the ASCII range rule starts at 0x01.
constexpr CodeName kVpdNames[] = {
    {0x00, "Supported VPD Pages"},
    {0x83, "Device Identification"},
    {0x84, "Software Interface Identification"},
    {0x85, "Management Network Addresses"},
    {0x86, "Extended INQUIRY Data"},
    {0x87, "Mode Page Policy"},
    {0x88, "SCSI Ports"},
    {0x89, "ATA Information"},
    {0x8A, "Power Condition"},
    {0x8B, "Device Constituents"},
    {0x90, "Protocol Specific Logical Unit Information"},
    {0x91, "Protocol Specific Port Information"},
};

// Matched as whole values, not as bit flags: 0x12 has its own name, and 0x03 finds no row.
constexpr CodeName kVendorLogNames[] = {
    {0x01, "Drive Status Log"},
    {0x02, "Drive Internal Log"},
    {0x04, "Command Log"},
    {0x08, "Controller Internal Information Log"},
    {0x10, "Extended Drive History Log"},
    {0x12, "Inside Information Log"},
    {0x20, "Drive Current Status Information"},
    {0x40, "Time Line Log Information"},
};

// A mode page's name by page and subpage. kOtherSubpages rows name every
// subpage the rows before them (for the same page) do not, and append the
// subpage; withPage rows carry the page code in the name itself.
constexpr int kOtherSubpages = -1;
// subpage is an int so that kOtherSubpages (-1) lies outside every uint16_t subpage a caller can
// pass.
struct ModeName {
  uint8_t page;
  int subpage;
  const char* name;
  bool withPage = false;
};

// The first matching row wins, so a page's kOtherSubpages row must stay after its exact rows or it
// would hide them. Page 0x15 has only such a row, so even its subpage 0x00 is appended.
constexpr ModeName kModeNames[] = {
    {0x01, 0x00, "Read-Write Error Recovery mode page"},
    {0x01, kOtherSubpages, "Read-Write Error Recovery mode page"},
    {0x02, 0x00, "Disconnect-Reconnect mode page"},
    {0x02, kOtherSubpages, "Disconnect-Reconnect mode page"},
    {0x03, 0x00, "Format Device mode page"},
    {0x03, kOtherSubpages, "Format Device mode page"},
    {0x04, 0x00, "Rigid Disk Geometry mode page"},
    {0x04, kOtherSubpages, "Rigid Disk Geometry mode page"},
    {0x05, 0x00, "Flexible Disk mode page"},
    {0x05, kOtherSubpages, "Flexible Disk mode page"},
    {0x07, 0x00, "Verify Error Recovery mode page"},
    {0x07, kOtherSubpages, "Verify Error Recovery mode page"},
    {0x08, 0x00, "Caching mode page"},
    {0x08, kOtherSubpages, "Caching mode page"},
    {0x0A, 0x00, "Control mode page"},
    {0x0A, 0x01, "Control Extension mode page"},
    {0x0A, 0x02, "Application Tag mode page"},
    {0x0A, 0xF1, "PATA Control"},
    {0x0A, kOtherSubpages, "Control mode page"},
    {0x14, 0x00, "Enclosure Services Management mode page"},
    {0x14, kOtherSubpages, "Enclosure Services Management mode page"},
    {0x15, kOtherSubpages, "Extended mode page"},
    {0x16, kOtherSubpages, "Device specific extended mode page"},
    {0x18, 0x00, "Protocol-Specific Logical Unit mode page"},
    {0x18, kOtherSubpages, "Protocol-Specific Logical Unit mode page"},
    {0x19, 0x00, "Protocol-Specific Port mode Page:", true},
    {0x19, kOtherSubpages, "Protocol-Specific Port mode Page:", true},
    {0x1A, 0x00, "Power Condition mode page"},
    {0x1A, 0x01, "Power Consumption mode page"},
    {0x1A, 0xF1, "ATA Power Condition"},
    {0x1A, kOtherSubpages, "Unknown"},
    {0x1C, 0x00, "Informational Exceptions Control mode page"},
    {0x1C, 0x01, "Background Control mode page"},
    {0x1C, 0x02, "Logical Block Provisioning mode page"},
    {0x1C, kOtherSubpages, "Background Control mode page"},
    // The request for every mode page without their subpages.
    {0x3F, 0x00, "All mode pages"},
    {0x3F, kOtherSubpages, "Restricted mode page"},
};

constexpr uint8_t kAllPages = 0x3F;
constexpr uint16_t kAllSubpages = 0xFF;
constexpr uint8_t kVendorModePage = 0x00;
constexpr uint8_t kObsoleteModePage = 0x09;

}  // namespace

// An empty page or subpage leaves out its part, label included.
std::string qorlib_scsi_page_label(std::string name, std::string page, std::string subpage) {
  if (!page.empty()) name += "-Page:" + page;
  if (!subpage.empty()) name += "-Subpage:" + subpage;
  return name;
}

std::string qorlib_scsi_vpd_page_name(uint8_t page) {
  if (const char* name = find(std::begin(kVpdNames), std::end(kVpdNames), page)) return name;
  // Reached only by codes without a row: 0xC1 becomes a vendor page, while 0x80 and 0xB0 lie
  // between the two ranges and end as Unknown.
  if (page >= 0x01 && page <= 0x7F) return "ASCII Information page " + hexCode(page);
  if (page >= 0xC0) return "Vendor specific page " + hexCode(page);
  return kUnknown;
}

std::string qorlib_scsi_mode_page_name(uint8_t page, uint16_t subpage) {
  // Tested first, so subpage 0xFF wins over the vendor, obsolete and table names.
  if (subpage == kAllSubpages)
    return page == kAllPages ? "All mode pages and subpages" : "All subpages for mode page" + hexCode(page);
  if (page == kVendorModePage) return "Vendor specific mode page";
  if (page == kObsoleteModePage) return qorlib_scsi_page_label("Obsolete", hexCode(page), hexCode(subpage));
  for (const ModeName& row : kModeNames) {
    if (row.page != page || (row.subpage != kOtherSubpages && row.subpage != subpage)) continue;
    std::string name = row.name;
    if (row.withPage) name += hexCode(page);
    // The page part stays empty because the row already names the page: 0x0A with subpage 0x03
    // gives "Control mode page-Subpage:0x03".
    return row.subpage == kOtherSubpages ? qorlib_scsi_page_label(name, "", hexCode(subpage)) : name;
  }
  // The page has no row at all: 0x06 with subpage 0 gives "Restricted-Page:0x06-Subpage:0x00".
  return qorlib_scsi_page_label("Restricted", hexCode(page), hexCode(subpage));
}

std::string qorlib_scsi_vendor_log_name(uint8_t mode) {
  const char* name = find(std::begin(kVendorLogNames), std::end(kVendorLogNames), mode);
  return name != nullptr ? name : kUnknown;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
