// The journal of a run on simulated drives: one line per command a drive
// received, the drive's index, then "scsi" and the CDB bytes and/or "ata"
// and the interleaved taskfile the ATA side ran, in hex, and last
// "overlapped" for a command that reached the drive while another to it was
// still in flight (SimDrive::overlaps). Each line is
// written when its command ends, so the program keeps nothing of a run that
// sends millions of commands, and the file holds every command that ended
// however the run ends (an abort leaves by _Exit, which runs no destructor).
#pragma once

#include <cstddef>
#include <string>

#include "sim/sim_types.h"

namespace QordexSim {

class SimJournal {
 public:
  // Opens path for appending (created when missing), a regular file only,
  // without waiting for what stands there. A file that cannot be opened
  // takes nothing.
  explicit SimJournal(const std::string& path);
  ~SimJournal();
  SimJournal(const SimJournal&) = delete;
  SimJournal& operator=(const SimJournal&) = delete;

  // Appends the line of a command drive received. Safe from any thread:
  // one append per line, which the file system does not interleave.
  void write(size_t drive, const SimCommandRecord& command) const;
  // What stands at the path instead of a regular file ("Is a FIFO"); empty
  // when the path held one or nothing.
  const std::string& refusal() const { return refusal_; }

 private:
  int fd_ = -1;
  std::string refusal_;
};

}  // namespace QordexSim
