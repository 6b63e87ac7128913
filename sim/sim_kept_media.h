// What a simulated drive's medium keeps between runs of the program: the
// pattern it reads as, the ranges that read as another pattern (erased on
// their own or written with a fill, as every write of this program is), the
// blocks written with other data and the blocks that are uncorrectable. In
// a drive's record of the kept-state file:
//
//   "media": {"pattern": 0, "fills": [[lba, count, pattern], ...],
//             "data": [[lba, "<hex of whole blocks>"], ...],
//             "uncorrectable": [[lba, count], ...]}
//
// Fills are ranges, so a run that writes the whole drive with one pattern
// keeps one entry. Blocks of other data are kept byte for byte up to
// kMaxDataBytes a drive; past that their contents are not kept, which the
// caller is told, since the next run would read them as the pattern below.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/sim_media.h"

namespace QordexSim {

struct SimKeptMedia {
  static constexpr uint64_t kMaxDataBytes = 256 << 10;

  uint32_t pattern = 0;
  std::vector<SimMedia::Range> fills;
  std::vector<std::pair<uint64_t, Bytes>> data;
  std::vector<SimMedia::Range> uncorrectable;
  // Blocks written with other data whose contents are not kept.
  uint64_t blocksNotKept = 0;
  bool operator==(const SimKeptMedia&) const = default;
};

SimKeptMedia simCaptureMedia(const SimMedia& media);
void simWriteKeptMedia(rapidjson::Writer<rapidjson::StringBuffer>& w, const SimKeptMedia& kept);
// Takes exactly the keys above, with values in range and at most as many
// uncorrectable ranges as a medium holds; false for anything else. More
// fills than a medium holds are coarsened as a medium coarsens them.
bool simReadKeptMedia(const rapidjson::Value& v, SimKeptMedia* kept);
// Whether a kept state's text (a document of any shape) lists, under any
// "uncorrectable" key, more ranges than a medium holds: found as the text
// is read, without building the document, so that a file of millions of
// them is refused as fast as it is read up to the one past the bound. A
// text that is no JSON or nested deeper than any state is left to the
// document's reader to refuse.
bool simKeptMediaListTooLong(std::string_view text);
// Whether the kept medium fits one of blockSize bytes a block, blocks
// accessible and nativeBlocks in all: data past the accessible blocks or not
// of whole blocks, or a range past the native ones, does not.
bool simKeptMediaFits(const SimKeptMedia& kept, uint32_t blockSize, uint64_t blocks, uint64_t nativeBlocks);
// Gives the medium what was kept; the caller has checked that it fits.
void simApplyKeptMedia(const SimKeptMedia& kept, SimMedia& media);

// The medium another run saved (theirs) with the changes this run made on
// it since it was base (mine now), block range by block range: the blocks
// whose contents this run changed read as this run has them, the others as
// theirs; this run's blocks made uncorrectable are, those it made readable
// are not, the others as theirs. All three of one block size and native
// block count; nullopt when one does not fit them. Data past kMaxDataBytes
// in all is counted in blocksNotKept (sim_kept_media_merge.cpp).
std::optional<SimKeptMedia> simMergeKeptMedia(const SimKeptMedia& base, const SimKeptMedia& mine,
                                              const SimKeptMedia& theirs, uint32_t blockSize, uint64_t nativeBlocks);

}  // namespace QordexSim
