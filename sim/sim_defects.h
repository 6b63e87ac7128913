// Defects a simulated drive has grown at chosen LBAs. A defect that
// reproduces makes reads of its block fail; whether or not it reproduces,
// the drive has recorded it (a SATA drive in its Extended Comprehensive
// SMART error log and, when asked, its self-test logs). A write decides its
// fate: it cures the block, reallocates it (SMART attribute 5 rises), or
// fails and leaves it pending. Attribute 197 counts the blocks still
// pending: those of reproducing defects that no write has fixed yet, and
// those a failed read left pending since (SimDrive::pendingBlocks). A
// defect described as reallocated was moved to a spare before: its block
// reads, and it counts among the grown defects from the start.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_media.h"

namespace QordexSim {

struct SimAtaState;

enum class SimDefectWrite { Cure, Reallocate, Fail };

struct SimDefect {
  uint64_t lba = 0;
  bool reproduces = true;
  SimDefectWrite onWrite = SimDefectWrite::Cure;
  bool selfTestLog = false;   // a failed self-test names it too
  bool withCommands = true;   // the error-log entry keeps the commands that led to it
  bool reallocated = false;   // moved to a spare before the drive came: readable, in the grown list
};

// The "defects" key of a drive description: an array of objects with "lba"
// (required), "reproduces", "write" ("cure", "reallocate", "fail"),
// "self_test", "commands" and "reallocated". False for anything else.
bool simReadDefects(const rapidjson::Value& v, std::vector<SimDefect>* out);

// Marks the medium: a reproducing defect's block reads as uncorrectable, and
// one that fails writes keeps failing them. False when the medium could not
// take every block on it (more ranges than it keeps).
bool simMarkDefects(const std::vector<SimDefect>& defects, SimMedia& media);

// Counts from the medium's state: blocks of reproducing defects still
// unreadable, and those of reallocating defects that a write has fixed.
uint64_t simPendingDefects(const std::vector<SimDefect>& defects, const SimMedia& media);
// The blocks still pending, in the order of the defects.
std::vector<uint64_t> simPendingDefectLbas(const std::vector<SimDefect>& defects, const SimMedia& media);
uint64_t simReallocatedDefects(const std::vector<SimDefect>& defects, const SimMedia& media);
// The LBAs of the reallocated blocks (those described so, then those a
// write reallocated), in description order: the drive's grown defects.
std::vector<uint64_t> simReallocatedLbas(const std::vector<SimDefect>& defects, const SimMedia& media);

// A SATA drive that can have pending blocks (grown defects, blocks
// described unreadable) counts them in attribute C5h, added to a drive
// described without it.
void simAtaCountPending(SimAtaState& state);

// A SATA drive's records of its defects: one Extended Comprehensive SMART
// error log (03h) entry each, a READ FPDMA QUEUED that ended in an
// uncorrectable error, the newest last; and a failed read-element
// self-test for each defect asked for there.
void simRecordAtaDefects(const std::vector<SimDefect>& defects, SimAtaState& state);

}  // namespace QordexSim
