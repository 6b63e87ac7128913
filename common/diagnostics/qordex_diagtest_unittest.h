// The start-stop unit test command "diagtest:unittest": the library's
// stop-start cycles on one drive, a live cycle/action line per stage, and
// the result of every stage of every cycle. The texts of the stages and
// the summary of failed cycles are shared with test 8 of the suites.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_unittest.h"
#include "common/diagnostics/qordex_diagtest.h"

namespace QordexHandlers {

// "Stop", "Start", "Stop immediate", "Start immediate" by the stage number
// the library reports progress with (1-4); empty for other numbers.
std::string unittest_progress_stage_text(uint32_t stage);
// The same texts by the stage number of a failure record (0-3); "Unknown"
// for other numbers.
std::string unittest_failure_stage_text(uint32_t stage);
// The action ("Stop", "Start") and immediate text ("No", "Yes") of a
// progress stage 1-4; empty for other numbers.
const char* unittest_action_text(uint32_t stage);
const char* unittest_immediate_text(uint32_t stage);
// "[Cycle: %2u] [Action: %5s] [Immediate: %3s]" of a starting stage.
std::string unittest_cycle_line(uint8_t cycle, uint32_t stage);
// The summary of a run: the heading with the device id, the cycle and
// failed cycle counts and the failed cycles with their stages, between
// lines of 50 dashes.
std::string unittest_summary_text(const std::string& deviceId, uint8_t testCount,
                                  const std::vector<QordexCmdlib::_QorUnitTestFailureData>& failures);

// The percent of a run still going, after stagesDone of cycles x 4 stages
// ended: 1 to 99, or 0; a whole count shows 99 until the run has ended.
uint8_t unittest_progress_percent(uint32_t stagesDone, uint8_t cycles);

// What the library's progress callback keeps of a run.
struct CliUnitTestRun {
  bool printProgress = true;
  // With structured output the lines go to standard error, so that standard
  // output stays one document.
  bool toErrorStream = false;
  std::atomic<uint32_t> stagesDone{0};
  bool dotShown = false;
  std::string lastAction;
  std::string lastImmediate;
  // One map per cycle, in cycle order: progress stage -> success.
  std::vector<std::map<uint32_t, bool>> cycleResults;
};
// The library's progress callback of the command (user: the record).
void diagtest_unit_progress_cb(uint8_t cycle, QordexCmdlib::QorDexUnitTest::_NtfStage stage, bool done,
                               bool success, void* user);

class CliCmdDiagUnitTest : public CliCmdDiagTests {
 public:
  explicit CliCmdDiagUnitTest(CliOptionMap& options);

  qor_status_t execute(bool console) override;
  // The summary, then the success line; with structured output the tree.
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  bool isRunning() override { return !m_done.load(); }
  uint32_t getPollInterval() override { return 1000; }
  qor_status_t getProgress(uint8_t& percent, int& state) override;

  const CliUnitTestRun& runRecord() const { return m_run; }

 private:
  qor_status_t fillTree(CliRootItem& root);

  CliUnitTestRun m_run;
  std::atomic<bool> m_done{false};
  bool m_console = false;
  uint8_t m_cycles = 1;
  uint8_t m_testCount = 0;
  uint8_t m_failureCount = 0;
  std::vector<QordexCmdlib::_QorUnitTestFailureData> m_failures;
};

}  // namespace QordexHandlers
