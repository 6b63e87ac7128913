// The quick suite on eight simulated SATA drives: all at once, one thread
// per drive as a parallel multi-drive run does it, and one after another,
// in the same run. Both wall times are reported with their ratio
// (sequential over parallel): how much the drives' suites overlap.
//
// Library waits are shortened to a millisecond, so that the figures measure
// the suites' work, not their polling sleeps.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/diagnostics/qordex_diagtest_suites.h"
#include "osl/host/host.h"
#include "osl/osl_time.h"
#include "sim/sim_drive_set.h"
#include "sim/sim_host.h"

namespace {

constexpr unsigned kDrives = 8;

std::string drivesJson() {
  std::string json = R"({"drives": [)";
  for (unsigned n = 0; n < kDrives; ++n) {
    char drive[320];
    std::snprintf(drive, sizeof drive,
                  R"(%s{"type": "sata", "model": "RQ44THT800", "serial": "Q4BENCH%03u", "firmware": "RT04A010",
                     "lba_count": 15628053168, "internal_status_areas": [8, 12, 16]})",
                  n == 0 ? "" : ",", n);
    json += drive;
  }
  return json + "]}";
}

void shortSleep(unsigned) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

bool runQuick(unsigned drive, const std::string& folder) {
  CliOptionMap options{{"devid", std::to_string(drive)}, {"out_dir", folder}};
  QordexHandlers::CliCmdQuickCustomTest quick(options);
  return quick.execute(false) == 0;
}

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_QuickEightDrives(benchmark::State& state) {
  char folder[] = "/tmp/qordex-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  setenv("programdata", folder, 1);
  QordexSim::SimDriveSet set;
  std::string error;
  if (QordexSim::SimDriveSet::parse(drivesJson(), &set, &error) != 0) {
    state.SkipWithError(error.c_str());
    return;
  }
  QorHost::ScopedHost host(std::make_unique<QordexSim::SimHost>(std::move(set)));
  osl_sleeper_t previous = osl_clib_set_sleeper(shortSleep);
  double sequential = 0, parallel = 0;
  bool ok = true;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (unsigned n = 0; n < kDrives; ++n) ok = runQuick(n, folder) && ok;
    sequential += seconds(start);

    start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    std::vector<char> passed(kDrives, 0);
    for (unsigned n = 0; n < kDrives; ++n) threads.emplace_back([&, n] { passed[n] = runQuick(n, folder); });
    for (std::thread& t : threads) t.join();
    parallel += seconds(start);
    for (char p : passed) ok = ok && p;
  }
  osl_clib_set_sleeper(previous);
  std::filesystem::remove_all(folder);
  if (!ok) state.SkipWithError("a suite failed");
  const double runs = double(state.iterations());
  state.counters["sequential_s"] = sequential / runs;
  state.counters["parallel_s"] = parallel / runs;
  state.counters["ratio"] = parallel > 0 ? sequential / parallel : 0;
}
BENCHMARK(BM_QuickEightDrives)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
