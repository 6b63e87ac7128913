// Names of SCSI pages, log directory entries, vendor logs, statistics and
// error counters, including the codes no table knows; the names of saved
// SAS log sections and the internal-log section tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "devlib/scsi/qorlib_scsi_log_names.h"
#include "devlib/scsi/qorlib_scsi_log_sections.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;

// Mode and log pages are looked up by page and subpage, VPD pages and directory entries by one
// code. A code without a name still gives readable text, either "Unknown" or a group name with the
// numbers added.
TEST(ScsiLogNames, PageNames) {
  // For mode pages a name of the exact pair wins: 0Ah/F1h is "PATA Control", while 0Ah/07h falls
  // back to the page's name plus "-Subpage:0x07". Subpage 00h adds no suffix to page 08h but does
  // to 15h, and FFh stands for all subpages. A subpage of 100h is printed whole, not cut to a
  // byte.
  const struct {
    // Each row holds a call instead of its result, so functions with different parameters share
    // one table and run only inside the loop.
    std::function<std::string()> name;
    const char* expected;
  } kCases[] = {
      {[] { return qorlib_scsi_vpd_page_name(0x00); }, "Supported VPD Pages"},
      {[] { return qorlib_scsi_vpd_page_name(0x80); }, "Unknown"},
      {[] { return qorlib_scsi_vpd_page_name(0x45); }, "ASCII Information page 0x45"},
      {[] { return qorlib_scsi_vpd_page_name(0xD0); }, "Vendor specific page 0xd0"},
      {[] { return qorlib_scsi_vpd_page_name(0x91); }, "Protocol Specific Port Information"},
      {[] { return qorlib_scsi_vpd_page_name(0xBF); }, "Unknown"},
      {[] { return qorlib_scsi_mode_page_name(0x08, 0x00); }, "Caching mode page"},
      {[] { return qorlib_scsi_mode_page_name(0x08, 0x01); }, "Caching mode page-Subpage:0x01"},
      {[] { return qorlib_scsi_mode_page_name(0x08, 0xFF); }, "All subpages for mode page0x08"},
      {[] { return qorlib_scsi_mode_page_name(0x3F, 0xFF); }, "All mode pages and subpages"},
      {[] { return qorlib_scsi_mode_page_name(0x1A, 0x05); }, "Unknown-Subpage:0x05"},
      {[] { return qorlib_scsi_mode_page_name(0x1A, 0xF1); }, "ATA Power Condition"},
      {[] { return qorlib_scsi_mode_page_name(0x09, 0x00); }, "Obsolete-Page:0x09-Subpage:0x00"},
      {[] { return qorlib_scsi_mode_page_name(0x15, 0x00); }, "Extended mode page-Subpage:0x00"},
      {[] { return qorlib_scsi_mode_page_name(0x19, 0x00); }, "Protocol-Specific Port mode Page:0x19"},
      {[] { return qorlib_scsi_mode_page_name(0x19, 0x03); }, "Protocol-Specific Port mode Page:0x19-Subpage:0x03"},
      {[] { return qorlib_scsi_mode_page_name(0x0A, 0xF1); }, "PATA Control"},
      {[] { return qorlib_scsi_mode_page_name(0x0A, 0x07); }, "Control mode page-Subpage:0x07"},
      {[] { return qorlib_scsi_mode_page_name(0x1C, 0x02); }, "Logical Block Provisioning mode page"},
      {[] { return qorlib_scsi_mode_page_name(0x3F, 0x01); }, "Restricted mode page-Subpage:0x01"},
      {[] { return qorlib_scsi_mode_page_name(0x00, 0x05); }, "Vendor specific mode page"},
      {[] { return qorlib_scsi_mode_page_name(0x06, 0x100); }, "Restricted-Page:0x06-Subpage:0x100"},
      {[] { return qorlib_scsi_page_label("Name", "", ""); }, "Name"},
      {[] { return qorlib_scsi_log_page_name(0x19, 0x10); }, "Group Statistics and Performance"},
      {[] { return qorlib_scsi_log_page_name(0x19, 0x20); }, "Cache Memory Statistics"},
      {[] { return qorlib_scsi_log_page_name(0x19, 0x21); }, "Unknown"},
      {[] { return qorlib_scsi_log_page_name(0x0D, 0x01); }, "Unknown"},
      {[] { return qorlib_scsi_log_page_name(0x0D, 0xFF); }, "Supported Log Subpages"},
      {[] { return qorlib_scsi_log_page_name(0x00, 0xFF); }, "Supported Log Pages and Subpages"},
      {[] { return qorlib_scsi_log_page_name(0x00, 0x01); }, "Unknown"},
      {[] { return qorlib_scsi_log_page_name(0x18, 0x02); }, "Protocol Specific Port"},
      {[] { return qorlib_scsi_log_page_name(0x2F, 0x00); }, "Informational Exceptions"},
      {[] { return qorlib_scsi_log_page_name(0x3E, 0x00); }, "Vendor specific"},
      {[] { return qorlib_scsi_log_page_name(0x12, 0x00); }, "Unknown"},
      {[] { return qorlib_scsi_log_dir_name(0x00); }, "Log Directory"},
      {[] { return qorlib_scsi_log_dir_name(0x19); }, "Statistics"},
      {[] { return qorlib_scsi_log_dir_name(0x18); }, "Protocol Specific Port"},
      {[] { return qorlib_scsi_log_dir_name(0x30); }, "Vendor specific"},
      {[] { return qorlib_scsi_log_dir_name(0x1B); }, "Unknown"},
      {[] { return qorlib_scsi_vendor_log_name(0x03); }, "Unknown"},
      {[] { return qorlib_scsi_vendor_log_name(0x40); }, "Time Line Log Information"},
  };
  int row = 0;
  for (const auto& c : kCases) EXPECT_EQ(c.name(), c.expected) << "row " << row++;
}

// A counter's name is made of two lookups joined by a colon, the page's error type and the
// parameter's meaning. Either half can be a fallback without affecting the other.
TEST(ScsiLogNames, ErrorCounters) {
  // The fallback depends on the page: 0007h on page 03h and 0000h on page 0Bh give "Vendor
  // Specific", while page 01h is unknown in both halves.
  const struct {
    uint8_t page;
    uint16_t parameter;
    const char* name;
  } kCases[] = {
      {0x03, 0x0006, "Read Error:Total Uncorrected Errors"},
      {0x04, 0x0004, "Read Reverse Error:Total times Correction Algorithm processed"},
      {0x03, 0x0007, "Read Error:Vendor Specific"},
      {0x06, 0x0000, "Non Medium:Non-medium Error Count"},
      {0x06, 0x8000, "Non Medium:Vendor Specific"},
      {0x0B, 0x0000, "Async Events:Vendor Specific"},
      {0x01, 0x0000, "Unknown:Unknown"},
  };
  for (const auto& c : kCases) EXPECT_EQ(qorlib_scsi_error_counter_param_name(c.page, c.parameter), c.name);
  // The log name is the same error type with " Log" added. An unknown page gives plain "Unknown",
  // without that suffix.
  EXPECT_EQ(qorlib_scsi_error_log_name(0x06), "Non Medium Log");
  EXPECT_EQ(qorlib_scsi_error_log_name(0x08), "Unknown");
}

// A parameter is named by three numbers together: page, parameter code and a third number. A
// combination without an entry gives "Unknown", not an empty string, even when the page itself is
// known.
TEST(ScsiLogNames, Statistics) {
  EXPECT_EQ(qorlib_scsi_stats_param_name(0x19, 0x0004, 60), "Write FUA-NV command processing intervals");
  EXPECT_EQ(qorlib_scsi_stats_param_name(0x19, 0x0002, 4), "Idle time");
  EXPECT_EQ(qorlib_scsi_stats_param_name(0x19, 0x0001, 5), "Unknown");
  EXPECT_EQ(qorlib_scsi_stats_param_name(0x0D, 0x0001, 9), "Reference Temperature");
  EXPECT_EQ(qorlib_scsi_stats_param_name(0x0D, 0x0002, 5), "Unknown");
  EXPECT_EQ(qorlib_scsi_stats_log_name(0x19), "General Statistics Log");
  EXPECT_EQ(qorlib_scsi_stats_log_name(0x1A), "Unknown");
}

// Every kind names its section; the items always end empty.
TEST(ScsiLogSections, SavedSectionNames) {
  // The kind picks the way code and qualifier are read. For kinds 1 and 2 the subpage is the
  // qualifier's low byte: 0120h gives 20h, so page 19h becomes "Cache Memory Statistics", and
  // 0102h gives 02h. Kinds 7 and -1 lie outside the known range and end as "Unknown".
  const struct {
    int kind, code;
    unsigned qualifier;
    const char* name;
  } kCases[] = {
      {0, 0x12, 0, "Inquiry buffer"},
      {1, 0x19, 0x0120, "Cache Memory Statistics"},
      {2, 0x08, 0x0102, "Caching mode page-Subpage:0x02"},
      {3, 0x80, 0, "Unknown"},
      {4, 0x02, 0, "Drive Internal Log"},
      {5, 0x10, 0, "Command Sequence Log Header"},
      {6, 0x11, 0, "Command Sequence Log Data"},
      {7, 0x00, 0, "Unknown"},
      {-1, 0x00, 0, "Unknown"},
  };
  for (const auto& c : kCases) {
    // Starting with three entries makes the empty check meaningful, because the call has to clear
    // what it was handed.
    std::vector<_QorDataItem> items(3, _QorDataItem("left over", 1, 1));
    std::string name = "before";
    // No data is passed, so the name must come from the kind, code and qualifier alone. An unknown
    // kind also returns 0 and is not an error.
    EXPECT_EQ(qorlib_scsi_parse_vendor_log_data(c.kind, nullptr, items, name, c.code, c.qualifier), 0u) << c.kind;
    EXPECT_EQ(name, c.name) << c.kind;
    EXPECT_TRUE(items.empty()) << c.kind;
  }
}

TEST(ScsiLogSections, InternalLogSectionTables) {
  // Checking the first, a middle and the last entry catches an insertion or removal that would
  // shift names to other slots.
  EXPECT_EQ(kQorScsiIntLogFullEventNames.front(), "Disk Event Log");
  EXPECT_EQ(kQorScsiIntLogFullEventNames[11], "Workload Base Data");
  EXPECT_EQ(kQorScsiIntLogFullEventNames.back(), "Debugger Event Log");
  EXPECT_EQ(kQorScsiIntLogShortEventNames[2], "Sense Log");
  // Slots count from 0 and the names from 01, so slot 1 is "Workload Log 02".
  EXPECT_EQ(kQorScsiIntLogFullWorkloadNames[1], "Workload Log 02");
  EXPECT_EQ(kQorScsiIntLogShortWorkloadNames[0], "Workload Log");
  // The short list is the full list's subset, in the same order.
  size_t at = 0;
  // The position in the full list is not reset between names, so the search only moves forward. A
  // short name that is missing or out of order runs it to the end, and the check fails for that
  // name and those after it.
  for (const std::string& name : kQorScsiIntLogShortEventNames) {
    while (at < kQorScsiIntLogFullEventNames.size() && kQorScsiIntLogFullEventNames[at] != name) ++at;
    EXPECT_LT(at, kQorScsiIntLogFullEventNames.size()) << name;
  }

  uint8_t flags[kQorScsiIntLogSectionSlots];
  for (uint64_t device : {0, 1}) {
    // 7 is neither of the values the call writes, so a slot that still holds 7 was left alone.
    std::fill(std::begin(flags), std::end(flags), 7);
    EXPECT_EQ(qorlib_scsi_init_section_flags(flags, device, 0), 0u);
    for (unsigned slot = 0; slot < kQorScsiIntLogSectionSlots; ++slot) {
      // Device 0 has six slots switched off, and device 1 has none.
      bool off = device == 0 && (slot == 0 || slot == 3 || slot == 14 || slot == 16 || slot == 19 || slot == 22);
      // Slot 20 is not written for either device, so callers must set it themselves.
      EXPECT_EQ(flags[slot], slot == 20 ? 7 : off ? 0 : 1) << device << " slot " << slot;
    }
  }
  // The flags start at 0 here, so the 1 in slot 0 has to come from the call. With a last argument
  // of 0, the same device left that slot off.
  std::fill(std::begin(flags), std::end(flags), 0);
  qorlib_scsi_init_section_flags(flags, 0, 1);
  EXPECT_EQ(flags[0], 1);
}
