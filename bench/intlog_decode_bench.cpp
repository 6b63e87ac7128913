// Decoding of a whole internal log: a 5 MB synthetic log laid out with the
// internal-log sections the library decodes, each built, filled into one
// item holder and printed (to /dev/null), as the splitter and the log
// commands do. Reports the CPU and wall time and the peak resident set of a
// cold decode against its goal, beside a plain copy of the same 5 MB
// measured in the same run.
//
// Each layout is decoded once "cold", in a fresh process with memory fresh
// from the system (the case of a real decode: every page of the items is
// touched for the first time, which on some virtual machines costs more
// than the decoding), then a few times "warm", with the allocator keeping
// what was freed, which shows the decoding's own cost step by step.
//
// Three layouts of the 5 MB:
//   - "drive log": every section of kSections once (both transports), the
//     rest of the log left undecoded, as in a drive's log today;
//   - "SATA workload": the drive log's sections, then a SATA workload
//     section (the RQ47 family, its length from the log) over the rest: about
//     1,270 sectors of 11 records, every one holding an entry;
//   - "SAS workload": the same with the SAS "Workload Log" of the RQ43
//     family (model index 8): about 1,270 sectors of 18 records;
//   - "dense": the sections of kSections one after another, over and over,
//     until the 5 MB are used up, so that every byte is decoded. This is the
//     most items a 5 MB log of these sections can make (the Sense Log makes
//     one item per 9 bytes) and bounds what a full log costs.
// Each internal-log section that the library gains is added to kSections.
//
//   intlog_decode_bench [runs]     (default 5 runs; the best one is reported)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_measure.h"
#include "devlib/intlog/qorlib_intlog_blocks.h"
#include "devlib/intlog/qorlib_intlog_bms.h"
#include "devlib/intlog/qorlib_intlog_debugger.h"
#include "devlib/intlog/qorlib_intlog_disk_event.h"
#include "devlib/intlog/qorlib_intlog_errorlog.h"
#include "devlib/intlog/qorlib_intlog_events.h"
#include "devlib/intlog/qorlib_intlog_heads.h"
#include "devlib/intlog/qorlib_intlog_selftest.h"
#include "devlib/intlog/qorlib_intlog_sense.h"
#include "devlib/intlog/qorlib_intlog_smart.h"
#include "devlib/intlog/qorlib_intlog_spindle.h"
#include "devlib/intlog/qorlib_intlog_timeline.h"
#include "devlib/intlog/qorlib_intlog_workload.h"
#include "devlib/intlog/qorlib_intlog_workload_scsi.h"
#include "devlib/intlog/qorlib_intlog_zone.h"

using namespace DezozuDevlib;
using QorBench::copySeconds;
using QorBench::cpuSeconds;
namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;

namespace {

constexpr unsigned kLogLength = 5u * 1024 * 1024;

using Make = std::unique_ptr<QorIntLogSection> (*)(QorBuffer&, unsigned offset, unsigned length);

template <class Section>
std::unique_ptr<QorIntLogSection> plain(QorBuffer& log, unsigned offset, unsigned length) {
  return std::make_unique<Section>(&log, offset, length);
}
template <class Section>
std::unique_ptr<QorIntLogSection> flagged(QorBuffer& log, unsigned offset, unsigned length) {
  return std::make_unique<Section>(&log, offset, length, true);
}
std::unique_ptr<QorIntLogSection> sataErrorLog(QorBuffer& log, unsigned offset, unsigned) {
  return std::make_unique<Sata::QorAtaArea1ErrorLog>(&log, offset);
}
std::unique_ptr<QorIntLogSection> sasWorkload(QorBuffer& log, unsigned offset, unsigned length) {
  return std::make_unique<Sas::QorScsiInternalWorkloadLogs>(&log, QOR_MODEL_SAS_RQ43, offset, length);
}
std::unique_ptr<QorIntLogSection> sataWorkload(QorBuffer& log, unsigned offset, unsigned length) {
  return std::make_unique<Sata::QorAtaArea1WorkloadLogs>(&log, QOR_MODEL_SATA_RQ47, offset, length, 1, true);
}

// The RQ47 layouts: the largest of each per-model section.
template <class Section, unsigned kModel>
std::unique_ptr<QorIntLogSection> perModel(QorBuffer& log, unsigned offset, unsigned length) {
  return std::make_unique<Section>(&log, kModel, offset, length);
}
template <class Section, unsigned kModel>
std::unique_ptr<QorIntLogSection> zone(QorBuffer& log, unsigned offset, unsigned length) {
  return std::make_unique<Section>(&log, kModel, offset, length, true);
}

template <class Section, _QorDriveModel kModel>
std::unique_ptr<QorIntLogSection> diskEvent(QorBuffer& log, unsigned offset, unsigned length) {
  return std::make_unique<Section>(&log, kModel, offset, length, true);
}

struct SectionKind {
  const char* name;
  unsigned length;  // the section's length in a drive's log
  Make make;
};

// Lengths are those the sections need; the containers give at least these.
const SectionKind kSections[] = {
    {"SAS Disk Event Log (RQ47)", 121060, diskEvent<Sas::QorScsiInternalDiskEventLogData, QOR_MODEL_SAS_RQ47>},
    {"SATA Disk Event Log (RQ47)", 121060, diskEvent<Sata::QorAtaArea1DiskEventLogData, QOR_MODEL_SATA_RQ47>},
    {"SAS Zone Table Log (RQ47)", 307200, zone<Sas::QorScsiInternalZoneTableData, 13>},
    {"SATA Zone Table Log (RQ47)", 307200, zone<Sata::QorAtaArea1ZoneTableData, 7>},
    {"SAS Blocks Event Log", 102400, plain<Sas::QorScsiInternalBlocksEventLog>},
    {"SATA Blocks Event Log", 102400, plain<Sata::QorAtaArea1BlocksEventLog>},
    {"SAS Sense Log", 26896, flagged<Sas::QorScsiInternalSenseLog>},
    {"SATA Sense Log", 26896, flagged<Sata::QorAtaArea1SenseLog>},
    {"SAS SA Event Log (RQ47)", 9900, perModel<Sas::QorScsiInternalSaEventLogData, 13>},
    {"SATA SA Event Log (RQ47)", 9900, perModel<Sata::QorAtaArea1SaEventLogData, 7>},
    {"SAS Command Event Log (RQ47)", 328, perModel<Sas::QorScsiInternalCmdEventLogData, 13>},
    {"SATA Command Event Log (RQ47)", 328, perModel<Sata::QorAtaArea1CmdEventLogData, 7>},
    {"SAS Spindle Motor Current Event Log", 320, plain<Sas::QorScsiInternalSpindleMotorCurrentEvent>},
    {"SATA Spindle Motor Current Event Log", 320, plain<Sata::QorAtaArea1SpindleMotorCurrentEvent>},
    {"SAS Environment Event Log", 1012, plain<Sas::QorScsiInternalEnvEventLog>},
    {"SATA Environment Event Log", 1012, plain<Sata::QorAtaArea1EnvEventLog>},
    {"SAS Failure Prediction Data", 1000, flagged<Sas::QorScsiInternalFailurePredictiondata>},
    {"SATA Failure Prediction Data", 1000, flagged<Sata::QorAtaArea1FailurePredictiondata>},
    {"SAS Microcode Event Log", 148, plain<Sas::QorScsiInternalMicrocodeEventLog>},
    {"SATA Microcode Event Log", 148, plain<Sata::QorAtaArea1MicrocodeEventLog>},
    {"SAS Power Event Log", 132, plain<Sas::QorScsiInternalPowerEventLog>},
    {"SATA Power Event Log", 132, plain<Sata::QorAtaArea1PowerEventLog>},
    {"SAS Report Error Event Log", 60, plain<Sas::QorScsiInternalRptErrEventLog>},
    {"SATA Report Error Event Log", 60, plain<Sata::QorAtaArea1RptErrEventLog>},
    {"SAS Boot Event Log", 56, plain<Sas::QorScsiInternalBootEventLog>},
    {"SATA Boot Event Log", 56, plain<Sata::QorAtaArea1BootEventLog>},
    {"SAS Memory Check Event Log", 14, plain<Sas::QorScsiInternalMemoryCheckEventLog>},
    {"SATA Memory Check Event Log", 14, plain<Sata::QorAtaArea1MemoryCheckEventLog>},
    {"SAS Timer Event Log", 12, plain<Sas::QorScsiInternalTimeEventLog>},
    {"SATA Timer Event Log", 12, plain<Sata::QorAtaArea1TimeEventLog>},
    {"SAS Workload Base Data", 12, plain<Sas::QorScsiInternalWorkloadBaseData>},
    {"SATA Workload Base Data", 12, plain<Sata::QorAtaArea1WorkloadBaseData>},
    {"SAS Debugger Event Log", 6912, flagged<Sas::QorScsiInternalDebuggerEventLog>},
    {"SATA Debugger Event Log", 6912, flagged<Sata::QorAtaArea1DebuggerEventLog>},
    {"SATA Error Log", 0x8000, sataErrorLog},
    {"SAS BMS Event Log", 53248, plain<Sas::QorScsiInternalBMSEventLogs>},
    {"SATA BMS Event Log", 53248, flagged<Sata::QorAtaArea1BMSEventLogs>},
    {"SAS SMART Event Log", 9208, flagged<Sas::QorScsiInternalSmartEventLogs>},
    {"SATA SMART Event Log", 16157, flagged<Sata::QorAtaArea1SmartEventLogs>},
    {"SAS Time Line Management Data", 3984, plain<Sas::QorScsiInternalTimeLineManagementData>},
    {"SATA Time Line Management Data", 3984, flagged<Sata::QorAtaArea1TimeLineManagementData>},
    {"SATA Self Test Event Log", 832, flagged<Sata::QorAtaArea1SelfTestEventLog>},
};

const SectionKind kSataWorkload = {"SATA Workload Log", 0, sataWorkload};
const SectionKind kSasWorkload = {"SAS Workload Log", 0, sasWorkload};

void fillNoise(QorBuffer& log) { QorBench::fillNoise(log.getBuffer(), log.getLength()); }

struct Placement {
  const SectionKind* kind;
  unsigned offset;
  unsigned length;
};

// The sections one after another, in list order, from offset: once, or
// over and over until the next one no longer fits.
std::vector<Placement> layOut(unsigned offset, unsigned length, bool repeat) {
  std::vector<Placement> placements;
  for (size_t i = 0;; ++i) {
    if (i == std::size(kSections)) {
      if (!repeat) break;
      i = 0;
    }
    const SectionKind& kind = kSections[i];
    if (uint64_t(offset) + kind.length > length) break;
    placements.push_back({&kind, offset, kind.length});
    offset += kind.length;
  }
  return placements;
}

// The drive log's sections, then a workload section of kind over the rest
// of the log, whose record slots (records of size per 4096-byte sector) all
// hold an entry: numbers 1, 2, 3 ... in place of the noise.
std::vector<Placement> withWorkload(const SectionKind& kind, unsigned records, unsigned size, QorBuffer& log) {
  std::vector<Placement> placements = layOut(4096, kLogLength, false);
  unsigned offset = placements.back().offset + placements.back().length;
  offset = (offset + 4095) / 4096 * 4096;
  placements.push_back({&kind, offset, kLogLength - offset});
  uint32_t number = 1;
  for (unsigned sector = offset; sector + 4096 <= kLogLength; sector += 4096)
    for (unsigned i = 0; i < records; ++i, ++number) std::memcpy(log.getBuffer() + sector + 16 + i * size, &number, 4);
  return placements;
}

struct DecodeRun {
  double cpu;      // CPU time of the whole decode
  double seconds;  // the whole decode
  double build, fill, print, release;
  size_t items;
};

double since(std::chrono::steady_clock::time_point& mark) {
  auto now = std::chrono::steady_clock::now();
  double seconds = std::chrono::duration<double>(now - mark).count();
  mark = now;
  return seconds;
}

// Builds every section, fills one holder as the splitter does, prints all
// of them, and lets go of everything.
DecodeRun decode(QorBuffer& log, const std::vector<Placement>& placements, FILE* sink) {
  DecodeRun run{};
  double cpuStart = cpuSeconds();
  auto start = std::chrono::steady_clock::now();
  auto mark = start;
  std::vector<std::unique_ptr<QorIntLogSection>> sections;
  sections.reserve(placements.size());
  for (const Placement& p : placements) sections.push_back(p.kind->make(log, p.offset, p.length));
  run.build = since(mark);
  QorDevGenData<_QorDataItem> holder;
  for (auto& section : sections) section->fillItems(holder);
  run.fill = since(mark);
  for (auto& section : sections) section->print(sink);
  std::fflush(sink);
  run.print = since(mark);
  run.items = holder.count();
  benchmark::DoNotOptimize(holder.items.data());
  sections.clear();
  holder = QorDevGenData<_QorDataItem>();
  run.release = since(mark);
  run.seconds = std::chrono::duration<double>(mark - start).count();
  run.cpu = cpuSeconds() - cpuStart;
  return run;
}

DecodeRun bestOf(int runs, QorBuffer& log, const std::vector<Placement>& placements, FILE* sink) {
  DecodeRun best{};
  best.seconds = 1e9;
  for (int i = 0; i < runs; ++i) {
    DecodeRun run = decode(log, placements, sink);
    if (run.seconds < best.seconds) best = run;
  }
  return best;
}

void reportRun(const char* label, const DecodeRun& run, double copy) {
  std::printf("  %-5s %.3f s wall (build %.3f, fill %.3f, print %.3f, release %.3f), %.3f s CPU, %.0f x memcpy\n",
              label, run.seconds, run.build, run.fill, run.print, run.release, run.cpu, run.seconds / copy);
}

// Decodes the layout cold once, in a fresh process, then warm (best of
// runs).
void measure(const char* layout, int runs, QorBuffer& log, const std::vector<Placement>& placements, FILE* sink,
             double copy) {
  uint64_t decoded = 0;
  for (const Placement& p : placements) decoded += p.length;
  QorBench::Run cold = QorBench::coldRun([&](QorBench::Run& run) { run.items = decode(log, placements, sink).items; });
  DecodeRun warm = bestOf(runs, log, placements, sink);
  std::printf("%s: %zu sections, %llu bytes decoded, %zu items\n", layout, placements.size(),
              (unsigned long long)decoded, cold.items);
  reportRun("warm", warm, copy);
  QorBench::printGoal(cold, copy, 0.25, 128);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = QorBench::runsArg(argc, argv);
  FILE* sink = QorBench::openSink();
  if (sink == nullptr) return 1;
  QorBuffer log(kLogLength, QOR_LITTLE_ENDIAN);
  fillNoise(log);
  std::vector<unsigned char> target(kLogLength);
  double copy = 1e9;
  for (int i = 0; i < runs; ++i) copy = std::min(copy, copySeconds(log, target));

  std::printf("internal log of %u bytes, %zu section kinds; warm: best of %d runs; memcpy of the log %.6f s\n",
              kLogLength, std::size(kSections), runs, copy);
  measure("drive log", runs, log, layOut(4096, kLogLength, false), sink, copy);
  measure("dense", runs, log, layOut(0, kLogLength, true), sink, copy);
  measure("SATA workload", runs, log, withWorkload(kSataWorkload, 11, 368, log), sink, copy);
  fillNoise(log);
  measure("SAS workload", runs, log, withWorkload(kSasWorkload, 18, 224, log), sink, copy);
  std::fclose(sink);
  return 0;
}
