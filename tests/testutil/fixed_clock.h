// A clock fixed at a local date for the library's time seam, for tests of
// dates and ages that must not depend on the day they run.
#pragma once

#include <cstdint>
#include <ctime>

#include "osl/osl_time.h"

namespace QorTest {

class FixedClock {
 public:
  FixedClock(int year, int month, int day) {
    struct tm date {};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = 12;
    date.tm_isdst = -1;
    now_ = int64_t(mktime(&date));
    previous_ = osl_clib_set_clock([] { return now_; });
  }
  ~FixedClock() { osl_clib_set_clock(previous_); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

 private:
  static inline int64_t now_ = 0;
  osl_clock_t previous_;
};

}  // namespace QorTest
