// The SATA internal-log splitter on a generated full-size Area 1 log of the
// RQ47 family (model index 7), as a drive's log is decoded: decipher in
// place, page check, workload block scan, "LOG" check, tables, container
// over a copy of the log, and the three parts. The log is 5 MB: the
// sections, then the "WLL " workload block filling the rest, every record
// of it holding an entry. Reports CPU and wall time and the peak resident
// set of a cold split, in a fresh process, against its goal, beside a plain
// copy of the same log measured in the same run; and the best of a few warm
// splits. Each split starts from the enciphered log.
//
//   intlog_sata_split_bench [runs]     (default 5 runs; the best one is reported)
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

void split(QorLogBuffer& log, QorBench::Run& run) {
  QorDevGenData<_QorInternalLogDataTuple> parts;
  run.status = qorlib_sata_parse_internal_log(log, uint8_t(kModel), parts, true, 0, nullptr);
  for (const auto& part : parts.items) run.items += part.items.size();
  benchmark::DoNotOptimize(parts.items.data());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = QorBench::runsArg(argc, argv);
  QorLogBuffer enciphered;
  {
    QordexSim::SimArea1Options options;
    options.model = kModel;
    options.minimumLength = kLogLength;
    options.workloadRecords = ~0u;
    QordexSim::SimArea1Image image = QordexSim::simArea1Image(options);
    QordexSim::simEncipherInternalStatus(image.bytes);
    enciphered = QorLogBuffer(unsigned(image.bytes.size()), QOR_LITTLE_ENDIAN, 0x24, 0, "");
    std::copy(image.bytes.begin(), image.bytes.end(), enciphered.getBuffer());
  }
  std::vector<unsigned char> target(enciphered.getLength());
  double copy = 1e9;
  for (int i = 0; i < runs; ++i) copy = std::min(copy, QorBench::copySeconds(enciphered, target));
  target = std::vector<unsigned char>();

  QorBench::Run cold = QorBench::coldRun([&](QorBench::Run& run) {
    QorLogBuffer log = enciphered;
    split(log, run);
  });
  double warm = 1e9;
  for (int i = 0; i < runs; ++i) {
    QorLogBuffer log = enciphered;
    QorBench::Run run;
    double cpu = QorBench::cpuSeconds();
    split(log, run);
    warm = std::min(warm, QorBench::cpuSeconds() - cpu);
  }
  std::printf("RQ47, deciphered: %u bytes, status %llu, %zu items, memcpy %.6f s, warm %.3f s CPU (%.0f x memcpy)\n",
              enciphered.getLength(), (unsigned long long)cold.status, cold.items, copy, warm, warm / copy);
  QorBench::printGoal(cold, copy, 0.25, 128);
  return 0;
}
