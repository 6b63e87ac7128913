// The reads a simulated drive could not complete, as a drive keeps them: a
// host READ or VERIFY that meets an unreadable block (or a self-test that
// does) fails there, the block becomes pending (it stays so until a write
// makes it readable again, which is when a real drive reallocates or
// clears it), and the failure goes to the drive's error and sense logs,
// each a circular log of its own size. The
// drive keeps its latest failures, as many as its largest such log holds,
// and counts all of them; every report of a failed read (the pending
// count, the error logs, the internal log's sense log, the error counters)
// is made from here, so that one failure shows the same way through every
// command, in this run and the next.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "sim/sim_media.h"

namespace QordexSim {

struct SimReadFailure {
  uint64_t lba = 0;      // the block that could not be read
  uint64_t start = 0;    // the command's first block
  uint32_t blocks = 0;   // the command's block count
  uint8_t command = 0;   // the SCSI operation code or the ATA command
  uint32_t seconds = 0;  // the drive's accumulated power-on time then
  bool operator==(const SimReadFailure&) const = default;
};

// The command a failure names when a self-test met the unreadable block:
// the SMART command (B0h) of a SATA drive, SEND DIAGNOSTIC (1Dh) of a SAS
// one. Such a failure leaves the traces of a read's, but the internal log's
// sense log shows it by its self-test's own record.
constexpr uint8_t kSimSelfTestAta = 0xB0;
constexpr uint8_t kSimSelfTestScsi = 0x1D;
inline bool simFailedInSelfTest(const SimReadFailure& f) {
  return f.command == kSimSelfTestAta || f.command == kSimSelfTestScsi;
}

class SimReadFailures {
 public:
  // The internal log's sense log, the largest log that shows a failure,
  // holds 240 records: the drive keeps its latest 240 failures.
  static constexpr size_t kKept = 240;
  // The pending list holds at most 1024 blocks; a block that fails a read
  // past that still fails and is still logged, but is not listed (nor
  // counted) as pending.
  static constexpr size_t kMaxPending = 1024;

  // A failed read: kept (the oldest one dropped past kKept), counted, and
  // its block made pending. Blocks the medium reads again leave the list
  // first.
  void record(const SimReadFailure& failure, const SimMedia& media);
  // The latest failures, oldest first, and how many there were in all.
  const std::deque<SimReadFailure>& recent() const { return recent_; }
  uint64_t total() const { return total_; }
  // The blocks that failed a read and are still unreadable, ascending.
  std::vector<uint64_t> pending(const SimMedia& media) const;
  // Drops the pending blocks the medium reads again (a write cleared them).
  void forgetReadable(const SimMedia& media);

  // What a drive kept before this run: false, changing nothing, when it is
  // more than this store keeps or counts fewer failures than it lists.
  bool restore(const std::vector<SimReadFailure>& recent, uint64_t total, const std::vector<uint64_t>& pending);

  bool operator==(const SimReadFailures&) const = default;

 private:
  std::deque<SimReadFailure> recent_;
  uint64_t total_ = 0;
  std::set<uint64_t> pending_;
};

}  // namespace QordexSim
