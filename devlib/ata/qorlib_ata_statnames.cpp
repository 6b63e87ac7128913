// The SATA PHY event counters and the device statistics: names and
// decoders.
#include "devlib/ata/qorlib_ata_statnames.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace DezozuDevlib::DezozuDevlibSata {

namespace {

// Turns raw SATA log pages into named number items, with two constant tables supplying the names.
// The PHY event decoder walks entries of varying size, each one's leading word telling how far the
// next lies, while the statistics decoder visits fixed 8-byte slots, as many as the table has rows
// for that page. Both read through littleEndian, which stays inside the buffer, and append to the
// caller's vector without clearing it. A lookup that finds no row gives a fallback name or a width
// of 0, not an error.
struct PhyEvent {
  uint16_t identifier;
  std::string_view name;
};
constexpr PhyEvent kPhyEvents[] = {
    {0x001, "ICRC error bit set to 1 in Error register due to Command failure"},
    {0x002, "R_ERR response for Data FIS"},
    {0x003, "R_ERR response for Device-to-Host Data FIS"},
    {0x004, "R_ERR response for Host-to-Device Data FIS"},
    {0x005, "R_ERR response for non-Data FIS"},
    {0x006, "R_ERR response for Device-to-Host non-Data FIS"},
    {0x007, "R_ERR response for Host-to-Device non-Data FIS"},
    {0x008, "Device-to-Host non-Data FIS retries"},
    {0x009, "Transitions from drive PHYRDY to drive PHYRDYn"},
    {0x00A, "Register Device to Host FISes sent due to a COMRESET"},
    {0x00B, "CRC errors within a host-to-device FIS"},
    {0x00D, "Non-CRC errors within a host-to-device FIS"},
    {0x00F, "R_ERR response for Host-to-Device Data FIS due to CRC errors"},
    {0x010, "R_ERR response for Host-to-Device Data FIS due to non-CRC errors"},
    {0x012, "R_ERR response for Host-to-Device non-Data FIS due to CRC errors"},
    {0x013, "R_ERR response for Host-to-Device non-Data FIS due to non-CRC errors"},
    {0xC00, "Host-to-Device non-Data FIS R_ERR ending status due to collision"},
    {0xC01, "Device-to-Host FISes"},
    {0xC02, "Corrupt CRC propagation of Device-to-Host FISes"},
};
constexpr uint16_t kVendorCounter = 0x8000;

// bits is the width of the value at the low end of the 8-byte statistic; what lies above it, the
// two flag bits included, is masked off.
struct Statistic {
  uint16_t page;
  uint16_t offset;
  std::string_view name;
  unsigned bits;
};
// The rows of a page must fill offsets 8, 16, 24 and so on without a gap: the number of rows is
// also the last slot the decoder visits. Page 5 has 13 rows, so its walk ends at byte 104; a row
// added beyond a gap would not be reached.
constexpr Statistic kStatistics[] = {
    {1, 8, "Lifetime Power-On Resets", 32},
    {1, 16, "Power-on Hours", 32},
    {1, 24, "Logical Sectors Written", 48},
    {1, 32, "Number of Write Commands", 48},
    {1, 40, "Logical Sectors Read", 48},
    {1, 48, "Number of Read Commands", 48},
    {1, 56, "Date and Time TimeStamp", 48},
    {2, 8, "Number of Free-Fall Events Detected", 32},
    {2, 16, "Overlimit Shock Events", 32},
    {3, 8, "Spindle Motor Power-on Hours", 32},
    {3, 16, "Head Flying Hours", 32},
    {3, 24, "Head Load Events", 32},
    {3, 32, "Number of Reallocated Logical Sectors", 32},
    {3, 40, "Read Recovery Attempts", 32},
    {3, 48, "Number of Mechanical Start Failures", 32},
    {3, 56, "Number of Reallocation Candidate Logical Sectors", 32},
    {3, 64, "Number of High Priority Unload Events", 32},
    {4, 8, "Number of Reported Uncorrectable Errors", 32},
    {4, 16, "Number of Resets Between Command Processing", 32},
    {5, 8, "Current Temperature", 8},
    {5, 16, "Average Short Term Temperature", 8},
    {5, 24, "Average Long Term Temperature", 8},
    {5, 32, "Highest Temperature", 8},
    {5, 40, "Lowest Temperature", 8},
    {5, 48, "Highest Average Short Term Temperature", 8},
    {5, 56, "Lowest Average Short Term Temperature", 8},
    {5, 64, "Highest Average Long Term Temperature", 8},
    {5, 72, "Lowest Average Long Term Temperature", 8},
    {5, 80, "Time in Over-Temperature", 32},
    {5, 88, "Specified Maximum Operating Temperature", 8},
    {5, 96, "Time in Under-Temperature", 32},
    {5, 104, "Specified Minimum Operating Temperature", 8},
    {6, 8, "Number of hardware resets", 32},
    {6, 16, "Number of ASR Events", 32},
    {6, 24, "Number of Interface CRC Errors", 32},
    {7, 8, "Percentage Used Endurance Indicator", 8},
};

// The PHY event counters: entries from byte 4, each a 16-bit word
// (identifier in bits 0-11, value size in 16-bit units in bits 12-14,
// vendor counter in bit 15) and its value.
constexpr unsigned kFirstCounter = 4;
constexpr unsigned kCounterEnd = 507;
constexpr unsigned kMaxCounters = 128;
constexpr int32_t kPhyEventItemBase = 0x11000000;
struct CounterSize {
  unsigned bytes;      // read at offset + 2
  unsigned lastStart;  // the latest offset + 2 the value is read from
  uint64_t mask;
};
// Indexed by the size field minus 1, so the row order matters. Each lastStart keeps the value's
// bytes below 508: 506 + 2, 504 + 4, 502 + 6 and 500 + 8.
constexpr CounterSize kCounterSizes[] = {
    {2, 506, 0xFFFF},
    {4, 504, 0xFFFFFFFF},
    {8, 502, 0xFFFFFFFFFFFF},  // 48-bit counters: the two high bytes are dropped
    {8, 500, ~0ull},
};

// Device statistics: statistic k of a page at byte 8k, its top bits saying
// whether it is supported and valid.
constexpr uint64_t kStatisticSupported = 1ull << 63;
constexpr uint64_t kStatisticValid = 1ull << 62;
constexpr int32_t kStatisticItemBase = 0x04000000;

// Little-endian bytes inside the buffer; bytes past its end read 0.
uint64_t littleEndian(const QorBuffer& page, unsigned offset, unsigned bytes) {
  uint64_t value = 0;
  // Each byte is widened before the shift, because shifting a 32-bit int by 32 or more is
  // undefined. bytes must not exceed 8.
  for (unsigned i = 0; i < bytes && offset + i < page.getLength(); ++i)
    value |= uint64_t(page.getBuffer()[offset + i]) << (8 * i);
  return value;
}

const Statistic* findStatistic(uint16_t page, uint16_t offset) {
  for (const Statistic& s : kStatistics)
    if (s.page == page && s.offset == offset) return &s;
  return nullptr;
}

}  // namespace

std::string qorlib_sata_phy_event_name(uint16_t identifier) {
  // The match includes bit 15: 8001h does not find row 001h and ends as "Vendor Specific", while
  // 00Ch, which has no row, ends as "Unknown".
  for (const PhyEvent& e : kPhyEvents)
    if (e.identifier == identifier) return std::string(e.name);
  return (identifier & kVendorCounter) != 0 ? "Vendor Specific" : "Unknown";
}

std::string qorlib_sata_devstat_name(uint16_t page, uint16_t offset) {
  const Statistic* s = findStatistic(page, offset);
  return s != nullptr ? std::string(s->name) : "Unknown";
}

unsigned qorlib_sata_devstat_count(uint16_t page) {
  unsigned count = 0;
  for (const Statistic& s : kStatistics) count += s.page == page ? 1 : 0;
  return count;
}

unsigned qorlib_sata_devstat_bits(uint16_t page, uint16_t offset) {
  const Statistic* s = findStatistic(page, offset);
  return s != nullptr ? s->bits : 0;
}

void qorlib_sata_phy_event_items(const QorBuffer& page, std::vector<_QorDataItem>& items) {
  // The value bounds above assume a whole page; a shorter buffer stops the
  // walk at its own end.
  unsigned end = std::min<unsigned>(kCounterEnd, page.getLength() > 0 ? page.getLength() - 1 : 0);
  unsigned offset = kFirstCounter;
  // end is at most the index of the last byte, so both bytes of an entry's word are in the buffer:
  // 100 bytes give end 99 and a last possible start of 98. An empty buffer gives 0 and no entry is
  // read.
  for (unsigned entry = 0; entry < kMaxCounters && offset < end; ++entry) {
    auto word = uint16_t(littleEndian(page, offset, 2));
    // Bit 15 stays in the identifier and the size bits drop out: word A001h gives identifier 8001h
    // and size 2, a 4-byte value.
    uint16_t identifier = uint16_t((word & 0x0FFF) | (word & 0x8000));
    // A vendor counter numbered 0 is 8000h here, so it does not end the walk.
    if (identifier == 0) break;
    unsigned size = (word >> 12) & 0x7;
    // An entry whose size field is none of the four sizes cannot be stepped
    // over: the rest of the page cannot be read.
    if (size == 0 || size > std::size(kCounterSizes)) break;
    const CounterSize& form = kCounterSizes[size - 1];
    // The mask matters for size 3: an entry at byte 4 reads bytes 6-13, but its value ends at 11
    // and bytes 12-13 are already the next entry's word.
    uint64_t value = offset + 2 <= form.lastStart ? littleEndian(page, offset + 2, form.bytes) & form.mask : 0;
    items.emplace_back(qorlib_sata_phy_event_name(identifier), value, kPhyEventItemBase + identifier);
    // The step comes from the size field, not from form.bytes, which is 8 for a 6-byte value.
    offset += 2 + 2 * size;
  }
}

void qorlib_sata_devstat_items(const QorBuffer& page, uint16_t p, std::vector<_QorDataItem>& items) {
  unsigned count = qorlib_sata_devstat_count(p);
  for (unsigned k = 1; k <= count; ++k) {
    auto offset = uint16_t(8 * k);
    // A slot is decoded only when all 8 bytes are present, since the flags sit in the last one.
    if (offset + 8u > page.getLength()) break;
    uint64_t statistic = littleEndian(page, offset, 8);
    if ((statistic & kStatisticSupported) == 0 || (statistic & kStatisticValid) == 0) continue;
    unsigned bits = qorlib_sata_devstat_bits(p, offset);
    // Shifting by 64 is undefined, hence the separate case. With 8 bits, C000000000000023h gives
    // 23h, or 35.
    uint64_t value = bits >= 64 ? statistic : statistic & ((1ull << bits) - 1);
    // Page 5, offset 8 gets id 04050800h; offsets stay below 100h, so they never run into the
    // page's digits.
    items.emplace_back(qorlib_sata_devstat_name(p, offset), value,
                       kStatisticItemBase + int32_t(p) * 0x10000 + int32_t(offset) * 0x100);
  }
}

}  // namespace DezozuDevlib::DezozuDevlibSata
