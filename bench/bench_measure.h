// Measurements the benchmark programs share: CPU time, peak resident set,
// and the plain copy of a buffer that a decode is compared with.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "devlib/qorlib_buffer.h"

namespace QorBench {

// CPU time of this process: on a loaded machine the wall time also counts
// the time spent waiting for a core.
inline double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

inline double peakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// Seconds of one memcpy of the buffer, the mean of 20.
inline double copySeconds(const DezozuDevlib::QorBuffer& log, std::vector<unsigned char>& target) {
  constexpr int kRounds = 20;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    std::memcpy(target.data(), log.getBuffer(), log.getLength());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

}  // namespace QorBench
