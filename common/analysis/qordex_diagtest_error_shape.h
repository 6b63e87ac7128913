// How the LBAs behind a drive's errors lie on the disk: one LBA, a run of
// neighbouring sectors, errors a track apart, errors within one track, or
// scattered. The on-site analysis judges it from the error-duplication
// step's target LBAs and statistics and the zone table's track lengths.
#pragma once

#include <cstdint>
#include <vector>

#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"
#include "osl/qor_status.h"

namespace QordexHandlers {

// The gap flags between neighbouring target LBAs.
struct FaGapAnalysis {
  bool gapsWithinTrack = true;
  bool gapsContiguous = true;
  bool gapsVary = false;
  bool runWithinTrack = false;
  uint64_t lbaSpread = 0;  // highest minus lowest target LBA
};

// Shortest and longest track of the zone table in logical sectors; without a
// zone table logicalPerPhysical x 0xFFFF and 0 (kept to 16 bits).
void fa_read_track_length(const DezozuDevlib::QorDevGenData<DezozuDevlib::_QorInternalLogDataTuple>& log,
                          uint32_t family, uint8_t logicalPerPhysical, uint16_t& shortest, uint16_t& longest);

// Sets the gap flags of the targets (in their recorded order). Gaps are the
// distances of whole 64-bit LBAs.
void fa_analyze_lba_gaps(const std::vector<uint64_t>& targets, uint16_t shortest, uint16_t longest,
                         FaGapAnalysis& gaps);

struct FaShapeInputs {
  qor_status_t dupResult = 0;  // recorded result of the error-duplication step
  bool duplicated = false;     // the step performed its duplication
  uint64_t failures = 0;       // read verification failures
  uint64_t successes = 0;      // read verification successes
  uint64_t targets = 0;        // number of target LBAs
  uint16_t longest = 0;
};

// The error-shape code 0-15.
uint16_t fa_error_shape(const FaShapeInputs& in, const FaGapAnalysis& gaps);

}  // namespace QordexHandlers
