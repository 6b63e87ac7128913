// What the simulated drives' kept state costs a run of the program, each
// against the same run without that cost:
//
//   - a read test over 100 bad blocks, whose failed reads the drive keeps,
//     against the same read over clean blocks;
//   - "smart info" with a kept state of 600000 ranges of uncorrectable
//     blocks (a shape the program never writes: its reader sets it aside),
//     against the state the program wrote.
//
// Each run is the whole program, from a state folder of its own; times are
// wall and CPU seconds of the process, the best (least CPU) of the runs.
// Goal: within 3 x.
//
//   kept_state_program_bench [runs]     (default 3)
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_measure.h"
#include "bench/bench_program.h"

namespace {

constexpr double kGoalRatio = 3.0;
constexpr int kBadBlocks = 100;
constexpr size_t kUncorrectableRanges = 600000;

// A SATA drive of a million blocks, unreadable at the blocks given.
std::string driveWith(const std::string& mediumErrors) {
  return R"({"drives": [{"type": "sata", "model": "RQ45TKT1200", "serial": "86SATA0109", "firmware": "RT05A020",
      "lba_count": 1000000, "medium_errors": [)" +
         mediumErrors + "]}]}";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program run on drives with its state folder under data, made afresh
// (holding state, when given, as its kept state).
QorBench::Run freshRun(const std::string& data, const std::string& drives, const std::string& state,
                       const std::vector<std::string>& args) {
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data + "/vorlane/QORDEX");
  if (!state.empty()) std::filesystem::copy_file(state, data + "/vorlane/QORDEX/simulated_drives_state.json");
  setenv("programdata", data.c_str(), 1);
  setenv("QORDEX_VIRTUAL_DRIVES", drives.c_str(), 1);
  return QorBench::program(QORDEX_BINARY, args);
}

void report(const char* what, const QorBench::Run& run, const char* against, const QorBench::Run& base) {
  const double ratio = run.cpu / base.cpu;
  std::printf("  %-44s %.3f s wall, %.3f s CPU, exit %llu\n", what, run.wall, run.cpu,
              (unsigned long long)run.status);
  std::printf("  %-44s %.3f s wall, %.3f s CPU, exit %llu\n", against, base.wall, base.cpu,
              (unsigned long long)base.status);
  std::printf("  %.2f x wall, %.2f x CPU; goal within %.0f x: %s\n", run.wall / base.wall, ratio, kGoalRatio,
              ratio <= kGoalRatio ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = QorBench::runsArg(argc, argv, 3);
  char folderName[] = "/tmp/qordex-bench-XXXXXX";
  if (mkdtemp(folderName) == nullptr) return 1;
  const std::string folder = folderName, data = folder + "/data";
  std::printf("best of %d runs; load %s\n", runs, QorBench::loadAverage().c_str());

  std::string bad;
  for (int n = 0; n < kBadBlocks; ++n) bad += (n ? "," : "") + std::to_string(10000 + 50 * n);
  const std::string clean = folder + "/clean.json", failing = folder + "/failing.json";
  std::ofstream(clean) << driveWith("");
  std::ofstream(failing) << driveWith(bad);
  const std::vector<std::string> read = {"diagtest", "read", "0", "seq", "-l", "10000", "-c", "5000", "-s"};
  std::printf("diagtest read of 5000 blocks\n");
  report("over 100 bad blocks",
          QorBench::bestOf(runs, [&] { return freshRun(data, failing, "", read); }), "over clean blocks",
          QorBench::bestOf(runs, [&] { return freshRun(data, clean, "", read); }));

  // The state the program writes for a change of the built-in SATA drive,
  // and the same with the ranges added to its medium.
  freshRun(data, "builtin", "", {"feature", "set", "0", "wcache", "0"});
  const std::string written = folder + "/written.json", ranges = folder + "/ranges.json";
  std::filesystem::copy_file(data + "/vorlane/QORDEX/simulated_drives_state.json", written);
  rapidjson::Document state;
  state.Parse(readFile(written).c_str());
  if (!state.IsObject() || !state.HasMember("drives")) return 1;
  std::string uncorrectable;
  for (size_t n = 0; n < kUncorrectableRanges; ++n)
    uncorrectable += (n ? ",[" : "[") + std::to_string(2000000 + 2 * n) + ",1]";
  rapidjson::Document media;
  media.Parse((R"({"pattern": 0, "fills": [], "data": [], "uncorrectable": [)" + uncorrectable + "]}").c_str());
  for (auto& drive : state["drives"].GetObject())
    if (std::string(drive.name.GetString()).rfind("sata ", 0) == 0)
      drive.value.AddMember("media", rapidjson::Value(media, state.GetAllocator()), state.GetAllocator());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  state.Accept(w);
  std::ofstream(ranges) << buffer.GetString();
  std::printf("smart info 0 (the built-in set)\n");
  const std::vector<std::string> info = {"smart", "info", "0"};
  report("with 600000 uncorrectable ranges kept",
         QorBench::bestOf(runs, [&] { return freshRun(data, "builtin", ranges, info); }),
         "with the state the program wrote",
         QorBench::bestOf(runs, [&] { return freshRun(data, "builtin", written, info); }));
  std::filesystem::remove_all(folder);
  return 0;
}
