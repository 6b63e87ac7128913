// The failure-analysis readers over a decoded internal log whose items are
// made from the input: each three bytes name an item (from the names the
// readers look for, entry patterns with small indexes, or a part title) and
// give its value. The readers step to fixed places after section titles;
// none may read past the end of a part.
#include <cstdio>
#include <string>

#include "common/analysis/qordex_diagtest_error_shape.h"
#include "common/analysis/qordex_diagtest_logdiag.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace QordexHandlers;

const char* const kNames[] = {
    "Sense Log", "Blocks Event Log", "BMS Event Log", "Zone Table Log", "Self Test Event Log", "Error Log",
    "Failure Prediction Data", "[He Condition-1] SMART Attribute Data", "[He Condition-2] SMART Attribute Data",
    "[Reallocated Sector Count] SMART Attribute Data", "[Current Pending Sector Count] SMART Attribute Data",
    "[Off-line Scan Uncorrectable Sector Count] SMART Attribute Data", "Worst Value", "Threshold Value", "Raw Data",
    "Error Code", "Self Test Result", "Error LBA", "VMM value", "Fly Height [nm]", "Time of a measurement start [sec.]",
    "Prediction life span time for He leak [H]", "Time Line Management Data Log", "Read Sector Count Life (PIO)",
    "Accumulated Power On Time [sec.]"};

// Entry names of the sections, with the index taken from the input.
const char* const kPatterns[] = {
    "Sense Log [%u] : Sense Key", "Sense Log [%u] : Error LBA (Long LBA)",
    "Sense Log [%u] : Time of occurrence (accumulated time) [sec.]", "Log [%u] Error LBA",
    "BMS Event Log on SA- History Log [%u] : Un-recovered Error Count",
    "BMS Event Log on SA- Result Parameter [%u] : Accumulated power on sec", "DST Result Log Log Number [%u]",
    "Zone [%u] : ", "Head [%u] : ", "Head [%u] : Sector per Track", "Zone [%u] : Sector per Track"};

class Diagnosis : public CliCmdLogDiagnostics {
 public:
  explicit Diagnosis(const FaLogData& log) : CliCmdLogDiagnostics(CliOptionMap{{"model", "RQ43THT"}}) { logData = log; }
  qor_status_t createSubSteps() override { return 0; }
  qor_status_t loadLogData() override { return 0; }
  void run() {
    detectDriveFamily();
    readSenseLog();
    readBmsEventLog();
    readHeliumCondition();
    readSmartAttributes();
    readLogItems();
    readSelfTestResults();
    fillOutputResult(false);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FaLogData log;
  log.items.push_back({"Event log file", {}});
  for (size_t at = 0; at + 3 <= size; at += 3) {
    uint8_t selector = data[at];
    uint64_t value = uint64_t(data[at + 1]) | uint64_t(data[at + 2]) << 8;
    if (selector == 0xFF) {
      log.items.push_back({data[at + 1] & 1 ? "Event log file" : "Workload log file", {}});
      continue;
    }
    std::string name;
    if (selector < std::size(kNames)) {
      name = kNames[selector];
    } else if (selector < std::size(kNames) + std::size(kPatterns)) {
      char text[128];
      std::snprintf(text, sizeof text, kPatterns[selector - std::size(kNames)], unsigned(data[at + 1] & 3));
      name = text;
    } else {
      name = "Reserved";
    }
    log.items.back().items.emplace_back(name, value);
  }
  qorfuzz::parse([&] {
    Diagnosis diagnosis(log);
    diagnosis.run();
    uint16_t shortest = 0, longest = 0;
    fa_read_track_length(log, 0, 8, shortest, longest);
    fa_read_track_length(log, 2, 1, shortest, longest);
  });
  return 0;
}
