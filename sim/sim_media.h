// The recording surface of a simulated drive: sparse, in memory. Blocks never
// written read as zeros (or as the pattern of the last erase); written blocks
// are kept and read back.
#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "sim/sim_bytes.h"

namespace QordexSim {

class SimMedia {
 public:
  SimMedia(uint32_t blockSize, uint64_t blockCount) : blockSize_(blockSize), blockCount_(blockCount) {}

  uint32_t blockSize() const { return blockSize_; }
  uint64_t blockCount() const { return blockCount_; }
  bool inRange(uint64_t lba, uint64_t count) const { return lba <= blockCount_ && count <= blockCount_ - lba; }

  // Both return false, moving nothing, when the range lies past the last
  // block or the buffer is shorter than count blocks.
  bool read(uint64_t lba, uint32_t count, std::span<uint8_t> out) const;
  bool write(uint64_t lba, uint32_t count, std::span<const uint8_t> in);

  // Forgets every written block; from then on unwritten blocks read as the
  // 32-bit pattern, repeated little-endian (an erase or an overwrite of the
  // whole medium).
  void erase(uint32_t pattern = 0);

  size_t blocksStored() const { return blocks_.size(); }

 private:
  uint32_t blockSize_;
  uint64_t blockCount_;
  uint32_t pattern_ = 0;
  std::map<uint64_t, Bytes> blocks_;
};

}  // namespace QordexSim
