// Runs of the built program for the benchmarks that measure it whole: one
// run as a process, and the best of several.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_measure.h"

namespace QorBench {

// The program at binary run as a process with args, in this process's
// environment, its output thrown away; wall and CPU seconds and the peak
// resident set from the kernel's account of the child.
inline Run program(const std::string& binary, const std::vector<std::string>& args) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    std::string path = binary;
    argv.push_back(path.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  Run run;
  int status = 0;
  rusage usage{};
  auto start = std::chrono::steady_clock::now();
  wait4(child, &status, 0, &usage);
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakMiB = double(usage.ru_maxrss) / 1024.0;
  run.status = WIFEXITED(status) ? uint64_t(WEXITSTATUS(status)) : ~0ull;
  return run;
}

// The run of least CPU time of runs runs of measure.
template <class Measure>
Run bestOf(int runs, Measure measure) {
  Run best;
  best.cpu = 1e9;
  for (int i = 0; i < runs; ++i) {
    Run run = measure();
    if (run.cpu < best.cpu) best = run;
  }
  return best;
}

}  // namespace QorBench
