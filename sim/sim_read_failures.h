// The reads a simulated drive could not complete, as a drive keeps them: a
// host READ or VERIFY that meets an unreadable block (or a self-test that
// does) fails there, the block becomes pending (it stays so until a write
// makes it readable again, which is when a real drive reallocates or
// clears it), and the failure goes where the drive keeps failures of its
// kind: a host command's to the error and sense logs and the error
// counters, each a circular log of its own size; a self-test's to its
// self-test log alone. The drive keeps its latest failures, as many as its
// largest such log holds, and counts all of them by kind; every report of
// a failed read (the pending count, the error logs, the internal log's
// sense log, the error counters) is made from here, so that one failure
// shows the same way through every command, in this run and the next.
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
// one.
constexpr uint8_t kSimSelfTestAta = 0xB0;
constexpr uint8_t kSimSelfTestScsi = 0x1D;

// What met the unreadable block: a host's read, a host's verification
// (VERIFY of SBC, READ VERIFY SECTORS (EXT) of ACS: the drive reads the
// blocks and moves no data) or a self-test. The command a failure names
// tells them apart on either transport: no command of one set that reads
// the medium has the code of one of the other set that does.
enum class SimFailedIn : uint8_t { Read, Verify, SelfTest };
SimFailedIn simFailedIn(const SimReadFailure& failure);

// Failures counted by what met the block; each count stays at its largest
// value.
struct SimFailureCounts {
  uint64_t reads = 0;
  uint64_t verifies = 0;
  uint64_t selfTests = 0;

  uint64_t of(SimFailedIn in) const;
  void add(SimFailedIn in, uint64_t count);
  // The failures of the host's commands, those its error logs show.
  uint64_t byHost() const;
  uint64_t total() const;
  bool operator==(const SimFailureCounts&) const = default;
};

class SimReadFailures {
 public:
  // The internal log's sense log, the largest log that shows a failure,
  // holds 240 records: the drive keeps its latest 240 failures.
  static constexpr size_t kKept = 240;
  // The pending list holds at most 1024 blocks; a block that fails a read
  // past that still fails and is still logged, but is not listed (nor
  // counted) as pending.
  static constexpr size_t kMaxPending = 1024;

  // A failed read: kept (the oldest one dropped past kKept, still counted),
  // and its block made pending. Blocks the medium reads again leave the
  // list first.
  void record(const SimReadFailure& failure, const SimMedia& media);
  // The latest failures, oldest first; those counted before them, which
  // the drive no longer keeps; and all of them.
  const std::deque<SimReadFailure>& recent() const { return recent_; }
  const SimFailureCounts& earlier() const { return earlier_; }
  SimFailureCounts counts() const;
  uint64_t total() const { return counts().total(); }
  // The blocks that failed a read and are still unreadable, ascending.
  std::vector<uint64_t> pending(const SimMedia& media) const;
  // Drops the pending blocks the medium reads again (a write cleared them).
  void forgetReadable(const SimMedia& media);

  // What a drive kept before this run: false, changing nothing, when it is
  // more than this store keeps.
  bool restore(const std::vector<SimReadFailure>& recent, const SimFailureCounts& earlier,
               const std::vector<uint64_t>& pending);

  bool operator==(const SimReadFailures&) const = default;

 private:
  std::deque<SimReadFailure> recent_;
  SimFailureCounts earlier_;
  std::set<uint64_t> pending_;
};

}  // namespace QordexSim
