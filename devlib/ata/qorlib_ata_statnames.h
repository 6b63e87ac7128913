// Names of the SATA PHY event counters (log 11h) and of the device
// statistics (log 04h), with the width of each statistic's value.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace DezozuDevlib::DezozuDevlibSata
