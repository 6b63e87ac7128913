// The IO test engine on a simulated drive held in memory, beside the limits
// measured in the same run:
//  - throughput: one sequential read pass in 1 MiB transfers over 256 MiB
//    that a write pass stored in the drive's memory first, against a plain
//    memcpy of the same amount in 1 MiB pieces. The simulated drive's own
//    copy of the data is one copy, so the engine's overhead is what the ratio
//    loses beyond it. Both are timed by the clock and by the CPU time the
//    process spent: on a machine shared with other work the CPU time is the
//    steadier measure of cost per byte, and the ratio is taken from it;
//  - start: a one-transfer pass from execute() to its end, against the 10 ms
//    in which a run must send its first transfer;
//  - abort: a long pass aborted from another thread, from abort() to the end
//    of execute(), against one transfer's time plus 100 ms; and the same for
//    the butterfly seek test, whose sweeps each cover half the drive.
// Each figure is the best of the runs; the engine waits through the system's
// own clock and sleep (no seam), as in a real run.
//
//   iotest_bench [runs]     (default 5)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_measure.h"
#include "cmdlib/cmdlib_butterfly.h"
#include "cmdlib/cmdlib_lbaop.h"
#include "osl/host/host.h"
#include "sim/sim_drive_set.h"
#include "sim/sim_host.h"

namespace {

using QordexCmdlib::QorDexCmdButterflySeek;
using QordexCmdlib::QorDexCmdReadIo;
using QordexCmdlib::QorDexCmdWriteIo;
using QordexCmdlib::QorDexLbaVerify;

constexpr uint64_t kBlocks = 524288;  // 256 MiB of 512-byte blocks
constexpr uint64_t kBytes = kBlocks * 512;
constexpr size_t kTransfer = 1024 * 1024;
constexpr double kThroughputGoal = 0.5;
constexpr double kStartGoalMs = 10;
constexpr double kAbortMarginMs = 100;
constexpr auto kAbortAfter = std::chrono::milliseconds(50);

// Drive 0: 256 MiB whose host adapter carries 1 MiB transfers. Drive 1: a
// full-size drive for the long runs that are aborted.
constexpr char kDrives[] = R"({"drives": [
  {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5BENCH001", "firmware": "RP05", "lba_count": 524288,
   "max_transfer": 1048576, "physical_pages": 257},
  {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5BENCH002", "firmware": "RP05", "lba_count": 23437770752,
   "max_transfer": 1048576, "physical_pages": 257}]})";

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall and CPU seconds of one measured piece of work.
struct Cost {
  double wall = 1e9;
  double cpu = 1e9;
  void keepBest(const Cost& other) {
    wall = std::min(wall, other.wall);
    cpu = std::min(cpu, other.cpu);
  }
};

template <class Work>
Cost costOf(Work work) {
  const double cpu = QorBench::cpuSeconds();
  auto start = std::chrono::steady_clock::now();
  if (!work()) return Cost{0, 0};
  return Cost{since(start), QorBench::cpuSeconds() - cpu};
}

Cost memcpyCost() {
  std::vector<unsigned char> source(kBytes, 0x5A);
  std::vector<unsigned char> target(kTransfer);
  return costOf([&] {
    for (size_t offset = 0; offset < kBytes; offset += kTransfer) {
      std::memcpy(target.data(), source.data() + offset, kTransfer);
      benchmark::ClobberMemory();
    }
    return true;
  });
}

// One sequential read pass over the first blocks of drive 0; 0 when it
// failed.
Cost passCost(uint64_t blocks, uint16_t transfer) {
  QorDexCmdReadIo pass("PHYSICALDRIVE0", QordexCmdlib::QOR_IO_SEQUENTIAL, 1, 0x00, 0, blocks, false, transfer, 0, 1,
                       false, 0, false, 0, 0);
  return costOf([&] { return pass.execute() == 0 && pass.getOpStatistics().lbaCount == blocks; });
}

// Seconds from abort() to the end of execute(), the command aborted from
// another thread a little after it began.
template <class Command>
double abortSeconds(Command& command) {
  std::chrono::steady_clock::time_point aborted;
  std::thread aborter([&] {
    std::this_thread::sleep_for(kAbortAfter);
    aborted = std::chrono::steady_clock::now();
    command.abort(nullptr);
  });
  command.execute();
  auto ended = std::chrono::steady_clock::now();
  aborter.join();
  return std::chrono::duration<double>(ended - aborted).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = QorBench::runsArg(argc, argv);
  QordexSim::SimDriveSet set;
  std::string error;
  if (QordexSim::SimDriveSet::parse(kDrives, &set, &error) != 0) {
    std::fprintf(stderr, "drives not loaded: %s\n", error.c_str());
    return 1;
  }
  QorHost::ScopedHost host(std::make_unique<QordexSim::SimHost>(std::move(set)));
  {
    QorDexCmdWriteIo fill("PHYSICALDRIVE0", QordexCmdlib::QOR_IO_SEQUENTIAL, 1, 0x5A, 0, kBlocks, false, 2048, 0, 1,
                          false, 0, false, 0);
    if (fill.execute() != 0) {
      std::fprintf(stderr, "the drive could not be filled\n");
      return 1;
    }
  }

  Cost copy, pass, start;
  double abortPass = 1e9, abortSeek = 1e9;
  for (int i = 0; i < runs; ++i) {
    copy.keepBest(memcpyCost());
    Cost read = passCost(kBlocks, 2048);
    if (read.wall == 0) {
      std::fprintf(stderr, "the pass failed\n");
      return 1;
    }
    pass.keepBest(read);
    start.keepBest(passCost(2048, 2048));

    QorDexLbaVerify verify("PHYSICALDRIVE1", QordexCmdlib::QOR_IO_SEQUENTIAL, 1, 0, 0, false, 2048, 0, 1, 0, false,
                           0);
    abortPass = std::min(abortPass, abortSeconds(verify));
    QorDexCmdButterflySeek seek("PHYSICALDRIVE1", 2, 0, 0, false, 0, 0);
    abortSeek = std::min(abortSeek, abortSeconds(seek));
  }
  const double transfer = pass.wall / double(kBlocks / 2048);
  const double abortGoalMs = transfer * 1e3 + kAbortMarginMs;
  const double ratio = copy.cpu / pass.cpu;
  std::printf("best of %d runs, load %s\n", runs, QorBench::loadAverage().c_str());
  std::printf("sequential read, 1 MiB transfers: %.2f GB/s (CPU time: %.2f GB/s); memcpy %.2f GB/s (CPU time: %.2f GB/s)\n",
              kBytes / pass.wall / 1e9, kBytes / pass.cpu / 1e9, kBytes / copy.wall / 1e9, kBytes / copy.cpu / 1e9);
  std::printf("  ratio by CPU time %.3f, by the clock %.3f (goal at least %.1f) %s\n", ratio, copy.wall / pass.wall,
              kThroughputGoal, ratio >= kThroughputGoal ? "met" : "MISSED");
  std::printf("one-transfer pass, execute() to end: %.3f ms (goal: first transfer within %.0f ms) %s\n",
              start.wall * 1e3, kStartGoalMs, start.wall * 1e3 <= kStartGoalMs ? "met" : "MISSED");
  std::printf("abort of a sequential pass, abort() to end: %.3f ms (goal %.3f ms: one transfer + %.0f ms) %s\n",
              abortPass * 1e3, abortGoalMs, kAbortMarginMs, abortPass * 1e3 <= abortGoalMs ? "met" : "MISSED");
  std::printf("abort of a butterfly seek, abort() to end: %.3f ms (goal %.3f ms) %s\n", abortSeek * 1e3,
              abortGoalMs, abortSeek * 1e3 <= abortGoalMs ? "met" : "MISSED");
  return 0;
}
