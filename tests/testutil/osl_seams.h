// Seams of the OS layer that threads may share, replaced for the lifetime
// of an object: the sleep (every wait counted by its length and lasting a
// fraction of a millisecond, so polling loops still yield to the threads
// they wait for), the random source and the clock.
#pragma once

#include <map>

#include "osl/osl_time.h"

namespace QorTest {

class QuickSleeper {
 public:
  QuickSleeper();
  ~QuickSleeper();
  QuickSleeper(const QuickSleeper&) = delete;
  QuickSleeper& operator=(const QuickSleeper&) = delete;

  // How often a wait of this many milliseconds was asked for.
  unsigned count(unsigned milliseconds) const;
  // Every length asked for, with its count.
  std::map<unsigned, unsigned> counts() const;

 private:
  osl_sleeper_t previous_;
};

// Replaces the random source for the lifetime of the object: the draws come
// from the list in turn, round and round (shared by all threads).
class ScriptedRandom {
 public:
  explicit ScriptedRandom(std::initializer_list<uint64_t> draws);
  ~ScriptedRandom();
  ScriptedRandom(const ScriptedRandom&) = delete;
  ScriptedRandom& operator=(const ScriptedRandom&) = delete;
  unsigned drawn() const;
};

// Replaces the clock for the lifetime of the object with one that moves on
// by step seconds each time it is read.
class SteppingClock {
 public:
  explicit SteppingClock(int64_t step);
  ~SteppingClock();
  SteppingClock(const SteppingClock&) = delete;
  SteppingClock& operator=(const SteppingClock&) = delete;

 private:
  osl_clock_t previous_;
};

}  // namespace QorTest
