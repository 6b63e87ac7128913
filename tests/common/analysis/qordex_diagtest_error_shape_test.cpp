// Error shapes from target LBAs, duplication statistics and track lengths.
#include "common/analysis/qordex_diagtest_error_shape.h"

#include <gtest/gtest.h>

#include "testutil/fa_log_builder.h"

namespace QordexHandlers {
namespace {

// One row of the rules table. The order of the members matters, since the rows are plain brace
// lists and two neighbouring counts could be swapped unnoticed.
struct ShapeCase {
  const char* name;
  std::vector<uint64_t> lbas;
  uint64_t failures;
  uint64_t successes;
  qor_status_t dupResult;
  bool duplicated;
  uint16_t expected;
};

// Tracks of 400 to 600 logical sectors.
uint16_t shapeOf(const ShapeCase& c) {
  // The gaps have to be analysed first, because the shape is decided from them together with the
  // duplication result and the counts.
  FaGapAnalysis gaps;
  fa_analyze_lba_gaps(c.lbas, 400, 600, gaps);
  return fa_error_shape({c.dupResult, c.duplicated, c.failures, c.successes, c.lbas.size(), 600}, gaps);
}

// Several rules can fit one row, so their order shows: one LBA that only failed gives 4, not the 6
// of "all failed", and a step result of 0 gives 0 whatever the gaps are. Equal gaps of 500 lie
// within 400 to 600 and give 1; gaps of 500 and 550 also do but differ, which gives 3.
TEST(FaErrorShape, Rules) {
  const std::vector<uint64_t> scattered{10, 5000, 90000, 123456, 700000, 800123, 999999, 1500000, 1600001, 2000000};
  const ShapeCase kCases[] = {
      {"run of four", {1000, 1001, 1002, 1003}, 0, 1, 1, true, 2},
      {"run of 4K sectors", {1000, 1008, 1016}, 0, 1, 1, true, 2},
      {"one LBA", {1000}, 1, 0, 1, true, 4},
      {"nothing duplicated", {1000, 2000}, 1, 1, 1, false, 15},
      {"step result 0", {1000, 2000}, 1, 1, 0, true, 0},
      {"all failed", {1000, 5000}, 2, 0, 1, true, 6},
      {"a track apart", {100, 600, 1100}, 1, 1, 1, true, 1},
      {"within a track, varying", {100, 600, 1150}, 1, 1, 1, true, 3},
      {"ten scattered, 3 failures", scattered, 3, 5, 1, true, 8},
      {"ten scattered, 2 failures", scattered, 2, 5, 1, true, 15},
      {"close but not a run", {100, 103, 110}, 1, 1, 1, true, 5},
  };
  for (const ShapeCase& c : kCases) EXPECT_EQ(shapeOf(c), c.expected) << c.name;
}

TEST(FaErrorShape, GapsOfLbasAboveFourGiB) {
  // Neighbours whose low 32 bits are equal still lie 2^32 sectors apart.
  FaGapAnalysis gaps;
  fa_analyze_lba_gaps({0x1'0000'0000, 0x2'0000'0000, 0x3'0000'0000}, 400, 600, gaps);
  EXPECT_FALSE(gaps.gapsContiguous);
  EXPECT_FALSE(gaps.gapsWithinTrack);
  EXPECT_FALSE(gaps.gapsVary);
  // Highest minus lowest, kept in 64 bits.
  EXPECT_EQ(gaps.lbaSpread, 0x2'0000'0000u);

  // A gap across the 32-bit boundary is its true distance, not a wrapped one.
  FaGapAnalysis across;
  // Both gaps are 1, so the three LBAs form a run even though the low 32 bits wrap from FFFFFFFFh
  // to 0.
  fa_analyze_lba_gaps({0xFFFF'FFFF, 0x1'0000'0000, 0x1'0000'0001}, 400, 600, across);
  EXPECT_TRUE(across.gapsContiguous);
  EXPECT_TRUE(across.runWithinTrack);
}

TEST(FaErrorShape, TrackLengthFromTheZoneTable) {
  testutil::FaLogBuilder zones;
  zones.part("Event log file").item("Other").item("Zone Table Log");
  // Sectors per track by zone and head. The 0 lies among real values to show that it does not
  // become the minimum.
  const uint64_t sectors[2][3] = {{500, 0, 610}, {450, 700, 520}};
  for (unsigned z = 0; z < 2; ++z) {
    char title[32];
    std::snprintf(title, sizeof title, "Zone [%u] : ", z);
    zones.item(title);
    for (unsigned h = 0; h < 18; ++h) {
      char cyl[64], spt[64];
      std::snprintf(cyl, sizeof cyl, "Head [%u] : Cylinder", h);
      std::snprintf(spt, sizeof spt, "Head [%u] : Sector per Track", h);
      // The table always has 18 heads; those past the third get 0.
      zones.item(cyl, 1).item(spt, h < 3 ? sectors[z][h] : 0);
    }
  }
  uint16_t shortest = 0, longest = 0;
  fa_read_track_length(zones.log(), 2, 1, shortest, longest);
  EXPECT_EQ(shortest, 450u);  // 0 is no track length
  EXPECT_EQ(longest, 700u);
  fa_read_track_length(zones.log(), 3, 8, shortest, longest);
  // The factor 8 scales both lengths: 450 * 8 = 3600 and 700 * 8 = 5600.
  EXPECT_EQ(shortest, 3600u);
  EXPECT_EQ(longest, 5600u);
  // Families 0 and 1 list heads first: this table is not theirs.
  fa_read_track_length(zones.log(), 0, 1, shortest, longest);
  // The lengths from the call before do not survive: without a matching table the outputs hold the
  // starting values of the search, with the shortest above the longest.
  EXPECT_EQ(shortest, 0xFFFFu);
  EXPECT_EQ(longest, 0u);
}

}  // namespace
}  // namespace QordexHandlers
