// Throughput of the IO test engine: one sequential read pass in 1 MiB
// transfers over 256 MiB of a simulated drive held in memory, beside a
// plain memcpy of the same bytes in 1 MiB pieces, in the same run. Both
// report bytes per second; their ratio is the engine's cost per byte over
// the bare copy (the simulated drive's own copy of the data included).
//
// The engine's threads poll their start flag once a second; the bench
// shortens that sleep to a millisecond so that a pass measures transfers,
// not the wait for the first poll.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cmdlib/cmdlib_lbaop.h"
#include "osl/host/host.h"
#include "osl/osl_time.h"
#include "sim/sim_drive_set.h"
#include "sim/sim_host.h"

namespace {

constexpr uint64_t kBlocks = 524288;  // 256 MiB of 512-byte blocks
constexpr uint64_t kBytes = kBlocks * 512;
constexpr size_t kTransfer = 1024 * 1024;

// One SAS drive whose host adapter carries 1 MiB transfers.
constexpr char kDrive[] = R"({"drives": [{"type": "sas", "model": "RQ45PKT1200", "serial": "Q5BENCH001",
  "firmware": "RP05", "lba_count": 524288, "max_transfer": 1048576, "physical_pages": 257}]})";

void shortSleep(unsigned) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void BM_EngineSequentialRead(benchmark::State& state) {
  QordexSim::SimDriveSet set;
  std::string error;
  if (QordexSim::SimDriveSet::parse(kDrive, &set, &error) != 0) {
    state.SkipWithError(error.c_str());
    return;
  }
  QorHost::ScopedHost host(std::make_unique<QordexSim::SimHost>(std::move(set)));
  osl_sleeper_t previous = osl_clib_set_sleeper(shortSleep);
  for (auto _ : state) {
    QordexCmdlib::QorDexCmdReadIo pass("PHYSICALDRIVE0", QordexCmdlib::QOR_IO_SEQUENTIAL, 1, 0x00, 0, kBlocks, false,
                                       2048, 0, 1, false, 0, false, 0, 0);
    if (pass.execute() != 0 || pass.getOpStatistics().lbaCount != kBlocks) {
      state.SkipWithError("the pass failed");
      break;
    }
  }
  osl_clib_set_sleeper(previous);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_EngineSequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State& state) {
  std::vector<unsigned char> source(kBytes, 0x5A);
  std::vector<unsigned char> target(kTransfer);
  for (auto _ : state) {
    for (size_t offset = 0; offset < kBytes; offset += kTransfer) {
      std::memcpy(target.data(), source.data() + offset, kTransfer);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
