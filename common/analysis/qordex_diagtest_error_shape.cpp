// Error shape: track lengths from the zone table, gaps between target LBAs
// and the rules that name the shape.
#include "common/analysis/qordex_diagtest_error_shape.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace QordexHandlers {

using DezozuDevlib::_QorInternalLogDataTuple;

namespace {

// Turns target LBAs into a shape code in three steps that build on each other: the zone table
// gives the shortest and longest track, the gaps between successive targets are judged against
// these lengths, and a chain of rules picks the code from the flags and the verification counts.
// No state is kept between calls; results travel through reference parameters and the flag record.
// The table is nested by head or by zone, and one walker serves both through a description of
// labels and counts.
struct ZoneTableShape {
  const char* outerLabel;
  unsigned outerCount;
  const char* innerLabel;
  unsigned innerCount;
};

// Families 0 and 1 list the table by head, the others by zone.
constexpr ZoneTableShape kByHead = {"Head", 12, "Zone", 36};
constexpr ZoneTableShape kByZone = {"Zone", 33, "Head", 18};

std::string label(const char* pattern, const char* name, unsigned index, const char* field = "") {
  char text[128];
  std::snprintf(text, sizeof text, pattern, name, index, field);
  return text;
}

void readZoneTable(const _QorInternalLogDataTuple& part, const ZoneTableShape& shape, uint16_t& min, uint16_t& max) {
  const auto& items = part.items;
  auto title = std::find_if(items.begin(), items.end(), [](const auto& item) { return item.name == "Zone Table Log"; });
  if (title == items.end()) return;
  size_t p = size_t(title - items.begin()) + 1;
  for (unsigned i = 0; i < shape.outerCount && p < items.size(); ++i) {
    if (items[p].name != label("%s [%u] : ", shape.outerLabel, i)) continue;  // the next i on the same item
    ++p;
    for (unsigned j = 0; j < shape.innerCount; ++j) {
      if (p + 1 < items.size() && items[p + 1].name == label("%s [%u] : %s", shape.innerLabel, j, "Sector per Track")) {
        uint64_t v = items[p + 1].value;
        if (min == 0) min = uint16_t(v);
        if (v != 0 && v < min) min = uint16_t(v);
        if (v > max) max = uint16_t(v);
      }
      // An inner entry takes two items, the second holding the sector count. The step is taken
      // even without a match, so a head with 36 zones spans 1 + 2 x 36 = 73 items.
      p += 2;
    }
  }
}

}  // namespace

void fa_read_track_length(const DezozuDevlib::QorDevGenData<_QorInternalLogDataTuple>& log, uint32_t family,
                          uint8_t logicalPerPhysical, uint16_t& shortest, uint16_t& longest) {
  const ZoneTableShape& shape = family <= 1 ? kByHead : kByZone;
  uint16_t min = 0xFFFF, max = 0;
  for (const _QorInternalLogDataTuple& part : log.items)
    if (part.name == "Event log file") readZoneTable(part, shape, min, max);
  // 500 physical sectors of 8 logical ones make 4000. Without a zone table 8 x 0xFFFF wraps to
  // 65528 while longest is 0, so no gap can lie between the two.
  shortest = uint16_t(logicalPerPhysical * min);
  longest = uint16_t(logicalPerPhysical * max);
}

void fa_analyze_lba_gaps(const std::vector<uint64_t>& targets, uint16_t shortest, uint16_t longest,
                         FaGapAnalysis& gaps) {
  std::vector<uint64_t> gapList;
  for (size_t i = 1; i < targets.size(); ++i)
    gapList.push_back(targets[i] > targets[i - 1] ? targets[i] - targets[i - 1] : targets[i - 1] - targets[i]);
  uint64_t sum = 0;
  if (gapList.size() >= 2) {
    uint64_t previous = gapList.front();
    for (uint64_t g : gapList) {
      // A gap of one logical sector, or of one 4K sector of eight, continues a run.
      if (g == 1 || g == 8)
        sum += g;
      else
        gaps.gapsContiguous = false;
      // Asks whether a gap is about one track long: with tracks of 3000 to 4000 sectors, 3500
      // passes and 100 does not.
      if (g < shortest || g > longest) gaps.gapsWithinTrack = false;
      if (g != previous) gaps.gapsVary = true;
      previous = g;
    }
  }
  gaps.runWithinTrack = sum <= longest;
  if (!targets.empty()) {
    auto [low, high] = std::minmax_element(targets.begin(), targets.end());
    gaps.lbaSpread = *high - *low;
  }
}

// The first matching rule wins, so the order counts. Targets 100, 108, 116 have gaps of 8 and 8,
// which form a run of 16 and give 2 if that fits the longest track.
uint16_t fa_error_shape(const FaShapeInputs& in, const FaGapAnalysis& gaps) {
  if (in.dupResult == 0) return 0;
  if (!in.duplicated) return 15;
  if (in.targets == 1) return 4;
  if (in.successes == 0 && in.failures == in.targets) return 6;
  if (gaps.gapsContiguous) return gaps.runWithinTrack ? 2 : 7;
  if (gaps.gapsWithinTrack) return gaps.gapsVary ? 3 : 1;
  if (gaps.lbaSpread < in.longest) return 5;
  // The limit is cut to a whole number: for 14 targets 2.8 becomes 2, so three failures are
  // enough.
  if (in.failures > uint64_t(double(in.targets) * 0.2)) return 8;
  return 15;
}

}  // namespace QordexHandlers
