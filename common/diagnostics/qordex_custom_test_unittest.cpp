// The start-stop unit test of the suites.
#include "common/diagnostics/qordex_custom_test_unittest.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/diagnostics/qordex_diagtest_unittest.h"
#include "common/qordex_handler_run.h"

// Runs the start-stop test as a single library command and turns its events into console output
// and a percentage. run() builds the command, hooks progressCallback() to it and executes it, then
// reads the recorded failures for the text report and the result items. During execution each
// event passes through progressCallback() to onProgress(), which remembers between calls whether a
// dot stands on the console.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::_QorUnitTestFailureData;
using QordexCmdlib::QorDexUnitTest;

namespace QordexHandlers {
namespace {

// Five cycles of four stages: 5 % a stage reaches 100 with the last one.
constexpr uint8_t kPercentPerStage = 5;

// Copies the failures recorded so far, so it is of use only after the command has been executed.
std::vector<_QorUnitTestFailureData> failuresOf(const QorDexUnitTest& test) {
  return {test.failureBegin(), test.failureEnd()};
}

}  // namespace

qor_status_t CliCmdCustomTests::CliCustomTestUnitTest::run(const std::string& deviceId, bool interactive) {
  const bool exclusive = !m_owner->isFlagSet("nx", "no_exclusive");
  m_interactive = interactive;
  m_percent = 0;
  // A status left by an earlier step keeps the command from being built; run() then just sets 100
  // percent and answers that status.
  if (m_status == 0) {
    std::unique_ptr<QorDexUnitTest> test;
    // Only the construction is guarded. The pointer lives outside the lambda because the command
    // must outlast it, and it stays null when the construction fails, which skips everything
    // below.
    m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      test = std::make_unique<QorDexUnitTest>(deviceId, kCycles, exclusive, 0);
      return qor_status_t(0);
    });
    if (test) {
      m_owner->setAbortCmd(test.get());
      test->regProgressNotifier(progressCallback, this);
      m_status = test->execute();
      m_senseCode = test->getCmdSenseCode();
      // The report lists the failed cycles, so a failed run writes it too.
      writeReport(*test);
      qor_status_t items = addResultItems(*test);
      test->unregProgressNotifier();
      // The owner holds a plain pointer to the command, so it has to be cleared before the command
      // is destroyed at the end of this function's inner block.
      m_owner->clearAbortCmd();
      // A problem with the items shows only when the test itself succeeded; otherwise the test's
      // own status is the one to keep.
      if (m_status == 0) m_status = items;
    }
  }
  m_percent = 100;
  return m_status;
}

void CliCmdCustomTests::CliCustomTestUnitTest::progressCallback(uint8_t cycle, QorDexUnitTest::_NtfStage stage,
                                                               bool done, bool success, void* user) {
  if (user != nullptr) static_cast<CliCustomTestUnitTest*>(user)->onProgress(cycle, stage, done, success);
}

void CliCmdCustomTests::CliCustomTestUnitTest::onProgress(uint8_t cycle, uint32_t stage, bool done, bool success) {
  m_lastCycle = cycle;
  m_lastStage = stage;
  m_lastResult.clear();
  const bool printing = m_interactive && !m_verbose;
  if (done) {
    m_lastResult = success ? "Success" : "Failed";
    // The backspace moves onto a dot that is still showing, so the result overwrites it.
    if (printing) m_owner->progressf("%s %s\n", m_dotShown ? "\b" : "", m_lastResult.c_str());
    m_dotShown = false;
    raisePercent(uint8_t(std::min(100, m_percent.load() + kPercentPerStage)));
  } else if (stage == QorDexUnitTest::QOR_NTF_WAITING) {
    // Repeated waiting events make the dot blink: the first prints it, the second steps back,
    // blanks it and steps back again.
    if (printing) m_owner->progressf("%s", m_dotShown ? "\b \b" : ".");
    m_dotShown = !m_dotShown;
  } else if (printing && !unittest_progress_stage_text(stage).empty()) {
    m_owner->progressf("    %s", unittest_cycle_line(cycle, stage).c_str());
  }
}

void CliCmdCustomTests::CliCustomTestUnitTest::writeReport(QorDexUnitTest& test) {
  const std::string id = test.getDeviceId();
  m_details << unittest_summary_text(id, test.testCount(), failuresOf(test)) << "\n"
            << id << ": Start stop unit test " << (test.failureCount() != 0 ? "failed" : "passed") << " on device.\n\n";
}

qor_status_t CliCmdCustomTests::CliCustomTestUnitTest::addResultItems(QorDexUnitTest& test) {
  try {
    CliContainerItem* drive = nullptr;
    if (qor_status_t s = handlers_add_drive_item(m_result, test.getDeviceId(), drive)) return s;
    CliObjectItem object(getTitle());
    qor_status_t s = object.addNum(test.testCount(), "Cycle count", true);
    if (s == 0) s = object.addNum(test.failureCount(), "Failed cycle count", true);
    // The array exists only when a cycle failed, so a reader of the result must not expect it
    // after a good run.
    if (s == 0 && test.failureCount() != 0) {
      CliArrayItem failures("Failures");
      for (const _QorUnitTestFailureData& f : failuresOf(test)) {
        CliObjectItem entry("");
        s = entry.addNum(f.cycle, "Cycle", true);
        if (s == 0) s = entry.addStr(unittest_failure_stage_text(uint32_t(f.stage)), "Stage");
        if (s == 0) s = failures.addItem(&entry);
        // The error is carried in s past both of the remaining adds, so neither the list nor the
        // object is attached to the drive.
        if (s != 0) break;
      }
      if (s == 0) s = object.addItem(&failures);
    }
    if (s == 0) s = drive->addItem(&object);
    return s;
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

}  // namespace QordexHandlers
