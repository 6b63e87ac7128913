// The SATA drive's error logs as ACS lays them out: the Extended
// Comprehensive SMART error log (03h, four 124-byte error data structures a
// page) and the summary SMART error log (01h, five 90-byte structures with
// 28-bit addresses). Each is circular: an entry goes to the structure after
// the newest, past the last one back to the first, and the log's device
// error count counts every entry made, also those overwritten since. The
// entries come from the description, from the drive's grown defects and
// from the host reads the drive failed (sim_read_failures.h).
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/sim_ata_state.h"
#include "sim/sim_read_failures.h"

namespace QordexSim {

struct SimAtaErrorEntry {
  uint8_t command = 0;
  uint16_t feature = 0;
  uint16_t count = 0;
  uint64_t lba = 0;  // 48 bits: the command's
  bool lbaMode = true;
  uint8_t error = 0;
  uint8_t status = 0;
  // What a drive writes of its own into the entries it makes (a described
  // entry has none of it): the block the error names where it is not the
  // command's first, the device state (3: active or idle), the life time
  // stamp in hours, the failing command's time stamp in milliseconds, and
  // whether the failing command's structure is filled at all.
  std::optional<uint64_t> errorLba;
  uint8_t state = 0;
  uint16_t lifeHours = 0;
  uint32_t commandMs = 0;
  bool withCommand = true;
};

// The page of log 03h holds four error data structures: a description
// gives at most four entries.
constexpr size_t kSimExtErrorEntries = 4;

// "ext_errors": [{"command": "0x25", "count": 8, "lba": 100, "lba_mode": true,
// "error": "0x04", "status": "0x51", "feature": 0}, ...], oldest first.
bool simReadExtErrors(const rapidjson::Value& v, std::vector<SimAtaErrorEntry>* out);

// Log 03h of pages pages holding the entries, the last one the most recent.
Bytes simExtErrorLog(size_t pages, const std::vector<SimAtaErrorEntry>& entries);
// Writes the entries into a one-page log 03h.
void simSetExtErrorLog(SimAtaState& s, const std::vector<SimAtaErrorEntry>& entries);

// Writes them into the summary SMART error log (01h, SMART READ LOG only),
// the log a drive without GPL keeps: five 28-bit data structures, LBA 27:24
// in the Device register.
void simSetSummaryErrorLog(SimAtaState& s, const std::vector<SimAtaErrorEntry>& entries);

// The error logs as they are after the drive's failed reads: the logs as
// described, then an entry of each failure of a host command kept, the
// newest last (a read that ended with UNC at the failing block), with the
// device error count of every such failure. A self-test's failure is no
// error the drive reported to the host: its self-test log shows it. Made
// again only when there were failures since.
void simShowReadFailures(SimAtaState& s, const SimReadFailures& failures);
// The uncorrectable errors the drive has reported: the entries with UNC
// its error log was described with (log 03h, or 01h without it), and every
// host read or verification it failed since.
uint64_t simReportedUncorrectable(const SimAtaState& s, const SimReadFailures& failures);

}  // namespace QordexSim
