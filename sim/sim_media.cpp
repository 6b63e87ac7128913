// Sparse in-memory media.
#include "sim/sim_media.h"

#include <algorithm>
#include <cstring>

namespace QordexSim {

namespace {

// The blocks are sorted, so the first one at or after lba decides. Taking the distance *it - lba
// avoids the sum lba + count, which could overflow. From lba 10 with count 5, block 14 is found (4
// < 5) and block 15 is not; a count of 0 finds nothing.
std::optional<uint64_t> firstIn(const std::set<uint64_t>& blocks, uint64_t lba, uint64_t count) {
  auto it = blocks.lower_bound(lba);
  if (it == blocks.end() || *it - lba >= count) return std::nullopt;
  return *it;
}

// Whether the bytes are one 32-bit pattern repeated (a fill), and which.
bool fillOf(std::span<const uint8_t> bytes, uint32_t* pattern) {
  if (bytes.size() < 4 || bytes.size() % 4 != 0) return false;
  // Comparing the bytes with themselves shifted by four proves that each equals the one four
  // places later, so the first four repeat throughout. With exactly 4 bytes the compared length is
  // 0 and the test passes.
  if (std::memcmp(bytes.data(), bytes.data() + 4, bytes.size() - 4) != 0) return false;
  *pattern = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return true;
}

// The 32-bit pattern, repeated little-endian, over bytes.
void fillPattern(std::span<uint8_t> bytes, uint32_t pattern) {
  const uint8_t first = uint8_t(pattern);
  // A pattern of four equal bytes, such as 0xABABABAB = 0xAB * 0x01010101, takes a plain memset.
  if (pattern == first * 0x01010101u) {
    std::memset(bytes.data(), first, bytes.size());
    return;
  }
  for (size_t b = 0; b < bytes.size() && b < 4; ++b) bytes[b] = uint8_t(pattern >> (8 * b));
  // Each copy doubles the filled part; the pattern keeps its phase since
  // every copied length is a multiple of 4.
  for (size_t filled = 4; filled < bytes.size(); filled *= 2)
    std::memcpy(bytes.data() + filled, bytes.data(), std::min(filled, bytes.size() - filled));
}

}  // namespace

// Runs of written blocks are copied and runs of unwritten ones filled whole.
bool SimMedia::read(uint64_t lba, uint32_t count, std::span<uint8_t> out) const {
  // The division keeps count * blockSize_ from overflowing, and inRange guarantees that lba +
  // count below cannot wrap.
  if (!inRange(lba, count) || out.size() / blockSize_ < count) return false;
  const uint64_t end = lba + count;
  auto bytesOf = [&](uint64_t at, uint64_t blocks) {
    return out.subspan(size_t(at - lba) * blockSize_, size_t(blocks) * blockSize_);
  };
  // Chunks and blocks both ascend, so one iterator walks forward through the whole read instead of
  // a lookup for each chunk.
  auto chunk = chunks_.lower_bound(lba / kChunkBlocks);
  for (uint64_t at = lba; at < end;) {
    const uint64_t index = at / kChunkBlocks;
    while (chunk != chunks_.end() && chunk->first < index) ++chunk;
    // A piece ends at the chunk boundary or at the end of the read: blocks 120..139 are read as
    // 120..127 from chunk 0 and 128..139 from chunk 1.
    const uint64_t chunkEnd = std::min(end, (index + 1) * kChunkBlocks);
    if (chunk == chunks_.end() || chunk->first != index) {
      fillUnwritten(at, chunkEnd - at, bytesOf(at, chunkEnd - at));
      at = chunkEnd;
      continue;
    }
    const Chunk& c = chunk->second;
    while (at < chunkEnd) {
      // The written bit decides where the run comes from; bytes of a chunk's unmarked blocks may
      // be zeros from its allocation or leftovers from before an erase.
      const bool written = c.written[at % kChunkBlocks];
      uint64_t runEnd = at + 1;
      while (runEnd < chunkEnd && c.written[runEnd % kChunkBlocks] == written) ++runEnd;
      if (written)
        std::memcpy(bytesOf(at, runEnd - at).data(), c.bytes.data() + size_t(at % kChunkBlocks) * blockSize_,
                    size_t(runEnd - at) * blockSize_);
      else
        fillUnwritten(at, runEnd - at, bytesOf(at, runEnd - at));
      at = runEnd;
    }
  }
  // Stale blocks are inverted last, in the output alone, so this covers copied and filled blocks
  // alike and the stored bytes stay as written.
  for (auto stale = stale_.lower_bound(lba); stale != stale_.end() && *stale < end; ++stale)
    for (uint8_t& byte : bytesOf(*stale, 1)) byte = uint8_t(~byte);
  return true;
}

// Ranges of their own pattern are filled run by run.
void SimMedia::fillUnwritten(uint64_t lba, uint64_t count, std::span<uint8_t> out) const {
  const uint64_t end = lba + count;
  auto bytesOf = [&](uint64_t at, uint64_t blocks) {
    return out.subspan(size_t(at - lba) * blockSize_, size_t(blocks) * blockSize_);
  };
  uint64_t at = lba;
  // The first range may begin before lba, hence the max below. Gaps between ranges, and the rest
  // after the last one, get the medium's base pattern.
  for (auto it = fills_.from(lba); at < end && it != fills_.ranges().end() && it->first < end; ++it) {
    if (it->first > at) fillPattern(bytesOf(at, it->first - at), pattern_);
    at = std::max(at, it->first);
    const uint64_t runEnd = std::min(end, it->second.end);
    fillPattern(bytesOf(at, runEnd - at), it->second.value);
    at = runEnd;
  }
  if (at < end) fillPattern(bytesOf(at, end - at), pattern_);
}

size_t SimMedia::blocksStored() const {
  size_t stored = 0;
  for (const auto& [index, chunk] : chunks_) stored += chunk.written.count();
  return stored;
}

bool SimMedia::write(uint64_t lba, uint32_t count, std::span<const uint8_t> in) {
  if (!inRange(lba, count) || in.size() / blockSize_ < count) return false;
  // A write cut short before its first block wrote nothing.
  if (count == 0) return true;
  const uint64_t end = lba + count;
  // Each chunk's piece is judged on its own, so one write can leave fills and data side by side.
  // Blocks 100..299 go as 100..127, 128..255 and 256..299. A zero block inside a mixed piece is
  // held as data.
  for (uint64_t at = lba; at < end;) {
    const uint64_t index = at / kChunkBlocks;
    const uint64_t chunkEnd = std::min(end, (index + 1) * kChunkBlocks);
    std::span<const uint8_t> piece = in.subspan(size_t(at - lba) * blockSize_, size_t(chunkEnd - at) * blockSize_);
    if (uint32_t pattern = 0; fillOf(piece, &pattern)) {
      // A read prefers chunk bytes over fill ranges, so the old bytes must go or they would hide
      // the new pattern.
      forgetChunkBlocks(at, chunkEnd);
      data_.clear(at, chunkEnd);
      setFill(at, chunkEnd, pattern);
    } else {
      Chunk& c = chunks_[index];
      // A new chunk gets room for all 128 blocks at once, so a block's offset depends only on its
      // place in the chunk: 65536 bytes for blocks of 512.
      if (c.bytes.empty()) c.bytes.resize(size_t(kChunkBlocks) * blockSize_);
      std::memcpy(c.bytes.data() + size_t(at % kChunkBlocks) * blockSize_, piece.data(), piece.size());
      for (uint64_t b = at; b < chunkEnd; ++b) c.written.set(b % kChunkBlocks);
      // Fills and data ranges must not overlap: the first lists blocks by pattern, the second
      // those whose bytes must be read.
      fills_.clear(at, chunkEnd);
      data_.assign(at, chunkEnd, true);
    }
    at = chunkEnd;
  }
  clearUncorrectable(lba, end);
  if (keepsWriteRecord_) writeRecord_.push_back({lba, count});
  ++changes_;
  return true;
}

void SimMedia::forgetChunkBlocks(uint64_t lba, uint64_t end) {
  // The last block is end - 1, so end must be above lba; callers return early on an empty range.
  // For 100..255 the last chunk is 255 / 128 = 1, and chunk 2 is left alone.
  for (auto chunk = chunks_.lower_bound(lba / kChunkBlocks);
       chunk != chunks_.end() && chunk->first <= (end - 1) / kChunkBlocks;) {
    const uint64_t first = chunk->first * kChunkBlocks;
    for (unsigned b = 0; b < kChunkBlocks; ++b)
      if (first + b >= lba && first + b < end) chunk->second.written.reset(b);
    // A chunk without written blocks is dropped to free its memory; erase hands back the next
    // iterator, which keeps the loop valid.
    chunk = chunk->second.written.none() ? chunks_.erase(chunk) : std::next(chunk);
  }
}

// Only contents and uncorrectable marks go. The lasting faults (write failing, verify failing,
// stale) and the write record stay.
void SimMedia::erase(uint32_t pattern) {
  chunks_.clear();
  uncorrectable_.reset();
  fills_.reset();
  data_.reset();
  pattern_ = pattern;
  ++changes_;
}

void SimMedia::eraseBlocks(uint64_t lba, uint64_t count, uint32_t pattern) {
  if (count == 0) return;
  // A count reaching past the 64-bit range is cut to UINT64_MAX instead of wrapping to an end
  // below lba.
  uint64_t end = count > UINT64_MAX - lba ? UINT64_MAX : lba + count;
  forgetChunkBlocks(lba, end);
  clearUncorrectable(lba, end);
  data_.clear(lba, end);
  setFill(lba, end, pattern);
  ++changes_;
}

void SimMedia::setFill(uint64_t lba, uint64_t end, uint32_t pattern) {
  fills_.assign(lba, end, pattern);
  // Up to 1024 ranges are kept exactly. The first one beyond that starts a coarsening with a
  // target of 1024 / 4 * 3 = 768.
  if (fills_.size() <= kMaxFillRanges) return;
  // Down to three quarters at once, so that the ranges are not sorted again
  // for each further write. Blocks held as data are never covered; the
  // blocks just written keep their pattern.
  fills_.coarsen(kMaxFillRanges / 4 * 3, pattern, [this](uint64_t gap, uint64_t next) {
    // Two ranges may join only if no data range reaches into the gap between them; otherwise the
    // joined fill would claim blocks whose bytes a chunk holds.
    auto data = data_.from(gap);
    return data == data_.ranges().end() || data->first >= next;
  });
}

void SimMedia::reformat(uint32_t blockSize) {
  if (blockSize == 0) return;
  // Both counts need the old blockSize_, so it is replaced only after them. A remainder too small
  // for a new block is dropped: 1001 blocks of 512 bytes become 125 of 4096.
  blockCount_ = blockCount_ * blockSize_ / blockSize;
  nativeBlockCount_ = nativeBlockCount_ * blockSize_ / blockSize;
  blockSize_ = blockSize;
  // The chunks are laid out for the old block length and every range counts old blocks, so none of
  // them can outlive the change.
  erase();
}

bool SimMedia::markUncorrectable(uint64_t lba, uint64_t count) {
  if (!nativeRange(lba, count)) return false;
  if (count == 0) return true;
  const uint64_t end = lba + count;
  // The ranges the new one covers or touches join it.
  size_t joined = 0;
  for (auto it = uncorrectable_.from(lba == 0 ? 0 : lba - 1); it != uncorrectable_.ranges().end() && it->first <= end;
       ++it)
    ++joined;
  // The new range replaces those it joins. With 10..19 and 30..39 held, marking 20..29 joins both
  // and gives 2 - 2 + 1 = 1, so a mark that touches an existing range still fits when the medium
  // is at the bound.
  if (uncorrectable_.size() - joined + 1 > kMaxUncorrectableRanges) return false;
  uncorrectable_.assign(lba, end, true);
  ++changes_;
  return true;
}

void SimMedia::clearUncorrectable(uint64_t lba, uint64_t end) {
  uncorrectable_.clear(lba, end);
  if (uncorrectable_.size() <= kMaxUncorrectableRanges) return;
  // The clear cut one range in two: its part before lba and its part from
  // end. The shorter goes too.
  auto after = uncorrectable_.ranges().find(end);
  // Only a split can push the count past the bound, and a split leaves a part before lba, so lba
  // is at least 1 here.
  auto before = uncorrectable_.from(lba - 1);
  if (after == uncorrectable_.ranges().end() || before == uncorrectable_.ranges().end() || before->second.end != lba)
    return;
  // A write of 120..129 into 100..199 leaves 20 blocks before and 70 after, so 100..119 become
  // readable too. Equal parts give up the one before.
  if (after->second.end - after->first < lba - before->first)
    uncorrectable_.clear(after->first, after->second.end);
  else
    uncorrectable_.clear(before->first, lba);
}

std::optional<uint64_t> SimMedia::firstUncorrectable(uint64_t lba, uint64_t count) const {
  auto it = uncorrectable_.from(lba);
  if (it == uncorrectable_.ranges().end()) return std::nullopt;
  // A range that began earlier counts from lba on: with 5..14 uncorrectable, a search from 8
  // returns 8.
  const uint64_t first = std::max(it->first, lba);
  if (first - lba >= count) return std::nullopt;
  return first;
}

std::optional<uint64_t> SimMedia::firstWriteFailing(uint64_t lba, uint64_t count) const {
  return firstIn(writeFailing_, lba, count);
}

std::optional<uint64_t> SimMedia::firstVerifyFailing(uint64_t lba, uint64_t count) const {
  auto bad = firstUncorrectable(lba, count);
  auto marked = firstIn(verifyFailing_, lba, count);
  // The two kinds of fault are kept apart, so when both occur the lower block is the first to
  // fail.
  if (bad && marked) return std::min(*bad, *marked);
  return bad ? bad : marked;
}

std::vector<SimMedia::Range> SimMedia::fills() const {
  std::vector<Range> list;
  // Extents store an exclusive end, so one from 100 to 228 is listed as 128 blocks.
  for (const auto& [lba, extent] : fills_.ranges()) list.push_back({lba, extent.end - lba, extent.value});
  return list;
}

std::vector<SimMedia::Range> SimMedia::dataRanges() const {
  std::vector<Range> list;
  for (const auto& [lba, extent] : data_.ranges()) list.push_back({lba, extent.end - lba, 0});
  return list;
}

std::vector<SimMedia::Range> SimMedia::uncorrectableRanges() const {
  std::vector<Range> list;
  for (const auto& [lba, extent] : uncorrectable_.ranges()) list.push_back({lba, extent.end - lba, 0});
  return list;
}

// Works up to the native capacity, so blocks beyond a reduced accessible count can be set too. It
// clears uncorrectable marks and counts as a change, but adds nothing to the write record.
bool SimMedia::fill(uint64_t lba, uint64_t count, uint32_t pattern) {
  if (!nativeRange(lba, count)) return false;
  if (count == 0) return true;
  eraseBlocks(lba, count, pattern);
  return true;
}

}  // namespace QordexSim
