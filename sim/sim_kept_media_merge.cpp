// Merging what one run changed on a kept medium into the medium as another
// run saved it: block range by block range, so that two runs writing one
// drive at once each keep the blocks they wrote.
#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/sim_extents.h"
#include "sim/sim_kept_media.h"

namespace QordexSim {
namespace {

using Range = SimMedia::Range;

// What a block reads as: data held byte for byte, or a fill pattern.
struct Content {
  bool data = false;
  uint32_t pattern = 0;
};

// What the blocks of a medium read as, asked for in rising order.
class ContentWalk {
 public:
  explicit ContentWalk(const SimMedia& media) : media_(media), fills_(media.fills()), data_(media.dataRanges()) {}
  Content at(uint64_t lba) {
    if (covering(data_, data_i_, lba) != nullptr) return {true, 0};
    if (const Range* r = covering(fills_, fill_i_, lba)) return {false, r->pattern};
    return {false, media_.pattern()};
  }
  const std::vector<Range>& fills() const { return fills_; }
  const std::vector<Range>& data() const { return data_; }

 private:
  static const Range* covering(const std::vector<Range>& list, size_t& i, uint64_t lba) {
    while (i < list.size() && list[i].lba + list[i].count <= lba) ++i;
    return i < list.size() && list[i].lba <= lba ? &list[i] : nullptr;
  }
  const SimMedia& media_;
  std::vector<Range> fills_;
  std::vector<Range> data_;
  size_t fill_i_ = 0;
  size_t data_i_ = 0;
};

SimExtents<bool> blockSet(const std::vector<Range>& ranges) {
  SimExtents<bool> set;
  for (const Range& r : ranges) set.assign(r.lba, r.lba + r.count, true);
  return set;
}

// The blocks of a not in b.
SimExtents<bool> without(const std::vector<Range>& a, const std::vector<Range>& b) {
  SimExtents<bool> set = blockSet(a);
  for (const Range& r : b) set.clear(r.lba, r.lba + r.count);
  return set;
}

}  // namespace

std::optional<SimKeptMedia> simMergeKeptMedia(const SimKeptMedia& base, const SimKeptMedia& mine,
                                              const SimKeptMedia& theirs, uint32_t blockSize, uint64_t nativeBlocks) {
  for (const SimKeptMedia* kept : {&base, &mine, &theirs})
    if (!simKeptMediaFits(*kept, blockSize, nativeBlocks, nativeBlocks)) return std::nullopt;
  auto build = [&](const SimKeptMedia& kept) {
    SimMedia media(blockSize, nativeBlocks);
    media.setKeepsWriteRecord(false);
    simApplyKeptMedia(kept, media);
    return media;
  };
  const SimMedia before = build(base);
  const SimMedia now = build(mine);
  SimMedia merged = build(theirs);
  // Taken before this run's contents are copied over it: the copy is no
  // write of this run that made a block readable.
  const std::vector<Range> badTheirs = merged.uncorrectableRanges();

  // Between two neighbouring bounds of the ranges of base and mine, each
  // reads as one thing throughout (data compared byte for byte).
  ContentWalk walkBefore(before), walkNow(now);
  std::vector<uint64_t> bounds = {0, nativeBlocks};
  for (const ContentWalk* walk : {&walkBefore, &walkNow})
    for (const auto* list : {&walk->fills(), &walk->data()})
      for (const Range& r : *list) bounds.insert(bounds.end(), {r.lba, r.lba + r.count});
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  Bytes was, is;
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    const uint64_t lba = bounds[i], count = bounds[i + 1] - lba;
    const Content a = walkBefore.at(lba), b = walkNow.at(lba);
    if (!a.data && !b.data) {
      if (a.pattern != b.pattern) merged.fill(lba, count, b.pattern);
      continue;
    }
    // A stretch of data lies within a kept data range: at most
    // SimKeptMedia::kMaxDataBytes.
    was.resize(size_t(count) * blockSize);
    is.resize(was.size());
    before.read(lba, uint32_t(count), was);
    now.read(lba, uint32_t(count), is);
    if (was == is) continue;
    if (b.data)
      merged.write(lba, uint32_t(count), is);
    else
      merged.fill(lba, count, b.pattern);
  }

  // Uncorrectable: theirs, less what this run made readable, with what this
  // run made uncorrectable, as one medium takes them: past the ranges it
  // holds, a mark of this run's is refused as the drive refuses it.
  SimMedia bad(blockSize, nativeBlocks);
  bad.setKeepsWriteRecord(false);
  for (const Range& r : badTheirs) bad.markUncorrectable(r.lba, r.count);
  const std::vector<Range> badBefore = before.uncorrectableRanges(), badNow = now.uncorrectableRanges();
  const SimExtents<bool> madeReadable = without(badBefore, badNow), madeBad = without(badNow, badBefore);
  for (const auto& [lba, extent] : madeReadable.ranges()) bad.fill(lba, extent.end - lba, 0);
  for (const auto& [lba, extent] : madeBad.ranges()) bad.markUncorrectable(lba, extent.end - lba);
  SimKeptMedia out = simCaptureMedia(merged);
  out.uncorrectable = bad.uncorrectableRanges();
  return out;
}

}  // namespace QordexSim
