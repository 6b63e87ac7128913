// The journal a run of the built program on simulated drives leaves
// (QORDEX_VIRTUAL_JOURNAL, sim/sim_journal.h), read back command by command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qortest {

// One command a simulated drive received during a run of the built program.
struct DriveCommand {
  size_t drive = 0;               // index in the drive set
  std::vector<uint8_t> cdb;       // empty for a native ATA command
  std::vector<uint8_t> taskfile;  // the interleaved taskfile the ATA side ran
  bool overlapped = false;        // it reached the drive while another to it was in flight
  uint8_t opcode() const { return cdb.empty() ? 0 : cdb[0]; }
  uint8_t ataCommand() const { return taskfile.size() > 12 ? taskfile[12] : 0; }
};

// Every command in the journal at path, oldest first; of a run under way,
// those that had ended when it is called. None when there is no journal.
std::vector<DriveCommand> readDriveJournal(const std::string& path);

}  // namespace qortest
