// Measurements the benchmark programs share: CPU time, peak resident set,
// the machine's load, and the plain copy of a buffer that a decode is
// compared with; and their inputs: noise to decode, the runs argument and the
// output sink.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// The load averages of the machine ("1.02 0.98 0.75"): on a shared machine
// the figures are read beside them.
inline std::string loadAverage() {
  char text[64] = "unknown";
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fgets(text, sizeof text, file) == nullptr) std::strcpy(text, "unknown");
    std::fclose(file);
  }
  std::string load(text);
  size_t third = 0;
  for (int i = 0; i < 3 && third != std::string::npos; ++i) third = load.find(' ', third + (i > 0));
  return third == std::string::npos ? load : load.substr(0, third);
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

}  // namespace QorBench
