// Helpers shared by the benchmark programs.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qorbench {

// Deterministic noise from seed, so that values are neither all zero nor
// all alike.
inline void fillNoise(unsigned char* bytes, unsigned length, uint64_t seed = 0x9E3779B97F4A7C15ull) {
  uint64_t state = seed;
  for (unsigned i = 0; i < length; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    bytes[i] = (unsigned char)state;
  }
}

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

// The number of runs given as the first argument, or fallback.
inline int runsArg(int argc, char** argv, int fallback = 5) {
  return argc > 1 ? std::max(1, std::atoi(argv[1])) : fallback;
}

// /dev/null for the printers, or null (with the reason on stderr).
inline FILE* openSink() {
  FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::perror("/dev/null");
  return sink;
}

}  // namespace qorbench
