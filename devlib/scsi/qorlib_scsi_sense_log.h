// The entries of the sense log that mode 01h of a SAS drive's internal log
// keeps: one per command the drive failed or recovered, each with the time
// it happened, the fixed-format sense it returned, the LBA it failed at and
// a record of the command. The error-LBA list, the defect counts and the
// last-sense text all read the log through this one walk.
#pragma once

#include <cstdint>
#include <functional>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_layout.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi {

// One entry up to its command record. The entry is the drive's sense
// record, the same on both transports: its times are little-endian (the
// internal-log sections decode them so too), its sense and LBA fields
// big-endian like the sense data they copy. Reading the time in the other
// order would rank a record of 2 s after one of 256 s.
inline constexpr QorFieldSpec kQorScsiSenseLogEntry[] = {
    {"Time Stamp", 0, 4, kQorLittleEndian},
    {"Response Code", 8, 1, qorBits(0, 6)},
    {"Sense Key", 10, 1, qorBits(0, 3)},
    {"Information", 11, 4, kQorBigEndian},
    {"Additional Sense Code", 20, 1},
    {"Additional Sense Code Qualifier", 21, 1},
    {"LBA", 56, 8, kQorBigEndian},
};
static_assert(qorLayoutValid(kQorScsiSenseLogEntry) && qorLayoutSize(kQorScsiSenseLogEntry) == 64);
// The entry's sense area: 48 bytes from entry byte 8, fixed-format sense
// first.
inline constexpr unsigned kQorScsiSenseAreaOffset = 8;
inline constexpr unsigned kQorScsiSenseAreaLength = 48;

// The command record, read little-endian: the operation code first, the
// failing address at byte 4 (64 bits, variant 1) or byte 8 (48 bits).
inline constexpr QorFieldSpec kQorScsiSenseLogCommand[] = {
    {"Operation Code", 0, 1},
    {"Address64", 4, 8, kQorLittleEndian},
    {"Address48", 8, 6, kQorLittleEndian},
};
static_assert(qorLayoutValid(kQorScsiSenseLogCommand) && qorLayoutSize(kQorScsiSenseLogCommand) == 14);

struct QorScsiSenseLogEntry {
  uint32_t time = 0;
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  // The entry's own LBA field in the layouts that have one, else the
  // sense's information field; where that is all ones the address of the
  // command record.
  uint64_t lba = 0;
  uint8_t opcode = 0;
  const unsigned char* senseArea = nullptr;  // kQorScsiSenseAreaLength bytes
};

// Walks the sense log of log (mode 01h read whole), restoring it in place
// first where the layout keeps it scrambled: entries in order, at most
// maxEntries, every entry that lies whole inside the section, until visit
// returns false. The locator's status (code 83 for a log of no known
// layout, 7 for one too short for it) is returned before any entry.
using QorScsiSenseLogVisit = std::function<bool(const QorScsiSenseLogEntry&)>;
qor_status_t qorlib_scsi_walk_sense_log(QorBuffer& log, unsigned maxEntries, const QorScsiSenseLogVisit& visit);

}  // namespace DezozuDevlib::DezozuDevlibScsi

QORDEX_API_END
