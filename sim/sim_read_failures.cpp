/*
 * Keeps failed reads in two stores: a bounded queue of full records and, for those pushed out of
 * it, bare counts by kind. A record's kind is not stored but worked out from its command code
 * whenever it is counted. The pending blocks are a separate set, checked against the medium passed
 * in, so a caller must give the same drive's medium each time.
 */
#include "sim/sim_read_failures.h"

#include <algorithm>
#include <iterator>

namespace QordexSim {
namespace {

// The verifications of either set: VERIFY (10), (12) and (16) of SBC; READ
// VERIFY SECTORS, its form without retries and READ VERIFY SECTORS EXT of
// ACS.
constexpr uint8_t kVerifies[] = {0x2F, 0xAF, 0x8F, 0x40, 0x41, 0x42};

// Compares before adding, since the sum itself would wrap.
uint64_t saturatingSum(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The count of failures of that kind.
uint64_t SimFailureCounts::*countOf(SimFailedIn in) {
  return in == SimFailedIn::Read     ? &SimFailureCounts::reads
         : in == SimFailedIn::Verify ? &SimFailureCounts::verifies
                                     : &SimFailureCounts::selfTests;
}

bool unreadable(const SimMedia& media, uint64_t lba) { return media.firstUncorrectable(lba, 1).has_value(); }

}  // namespace

// Any code that is neither a self-test's nor in kVerifies counts as a read.
SimFailedIn simFailedIn(const SimReadFailure& failure) {
  if (failure.command == kSimSelfTestAta || failure.command == kSimSelfTestScsi) return SimFailedIn::SelfTest;
  if (std::find(std::begin(kVerifies), std::end(kVerifies), failure.command) != std::end(kVerifies))
    return SimFailedIn::Verify;
  return SimFailedIn::Read;
}

uint64_t SimFailureCounts::of(SimFailedIn in) const { return this->*countOf(in); }

void SimFailureCounts::add(SimFailedIn in, uint64_t count) { this->*countOf(in) = saturatingSum(of(in), count); }

uint64_t SimFailureCounts::byHost() const { return saturatingSum(reads, verifies); }

uint64_t SimFailureCounts::total() const { return saturatingSum(byHost(), selfTests); }

void SimReadFailures::record(const SimReadFailure& failure, const SimMedia& media) {
  recent_.push_back(failure);
  // The 241st failure moves the oldest into earlier_, so counts() loses nothing.
  if (recent_.size() > kKept) {
    earlier_.add(simFailedIn(recent_.front()), 1);
    recent_.pop_front();
  }
  // Runs before the size test, so that blocks readable again free their places in a full list.
  forgetReadable(media);
  if (pending_.size() < kMaxPending) pending_.insert(failure.lba);
}

SimFailureCounts SimReadFailures::counts() const {
  SimFailureCounts all = earlier_;
  for (const SimReadFailure& f : recent_) all.add(simFailedIn(f), 1);
  return all;
}

// Filters without changing the set, so blocks rewritten since the last record() are already left
// out.
std::vector<uint64_t> SimReadFailures::pending(const SimMedia& media) const {
  std::vector<uint64_t> lbas;
  for (uint64_t lba : pending_)
    if (unreadable(media, lba)) lbas.push_back(lba);
  return lbas;
}

void SimReadFailures::forgetReadable(const SimMedia& media) {
  std::erase_if(pending_, [&](uint64_t lba) { return !unreadable(media, lba); });
}

bool SimReadFailures::restore(const std::vector<SimReadFailure>& recent, const SimFailureCounts& earlier,
                              const std::vector<uint64_t>& pending) {
  // Both sizes are tested before anything is assigned, so a refusal leaves the store as it was.
  // Duplicate pending blocks count towards the limit here, though the set then merges them.
  if (recent.size() > kKept || pending.size() > kMaxPending) return false;
  recent_.assign(recent.begin(), recent.end());
  earlier_ = earlier;
  pending_ = std::set<uint64_t>(pending.begin(), pending.end());
  return true;
}

}  // namespace QordexSim
