// Sparse media: unwritten blocks read as zeros, writes are read back, and
// nothing moves outside the drive or the buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sim/sim_media.h"

using QordexSim::Bytes;
using QordexSim::SimMedia;

TEST(SimMedia, KeepsWritesAndRefusesWhatDoesNotFit) {
  SimMedia media(512, 1000);
  Bytes block(1024, 0xAB);
  block[700] = 0x01;  // not a fill: the bytes are held
  ASSERT_TRUE(media.write(998, 2, block));
  EXPECT_EQ(media.blocksStored(), 2u);

  Bytes back(1536, 0xFF);
  ASSERT_TRUE(media.read(997, 3, back));
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 512), Bytes(512, 0)) << "never written";
  EXPECT_EQ(Bytes(back.begin() + 512, back.end()), block);

  EXPECT_FALSE(media.write(999, 2, block)) << "past the last block";
  EXPECT_FALSE(media.read(UINT64_MAX, 2, back)) << "range wraps";
  EXPECT_FALSE(media.read(0, 4, back)) << "buffer shorter than the blocks";
  EXPECT_EQ(media.blocksStored(), 2u);
  EXPECT_EQ(media.writeRecord(), (std::vector<SimMedia::WriteRecord>{{998, 2}})) << "refused writes are not recorded";
}

// Writes of one byte value (kept as runs), writes of mixed data (kept in
// chunks), overwrites of either by the other and erased ranges, in a fixed
// random order, read back exactly as a plain copy of the medium holds them.
TEST(SimMedia, ReadsBackWhatARandomMixOfWritesAndErasesLeft) {
  constexpr uint32_t kBlock = 8;
  constexpr uint64_t kBlocks = 1000;
  SimMedia media(kBlock, kBlocks);
  Bytes model(kBlock * kBlocks, 0);
  std::vector<bool> written(kBlocks, false);
  std::mt19937 random(82);
  for (int step = 0; step < 400; ++step) {
    const uint64_t lba = random() % kBlocks;
    const uint32_t count = uint32_t(1 + random() % std::min<uint64_t>(300, kBlocks - lba));
    const std::string where = "step " + std::to_string(step) + ", blocks " + std::to_string(lba) + "+" +
                              std::to_string(count);
    Bytes data(size_t(count) * kBlock);
    switch (random() % 4) {
      case 0:  // one byte value throughout, often the same as a neighbour's
        std::fill(data.begin(), data.end(), uint8_t(random() % 3 * 0x55));
        break;
      case 1:  // mixed data
        for (uint8_t& byte : data) byte = uint8_t(random());
        break;
      case 2:  // one byte value but for the last byte
        std::fill(data.begin(), data.end(), 0xA5);
        data.back() = 0x5A;
        break;
      default: {
        const uint32_t pattern = random() % 2 ? 0x11111111u : 0x01020304u;
        media.eraseBlocks(lba, count, pattern);
        for (uint64_t b = lba; b < lba + count; ++b) {
          written[b] = false;
          for (unsigned i = 0; i < kBlock; ++i) model[b * kBlock + i] = uint8_t(pattern >> (8 * (i % 4)));
        }
        data.clear();
      }
    }
    if (!data.empty()) {
      ASSERT_TRUE(media.write(lba, count, data)) << where;
      std::copy(data.begin(), data.end(), model.begin() + lba * kBlock);
      for (uint64_t b = lba; b < lba + count; ++b) written[b] = true;
    }
    Bytes back(model.size());
    ASSERT_TRUE(media.read(0, kBlocks, back)) << where;
    ASSERT_EQ(back, model) << where;
    ASSERT_LE(media.blocksStored(), size_t(std::count(written.begin(), written.end(), true))) << where;
  }
  // A fill over the whole medium leaves nothing held.
  ASSERT_TRUE(media.write(0, uint32_t(kBlocks), Bytes(kBlock * kBlocks, 0x3C)));
  EXPECT_EQ(media.blocksStored(), 0u);
}

// The medium as ranges: writes of one fill join into one range, other data
// is a range of its own, and an erase of part of the medium cuts both.
TEST(SimMedia, RangesOfFillsAndData) {
  using Range = SimMedia::Range;
  SimMedia media(512, 1000);
  for (uint64_t lba = 10; lba < 20; ++lba) ASSERT_TRUE(media.write(lba, 1, Bytes(512, 0x11)));
  Bytes data(512);
  data[3] = 1;
  ASSERT_TRUE(media.write(15, 1, data));
  ASSERT_TRUE(media.write(30, 1, data));
  EXPECT_EQ(media.fills(), (std::vector<Range>{{10, 5, 0x11111111}, {16, 4, 0x11111111}}));
  EXPECT_EQ(media.dataRanges(), (std::vector<Range>{{15, 1, 0}, {30, 1, 0}}));

  media.eraseBlocks(12, 20, 0xFFFFFFFF);
  EXPECT_EQ(media.fills(), (std::vector<Range>{{10, 2, 0x11111111}, {12, 20, 0xFFFFFFFF}}));
  EXPECT_EQ(media.dataRanges(), (std::vector<Range>{}));

  // A restored fill reads as a written one, with nothing held per block.
  SimMedia restored(512, 1000);
  ASSERT_TRUE(restored.fill(10, 2, 0x11111111));
  EXPECT_FALSE(restored.fill(999, 2, 0)) << "past the last block";
  Bytes back(3 * 512);
  ASSERT_TRUE(restored.read(9, 3, back));
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 512), Bytes(512, 0));
  EXPECT_EQ(Bytes(back.begin() + 512, back.end()), Bytes(1024, 0x11));
  EXPECT_EQ(restored.blocksStored(), 0u);
}

// Uncorrectable blocks are ranges: a range of any length is one entry, a
// write makes the blocks it covers readable again, and each change counts.
TEST(SimMedia, UncorrectableRanges) {
  using Range = SimMedia::Range;
  const uint64_t blocks = 15628053168;
  SimMedia media(512, blocks);
  uint64_t changes = media.changes();
  ASSERT_TRUE(media.markUncorrectable(4, 3));
  EXPECT_GT(media.changes(), changes);
  ASSERT_TRUE(media.markUncorrectable(7, blocks - 7)) << "the rest of the drive";
  EXPECT_EQ(media.uncorrectableRanges(), (std::vector<Range>{{4, blocks - 4, 0}}));
  EXPECT_FALSE(media.markUncorrectable(blocks - 1, 2)) << "past the last block";

  changes = media.changes();
  ASSERT_TRUE(media.write(1000, 2, Bytes(1024, 0x5A)));
  EXPECT_GT(media.changes(), changes);
  EXPECT_EQ(media.uncorrectableRanges(), (std::vector<Range>{{4, 996, 0}, {1002, blocks - 1002, 0}}));
  EXPECT_EQ(media.firstUncorrectable(0, 4), std::nullopt);
  EXPECT_EQ(media.firstUncorrectable(0, 5), std::optional<uint64_t>(4));
  EXPECT_EQ(media.firstUncorrectable(1000, 2), std::nullopt) << "rewritten";
  EXPECT_EQ(media.firstUncorrectable(1000, 3), std::optional<uint64_t>(1002));
  EXPECT_EQ(media.firstUncorrectable(500, 1), std::optional<uint64_t>(500)) << "inside a range";
}

// Marks of single blocks at random places cost a range each: the medium
// holds at most its bound of ranges. A mark that would add one more is
// refused (one that joins or lies within a range is not), and a write that
// would cut a range in two when the medium holds that many leaves the
// longer part alone uncorrectable.
TEST(SimMedia, UncorrectableRangesStayWithinTheBound) {
  constexpr uint64_t kBound = SimMedia::kMaxUncorrectableRanges;
  SimMedia media(512, 100000);
  ASSERT_TRUE(media.markUncorrectable(50000, 100)) << "one long range";
  for (uint64_t n = 0; n + 1 < kBound; ++n) ASSERT_TRUE(media.markUncorrectable(2 * n)) << n;
  ASSERT_EQ(media.uncorrectableRanges().size(), kBound);
  const uint64_t changes = media.changes();
  EXPECT_FALSE(media.markUncorrectable(60000)) << "one range more";
  EXPECT_EQ(media.changes(), changes) << "refused: nothing marked";
  EXPECT_EQ(media.firstUncorrectable(60000, 1), std::nullopt);
  EXPECT_TRUE(media.markUncorrectable(50100, 5)) << "joins a range";
  EXPECT_TRUE(media.markUncorrectable(4)) << "lies within one";
  EXPECT_TRUE(media.markUncorrectable(1)) << "joins two";
  EXPECT_EQ(media.uncorrectableRanges().size(), kBound - 1);
  ASSERT_TRUE(media.markUncorrectable(70000));

  // [50000, 50105) cut at 50010: the ten blocks before the write go too.
  ASSERT_TRUE(media.write(50010, 1, Bytes(512, 0x5A)));
  EXPECT_EQ(media.uncorrectableRanges().size(), kBound);
  EXPECT_EQ(media.firstUncorrectable(50000, 11), std::nullopt);
  EXPECT_EQ(media.firstUncorrectable(50011, 1), std::optional<uint64_t>(50011));
  EXPECT_EQ(media.firstUncorrectable(50104, 1), std::optional<uint64_t>(50104));
}

// A random write test leaves its writes apart from each other. Past the
// bound the nearest ranges join, so that the medium keeps the test's pattern
// over the span it touched and never holds more ranges; the blocks each
// write just wrote, data held between them and the blocks outside the span
// read as before. A second pattern written over the first's ranges leaves
// the second over the span.
TEST(SimMedia, RandomWritesStayWithinTheBound) {
  constexpr uint64_t kBlocks = uint64_t(1) << 22, kFirst = 1000000, kSpan = 2000000, kHeld = 2000001;
  SimMedia media(512, kBlocks);
  Bytes data(512, 0x11);
  data[1] = 0x22;  // not a fill: held byte for byte
  ASSERT_TRUE(media.write(kHeld, 1, data));
  std::mt19937_64 random(88);
  auto readsAs = [&](uint64_t lba, uint32_t count, uint8_t byte) {
    Bytes back(size_t(count) * 512);
    return media.read(lba, count, back) && back == Bytes(back.size(), byte);
  };
  for (uint8_t pattern : {0xA5, 0x5A}) {
    for (int write = 0; write < 20000; ++write) {
      uint64_t lba = kFirst + random() % (kSpan - 8);
      if (lba + 8 > kHeld && lba <= kHeld) lba = kHeld + 1;
      ASSERT_TRUE(media.write(lba, 8, Bytes(8 * 512, pattern)));
      ASSERT_TRUE(readsAs(lba, 8, pattern)) << "write " << write << " at " << lba;
      ASSERT_LE(media.fills().size(), SimMedia::kMaxFillRanges) << "write " << write;
    }
    EXPECT_GT(media.fills().size(), SimMedia::kMaxFillRanges / 2) << "the bound, not a range a write";
    Bytes back(512);
    ASSERT_TRUE(media.read(kHeld, 1, back));
    EXPECT_EQ(back, data) << "held data is never covered";
    EXPECT_TRUE(readsAs(kFirst - 1, 1, 0)) << "before the span: never written";
    EXPECT_TRUE(readsAs(kFirst + kSpan, 1, 0)) << "after the span: never written";
    EXPECT_EQ(media.blocksStored(), 1u);
  }
  // The second test's pattern over most of the span.
  uint64_t second = 0;
  for (const SimMedia::Range& r : media.fills())
    if (r.pattern == 0x5A5A5A5Au) second += r.count;
  EXPECT_GT(second, kSpan * 9 / 10);
}
