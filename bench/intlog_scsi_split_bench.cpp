// The SAS internal-log splitter on generated logs of the RQ46 family
// (model index 12), as a drive's log is decoded: header check, directory
// walk, tables, container over a copy of the log, and the three parts.
// Reports CPU and wall time and the peak resident set of a cold split, in a
// fresh process, against its goal, beside a plain copy of the same log
// measured in the same run; and the best of a few warm splits.
//
// Two logs:
//   - "5 MB": every section area full, two sectors in each workload area
//     (5.3 MB, the size a drive's log has without much workload history);
//   - "full": both workload areas at the most sectors the family keeps
//     (3072 and 2384), every record holding an entry.
//
//   intlog_scsi_split_bench [runs]     (default 5 runs; the best one is reported)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bench/bench_measure.h"
#include "devlib/intlog/qorlib_intlog_scsi.h"
#include "sim/sim_sas_log_image.h"

using namespace DezozuDevlib;

namespace {

constexpr int kModel = 12;

void split(QorBuffer& log, QorBench::Run& run) {
  QorDevGenData<_QorInternalLogDataTuple> parts;
  run.status = qorlib_scsi_parse_internal_log(log, _QorDriveModel(kModel), parts, QOR_LOG_PARSE_DIAGNOSTICS, nullptr);
  for (const auto& part : parts.items) run.items += part.items.size();
  benchmark::DoNotOptimize(parts.items.data());
}

void measure(const char* name, int runs, uint32_t sectors, uint32_t sectors02, double goalSeconds) {
  QorBuffer log(1, QOR_LITTLE_ENDIAN);
  {
    QordexSim::SasLogRequest request;
    request.model = kModel;
    request.workloadSectors = sectors;
    request.workload02Sectors = sectors02;
    QordexSim::Bytes bytes = QordexSim::simSasLogImage(request).bytes();
    log = QorBuffer(unsigned(bytes.size()), QOR_LITTLE_ENDIAN);
    std::copy(bytes.begin(), bytes.end(), log.getBuffer());
  }
  std::vector<unsigned char> target(log.getLength());
  double copy = 1e9;
  for (int i = 0; i < runs; ++i) copy = std::min(copy, QorBench::copySeconds(log, target));
  target = std::vector<unsigned char>();

  QorBench::Run cold = QorBench::coldRun([&](QorBench::Run& run) { split(log, run); });
  double warm = 1e9;
  for (int i = 0; i < runs; ++i) {
    QorBench::Run run;
    double cpu = QorBench::cpuSeconds();
    split(log, run);
    warm = std::min(warm, QorBench::cpuSeconds() - cpu);
  }
  std::printf("%s: %u bytes, status %llu, %zu items, memcpy %.6f s, warm %.3f s CPU (%.0f x memcpy)\n", name,
              log.getLength(), (unsigned long long)cold.status, cold.items, copy, warm, warm / copy);
  QorBench::printGoal(cold, copy, goalSeconds, name == std::string_view("full") ? 256 : 128);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = QorBench::runsArg(argc, argv);
  measure("5 MB", runs, 2, 2, 0.25);
  measure("full", runs, 3072, 2384, 1.0);
  return 0;
}
