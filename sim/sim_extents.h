// Ranges of blocks that each carry a value, without overlaps: a range given
// a value replaces whatever it covers, and neighbours of equal value join,
// so that a drive written end to end with one pattern costs one entry.
// Writes at random places do not touch each other, though: coarsen() holds
// their number down by joining the nearest ranges across the blocks between.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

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

  // Joins neighbouring ranges until at most target remain, the cheapest
  // joins first: ranges of one value across the fewest blocks between them,
  // then, only when those do not bring the count down, ranges of different
  // values, across the fewest blocks that then read otherwise. A joined
  // range covers the blocks between its parts, and takes the value of its
  // parts, or the latest value (that of the change just made) where its
  // parts differ and one has it, else the value of its longest part.
  // mayJoin(end, next) says whether the blocks [end, next) between two
  // neighbours may be covered so; neighbours it refuses stay apart, so the
  // count may stay above target.
  template <class MayJoin>
  void coarsen(size_t target, const Value& latest, MayJoin mayJoin) {
    if (map_.size() <= target) return;
    struct Entry {
      uint64_t lba;
      Extent extent;
      uint64_t length() const { return extent.end - lba; }
    };
    std::vector<Entry> list;
    list.reserve(map_.size());
    for (const auto& [lba, extent] : map_) list.push_back({lba, extent});
    // Join i: list[i] with list[i + 1], and the blocks it makes read
    // otherwise.
    struct Join {
      bool differ;
      uint64_t blocks;
      size_t index;
    };
    std::vector<Join> joins;
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      const Entry& a = list[i];
      const Entry& b = list[i + 1];
      if (!mayJoin(a.extent.end, b.lba)) continue;
      uint64_t recoloured = 0;
      const bool differ = !(a.extent.value == b.extent.value);
      if (differ)
        recoloured = a.extent.value == latest   ? b.length()
                     : b.extent.value == latest ? a.length()
                                                : std::min(a.length(), b.length());
      joins.push_back({differ, b.lba - a.extent.end + recoloured, i});
    }
    const size_t wanted = std::min(joins.size(), map_.size() - target);
    auto cheaper = [](const Join& x, const Join& y) {
      return x.differ != y.differ ? !x.differ : x.blocks < y.blocks;
    };
    if (wanted < joins.size()) std::nth_element(joins.begin(), joins.begin() + wanted, joins.end(), cheaper);
    std::vector<bool> joined(list.size(), false);
    for (size_t j = 0; j < wanted; ++j) joined[joins[j].index] = true;
    map_.clear();
    for (size_t i = 0; i < list.size();) {
      size_t last = i;
      size_t longest = i;
      bool hasLatest = list[i].extent.value == latest;
      while (joined[last]) {
        ++last;
        hasLatest = hasLatest || list[last].extent.value == latest;
        if (list[last].length() > list[longest].length()) longest = last;
      }
      assign(list[i].lba, list[last].extent.end, hasLatest ? latest : list[longest].extent.value);
      i = last + 1;
    }
  }

  void reset() { map_.clear(); }
  const Map& ranges() const { return map_; }
  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }

 private:
  Map map_;
};

}  // namespace QordexSim
