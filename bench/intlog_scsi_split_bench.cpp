// The SAS internal-log splitter on generated logs of the RQ46 family
// (model index 12), as a drive's log is decoded: header check, directory
// walk, tables, container over a copy of the log, and the three parts.
// Reports wall and CPU time and the peak resident set, beside a plain copy
// of the same log measured in the same run.
//
// Two logs:
//   - "5 MB": every section area full, two sectors in each workload area
//     (5.3 MB, the size a drive's log has without much workload history);
//   - "full": both workload areas at the most sectors the family keeps
//     (3072 and 2384), every record holding an entry.
// Each is split once "cold", with memory fresh from the system, then a few
// times "warm".
//
//   intlog_scsi_split_bench [runs]     (default 5 runs; the best one is reported)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_measure.h"
#include "devlib/intlog/qorlib_intlog_scsi.h"
#include "sim/sim_sas_log_image.h"

using namespace DezozuDevlib;

namespace {

constexpr int kModel = 12;

struct SplitRun {
  double seconds, cpu;
  size_t items;
  qor_status_t status;
};

SplitRun split(QorBuffer& log) {
  double cpuStart = QorBench::cpuSeconds();
  auto start = std::chrono::steady_clock::now();
  SplitRun run{};
  {
    QorDevGenData<_QorInternalLogDataTuple> parts;
    run.status = qorlib_scsi_parse_internal_log(log, _QorDriveModel(kModel), parts, QOR_LOG_PARSE_DIAGNOSTICS, nullptr);
    for (const auto& part : parts.items) run.items += part.items.size();
    benchmark::DoNotOptimize(parts.items.data());
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = QorBench::cpuSeconds() - cpuStart;
  return run;
}

void measure(const char* name, int runs, uint32_t sectors, uint32_t sectors02) {
  QordexSim::SasLogRequest request;
  request.model = kModel;
  request.workloadSectors = sectors;
  request.workload02Sectors = sectors02;
  QordexSim::Bytes bytes = QordexSim::simSasLogImage(request).bytes();
  QorBuffer log(unsigned(bytes.size()), QOR_LITTLE_ENDIAN);
  std::copy(bytes.begin(), bytes.end(), log.getBuffer());
  bytes = QordexSim::Bytes();

  std::vector<unsigned char> target(log.getLength());
  double copy = 1e9;
  for (int i = 0; i < runs; ++i) copy = std::min(copy, QorBench::copySeconds(log, target));

  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  malloc_trim(0);
  double rssBefore = QorBench::peakRssMiB();
  SplitRun cold = split(log);
  double rssAfter = QorBench::peakRssMiB();
  SplitRun warm{1e9, 0, 0, 0};
  for (int i = 0; i < runs; ++i) {
    SplitRun run = split(log);
    if (run.seconds < warm.seconds) warm = run;
  }
  std::printf("%s: %u bytes, status %llu, %zu items, memcpy %.6f s\n", name, log.getLength(),
              (unsigned long long)cold.status, cold.items, copy);
  std::printf("  cold %.3f s wall, %.3f s CPU (%.0f x memcpy); warm %.3f s wall, %.3f s CPU (%.0f x memcpy)\n",
              cold.seconds, cold.cpu, cold.seconds / copy, warm.seconds, warm.cpu, warm.seconds / copy);
  std::printf("  peak resident set %.1f MiB before the first split, %.1f MiB after it\n", rssBefore, rssAfter);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = QorBench::runsArg(argc, argv);
  measure("5 MB", runs, 2, 2);
  measure("full", runs, 3072, 2384);
  std::printf("limits for a 5 MB log: 0.5 s and 200 MiB peak on one core\n");
  return 0;
}
