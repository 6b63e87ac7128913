// Section names of saved SAS dumps and of the SAS internal log.
#include "devlib/scsi/qorlib_scsi_log_sections.h"

#include "devlib/scsi/qorlib_scsi_log_names.h"

namespace DezozuDevlib::DezozuDevlibScsi {

// Supplies the names and enable flags used for sections of saved SAS logs. The name lists are
// fixed data, full and short, whose order carries meaning. Naming a dump section depends on its
// kind and codes alone, and setting the flags depends on the device and test type; neither keeps
// state between calls. Since the strings serve as keys, changing a spelling changes the key.
const std::array<std::string, 17> kQorScsiIntLogFullEventNames = {
    "Disk Event Log",       "Command Event Log",  "Report Error Event Log",
    "Sense Log",            "SA Event Log",       "Timer Event Log",
    "Boot Event Log",       "Environment Event Log", "Microcode Event Log",
    "Power Event Log",      "Blocks Event Log",   "Workload Base Data",
    "Spindle Motor Current Event Log", "Memory Check Event Log", "Failure Prediction Data",
    "Zone Table Log",       "Debugger Event Log",
};
// A subset of the full list in the same relative order, but with its own positions: "Sense Log" is
// at index 2 here and 3 there. The array size must follow the number of names, as missing ones
// would become empty strings.
const std::array<std::string, 7> kQorScsiIntLogShortEventNames = {
    "Disk Event Log",        "Command Event Log",       "Sense Log",          "Timer Event Log",
    "Environment Event Log", "Failure Prediction Data", "Debugger Event Log",
};
const std::array<std::string, 2> kQorScsiIntLogFullWorkloadNames = {"Workload Log", "Workload Log 02"};
const std::array<std::string, 1> kQorScsiIntLogShortWorkloadNames = {"Workload Log"};

namespace {

// Slot 20 belongs to no section and keeps what the caller put there.
constexpr unsigned kUntouchedSlot = 20;
// Slots shown only partly when the log is parsed without a drive for the
// full test.
constexpr unsigned kSlotsOffWithoutDevice[] = {0, 3, 14, 16, 19, 22};

}  // namespace

qor_status_t qorlib_scsi_parse_vendor_log_data(int kind, const QorBuffer*, std::vector<_QorDataItem>& items,
                                               std::string& name, int code, unsigned qualifier) {
  items.clear();
  // Only the low byte counts, so code 0x10D names page 0x0D; the qualifier is cut the same way.
  auto page = uint8_t(code);
  auto subpage = uint8_t(qualifier);
  // The subpage matters only for log and mode pages; the kinds with fixed names ignore both codes.
  switch (kind) {
    case QOR_SCSI_SECTION_INQUIRY: name = "Inquiry buffer"; break;
    case QOR_SCSI_SECTION_LOG_PAGE: name = qorlib_scsi_log_page_name(page, subpage); break;
    case QOR_SCSI_SECTION_MODE_PAGE: name = qorlib_scsi_mode_page_name(page, subpage); break;
    case QOR_SCSI_SECTION_VPD_PAGE: name = qorlib_scsi_vpd_page_name(page); break;
    case QOR_SCSI_SECTION_VENDOR_LOG: name = qorlib_scsi_vendor_log_name(page); break;
    case QOR_SCSI_SECTION_CSL_HEADER: name = "Command Sequence Log Header"; break;
    case QOR_SCSI_SECTION_CSL_DATA: name = "Command Sequence Log Data"; break;
    default: name = "Unknown"; break;
  }
  return 0;
}

// The array is taken by reference with its size, so an array of another length does not compile.
// The caller must set slot 20 itself if it reads it.
qor_status_t qorlib_scsi_init_section_flags(uint8_t (&flags)[kQorScsiIntLogSectionSlots], uint64_t device,
                                            int testType) {
  // Enabling comes first because the step below only clears; in the other order its zeros would be
  // overwritten.
  for (unsigned slot = 0; slot < kQorScsiIntLogSectionSlots; ++slot)
    if (slot != kUntouchedSlot) flags[slot] = 1;
  // Both conditions must hold. Device 0 with test type 0 leaves 16 slots set to 1, while device 0
  // with test type 1 leaves all 22 written slots set.
  if (device == 0 && testType == 0)
    for (unsigned slot : kSlotsOffWithoutDevice) flags[slot] = 0;
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
