// The recording surface of a simulated drive: sparse, in memory. Blocks never
// written read as zeros (or as the pattern of the last erase); written blocks
// are kept and read back. Blocks can be marked uncorrectable (a medium error
// when read) until they are written or the medium is erased.
//
// Written blocks are kept in chunks of consecutive blocks, so that a transfer
// moves its bytes in a few large copies, as a drive moves them from its
// buffer, and a full drive's worth costs no bookkeeping per block. Blocks
// that hold one byte value throughout (the zero fill and the patterns of the
// surface tests) are kept as runs of that value instead: a test that writes
// a whole drive costs a few runs, not the drive's size in memory.
#pragma once

#include <cstdint>
#include <bitset>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "sim/sim_bytes.h"

namespace QordexSim {

class SimMedia {
 public:
  SimMedia(uint32_t blockSize, uint64_t blockCount)
      : blockSize_(blockSize), blockCount_(blockCount), nativeBlockCount_(blockCount) {}

  uint32_t blockSize() const { return blockSize_; }
  uint64_t blockCount() const { return blockCount_; }
  // The full capacity the drive was built with. The accessible count may be
  // set to any count from 1 up to it (blocks past it keep their data);
  // false, and nothing changes, for any other count.
  uint64_t nativeBlockCount() const { return nativeBlockCount_; }
  bool setBlockCount(uint64_t count) {
    if (count == 0 || count > nativeBlockCount_) return false;
    blockCount_ = count;
    return true;
  }
  bool inRange(uint64_t lba, uint64_t count) const { return lba <= blockCount_ && count <= blockCount_ - lba; }

  // Both return false, moving nothing, when the range lies past the last
  // block or the buffer is shorter than count blocks. A write makes its
  // blocks correctable again.
  bool read(uint64_t lba, uint32_t count, std::span<uint8_t> out) const;
  bool write(uint64_t lba, uint32_t count, std::span<const uint8_t> in);

  // Forgets every written block; from then on unwritten blocks read as the
  // 32-bit pattern, repeated little-endian (an erase or an overwrite of the
  // whole medium).
  void erase(uint32_t pattern = 0);
  // The same for the blocks lba..lba+count-1 alone (a range whose key was
  // replaced); the rest of the medium keeps its data.
  void eraseBlocks(uint64_t lba, uint64_t count, uint32_t pattern);

  // A format to another logical block length: the medium's bytes (the
  // accessible ones and the native ones) are cut into blocks of the new
  // length, and every written block is forgotten.
  void reformat(uint32_t blockSize);

  void markUncorrectable(uint64_t lba) { uncorrectable_.insert(lba); }
  // The first uncorrectable block of the range, if any.
  std::optional<uint64_t> firstUncorrectable(uint64_t lba, uint64_t count) const;

  // Lasting faults of single blocks, which no write clears: a block whose
  // writes fail, a block whose verification fails (though it reads), and a
  // stale block that reads back every byte inverted from what was written.
  void markWriteFailing(uint64_t lba) { writeFailing_.insert(lba); }
  void markVerifyFailing(uint64_t lba) { verifyFailing_.insert(lba); }
  void markStale(uint64_t lba) { stale_.insert(lba); }
  std::optional<uint64_t> firstWriteFailing(uint64_t lba, uint64_t count) const;
  // The first block of the range that fails verification: uncorrectable or
  // marked so.
  std::optional<uint64_t> firstVerifyFailing(uint64_t lba, uint64_t count) const;

  size_t blocksStored() const;

  // Every write that stored blocks, in order: its first block and block count. Tests
  // read it to see which blocks a command wrote and in how many commands.
  // Kept unless turned off (with the drive's command record).
  struct WriteRecord {
    uint64_t lba;
    uint32_t count;
    bool operator==(const WriteRecord&) const = default;
  };
  const std::vector<WriteRecord>& writeRecord() const { return writeRecord_; }
  void clearWriteRecord() { writeRecord_.clear(); }
  void setKeepsWriteRecord(bool on) {
    keepsWriteRecord_ = on;
    if (!on) std::vector<WriteRecord>().swap(writeRecord_);
  }

 private:
  uint32_t blockSize_;
  uint64_t blockCount_;
  uint64_t nativeBlockCount_;
  uint32_t pattern_ = 0;
  // Ranges erased on their own since the last whole erase, latest last:
  // their unwritten blocks read as the range's pattern.
  struct ErasedRange {
    uint64_t lba, count;
    uint32_t pattern;
  };
  std::vector<ErasedRange> erased_;
  uint32_t patternOf(uint64_t lba) const;
  // Reads the unwritten blocks [lba, lba + count) into out.
  void fillUnwritten(uint64_t lba, uint64_t count, std::span<uint8_t> out) const;

  static constexpr unsigned kChunkBlocks = 128;
  // kChunkBlocks blocks from block index × kChunkBlocks; a block's bytes
  // mean something only where it is marked written.
  struct Chunk {
    Bytes bytes;
    std::bitset<kChunkBlocks> written;
  };
  std::map<uint64_t, Chunk> chunks_;
  // Written blocks of one byte value, by first block: [first, end) hold
  // byte. A written block is in a run or in a chunk, never in both.
  struct FilledRun {
    uint64_t end;
    uint8_t byte;
  };
  std::map<uint64_t, FilledRun> filled_;
  // Forgets the blocks [lba, end) kept in chunks (dropping the chunks left
  // empty), or in runs.
  void forgetChunkBlocks(uint64_t lba, uint64_t end);
  void forgetFilled(uint64_t lba, uint64_t end);
  // Keeps [lba, end) as a run of byte, joined to runs of the same byte next to it.
  void keepFilled(uint64_t lba, uint64_t end, uint8_t byte);
  // Reads the blocks [lba, lba + count) that no chunk holds: runs and unwritten.
  void readOutsideChunks(uint64_t lba, uint64_t count, std::span<uint8_t> out) const;
  std::set<uint64_t> uncorrectable_;
  std::set<uint64_t> writeFailing_;
  std::set<uint64_t> verifyFailing_;
  std::set<uint64_t> stale_;
  bool keepsWriteRecord_ = true;
  std::vector<WriteRecord> writeRecord_;
};

}  // namespace QordexSim
