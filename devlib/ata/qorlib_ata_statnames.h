// The SATA PHY event counters (log 11h) and the device statistics (log
// 04h): their names, the width of each statistic's value, and the decoders
// that turn a page into number items.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata {

// By counter identifier (bits 0-11, bit 15 for a vendor's counter):
// "Vendor Specific" for another vendor identifier, "Unknown" otherwise.
std::string qorlib_sata_phy_event_name(uint16_t identifier);
// By page and byte offset; "Unknown" for a statistic without a name.
std::string qorlib_sata_devstat_name(uint16_t page, uint16_t offset);
// How many statistics of a page are decoded (statistic k at byte 8k), and
// how many low bits of a statistic's 64 bits are its value (0: none).
unsigned qorlib_sata_devstat_count(uint16_t page);
unsigned qorlib_sata_devstat_bits(uint16_t page, uint16_t offset);

// The counters of a log 11h page, in page order (id 11000000h +
// identifier); the walk ends at an identifier of 0, a size field that is no
// size, 128 entries or byte 507. A value that would run past the page's
// end reads 0. Reads only inside the buffer, whatever its length.
void qorlib_sata_phy_event_items(const QorBuffer& page, std::vector<_QorDataItem>& items);
// The supported and valid statistics of page p of log 04h (id 04000000h +
// p x 10000h + offset x 100h).
void qorlib_sata_devstat_items(const QorBuffer& page, uint16_t p, std::vector<_QorDataItem>& items);

}  // namespace DezozuDevlib::DezozuDevlibSata

QORDEX_API_END
