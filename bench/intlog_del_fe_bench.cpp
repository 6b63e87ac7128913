// The Disk Event Log and the SAS front-end (FE) log decoders on their own.
//
// Disk Event Log: each family's layout of both transports over a section of
// noise, built, filled into an item holder and printed (to /dev/null), as
// the internal-log splitter and the log commands do.
//
// FE log: what the decode-log command runs for one drive: header check,
// decoding, verdict and report, over the images of bench_fe_images.h.
//
// Reports the best wall and CPU time of the runs and the peak resident set.
//
//   intlog_del_fe_bench [runs]     (default 5 runs)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_fe_images.h"
#include "bench/bench_measure.h"
#include "devlib/intlog/qorlib_intlog_disk_event.h"
#include "devlib/intlog/qorlib_scsi_fe_log.h"

using namespace DezozuDevlib;
namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;

namespace {

using QorBench::fillNoise;
using QorBench::cpuSeconds;
using QorBench::peakRssMiB;

struct Timing {
  double wall = 1e9, cpu = 1e9;
};

// The best of runs of body.
template <class Body>
Timing best(int runs, Body&& body) {
  Timing t;
  for (int i = 0; i < runs; ++i) {
    double cpu = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    body();
    t.wall = std::min(t.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    t.cpu = std::min(t.cpu, cpuSeconds() - cpu);
  }
  return t;
}

struct DiskEventCase {
  const char* name;
  bool sas;
  _QorDriveModel model;
  unsigned length;
};

const DiskEventCase kDiskEvents[] = {
    {"SATA RQ44", false, QOR_MODEL_SATA_RQ44, 44516},  {"SAS RQ44", true, QOR_MODEL_SAS_RQ44, 44516},
    {"SATA RQ45", false, QOR_MODEL_SATA_RQ45_THT, 115172}, {"SAS RQ45", true, QOR_MODEL_SAS_RQ45_PHT, 115172},
    {"SATA RQ47", false, QOR_MODEL_SATA_RQ47, 121060}, {"SAS RQ47", true, QOR_MODEL_SAS_RQ47, 121060},
};

void diskEvents(int runs, FILE* sink) {
  for (const DiskEventCase& c : kDiskEvents) {
    QorBuffer log(c.length + 512, QOR_LITTLE_ENDIAN);
    fillNoise(log.getBuffer(), log.getLength());
    size_t items = 0;
    Timing t = best(runs, [&] {
      std::unique_ptr<QorIntLogSection> section;
      if (c.sas)
        section = std::make_unique<Sas::QorScsiInternalDiskEventLogData>(&log, c.model, 256, c.length, true);
      else
        section = std::make_unique<Sata::QorAtaArea1DiskEventLogData>(&log, c.model, 256, c.length, true);
      QorDevGenData<_QorDataItem> holder;
      section->fillItems(holder);
      section->print(sink);
      std::fflush(sink);
      items = holder.count();
      benchmark::DoNotOptimize(holder.items.data());
    });
    std::printf("  Disk Event Log %-9s %6zu items: %.4f s wall, %.4f s CPU\n", c.name, items, t.wall, t.cpu);
  }
}

void feLogs(int runs) {
  for (const QorBench::FeCase& c : QorBench::kFeCases) {
    QorBench::FeImages images = QorBench::feImages(c);
    QorLogBuffer& first = images.first;
    QorLogBuffer& second = images.second;
    size_t items = 0, reportLength = 0;
    qor_status_t status = 0;
    Timing header, decode, report;
    Timing all = best(runs, [&] {
      auto mark = std::chrono::steady_clock::now();
      auto lap = [&mark] {
        auto now = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(now - mark).count();
        mark = now;
        return seconds;
      };
      QorDevGenData<_QorInternalLogDataTuple> headers, decoded;
      status |= qorlib_scsi_fe_read_header(first, c.modelIndex, &headers, second);
      double h = lap();
      status |= qorlib_scsi_fe_decode_log(first, int(c.modelIndex), &decoded, second);
      double d = lap();
      _QorFeLogResult result;
      status |= qorlib_scsi_fe_judge(decoded, result);
      status |= qorlib_scsi_fe_write_report(decoded, result, "bench");
      double r = lap();
      items = decoded.items.empty() ? 0 : decoded.items[0].items.size();
      reportLength = result.text.size();
      header.wall = std::min(header.wall, h);
      decode.wall = std::min(decode.wall, d);
      report.wall = std::min(report.wall, r);
    });
    std::printf(
        "  FE log %-18s status %llx, %zu items, report %zu bytes: %.4f s wall (header %.4f, decode %.4f, "
        "verdict and report %.4f), %.4f s CPU\n",
        c.name, (unsigned long long)status, items, reportLength, all.wall, header.wall, decode.wall, report.wall,
        all.cpu);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = QorBench::runsArg(argc, argv);
  FILE* sink = QorBench::openSink();
  if (sink == nullptr) return 1;
  std::printf("best of %d runs\n", runs);
  diskEvents(runs, sink);
  feLogs(runs);
  std::fclose(sink);
  std::printf("peak resident set %.1f MiB\n", peakRssMiB());
  return 0;
}
