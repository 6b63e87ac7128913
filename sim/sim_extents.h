// Ranges of blocks that each carry a value, without overlaps: a range given
// a value replaces whatever it covers, and neighbours of equal value join,
// so that a drive written end to end with one pattern costs one entry.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>

namespace QordexSim {

template <class Value>
class SimExtents {
 public:
  struct Extent {
    uint64_t end;  // one past the last block
    Value value;
  };
  using Map = std::map<uint64_t, Extent>;

  // Gives [lba, end) the value.
  void assign(uint64_t lba, uint64_t end, const Value& value) {
    if (lba >= end) return;
    clear(lba, end);
    auto it = map_.emplace(lba, Extent{end, value}).first;
    if (auto next = std::next(it); next != map_.end() && next->first == end && next->second.value == value) {
      it->second.end = next->second.end;
      map_.erase(next);
    }
    if (it != map_.begin()) {
      auto previous = std::prev(it);
      if (previous->second.end == lba && previous->second.value == value) {
        previous->second.end = it->second.end;
        map_.erase(it);
      }
    }
  }

  // Removes [lba, end) from every range, cutting those it crosses.
  void clear(uint64_t lba, uint64_t end) {
    if (lba >= end) return;
    auto it = map_.lower_bound(lba);
    if (it != map_.begin() && std::prev(it)->second.end > lba) --it;
    while (it != map_.end() && it->first < end) {
      const uint64_t first = it->first;
      const Extent extent = it->second;
      it = map_.erase(it);
      if (first < lba) map_.emplace(first, Extent{lba, extent.value});
      if (extent.end > end) it = map_.emplace(end, Extent{extent.end, extent.value}).first;
    }
  }

  // The first range that ends after lba.
  typename Map::const_iterator from(uint64_t lba) const {
    auto it = map_.upper_bound(lba);
    if (it != map_.begin() && std::prev(it)->second.end > lba) --it;
    return it;
  }

  void reset() { map_.clear(); }
  const Map& ranges() const { return map_; }
  bool empty() const { return map_.empty(); }

 private:
  Map map_;
};

}  // namespace QordexSim
