// Entries of the Extended Comprehensive SMART error log (log 03h) that a
// drive description chooses: the failing command and the registers the
// drive answered it with.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <vector>

#include "sim/sim_ata_state.h"

namespace QordexSim {

struct SimAtaErrorEntry {
  uint8_t command = 0;
  uint16_t feature = 0;
  uint16_t count = 0;
  uint64_t lba = 0;  // 48 bits
  bool lbaMode = true;
  uint8_t error = 0;
  uint8_t status = 0;
};

// The page of log 03h holds four error data structures: at most four entries.
constexpr size_t kSimExtErrorEntries = 4;

// "ext_errors": [{"command": "0x25", "count": 8, "lba": 100, "lba_mode": true,
// "error": "0x04", "status": "0x51", "feature": 0}, ...], oldest first.
bool simReadExtErrors(const rapidjson::Value& v, std::vector<SimAtaErrorEntry>* out);

// Writes the entries into page 0 of log 03h, the last one the most recent.
void simSetExtErrorLog(SimAtaState& s, const std::vector<SimAtaErrorEntry>& entries);

// Writes them into the summary SMART error log (01h, SMART READ LOG only),
// the log a drive without GPL keeps: five 28-bit data structures, LBA 27:24
// in the Device register.
void simSetSummaryErrorLog(SimAtaState& s, const std::vector<SimAtaErrorEntry>& entries);

}  // namespace QordexSim
