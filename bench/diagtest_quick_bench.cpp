// The quick suite on eight simulated SATA drives: each drive alone, one
// after another, then all eight at once. Every run, alone or together, is
// made on a thread of its own, as a multi-drive run of the program makes one
// per drive, so that the two differ only in running together. A parallel run
// must cost no more than its slowest drive run alone plus 20%: the ratio of
// the parallel wall time to the slowest single run is printed beside that
// goal, with the ratio of the sequential total to the parallel run for
// reference.
//
// Twice: without the fixed pauses the suite's steps order (the library's
// waits end at once, so the figures are the suites' own work), and with
// them (the system's sleep). Each figure is the best of the runs (without
// the pauses, of ten times as many). The CPU
// time of the process is printed beside the clock: on a machine shared with
// other work the clock also counts the waits for a core, while the CPU time
// shows whether running together added work (spinning, retries).
//
// Without the pauses a suite lasts a few milliseconds, where starting eight
// threads and waking eight cores is no longer small: the machine's own
// figure for that length is printed as the floor, eight threads that only
// compute for as long as the slowest single run, against one (the best of
// ten, so the floor is never overstated), and the suites' ratio over it is
// held to the same goal: what running together costs beyond what the
// machine costs any eight threads.
//
//   diagtest_quick_bench [runs]     (default 3)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_measure.h"
#include "common/diagnostics/qordex_diagtest_suites.h"
#include "osl/host/host.h"
#include "osl/osl_alloc.h"
#include "osl/osl_thread.h"
#include "osl/osl_time.h"
#include "sim/sim_drive_set.h"
#include "sim/sim_host.h"

namespace {

constexpr unsigned kDrives = 8;
constexpr double kGoal = 1.2;
// A pass without the pauses lasts some 25 ms, where the machine's own
// wake-ups and migrations move a figure by half: it is taken as the best of
// ten times as many runs as the paused figure, which lasts 27 s a pass.
constexpr int kUnpausedRunsPerRun = 10;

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

// A pause that ends at once. It still gives up the core: a thread that would
// sleep on a timer in a real run (a progress notifier) then waits in a loop,
// and must not take a core from the drives' work.
void noPause(unsigned) { std::this_thread::yield(); }

bool runQuick(unsigned drive, const std::string& folder) {
  CliOptionMap options{{"devid", std::to_string(drive)}, {"out_dir", folder}};
  QordexHandlers::CliCmdQuickCustomTest quick(options);
  return quick.execute(false) == 0;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs work(n) for n below count, each on a thread of its own started with
// the library's thread call, all at once; false when a thread cannot start.
template <typename Work>
bool onThreads(unsigned count, Work work) {
  struct Start {
    Work* work;
    unsigned n;
  };
  std::vector<Start> starts(count, Start{&work, 0});
  std::vector<osl_thread_t> threads(count, nullptr);
  bool started = true;
  for (unsigned n = 0; n < count; ++n) {
    starts[n].n = n;
    auto routine = [](void* argument) -> uint32_t {
      Start& start = *static_cast<Start*>(argument);
      (*start.work)(start.n);
      return 0;
    };
    started = osl_thread_create(&threads[n], routine, &starts[n]) == 0 && started;
  }
  for (osl_thread_t& thread : threads) {
    if (thread == nullptr) continue;
    osl_thread_join(&thread);
    osl_thread_close(&thread);
  }
  return started;
}

// The machine's own cost of running count threads at once for seconds each:
// their wall time against one thread's.
double floorRatio(unsigned count, double seconds) {
  auto spin = [seconds](unsigned) {
    auto start = std::chrono::steady_clock::now();
    volatile uint64_t sum = 0;
    while (since(start) < seconds)
      for (unsigned i = 0; i < 1000; ++i) sum = sum + i;
  };
  double best = 1e9;
  for (int round = 0; round < 10; ++round) {
    auto start = std::chrono::steady_clock::now();
    onThreads(1, spin);
    double one = since(start);
    start = std::chrono::steady_clock::now();
    onThreads(count, spin);
    best = std::min(best, since(start) / one);
  }
  return best;
}

// Work of the suites' kind without anything shared: blocks of 16 bytes to
// 4 KiB taken from the heap, filled and given back, 256 held at a time.
void allocationWork(unsigned seed, unsigned steps) {
  std::vector<void*> held(256, nullptr);
  for (unsigned i = 0; i < steps; ++i) {
    seed = seed * 1103515245u + 12345u;
    size_t size = 16 + (seed >> 8) % 4096;
    void*& slot = held[(seed >> 4) % held.size()];
    std::free(slot);
    slot = std::malloc(size);
    if (slot != nullptr) std::memset(slot, int(i), size);
  }
  for (void* block : held) std::free(block);
}

// The machine's cost of running count threads at once that each do the same
// amount of allocation work, as long as seconds on one thread: their wall
// time against one thread's. Unlike the spinning floor, which ends each
// thread at a time, this counts what running together slows the work itself
// (caches, memory, the system's page handling) when nothing is shared.
double allocationFloorRatio(unsigned count, double seconds) {
  constexpr unsigned kProbe = 20000;
  auto start = std::chrono::steady_clock::now();
  onThreads(1, [](unsigned n) { allocationWork(n, kProbe); });
  const unsigned steps = unsigned(std::max(1.0, kProbe * seconds / std::max(since(start), 1e-6)));
  // Each the best of ten, so that neither a slow single run nor a slow
  // parallel one moves the ratio.
  double one = 1e9, all = 1e9;
  for (int round = 0; round < 10; ++round) {
    start = std::chrono::steady_clock::now();
    onThreads(1, [steps](unsigned n) { allocationWork(n, steps); });
    one = std::min(one, since(start));
    start = std::chrono::steady_clock::now();
    onThreads(count, [steps](unsigned n) { allocationWork(n, steps); });
    all = std::min(all, since(start));
  }
  return all / one;
}

struct Figures {
  double slowest = 1e9;     // the slowest drive run alone
  double sequential = 1e9;  // all eight one after another
  double parallel = 1e9;    // all eight at once
  double sequentialCpu = 1e9;
  double parallelCpu = 1e9;
  // Within the fastest parallel run: the longest drive run from its own
  // start to its end (what running together cost the suites themselves),
  // and how long after the run began the last drive's thread first ran
  // (what the system's placement of new threads on cores cost).
  double longestOwn = 1e9;
  double lastStart = 1e9;
};

// A new folder under scratch for one pass's files. The suites name their
// files by drive and second, so a pass in the same folder would overwrite
// the last pass's files (truncating them first, which on a file system that
// discards freed blocks waits for the disk) where runs of the program at
// different times write new ones.
std::string passFolder(const std::string& scratch) {
  static unsigned passes = 0;
  std::string folder = scratch + "/pass" + std::to_string(++passes);
  std::filesystem::create_directory(folder);
  return folder;
}

bool measure(const std::string& scratch, Figures& best) {
  bool ok = true;
  std::string folder = passFolder(scratch);
  Figures run{0, 0, 0, 0, 0, 0, 0};
  double cpu = QorBench::cpuSeconds();
  for (unsigned n = 0; n < kDrives; ++n) {
    auto start = std::chrono::steady_clock::now();
    char passed = 0;
    ok = onThreads(1, [&](unsigned) { passed = runQuick(n, folder); }) && passed && ok;
    double seconds = since(start);
    run.slowest = std::max(run.slowest, seconds);
    run.sequential += seconds;
  }
  run.sequentialCpu = QorBench::cpuSeconds() - cpu;
  folder = passFolder(scratch);
  cpu = QorBench::cpuSeconds();
  auto start = std::chrono::steady_clock::now();
  std::vector<char> passed(kDrives, 0);
  std::vector<double> began(kDrives, 0), own(kDrives, 0);
  ok = onThreads(kDrives, [&](unsigned n) {
         auto ownStart = std::chrono::steady_clock::now();
         began[n] = std::chrono::duration<double>(ownStart - start).count();
         passed[n] = runQuick(n, folder);
         own[n] = since(ownStart);
       }) && ok;
  run.parallel = since(start);
  run.parallelCpu = QorBench::cpuSeconds() - cpu;
  run.longestOwn = *std::max_element(own.begin(), own.end());
  run.lastStart = *std::max_element(began.begin(), began.end());
  for (char p : passed) ok = ok && p;
  best.slowest = std::min(best.slowest, run.slowest);
  best.sequential = std::min(best.sequential, run.sequential);
  if (run.parallel < best.parallel) {
    best.parallel = run.parallel;
    best.longestOwn = run.longestOwn;
    best.lastStart = run.lastStart;
  }
  best.sequentialCpu = std::min(best.sequentialCpu, run.sequentialCpu);
  best.parallelCpu = std::min(best.parallelCpu, run.parallelCpu);
  return ok;
}

void report(const char* what, const Figures& f, bool withFloor) {
  const double ratio = f.parallel / f.slowest;
  std::printf("%s: slowest drive alone %.4f s, eight one after another %.4f s, eight at once %.4f s\n", what,
              f.slowest, f.sequential, f.parallel);
  std::printf("  parallel / slowest single: %.2f (goal at most %.1f) %s; sequential / parallel: %.2f\n", ratio, kGoal,
              ratio <= kGoal ? "met" : "MISSED", f.sequential / f.parallel);
  std::printf("  CPU time: eight one after another %.4f s, eight at once %.4f s\n", f.sequentialCpu, f.parallelCpu);
  std::printf("  in the fastest parallel run: the longest drive run, from its own start to its end, %.4f s (%.2f x "
              "the slowest single); the last drive's thread first ran %.4f s after the run began\n",
              f.longestOwn, f.longestOwn / f.slowest, f.lastStart);
  if (!withFloor) return;
  const double floor = floorRatio(kDrives, f.slowest);
  const double overFloor = ratio / floor;
  std::printf("  floor: this machine runs eight threads that only compute for %.3f s in %.2f times one's time\n",
              f.slowest, floor);
  std::printf("  parallel / slowest single over the floor: %.2f (goal at most %.1f) %s\n", overFloor, kGoal,
              overFloor <= kGoal ? "met" : "MISSED");
  const double allocationFloor = allocationFloorRatio(kDrives, f.slowest);
  const double overAllocationFloor = ratio / allocationFloor;
  std::printf("  allocation floor: eight threads that each allocate, fill and free for %.3f s take %.2f times one's "
              "time\n",
              f.slowest, allocationFloor);
  std::printf("  parallel / slowest single over the allocation floor: %.2f (goal at most %.1f) %s\n",
              overAllocationFloor, kGoal, overAllocationFloor <= kGoal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  // The heap policy of the program, whose multi-drive run this stands for.
  osl_alloc_tune_heap();
  const int runs = QorBench::runsArg(argc, argv, 3);
  char folder[] = "/tmp/qordex-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::perror("scratch folder");
    return 1;
  }
  setenv("programdata", folder, 1);
  QordexSim::SimDriveSet set;
  std::string error;
  if (QordexSim::SimDriveSet::parse(drivesJson(), &set, &error) != 0) {
    std::fprintf(stderr, "drives not loaded: %s\n", error.c_str());
    return 1;
  }
  QorHost::ScopedHost host(std::make_unique<QordexSim::SimHost>(std::move(set)));

  Figures unpaused, paused;
  bool ok = true;
  osl_sleeper_t previous = osl_clib_set_sleeper(noPause);
  for (int i = 0; i < runs * kUnpausedRunsPerRun; ++i) ok = measure(folder, unpaused) && ok;
  osl_clib_set_sleeper(previous);
  for (int i = 0; i < runs; ++i) ok = measure(folder, paused) && ok;
  std::filesystem::remove_all(folder);

  std::printf("best of %d runs (%d without the pauses), %u drives, %u cores, load %s\n", runs,
              runs * kUnpausedRunsPerRun, kDrives, std::thread::hardware_concurrency(),
              QorBench::loadAverage().c_str());
  report("without the fixed pauses", unpaused, true);
  report("with the fixed pauses", paused, false);
  if (!ok) std::printf("a suite failed\n");
  return ok ? 0 : 1;
}
