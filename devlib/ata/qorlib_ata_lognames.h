// The names of the standard ATA logs and of their pages, as listings, page
// buffers and dump sections show them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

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

// The name of a section of a SATA device dump by its kind: 0 the IDENTIFY
// data, 1 the SMART data, 2 a log page (by address and page), 3 an internal
// status area (page: the area's mode), 4 and 5 the command sequence log's
// header and data; "Unknown" for any other kind. SATA sections are named,
// not decoded: items is emptied. Always 0.
qor_status_t qorlib_sata_parse_vendor_log_data(int kind, int unused, std::vector<_QorDataItem>* items,
                                               std::string* name, uint8_t logAddress, uint8_t page);

}  // namespace DezozuDevlib::DezozuDevlibSata

QORDEX_API_END
