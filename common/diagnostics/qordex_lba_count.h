// The count option of the IO tests and of the suites' IO steps ("count",
// short "c"): a decimal number of blocks, 0 for every block up to the
// drive's end, or a share of the drive's capacity written with a trailing
// "%". One reading of it and one text of what it takes, for every command
// that has it.
#pragma once

#include <cstdint>
#include <string>

#include "osl/qor_status.h"

namespace QordexHandlers {

struct DiagtestLbaCount {
  uint64_t value = 0;
  bool percent = false;
};

// The drive's capacity in blocks, 0 when it does not tell.
uint64_t diagtest_drive_capacity(const std::string& deviceId);

// What the option takes from startLba on a drive of capacity blocks (0:
// not known): the counts that fit, and the percentages that come to at
// least one block and fit.
std::string diagtest_lba_count_takes(uint64_t capacity, uint64_t startLba);

// Reads text into count; an empty text is 0 blocks. Text that is no count
// gives status 35, a percentage that comes to no block on any drive (0%)
// status 160; both are reported with what the option takes on the drive
// (asked only then).
qor_status_t diagtest_read_lba_count(const std::string& text, const std::string& deviceId, uint64_t startLba,
                                     DiagtestLbaCount& count);

// What a count written as a bare share of the drive in percent (the NTF
// suite's) takes from startLba on a drive of capacity blocks.
std::string diagtest_lba_share_takes(uint64_t capacity, uint64_t startLba);

// The NTF suite's count: the share of the drive its sequential read reads,
// a percentage written with or without its sign; 0 runs no sequential read,
// and an empty text is 25. A value past 100 or no number gives
// status 35; 0% comes to no block, as on every command that takes a count,
// and gives status 160; both are reported with what the option takes.
qor_status_t diagtest_read_ntf_percent(const std::string& text, uint8_t& percent);

// After the library refused a range (91: past the drive's end, 160: a
// percentage of no block), says what the parameter at fault takes on the
// drive; share: the count is a bare share in percent.
void diagtest_report_lba_range(const std::string& deviceId, uint64_t startLba, bool share = false);

}  // namespace QordexHandlers
