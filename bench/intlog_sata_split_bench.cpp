// The SATA internal-log splitter on a generated full-size Area 1 log of the
// RQ47 family (model index 7), as a drive's log is decoded: decipher in
// place, page check, workload block scan, "LOG" check, tables, container
// over a copy of the log, and the three parts. The log is 5 MB: the
// sections, then the "WLL " workload block filling the rest, every record
// of it holding an entry. Reports wall and CPU time and the peak resident
// set, beside a plain copy of the same log measured in the same run.
//
// The log is split once "cold", with memory fresh from the system, then a
// few times "warm"; each split starts from the enciphered log.
//
//   intlog_sata_split_bench [runs]     (default 5 runs; the best one is reported)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_measure.h"
#include "devlib/intlog/qorlib_intlog_sata.h"
#include "sim/sim_ata_area1.h"

using namespace DezozuDevlib;

namespace {

constexpr unsigned kModel = 7;
constexpr uint32_t kLogLength = 5u * 1024 * 1024;

struct SplitRun {
  double seconds, cpu;
  size_t items;
  qor_status_t status;
};

SplitRun split(QorLogBuffer& log) {
  double cpuStart = QorBench::cpuSeconds();
  auto start = std::chrono::steady_clock::now();
  SplitRun run{};
  {
    QorDevGenData<_QorInternalLogDataTuple> parts;
    run.status = qorlib_sata_parse_internal_log(log, uint8_t(kModel), parts, true, 0, nullptr);
    for (const auto& part : parts.items) run.items += part.items.size();
    benchmark::DoNotOptimize(parts.items.data());
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = QorBench::cpuSeconds() - cpuStart;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  QordexSim::SimArea1Options options;
  options.model = kModel;
  options.minimumLength = kLogLength;
  options.workloadRecords = ~0u;
  QordexSim::SimArea1Image image = QordexSim::simArea1Image(options);
  QordexSim::simEncipherInternalStatus(image.bytes);
  QorLogBuffer enciphered(unsigned(image.bytes.size()), QOR_LITTLE_ENDIAN, 0x24, 0, "");
  std::copy(image.bytes.begin(), image.bytes.end(), enciphered.getBuffer());
  image = QordexSim::SimArea1Image();

  std::vector<unsigned char> target(enciphered.getLength());
  double copy = 1e9;
  for (int i = 0; i < runs; ++i) copy = std::min(copy, QorBench::copySeconds(enciphered, target));

  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  malloc_trim(0);
  QorLogBuffer log = enciphered;
  double rssBefore = QorBench::peakRssMiB();
  SplitRun cold = split(log);
  double rssAfter = QorBench::peakRssMiB();
  SplitRun warm{1e9, 0, 0, 0};
  for (int i = 0; i < runs; ++i) {
    log = enciphered;
    SplitRun run = split(log);
    if (run.seconds < warm.seconds) warm = run;
  }
  std::printf("RQ47, deciphered: %u bytes, status %llu, %zu items, memcpy %.6f s\n", enciphered.getLength(),
              (unsigned long long)cold.status, cold.items, copy);
  std::printf("  cold %.3f s wall, %.3f s CPU (%.0f x memcpy); warm %.3f s wall, %.3f s CPU (%.0f x memcpy)\n",
              cold.seconds, cold.cpu, cold.seconds / copy, warm.seconds, warm.cpu, warm.seconds / copy);
  std::printf("  peak resident set %.1f MiB before the first split, %.1f MiB after it\n", rssBefore, rssAfter);
  std::printf("limits for a 5 MB log: 0.5 s and 200 MiB peak on one core\n");
  return 0;
}
