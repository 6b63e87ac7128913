// The start-stop unit test command, its progress record and the texts it
// shares with the suite test.
#include "common/diagnostics/qordex_diagtest_unittest.h"

#include <memory>

#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "common/qordex_handler_run.h"

// Runs start-stop cycles on one drive and records how each stage ended. execute constructs the
// library test, registers the progress callback on the run record, waits for the run and copies
// the results out before the test object is destroyed. Meanwhile the callback fills the record:
// its atomic stage counter serves getProgress, and its per-cycle maps serve fillTree. print and
// buildOutput use the members that execute leaves behind.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::_QorUnitTestFailureData;
using QordexCmdlib::QorDexUnitTest;

namespace QordexHandlers {
namespace {

// Has to equal the number of rows in kStages, as the percentage divides by it.
constexpr uint32_t kStagesPerCycle = 4;
const std::string kDashes50(50, '-');

// The four stages of a cycle, by the number the library reports progress
// with; the failure records count them from 0.
struct StageRow {
  uint32_t progress;
  const char* text;
  const char* action;
  const char* immediate;
};
// Row order matters for failure records, which index the table by position, while progress numbers
// are matched against the first column. Reordering the rows would change the failure texts but not
// the progress texts.
constexpr StageRow kStages[] = {
    {QorDexUnitTest::QOR_NTF_STOP, "Stop", "Stop", "No"},
    {QorDexUnitTest::QOR_NTF_START, "Start", "Start", "No"},
    {QorDexUnitTest::QOR_NTF_STOP_IMMEDIATE, "Stop immediate", "Stop", "Yes"},
    {QorDexUnitTest::QOR_NTF_START_IMMEDIATE, "Start immediate", "Start", "Yes"},
};

// Null means the number has no row: the text functions then return an empty string and the
// callback ignores the event. The pointer refers to the static table and stays valid.
const StageRow* rowOf(uint32_t progressStage) {
  for (const StageRow& row : kStages)
    if (row.progress == progressStage) return &row;
  return nullptr;
}

// The run's progress, drawn in place on the cycle's line.
void say(const CliUnitTestRun& run, const std::string& text) {
  // The text goes in as an argument, so a percent sign in it is not taken as a format.
  applog_console_print(run.toErrorStream, true)("%s", text.c_str());
}

}  // namespace

std::string unittest_progress_stage_text(uint32_t stage) {
  const StageRow* row = rowOf(stage);
  return row != nullptr ? row->text : "";
}

std::string unittest_failure_stage_text(uint32_t stage) {
  // The bounds check precedes the index: 0 gives "Stop", 3 gives "Start immediate" and 4 gives
  // "Unknown".
  return stage < std::size(kStages) ? kStages[stage].text : "Unknown";
}

const char* unittest_action_text(uint32_t stage) {
  const StageRow* row = rowOf(stage);
  return row != nullptr ? row->action : "";
}

const char* unittest_immediate_text(uint32_t stage) {
  const StageRow* row = rowOf(stage);
  return row != nullptr ? row->immediate : "";
}

std::string unittest_cycle_line(uint8_t cycle, uint32_t stage) {
  // The widths fit the longest texts, "Start" and "Yes", so lines of different stages align.
  return common_format("[Cycle: %2u] [Action: %5s] [Immediate: %3s]", unsigned(cycle), unittest_action_text(stage),
                       unittest_immediate_text(stage));
}

std::string unittest_summary_text(const std::string& deviceId, uint8_t testCount,
                                  const std::vector<_QorUnitTestFailureData>& failures) {
  std::string text = "\n" + deviceId + ":Start stop unit test::\n" + kDashes50 + "\n";
  text += common_format("Test cycle count      : %u\n", unsigned(testCount));
  // This is the number of failure records passed in, and the list below prints one line for each.
  text += common_format("Failed cycle count    : %u\n", unsigned(failures.size()));
  if (!failures.empty()) {
    text += "Failed cycles\n";
    for (const _QorUnitTestFailureData& f : failures)
      text += common_format("    Cycle: %u, Stage: %s\n", unsigned(f.cycle),
                            unittest_failure_stage_text(uint32_t(f.stage)).c_str());
  }
  return text + kDashes50 + "\n";
}

uint8_t unittest_progress_percent(uint32_t stagesDone, uint8_t cycles) {
  if (cycles == 0) return 0;
  // Two cycles make 8 stages: 3 done gives 300 / 8 = 37, and 8 done gives 100, which is shown as
  // 99.
  const uint8_t p = uint8_t(stagesDone * 100 / (uint32_t(cycles) * kStagesPerCycle));
  if (p < 1 || p > 100) return 0;
  // Until the run has ended it is not complete, whatever the count says.
  return p == 100 ? 99 : p;
}

// Handles three kinds of event: a stage that ended, a waiting tick and a stage that starts. The
// done flag is tested first, as stage then names the stage that ended. The last action texts are
// cleared on each event, so they are set only from a stage's start until the next call.
void diagtest_unit_progress_cb(uint8_t cycle, QorDexUnitTest::_NtfStage stage, bool done, bool success, void* user) {
  auto* run = static_cast<CliUnitTestRun*>(user);
  if (run == nullptr) return;
  run->lastAction.clear();
  run->lastImmediate.clear();
  if (done) {
    // Atomic because getProgress may read it while the run goes on.
    run->stagesDone.fetch_add(1);
    if (run->printProgress) {
      // If a waiting dot is on the line, the backspace moves onto it and the following space
      // overwrites it before the result is written.
      say(*run, std::string(run->dotShown ? "\b" : "") + " " + (success ? "Success" : "Failed") + "\n");
      run->dotShown = false;
    }
    // Cycles count from 1, so a number equal to the size belongs to the last map. The first ended
    // stage of cycle 2 finds size 1 and opens a new map; the next ones find size 2 and join it.
    // This relies on cycles arriving in order. The empty check keeps back() from being called on
    // an empty vector.
    if (!run->cycleResults.empty() && cycle == run->cycleResults.size())
      run->cycleResults.back()[stage] = success;
    else
      run->cycleResults.push_back({{uint32_t(stage), success}});
    return;
  }
  if (stage == QorDexUnitTest::QOR_NTF_WAITING) {
    if (run->printProgress) {
      // Successive ticks draw and erase a single dot, so it blinks; dotShown remembers which comes
      // next.
      say(*run, run->dotShown ? "\b \b" : ".");
      run->dotShown = !run->dotShown;
    }
    return;
  }
  if (rowOf(stage) == nullptr) return;
  if (run->printProgress) say(*run, unittest_cycle_line(cycle, stage));
  run->lastAction = unittest_action_text(stage);
  run->lastImmediate = unittest_immediate_text(stage);
}

CliCmdDiagUnitTest::CliCmdDiagUnitTest(CliOptionMap& options)
    : CliCmdDiagTests("unittest:Start-Stop Unit Test", options) {
  applog_keep_log();
}

qor_status_t CliCmdDiagUnitTest::execute(bool console) {
  const bool verbose = isFlagSet("v", "verbose");
  const bool exclusive = isFlagSet("x", "exclusive");
  m_cycles = 1;
  m_console = console;
  applog_keep_log();
  m_run.cycleResults.clear();
  m_status = getOptionU8(m_cycles, "c", "cycle", 10, 255, 1);
  // isRunning is simply the inverse of m_done, so this early return has to set it as well.
  if (m_status != 0) {
    m_done = true;
    return m_status;
  }

  std::unique_ptr<QorDexUnitTest> test;
  // Construction takes place inside the guarded call so that its failure comes back as a status.
  // The pointer stays empty unless the constructor completes, hence the check before it is used.
  m_status = handlers_run_guarded(getDeviceId(), QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    test = std::make_unique<QorDexUnitTest>(getDeviceId(), m_cycles, exclusive, 0);
    return qor_status_t(0);
  });
  if (m_status != 0) {
    // Nothing runs: a progress poller must not wait for it.
    m_done = true;
    return m_status;
  }
  // The abort handler gets a raw pointer to a local object. clearAbortCmd must therefore run
  // before this function returns, or a later abort would reach a destroyed test.
  setAbortCmd(test.get());
  handlers_log_dev_property(test->getDevProperty());
  m_deviceId = test->getDeviceId();
  // Both flags are set before the callback is registered, since it reads them. Switching off
  // printing does not stop the recording of stage results.
  m_run.printProgress = console && !verbose;
  m_run.toErrorStream = isStructuredOutput();
  test->regProgressNotifier(diagtest_unit_progress_cb, &m_run);
  m_status = test->execute();
  m_done = true;
  test->unregProgressNotifier();
  // Copied out now because the test object ends with this function, while print and buildOutput
  // are called later.
  m_testCount = test->testCount();
  m_failureCount = test->failureCount();
  m_failures.assign(test->failureBegin(), test->failureEnd());
  if (!console) logf("%s", unittest_summary_text(getDeviceId(), m_testCount, m_failures).c_str());
  clearAbortCmd();
  return m_status;
}

qor_status_t CliCmdDiagUnitTest::print(FILE*) {
  // With structured output the back end prints the tree of buildOutput as
  // the one document; the texts then go to the log file only.
  const bool structured = isStructuredOutput();
  const std::string id = getDeviceId();
  // Covers console runs only, as execute has already logged the summary of the others. A run that
  // counted no cycle prints none.
  if (m_console && m_done.load() && m_testCount != 0) {
    const std::string summary = unittest_summary_text(id, m_testCount, m_failures);
    if (structured)
      applog_print_log("%s", summary.c_str());
    else
      applog_print_verbose("%s", summary.c_str());
  }
  if (m_status == 0) {
    if (structured)
      applog_print_log("\n%s: Start stop unit test completed successfully.\n\n", id.c_str());
    else
      applog_print_out_log("\n%s: Start stop unit test completed successfully.\n\n", id.c_str());
  }
  return 0;
}

qor_status_t CliCmdDiagUnitTest::getProgress(uint8_t& percent, int& state) {
  // Checked before m_done, because a failed run is also marked done and would otherwise be
  // reported as completed.
  if (m_status != 0) {
    state = CLI_PROGRESS_FAILED;
    percent = 0;
  } else if (m_done.load()) {
    state = CLI_PROGRESS_COMPLETED;
    percent = 100;
  } else {
    state = CLI_PROGRESS_RUNNING;
    percent = unittest_progress_percent(m_run.stagesDone.load(), m_cycles);
  }
  return 0;
}

qor_status_t CliCmdDiagUnitTest::fillTree(CliRootItem& root) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t s = handlers_add_drive_item(root, getDeviceId(), drive)) return s;
  qor_status_t s = 0;
  // The totals belong to a finished run; the stages recorded so far are listed below either way.
  if (m_done.load()) {
    s = drive->addNum(m_testCount, "Cycle count", true);
    if (s == 0) s = drive->addNum(m_failureCount, "Failed cycle count", true);
  }
  CliObjectItem unit("Unit Test");
  CliArrayItem cycles("Cycles");
  for (size_t n = 0; s == 0 && n < m_run.cycleResults.size(); ++n) {
    CliObjectItem cycle("");
    CliArrayItem stages("Stages");
    // The index starts at 0 and cycle numbers at 1. At most 255 cycles can be requested, so the
    // last one, n = 254, still fits in the byte.
    s = cycle.addNum(uint8_t(n + 1), "Cycle", true);
    // The map is sorted by key, so stages appear by progress number and not by the order in which
    // they ended.
    for (const auto& [stage, success] : m_run.cycleResults[n]) {
      if (s != 0) break;
      CliObjectItem entry("");
      s = entry.addStr(unittest_progress_stage_text(stage), "Stage");
      if (s == 0) s = entry.addStr(success ? "Success" : "Failure", "Result");
      if (s == 0) s = stages.addItem(&entry);
    }
    if (s == 0) s = cycle.addItem(&stages);
    if (s == 0) s = cycles.addItem(&cycle);
  }
  if (s == 0) s = unit.addItem(&cycles);
  if (s == 0) s = drive->addItem(&unit);
  return s;
}

qor_status_t CliCmdDiagUnitTest::buildOutput(CliContainerItem& container) {
  if (qor_status_t base = CliCmdAsyncOp::buildOutput(container)) return base;
  // fillTree works on a separate root; the base class output has to succeed first.
  return handlers_build_into(container, QOR_LIB_STATUS(1), [&](CliRootItem& root) { return fillTree(root); });
}

}  // namespace QordexHandlers
