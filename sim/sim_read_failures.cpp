#include "sim/sim_read_failures.h"

#include <algorithm>

namespace QordexSim {
namespace {

bool unreadable(const SimMedia& media, uint64_t lba) { return media.firstUncorrectable(lba, 1).has_value(); }

}  // namespace

void SimReadFailures::record(const SimReadFailure& failure, const SimMedia& media) {
  recent_.push_back(failure);
  if (recent_.size() > kKept) recent_.pop_front();
  ++total_;
  forgetReadable(media);
  if (pending_.size() < kMaxPending) pending_.insert(failure.lba);
}

std::vector<uint64_t> SimReadFailures::pending(const SimMedia& media) const {
  std::vector<uint64_t> lbas;
  for (uint64_t lba : pending_)
    if (unreadable(media, lba)) lbas.push_back(lba);
  return lbas;
}

void SimReadFailures::forgetReadable(const SimMedia& media) {
  std::erase_if(pending_, [&](uint64_t lba) { return !unreadable(media, lba); });
}

bool SimReadFailures::restore(const std::vector<SimReadFailure>& recent, uint64_t total,
                              const std::vector<uint64_t>& pending) {
  if (recent.size() > kKept || pending.size() > kMaxPending || total < recent.size()) return false;
  recent_.assign(recent.begin(), recent.end());
  total_ = total;
  pending_ = std::set<uint64_t>(pending.begin(), pending.end());
  return true;
}

}  // namespace QordexSim
