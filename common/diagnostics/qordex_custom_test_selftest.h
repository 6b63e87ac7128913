// Tests 14 and 15 of the suites, on the drive's own self-test: the
// self-test test runs a short or long self-test (aborting one that still
// runs), follows it to its end and judges the newest log entry; the
// self-test log check reports the newest entry of the log.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "common/diagnostics/qordex_custom_tests.h"
#include "devlib/qorlib_devrecords.h"

namespace QordexHandlers {

class CliCmdCustomTests::CliCustomTestSelfTest : public CliCmdCustomTests::CliCustomTest {
 public:
  enum Stage : int {
    kStageNone = 0,
    kStageReadPrevious = 1,
    kStageAbortPrevious = 2,
    kStageExecute = 3,
    kStageReadCurrent = 4,
    kStageCompleted = 5,
  };

  // kind: 1 short ("Short self test"), 2 long ("Long self test").
  CliCustomTestSelfTest(CliCmdCustomTests* owner, DezozuDevlib::_QorSelfTestCmd kind);
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  // "Self Test Status": the text of the stage the run is in.
  qor_status_t addProgressData(CliContainerItem& container) override;
  std::string getTitle() override { return m_name; }

  int getStage() const { return m_stage.load(); }
  static const char* stageText(int stage);

 private:
  // From reading the state to judging the log: the error text of a
  // failing step, the status text of the newest log entry; id becomes the
  // commands' device id.
  qor_status_t runSteps(const std::string& deviceId, std::string& id);
  qor_status_t addItems(const std::string& deviceId, const std::vector<DezozuDevlib::_QorSelfTestResult>& entries);
  void printReport(const std::string& deviceId);

  DezozuDevlib::_QorSelfTestCmd m_kind;
  std::atomic<int> m_stage{kStageNone};
  int m_lastState = 0;  // the self-test state of the last poll
  std::string m_errorText;
  std::string m_statusText;
  qor_status_t m_itemsStatus = 0;
};

class CliCmdCustomTests::CliCustomTestLogCheck : public CliCmdCustomTests::CliCustomTest {
 public:
  explicit CliCustomTestLogCheck(CliCmdCustomTests* owner) : CliCustomTest(owner, 15) {}
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return "Self test log check"; }

 private:
  void printReport(const std::string& deviceId, const std::vector<DezozuDevlib::_QorSelfTestResult>& entries,
                   const std::string& hexDump);
  qor_status_t addItems(const std::string& deviceId, const std::vector<DezozuDevlib::_QorSelfTestResult>& entries);
};

}  // namespace QordexHandlers
