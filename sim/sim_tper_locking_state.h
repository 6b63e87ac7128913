// The state of a simulated Opal or Pyrite Locking SP: its ranges, its ACEs
// and its DataStore bytes (sim_tper_locking.h works on them).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/sim_bytes.h"

namespace QordexSim {

struct SimLockingRange {
  uint64_t start = 0;
  uint64_t length = 0;
  bool readLockEnabled = false;
  bool writeLockEnabled = false;
  bool readLocked = false;
  bool writeLocked = false;
  std::vector<uint64_t> lockOnReset;  // reset types; 0 is a power cycle
};

struct SimAceTerm {
  enum class Kind { Authority, And, Or } kind = Kind::Authority;
  uint64_t authority = 0;
};
using SimAceExpr = std::vector<SimAceTerm>;

struct SimLockingSpState {
  std::vector<SimLockingRange> ranges;  // [0] is the global range
  std::map<uint64_t, SimAceExpr> aces;  // by ACE UID
  Bytes dataStore;
};

}  // namespace QordexSim
