// Sparse in-memory media.
#include "sim/sim_media.h"

#include <algorithm>

namespace QordexSim {

namespace {

std::optional<uint64_t> firstIn(const std::set<uint64_t>& blocks, uint64_t lba, uint64_t count) {
  auto it = blocks.lower_bound(lba);
  if (it == blocks.end() || *it - lba >= count) return std::nullopt;
  return *it;
}

}  // namespace

bool SimMedia::read(uint64_t lba, uint32_t count, std::span<uint8_t> out) const {
  if (!inRange(lba, count) || out.size() / blockSize_ < count) return false;
  for (uint32_t i = 0; i < count; ++i) {
    auto dst = out.subspan(size_t(i) * blockSize_, blockSize_);
    auto it = blocks_.find(lba + i);
    if (it == blocks_.end()) {
      uint32_t pattern = patternOf(lba + i);
      for (size_t b = 0; b < dst.size(); ++b) dst[b] = uint8_t(pattern >> (8 * (b % 4)));
    } else {
      std::copy(it->second.begin(), it->second.end(), dst.begin());
    }
    if (stale_.count(lba + i) != 0)
      for (uint8_t& byte : dst) byte = uint8_t(~byte);
  }
  return true;
}

uint32_t SimMedia::patternOf(uint64_t lba) const {
  for (auto r = erased_.rbegin(); r != erased_.rend(); ++r)
    if (lba >= r->lba && lba - r->lba < r->count) return r->pattern;
  return pattern_;
}

bool SimMedia::write(uint64_t lba, uint32_t count, std::span<const uint8_t> in) {
  if (!inRange(lba, count) || in.size() / blockSize_ < count) return false;
  for (uint32_t i = 0; i < count; ++i) {
    auto src = in.subspan(size_t(i) * blockSize_, blockSize_);
    blocks_[lba + i].assign(src.begin(), src.end());
  }
  uncorrectable_.erase(uncorrectable_.lower_bound(lba), uncorrectable_.lower_bound(lba + count));
  // A write cut short before its first block wrote nothing.
  if (count != 0) writeRecord_.push_back({lba, count});
  return true;
}

void SimMedia::erase(uint32_t pattern) {
  blocks_.clear();
  uncorrectable_.clear();
  erased_.clear();
  pattern_ = pattern;
}

void SimMedia::eraseBlocks(uint64_t lba, uint64_t count, uint32_t pattern) {
  if (count == 0) return;
  uint64_t end = count > UINT64_MAX - lba ? UINT64_MAX : lba + count;
  blocks_.erase(blocks_.lower_bound(lba), blocks_.lower_bound(end));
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
