// Names of SCSI pages as the operator sees them: VPD pages, mode pages,
// log pages and the log directory, the maker's vendor logs, and the
// parameters of the statistics and error-counter log pages. Pure functions:
// each returns a new text, "Unknown" for a code it does not know. Codes are
// shown as "0x%02x" (more digits for a subpage above FFh).
#pragma once

#include <cstdint>
#include <string>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi {

std::string qorlib_scsi_vpd_page_name(uint8_t page);
std::string qorlib_scsi_mode_page_name(uint8_t page, uint16_t subpage);
// name, then "-Page:" and page when page is not empty, then "-Subpage:" and
// subpage when subpage is not empty.
std::string qorlib_scsi_page_label(std::string name, std::string page, std::string subpage);
// The maker's internal-log mode code.
std::string qorlib_scsi_vendor_log_name(uint8_t mode);
std::string qorlib_scsi_log_page_name(uint8_t page, uint16_t subpage);
// By page code alone, for the log directory.
std::string qorlib_scsi_log_dir_name(uint8_t page);

// 0Dh "Temperature Log", 11h "Solid State Media Log", 19h "General
// Statistics Log".
std::string qorlib_scsi_stats_log_name(uint16_t page);
// The counter at a byte offset of a statistics parameter.
std::string qorlib_scsi_stats_param_name(uint16_t page, uint16_t parameter, uint8_t offset);
// 02h "Write Error Log" ... 07h "Error Event".
std::string qorlib_scsi_error_log_name(uint8_t page);
// The page's short name, ":", then the counter's name.
std::string qorlib_scsi_error_counter_param_name(uint8_t page, uint16_t parameter);

}  // namespace DezozuDevlib::DezozuDevlibScsi

QORDEX_API_END
