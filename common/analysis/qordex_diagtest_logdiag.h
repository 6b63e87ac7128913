// "logdiag": failure analysis of a saved internal-log file instead of a live
// drive. The file is decoded by the internal-log parser handler (the one
// sub-step); the criteria come from the decoded log alone and the word is
// always of the full layout.
#pragma once

#include <string>

#include "common/analysis/qordex_diagtest_diagnostics.h"

namespace QordexHandlers {

class CliCmdParseInternalLog;

class CliCmdLogDiagnostics : public CliCmdDiagnostics {
 public:
  explicit CliCmdLogDiagnostics(const CliOptionMap& options);
  ~CliCmdLogDiagnostics() override;

  qor_status_t execute(bool consoleProgress) override;
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

  qor_status_t createSubSteps() override;
  qor_status_t runSubSteps(bool consoleProgress) override;
  qor_status_t deleteSubSteps() override;
  // The family from the "model" option: 2 "RQ43THT", 3 "RQ44THT", 4 "RQ45THT".
  bool detectDriveFamily() override;
  qor_status_t loadLogData() override;
  // Besides the head flags, the error LBAs of these entries become targets.
  qor_status_t readSenseHeadFlags(uint8_t senseKey) override;
  // Error LBAs of failed self-tests (results 6 and 7), when the sense log
  // gave none.
  qor_status_t readSelfTestResults() override;
  qor_status_t readSmartAttributes() override;
  qor_status_t readHeliumCondition() override;
  // 0x2020 when the file could not be decoded; 2 or 3 (pending sectors) with
  // error LBAs; else 3 on a SMART failure prediction, 1 otherwise.
  uint16_t computeCauseCode() override;
  qor_status_t fillOutputResult(bool consoleProgress) override;

 protected:
  CliCmdHandler* parseStep = nullptr;
  bool resultFilled = false;  // the Output Result word was filled, also for a file that did not decode
  std::string inputFile;
};

}  // namespace QordexHandlers
