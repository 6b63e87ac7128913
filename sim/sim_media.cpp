// Sparse in-memory media.
#include "sim/sim_media.h"

#include <algorithm>
#include <cstring>

namespace QordexSim {

namespace {

std::optional<uint64_t> firstIn(const std::set<uint64_t>& blocks, uint64_t lba, uint64_t count) {
  auto it = blocks.lower_bound(lba);
  if (it == blocks.end() || *it - lba >= count) return std::nullopt;
  return *it;
}

// The 32-bit pattern, repeated little-endian, over bytes.
void fillPattern(std::span<uint8_t> bytes, uint32_t pattern) {
  const uint8_t first = uint8_t(pattern);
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
  if (!inRange(lba, count) || out.size() / blockSize_ < count) return false;
  const uint64_t end = lba + count;
  auto bytesOf = [&](uint64_t at, uint64_t blocks) {
    return out.subspan(size_t(at - lba) * blockSize_, size_t(blocks) * blockSize_);
  };
  auto chunk = chunks_.lower_bound(lba / kChunkBlocks);
  for (uint64_t at = lba; at < end;) {
    const uint64_t index = at / kChunkBlocks;
    while (chunk != chunks_.end() && chunk->first < index) ++chunk;
    const uint64_t chunkEnd = std::min(end, (index + 1) * kChunkBlocks);
    if (chunk == chunks_.end() || chunk->first != index) {
      readOutsideChunks(at, chunkEnd - at, bytesOf(at, chunkEnd - at));
      at = chunkEnd;
      continue;
    }
    const Chunk& c = chunk->second;
    while (at < chunkEnd) {
      const bool written = c.written[at % kChunkBlocks];
      uint64_t runEnd = at + 1;
      while (runEnd < chunkEnd && c.written[runEnd % kChunkBlocks] == written) ++runEnd;
      if (written)
        std::memcpy(bytesOf(at, runEnd - at).data(), c.bytes.data() + size_t(at % kChunkBlocks) * blockSize_,
                    size_t(runEnd - at) * blockSize_);
      else
        readOutsideChunks(at, runEnd - at, bytesOf(at, runEnd - at));
      at = runEnd;
    }
  }
  for (auto stale = stale_.lower_bound(lba); stale != stale_.end() && *stale < end; ++stale)
    for (uint8_t& byte : bytesOf(*stale, 1)) byte = uint8_t(~byte);
  return true;
}

void SimMedia::readOutsideChunks(uint64_t lba, uint64_t count, std::span<uint8_t> out) const {
  const uint64_t end = lba + count;
  auto run = filled_.upper_bound(lba);
  if (run != filled_.begin() && std::prev(run)->second.end > lba) --run;
  for (uint64_t at = lba; at < end;) {
    auto bytesOf = [&](uint64_t from, uint64_t to) {
      return out.subspan(size_t(from - lba) * blockSize_, size_t(to - from) * blockSize_);
    };
    if (run == filled_.end() || run->first >= end) {
      fillUnwritten(at, end - at, bytesOf(at, end));
      break;
    }
    if (run->first > at) {
      fillUnwritten(at, run->first - at, bytesOf(at, run->first));
      at = run->first;
    }
    const uint64_t runEnd = std::min(end, run->second.end);
    std::span<uint8_t> filled = bytesOf(at, runEnd);
    std::memset(filled.data(), run->second.byte, filled.size());
    at = runEnd;
    ++run;
  }
}

// Blocks erased on their own may read as another pattern than the rest.
void SimMedia::fillUnwritten(uint64_t lba, uint64_t count, std::span<uint8_t> out) const {
  if (erased_.empty()) {
    fillPattern(out, pattern_);
    return;
  }
  for (uint64_t i = 0; i < count; ++i) fillPattern(out.subspan(size_t(i) * blockSize_, blockSize_), patternOf(lba + i));
}

size_t SimMedia::blocksStored() const {
  size_t stored = 0;
  for (const auto& [index, chunk] : chunks_) stored += chunk.written.count();
  for (const auto& [first, run] : filled_) stored += size_t(run.end - first);
  return stored;
}

uint32_t SimMedia::patternOf(uint64_t lba) const {
  for (auto r = erased_.rbegin(); r != erased_.rend(); ++r)
    if (lba >= r->lba && lba - r->lba < r->count) return r->pattern;
  return pattern_;
}

bool SimMedia::write(uint64_t lba, uint32_t count, std::span<const uint8_t> in) {
  if (!inRange(lba, count) || in.size() / blockSize_ < count) return false;
  const uint64_t end = lba + count;
  for (uint64_t at = lba; at < end;) {
    const uint64_t index = at / kChunkBlocks;
    const uint64_t chunkEnd = std::min(end, (index + 1) * kChunkBlocks);
    const uint8_t* from = in.data() + size_t(at - lba) * blockSize_;
    const size_t length = size_t(chunkEnd - at) * blockSize_;
    if (std::memcmp(from, from + 1, length - 1) == 0) {
      forgetChunkBlocks(at, chunkEnd);
      keepFilled(at, chunkEnd, from[0]);
    } else {
      forgetFilled(at, chunkEnd);
      Chunk& c = chunks_[index];
      if (c.bytes.empty()) c.bytes.resize(size_t(kChunkBlocks) * blockSize_);
      std::memcpy(c.bytes.data() + size_t(at % kChunkBlocks) * blockSize_, from, length);
      for (uint64_t b = at; b < chunkEnd; ++b) c.written.set(b % kChunkBlocks);
    }
    at = chunkEnd;
  }
  uncorrectable_.erase(uncorrectable_.lower_bound(lba), uncorrectable_.lower_bound(lba + count));
  // A write cut short before its first block wrote nothing.
  if (count != 0 && keepsWriteRecord_) writeRecord_.push_back({lba, count});
  return true;
}

void SimMedia::forgetChunkBlocks(uint64_t lba, uint64_t end) {
  for (auto chunk = chunks_.lower_bound(lba / kChunkBlocks);
       chunk != chunks_.end() && chunk->first <= (end - 1) / kChunkBlocks;) {
    const uint64_t first = chunk->first * kChunkBlocks;
    for (unsigned b = 0; b < kChunkBlocks; ++b)
      if (first + b >= lba && first + b < end) chunk->second.written.reset(b);
    chunk = chunk->second.written.none() ? chunks_.erase(chunk) : std::next(chunk);
  }
}

void SimMedia::forgetFilled(uint64_t lba, uint64_t end) {
  auto run = filled_.upper_bound(lba);
  if (run != filled_.begin() && std::prev(run)->second.end > lba) --run;
  while (run != filled_.end() && run->first < end) {
    const uint64_t first = run->first;
    const FilledRun whole = run->second;
    run = filled_.erase(run);
    if (first < lba) filled_[first] = {lba, whole.byte};
    if (whole.end > end) run = filled_.emplace(end, FilledRun{whole.end, whole.byte}).first;
  }
}

void SimMedia::keepFilled(uint64_t lba, uint64_t end, uint8_t byte) {
  forgetFilled(lba, end);
  auto next = filled_.find(end);
  if (next != filled_.end() && next->second.byte == byte) {
    end = next->second.end;
    filled_.erase(next);
  }
  auto run = filled_.lower_bound(lba);
  if (run != filled_.begin()) {
    auto before = std::prev(run);
    if (before->second.end == lba && before->second.byte == byte) {
      before->second.end = end;
      return;
    }
  }
  filled_.emplace(lba, FilledRun{end, byte});
}

void SimMedia::erase(uint32_t pattern) {
  chunks_.clear();
  filled_.clear();
  uncorrectable_.clear();
  erased_.clear();
  pattern_ = pattern;
}

void SimMedia::eraseBlocks(uint64_t lba, uint64_t count, uint32_t pattern) {
  if (count == 0) return;
  uint64_t end = count > UINT64_MAX - lba ? UINT64_MAX : lba + count;
  forgetChunkBlocks(lba, end);
  forgetFilled(lba, end);
  uncorrectable_.erase(uncorrectable_.lower_bound(lba), uncorrectable_.lower_bound(end));
  erased_.push_back({lba, end - lba, pattern});
}

void SimMedia::reformat(uint32_t blockSize) {
  if (blockSize == 0) return;
  blockCount_ = blockCount_ * blockSize_ / blockSize;
  nativeBlockCount_ = nativeBlockCount_ * blockSize_ / blockSize;
  blockSize_ = blockSize;
  erase();
}

std::optional<uint64_t> SimMedia::firstUncorrectable(uint64_t lba, uint64_t count) const {
  return firstIn(uncorrectable_, lba, count);
}

std::optional<uint64_t> SimMedia::firstWriteFailing(uint64_t lba, uint64_t count) const {
  return firstIn(writeFailing_, lba, count);
}

std::optional<uint64_t> SimMedia::firstVerifyFailing(uint64_t lba, uint64_t count) const {
  auto bad = firstIn(uncorrectable_, lba, count);
  auto marked = firstIn(verifyFailing_, lba, count);
  if (bad && marked) return std::min(*bad, *marked);
  return bad ? bad : marked;
}

}  // namespace QordexSim
