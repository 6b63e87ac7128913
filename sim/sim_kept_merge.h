// Runs of the program at the same time that change one simulated drive:
// each saves, under the state's lock, the drive's record as the file holds
// it then with this run's own changes made on it, so that no run undoes
// what another saved meanwhile. This run's changes are what differs between
// its record as it last saved it (base) and as it is now (mine); the
// file's record is theirs. Field by field, each as its entry in
// kKeptFieldMerges says, a field not named there as one Value:
//  - Value: one fact (a self-test under way, a log page, an erasure): as
//    this run has it when this run changed it, else as theirs;
//  - Keys: an object of settings independent of each other: each member
//    as a Value;
//  - ModeValues: a SAS drive's mode pages, their current values
//    ("mode_current") and saved ones ("mode_saved") together, page by page
//    and bit by bit: the bits this run changed over the other run's, a
//    saved bit this run changed with its current value (as the MODE
//    SELECT that saved it set both), so that the pages read as the other
//    run's MODE SELECTs followed by this run's; the two lists as one Value
//    (this run's, when it changed either) when their shapes differ;
//  - Entries: a list that runs add to and take from independently (logged
//    entries, listed blocks): theirs, less the entries this run took away,
//    then the entries this run added, in its order. The list may come out
//    longer than either run's: its reader keeps what it can hold;
//  - Medium: the drive's medium, block range by block range
//    (simMergeKeptMedia), when the three records have one erasure; else
//    the medium goes with the erasure taken.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sim/sim_kept_media.h"

namespace QordexSim {

enum class SimKeptMerge { Value, Keys, ModeValues, Entries, Medium };

struct SimKeptFieldMerge {
  const char* field;
  SimKeptMerge merge;
};

// The fields of a drive's record that merge otherwise than as one value.
inline constexpr SimKeptFieldMerge kKeptFieldMerges[] = {
    {"settings", SimKeptMerge::Keys},
    {"mode_current", SimKeptMerge::ModeValues},
    {"mode_saved", SimKeptMerge::ModeValues},
    {"media", SimKeptMerge::Medium},
    // The host reads a drive failed and the blocks they left pending.
    {"failed_reads", SimKeptMerge::Entries},
    {"pending_blocks", SimKeptMerge::Entries},
};

// The drive's medium where a record keeps none: as the description made it
// (or as a kept erasure leaves it), of blockSize bytes a block and
// nativeBlocks in all.
struct SimKeptMediumFrame {
  uint32_t blockSize = 0;
  uint64_t nativeBlocks = 0;
  SimKeptMedia described;
};

struct SimKeptMerged {
  std::string record;
  // Blocks of data the merged medium holds past what a record keeps.
  uint64_t blocksNotKept = 0;
};

// The records as JSON objects, as simKeptRecordJson writes them; mine as it
// is when one of them is no object.
SimKeptMerged simMergeKeptRecord(std::string_view base, std::string_view mine, std::string_view theirs,
                                 const SimKeptMediumFrame& frame,
                                 std::span<const SimKeptFieldMerge> fields = kKeptFieldMerges);

}  // namespace QordexSim
