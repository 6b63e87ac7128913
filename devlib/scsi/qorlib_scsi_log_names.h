// Names of SCSI statistics and error-counter log pages and of their
// parameters, as the operator sees them. Pure functions: each returns a new
// text, "Unknown" for a code it does not know.
#pragma once

#include <cstdint>
#include <string>

namespace DezozuDevlib::DezozuDevlibScsi {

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
