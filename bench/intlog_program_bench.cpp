// The decoding of saved logs through the program, as an operator runs it:
// "qordex logview" of internal-log files and "qordex decodelog" of
// front-end (FE) log images, each run as a process, beside what the library
// does for the same input in a fresh process of this one in the same run:
//
//   - logview: the library's one-call parser (QorDexParseLogs, which splits
//     the log and writes its CSV files, as logview has it do), and the
//     splitter alone;
//   - decodelog: the decode-log command object (DezOzuDecodeLog) for the
//     same image or pair.
//
// The library runs under the program's heap policy (osl_alloc_tune_heap,
// set here at start as qordex sets it), so that its figure does not depend
// on what this process allocated before the fork, and the two differ only
// in what the program adds. A program run also pays for starting the
// program; that cost ("qordex version", measured here too) is taken off
// before the ratio. Times are CPU seconds of the process (user and system);
// the peak is its resident set.
//
//   intlog_program_bench [runs]     (default 3; the best of the runs is reported)
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_fe_images.h"
#include "bench/bench_measure.h"
#include "bench/bench_program.h"
#include "cmdlib/cmdlib_decodelog.h"
#include "cmdlib/cmdlib_parselogs.h"
#include "devlib/intlog/qorlib_intlog_sata.h"
#include "devlib/intlog/qorlib_intlog_scsi.h"
#include "osl/osl_alloc.h"
#include "sim/sim_ata_area1.h"
#include "sim/sim_sas_log_image.h"

using namespace DezozuDevlib;

namespace {

constexpr double kGoalRatio = 1.5;

void writeFile(const std::string& path, const unsigned char* bytes, size_t length) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(length));
}

void report(const char* what, const QorBench::Run& prog, double startup, const QorBench::Run& library,
            const char* libraryName) {
  double net = std::max(0.0, prog.cpu - startup);
  std::printf("  %-28s program %.3f s CPU (%.3f s after start-up), peak %.1f MiB, exit %llu; %s %.3f s CPU, "
              "peak %.1f MiB: %.2f x; goal within %.1f x: %s\n",
              what, prog.cpu, net, prog.peakMiB, (unsigned long long)prog.status, libraryName, library.cpu,
              library.peakMiB, net / library.cpu, kGoalRatio, net <= kGoalRatio * library.cpu ? "met" : "MISSED");
}

struct LogCase {
  const char* name;
  const char* model;
  std::string file;
  bool sas;
};

}  // namespace

int main(int argc, char** argv) {
  // Fixed from the start, the heap's thresholds no longer follow what this
  // process frees, and every forked library run starts under the program's.
  osl_alloc_tune_heap();
  int runs = QorBench::runsArg(argc, argv, 3);
  char folderName[] = "/tmp/qordex-bench-XXXXXX";
  if (mkdtemp(folderName) == nullptr) return 1;
  const std::string folder = folderName;
  setenv("programdata", folder.c_str(), 1);
  setenv("Temp", folder.c_str(), 1);

  std::vector<LogCase> logs;
  for (auto [name, sectors, sectors02] : {std::tuple{"SAS 5 MB", 2u, 2u}, std::tuple{"SAS full", 3072u, 2384u}}) {
    QordexSim::SasLogRequest request;
    request.model = 12;
    request.workloadSectors = sectors;
    request.workload02Sectors = sectors02;
    QordexSim::Bytes bytes = QordexSim::simSasLogImage(request).bytes();
    std::string file = folder + "/" + (sectors > 2 ? "sas-full.bin" : "sas-5mb.bin");
    writeFile(file, bytes.data(), bytes.size());
    logs.push_back({name, "RQ46PHT", file, true});
  }
  {
    QordexSim::SimArea1Options options;
    options.model = 7;
    options.minimumLength = 5u * 1024 * 1024;
    options.workloadRecords = ~0u;
    QordexSim::SimArea1Image image = QordexSim::simArea1Image(options);
    QordexSim::simEncipherInternalStatus(image.bytes);
    std::string file = folder + "/sata-5mb.bin";
    writeFile(file, image.bytes.data(), image.bytes.size());
    logs.push_back({"SATA 5 MB", "RQ47THT", file, false});
  }
  malloc_trim(0);

  QorBench::Run startup = QorBench::bestOf(runs, [] { return QorBench::program(QORDEX_BINARY, {"version"}); });
  std::printf("program start-up (\"qordex version\"): %.3f s CPU, peak %.1f MiB; best of %d runs\n", startup.cpu,
              startup.peakMiB, runs);

  std::printf("logview\n");
  for (const LogCase& c : logs) {
    std::string out = folder + "/out";
    std::filesystem::create_directories(out);
    QorBench::Run prog = QorBench::bestOf(runs, [&] { return QorBench::program(QORDEX_BINARY, {"logview", c.file, c.model, "-od", out}); });
    QorBench::Run parse = QorBench::bestOf(runs, [&] {
      return QorBench::coldRun([&](QorBench::Run& run) {
        QordexCmdlib::QorDexParseLogs parser(c.file, c.model, out, true, true, true);
        run.status = parser.execute();
      });
    });
    QorBench::Run split = QorBench::bestOf(runs, [&] {
      return QorBench::coldRun([&](QorBench::Run& run) {
        std::ifstream in(c.file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        QorLogBuffer log(unsigned(bytes.size()), QOR_LITTLE_ENDIAN, 0x24, 0, "");
        std::copy(bytes.begin(), bytes.end(), log.getBuffer());
        bytes = std::vector<char>();
        QorDevGenData<_QorInternalLogDataTuple> parts;
        run.status = c.sas ? qorlib_scsi_parse_internal_log(log, QOR_MODEL_SAS_RQ46, parts, QOR_LOG_PARSE_ALL, nullptr)
                           : qorlib_sata_parse_internal_log(log, uint8_t(QOR_MODEL_SATA_RQ47), parts, true,
                                                            QOR_LOG_PARSE_ALL, nullptr);
      });
    });
    report(c.name, prog, startup.cpu, parse, "library parse and CSV");
    std::printf("  %-28s (the split alone: %.3f s CPU, peak %.1f MiB)\n", "", split.cpu, split.peakMiB);
    std::filesystem::remove_all(out);
  }

  std::printf("decodelog\n");
  for (const QorBench::FeCase& c : QorBench::kFeCases) {
    std::string in = folder + "/fe-" + c.model;
    std::string out = in + "-out";
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(out);
    QorBench::FeImages images = QorBench::feImages(c);
    std::string first = in + (c.second != 0 ? "/d_0x01.bin" : "/d.bin");
    writeFile(first, images.first.getBuffer(), images.first.getLength());
    if (c.second != 0) writeFile(in + "/d_0x20.bin", images.second.getBuffer(), images.second.getLength());
    QorBench::Run prog = QorBench::bestOf(runs, [&] { return QorBench::program(QORDEX_BINARY, {"decodelog", c.model, "-inpath", first, "-od", out}); });
    QorBench::Run library = QorBench::bestOf(runs, [&] {
      return QorBench::coldRun([&](QorBench::Run& run) {
        QordexCmdlib::DezOzuDecodeLog decode(first.c_str(), c.model);
        run.status = decode.execute();
      });
    });
    report(c.name, prog, startup.cpu, library, "library decode");
  }
  std::filesystem::remove_all(folder);
  return 0;
}
