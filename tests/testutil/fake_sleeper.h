// Replaces the OS layer's sleep for the lifetime of the object: nothing
// waits, and every wait asked for is recorded in milliseconds.
#pragma once

#include <vector>

#include "osl/osl_time.h"

namespace QorTest {

class FakeSleeper {
 public:
  FakeSleeper();
  ~FakeSleeper();
  FakeSleeper(const FakeSleeper&) = delete;
  FakeSleeper& operator=(const FakeSleeper&) = delete;

  // The waits since the object was made or last cleared, oldest first: a
  // copy, taken under the lock that the waits of every thread take.
  std::vector<unsigned> waits() const;
  void clear();

 private:
  osl_sleeper_t previous_;
};

}  // namespace QorTest
