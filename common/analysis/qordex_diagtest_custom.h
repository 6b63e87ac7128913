// "diagtest custom": the on-site failure analysis of a live drive. It does no
// device work of its own: it identifies the drive, runs nine other command
// handlers as sub-steps (SMART attributes and errors, internal log, device
// error check, SMART trip test, error duplication, SMART attributes and
// device error check again, short self-test), waits for the asynchronous
// ones, reads what they found, decides the cause code and fills the word.
// Families 2 and 3 get the full layout, 0 and 1 the reduced one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/analysis/qordex_diagtest_diagnostics.h"

namespace QordexHandlers {

class CliCmdDiagtestCustom : public CliCmdDiagnostics {
 public:
  explicit CliCmdDiagtestCustom(const CliOptionMap& options);
  ~CliCmdDiagtestCustom() override;

  qor_status_t execute(bool consoleProgress) override;
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  bool isRunning() override { return running; }
  // The sum of the asynchronous sub-steps' own intervals.
  uint32_t getPollInterval() override;
  qor_status_t getProgress(uint8_t& percent, int& state) override;

  qor_status_t createSubSteps() override;
  qor_status_t runSubSteps(bool consoleProgress) override;
  qor_status_t deleteSubSteps() override;
  bool detectDriveFamily() override;
  qor_status_t loadLogData() override;
  qor_status_t readSenseHeadFlags(uint8_t senseKey) override;
  qor_status_t readSelfTestResults() override;
  qor_status_t readSmartAttributes() override;
  qor_status_t readHeliumCondition() override;
  uint16_t computeCauseCode() override;
  qor_status_t fillOutputResult(bool consoleProgress) override;

  // The last pair of "Error Log" items (reduced layout).
  virtual qor_status_t readErrorLog();
  virtual qor_status_t copyErrorEntries();
  virtual qor_status_t copyTargetLbas();
  virtual qor_status_t readTrackLength(uint16_t& shortest, uint16_t& longest);
  virtual qor_status_t analyzeLbaGaps(uint16_t shortest, uint16_t longest);
  virtual qor_status_t computeErrorShape();
  virtual qor_status_t getSubStepResult(size_t index, uint64_t& value);
  virtual qor_status_t copyDiskCapacity();
  virtual qor_status_t getErrDupStatistic(uint64_t& value, unsigned index);
  virtual qor_status_t checkFixedByRewrite();
  virtual qor_status_t readSelfTestPollingTime();
  virtual bool isErrorDuplicated();
  virtual qor_status_t fillOutputResultReduced(bool consoleProgress);

  // Runs the identify handler and takes model, serial number and sector
  // ratio from its items.
  qor_status_t identifyDrive();
  qor_status_t waitForSubSteps(bool consoleProgress);
  // Thread body: marks the self-test as timed out once it has run its
  // polling time plus 30 s (150 s when the drive gave none).
  static uint32_t selfTestWatchdog(void* command);

  bool isSelfTestTimedOut() const { return selfTestTimedOut; }
  void setSelfTestPollingTime(uint32_t seconds) { selfTestPollingTime = seconds; }

 protected:
  using WaitStep = std::pair<CliCmdAsyncOp*, const char*>;
  // The asynchronous sub-steps in waiting order with their progress names;
  // the self-test is left out when the error duplication ran. Entries may
  // be null.
  virtual std::vector<WaitStep> waitSteps();
  // The identify handler's output items (tests answer for a drive).
  virtual qor_status_t identifyItems(CliContainerItem& data);
  // Aborts a self-test that outlived its time.
  virtual void abortSelfTest(bool consoleProgress);
};

}  // namespace QordexHandlers
