// The recording surface of a simulated drive: sparse, in memory. Blocks never
// written read as zeros (or as the pattern of the last erase); written blocks
// are kept and read back. Blocks can be marked uncorrectable (a medium error
// when read) until they are written or the medium is erased.
//
// Written blocks are kept in chunks of consecutive blocks, so that a transfer
// moves its bytes in a few large copies, as a drive moves them from its
// buffer, and a full drive's worth costs no bookkeeping per block. Blocks
// last written with a fill (one 32-bit pattern throughout: the zero fill and
// the patterns of the surface tests) are not held at all but kept, as the
// erased ones are, as ranges of their pattern: a test that writes a whole
// drive costs a few ranges, not the drive's size in memory. The ranges
// (which blocks read as a pattern, which hold other data) are also what a
// drive keeps between runs without growing with what was written.
//
// Writes at random places leave ranges apart from each other, one a write:
// a medium holds at most kMaxFillRanges of them. Past that it is kept
// coarser: the nearest ranges of one pattern join across the blocks between
// them, which were not written since the last erase and from then on read
// as that pattern too (a random write test leaves its pattern over the span
// it touched). Only where ranges of one pattern have ranges of other
// patterns between them do neighbours of two patterns join: the joined
// range reads as the pattern of the write just made where it has a part
// of it (a test writing a new pattern over an old one's ranges leaves the
// new one), else as its longest part's. The blocks just written, and
// blocks of other data (held byte for byte), always read as written.
#pragma once

#include <cstdint>
#include <bitset>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "sim/sim_bytes.h"
#include "sim/sim_extents.h"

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

  // The ranges of uncorrectable blocks held at most: marks of one block at
  // random places cost a range each, which the medium and its kept state
  // would otherwise hold without end.
  static constexpr size_t kMaxUncorrectableRanges = 1024;
  bool markUncorrectable(uint64_t lba) { return markUncorrectable(lba, 1); }
  // The blocks lba..lba+count-1 (WRITE UNCORRECTABLE of a range); false,
  // marking nothing, for a range past the native capacity or one that would
  // leave more than kMaxUncorrectableRanges ranges (the drive refuses such
  // a WRITE UNCORRECTABLE). A write into the middle of a range when the
  // medium holds that many makes the shorter part the write leaves of it
  // readable as well, so that the count never passes the bound.
  bool markUncorrectable(uint64_t lba, uint64_t count);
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

  // The blocks whose bytes are held in memory: those last written with other
  // data than a fill.
  size_t blocksStored() const;

  // Counts every change of what the medium holds (writes, erasures, blocks
  // made uncorrectable), so that a caller sees at once whether anything
  // moved since it last looked.
  uint64_t changes() const { return changes_; }

  // The ranges of their own pattern held at most (see above): a random write
  // test of a whole run costs at most this many map entries (some 80 bytes
  // each) and kept-state lines (some 30 bytes each).
  static constexpr size_t kMaxFillRanges = 1024;

  // The medium as ranges: the pattern blocks read as where nothing else
  // says otherwise; the ranges that read as another pattern (erased on
  // their own or written with a fill); the ranges written with other data
  // (their pattern is meaningless: read them); the uncorrectable blocks.
  struct Range {
    uint64_t lba = 0;
    uint64_t count = 0;
    uint32_t pattern = 0;
    bool operator==(const Range&) const = default;
  };
  uint32_t pattern() const { return pattern_; }
  std::vector<Range> fills() const;
  std::vector<Range> dataRanges() const;
  std::vector<Range> uncorrectableRanges() const;
  // Makes the range read as the pattern, as a write of it would, without
  // holding its bytes. False, changing nothing, for a range past the native
  // capacity.
  bool fill(uint64_t lba, uint64_t count, uint32_t pattern);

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
  // Ranges that read as a pattern of their own where no chunk holds their
  // bytes: erased on their own, last written with a fill, or restored so.
  SimExtents<uint32_t> fills_;
  // Ranges whose last write was other data than a fill.
  SimExtents<bool> data_;
  uint64_t changes_ = 0;
  bool nativeRange(uint64_t lba, uint64_t count) const {
    return lba <= nativeBlockCount_ && count <= nativeBlockCount_ - lba;
  }
  // Gives [lba, end) the fill pattern; coarsens past kMaxFillRanges.
  void setFill(uint64_t lba, uint64_t end, uint32_t pattern);
  // Makes [lba, end) correctable (a write, an erasure of the blocks).
  void clearUncorrectable(uint64_t lba, uint64_t end);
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
  // Forgets the blocks [lba, end) held in chunks, dropping the chunks left
  // empty.
  void forgetChunkBlocks(uint64_t lba, uint64_t end);
  // Held as ranges: a drive made unreadable over millions of blocks costs
  // one entry.
  SimExtents<bool> uncorrectable_;
  std::set<uint64_t> writeFailing_;
  std::set<uint64_t> verifyFailing_;
  std::set<uint64_t> stale_;
  bool keepsWriteRecord_ = true;
  std::vector<WriteRecord> writeRecord_;
};

}  // namespace QordexSim
