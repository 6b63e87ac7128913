// Sparse media: unwritten blocks read as zeros, writes are read back, and
// nothing moves outside the drive or the buffer.
#include <gtest/gtest.h>

#include "sim/sim_media.h"

using QordexSim::Bytes;
using QordexSim::SimMedia;

TEST(SimMedia, KeepsWritesAndRefusesWhatDoesNotFit) {
  SimMedia media(512, 1000);
  Bytes block(1024, 0xAB);
  ASSERT_TRUE(media.write(998, 2, block));
  EXPECT_EQ(media.blocksStored(), 2u);

  Bytes back(1536, 0xFF);
  ASSERT_TRUE(media.read(997, 3, back));
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 512), Bytes(512, 0)) << "never written";
  EXPECT_EQ(Bytes(back.begin() + 512, back.end()), Bytes(1024, 0xAB));

  EXPECT_FALSE(media.write(999, 2, block)) << "past the last block";
  EXPECT_FALSE(media.read(UINT64_MAX, 2, back)) << "range wraps";
  EXPECT_FALSE(media.read(0, 4, back)) << "buffer shorter than the blocks";
  EXPECT_EQ(media.blocksStored(), 2u);
  EXPECT_EQ(media.writeRecord(), (std::vector<SimMedia::WriteRecord>{{998, 2}})) << "refused writes are not recorded";
}
