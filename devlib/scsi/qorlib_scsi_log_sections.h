// Names of the sections of saved SAS logs: the display name a section of a
// saved SAS dump gets before it is printed, the names by which the SAS
// internal-log container keys its sections, and the container's section
// enable flags.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi {

// What a section of a saved SAS dump holds.
enum QorScsiDumpSectionKind : int {
  QOR_SCSI_SECTION_INQUIRY = 0,
  QOR_SCSI_SECTION_LOG_PAGE = 1,     // code: page, qualifier bits 0-7: subpage
  QOR_SCSI_SECTION_MODE_PAGE = 2,    // code: page, qualifier bits 0-7: subpage
  QOR_SCSI_SECTION_VPD_PAGE = 3,     // code: page
  QOR_SCSI_SECTION_VENDOR_LOG = 4,   // code: the internal-log mode
  QOR_SCSI_SECTION_CSL_HEADER = 5,   // command sequence log header
  QOR_SCSI_SECTION_CSL_DATA = 6,     // command sequence log data
};

// Names a section of a saved SAS dump. SAS sections carry no decoded
// items, so items ends empty (keeping its storage); the section's bytes
// are not read. Always 0; a kind not listed above is named "Unknown".
qor_status_t qorlib_scsi_parse_vendor_log_data(int kind, const QorBuffer* section, std::vector<_QorDataItem>& items,
                                               std::string& name, int code, unsigned qualifier);

// The SAS internal-log container keys its sections by these names; a
// name's position in its list is the order in which the section is filed.
extern const std::array<std::string, 17> kQorScsiIntLogFullEventNames;
extern const std::array<std::string, 7> kQorScsiIntLogShortEventNames;
extern const std::array<std::string, 2> kQorScsiIntLogFullWorkloadNames;
extern const std::array<std::string, 1> kQorScsiIntLogShortWorkloadNames;

// One enable flag per section slot of the container's offset and size
// tables.
inline constexpr unsigned kQorScsiIntLogSectionSlots = 23;
// Enables every section slot but 20 (left as it was); without a device
// and with test type 0 the slots 0, 3, 14, 16, 19 and 22 are disabled.
// Always 0.
qor_status_t qorlib_scsi_init_section_flags(uint8_t (&flags)[kQorScsiIntLogSectionSlots], uint64_t device,
                                            int testType);

}  // namespace DezozuDevlib::DezozuDevlibScsi

QORDEX_API_END
