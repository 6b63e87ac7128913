// The outcome a description can choose for every self-test a simulated
// drive runs to its end, in place of what reading the medium would give:
// its status (a SATA drive's execution status, a SAS drive's self-test
// result value), its failing LBA, and whether the drive writes it to its
// self-test log at all. A test aborted by the host stays aborted. A
// background test can be given its length in seconds on the drives' clock
// (0: it has ended before the first poll).
#pragma once

#include <cstdint>
#include <optional>

namespace QordexSim {

struct SimSelfTestOutcome {
  uint8_t status = 0;
  uint64_t lba = 0;
  bool logged = true;
  std::optional<uint32_t> seconds;  // the drive's own length when absent
};

}  // namespace QordexSim
