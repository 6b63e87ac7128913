// The names of the standard ATA logs and of their pages, as listings, page
// buffers and dump sections show them.
#pragma once

#include <cstdint>
#include <string>

#include "devlib/qorlib_devrecords.h"

namespace DezozuDevlib::DezozuDevlibSata {

// The log's name; address 00h names the directory of kind (GPL, SMART, or
// "Log Directory" for another kind). The empty string for an address
// without a name.
std::string qorlib_sata_log_name(uint8_t address, _QorDevLogType kind);
// The log's name, then ":" and the page's name for the logs whose pages
// have names; the log's name alone otherwise.
std::string qorlib_sata_log_page_name(uint8_t address, uint16_t page, _QorDevLogType kind);
// The name of a Device Statistics page (log 04h) with statistics, 1-7;
// "Unknown" for any other page.
std::string qorlib_sata_devstat_page_name(uint16_t page);

}  // namespace DezozuDevlib::DezozuDevlibSata
