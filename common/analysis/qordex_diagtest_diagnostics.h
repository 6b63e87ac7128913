// The base of the two failure-analysis commands (on-site analysis of a live
// drive, offline diagnosis of an internal-log file). Both gather criteria
// into one FaCriteria record, reduce it to the Output Result word and name it
// with a Test Result text. The base holds that record, the sub-step table
// that abort reaches, and the readers both commands share: they walk the
// decoded internal log by section and item names and only ever add to the
// criteria.
#pragma once

#include <atomic>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "cli/qordex_handlers.h"
#include "common/analysis/qordex_diagtest_error_shape.h"
#include "common/analysis/qordex_diagtest_fa_criteria.h"
#include "common/analysis/qordex_diagtest_fa_result.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"
#include "osl/osl_thread.h"

namespace QordexHandlers {

class CliCmdSmartAttr;
class CliCmdSmartErrors;
class CliCmdSmartTripTest;
class CliCmdDevInternalLog;
class CliCmdDevErrCheck;
class CliCmdErrorDupTest;
class CliCmdSelftestExecShort;

using FaLogData = DezozuDevlib::QorDevGenData<DezozuDevlib::_QorInternalLogDataTuple>;

// Drive families of failure analysis; 0 and 1 get the reduced layout.
constexpr uint32_t kFaFamilyUnsupported = 255;

// A drive family and the text a model number contains to belong to it.
struct FaFamilyRow {
  const char* modelText;
  uint32_t family;
};

class CliCmdDiagnostics : public CliCmdAsyncOp, protected FaCriteria, protected FaGapAnalysis {
 public:
  explicit CliCmdDiagnostics(const CliOptionMap& options);
  ~CliCmdDiagnostics() override;

  int abort() override;
  qor_status_t execute(bool consoleProgress) override;
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  bool isRunning() override { return running; }
  uint32_t getPollInterval() override { return 0; }
  qor_status_t getProgress(uint8_t& percent, int& state) override;

  FaOutputResult getOutputResult() const { return outputResult; }
  const std::string& getResultText() const { return resultText; }
  uint32_t getDriveFamily() const { return driveFamily; }
  const FaCriteria& criteria() const { return *this; }

  // The sequence steps and criterion readers, in slot order.
  virtual qor_status_t resetResults();
  virtual qor_status_t createSubSteps() = 0;
  virtual qor_status_t runSubSteps(bool consoleProgress) = 0;
  virtual qor_status_t deleteSubSteps() = 0;
  virtual bool detectDriveFamily() = 0;
  virtual qor_status_t loadLogData() = 0;
  virtual qor_status_t readSenseHeadFlags(uint8_t senseKey) = 0;
  virtual qor_status_t readSelfTestResults() = 0;
  virtual qor_status_t readSmartAttributes() = 0;
  virtual qor_status_t readHeliumCondition() = 0;
  virtual uint16_t computeCauseCode() = 0;
  virtual qor_status_t fillOutputResult(bool consoleProgress) = 0;
  // Reads the sense log of every "Event log file" part, then picks the
  // significant entry and the head flags of medium errors.
  virtual qor_status_t readSenseLog();
  virtual qor_status_t selectSenseEntry();
  // The BMS history and result records of the first "Event log file" part.
  virtual qor_status_t readBmsEventLog();
  virtual qor_status_t readBmsHistory(const DezozuDevlib::_QorInternalLogDataTuple& part, size_t first);
  virtual qor_status_t readBmsResults(const DezozuDevlib::_QorInternalLogDataTuple& part, size_t first);
  virtual qor_status_t summarizeBms();
  // The single-value items and the lists of the whole log.
  virtual qor_status_t readLogItems();

 protected:
  // The head flags of the sense entries of one sense key: a zone seen on two
  // heads, several heads, one head failing at two places.
  void computeSenseHeadFlags(uint8_t senseKey);
  // "Output Result" and "Test Result" under the drive object, after a string
  // item with an empty name holding title.
  qor_status_t addResultItems(CliContainerItem& container, const char* title);
  // Writes the word to the log file only and the text to console and log.
  void printResult();
  // Sets driveFamily from modelNumber by the first row whose text it
  // contains; 255 and false when none does.
  bool setFamilyFromModel(std::span<const FaFamilyRow> families);

  CliCmdSmartAttr* smartAttrStep = nullptr;
  CliCmdSmartErrors* smartErrorsStep = nullptr;
  CliCmdSmartTripTest* tripTestStep = nullptr;
  CliCmdDevInternalLog* internalLogStep = nullptr;
  CliCmdDevErrCheck* devErrStep = nullptr;
  CliCmdErrorDupTest* errDupStep = nullptr;
  CliCmdSmartAttr* smartAttr2Step = nullptr;
  CliCmdDevErrCheck* devErr2Step = nullptr;
  CliCmdSelftestExecShort* selfTestStep = nullptr;

  FaLogData logData;
  std::map<std::string, CliCmdHandler*> subSteps;
  std::vector<qor_status_t> subStepResults;
  std::string modelNumber;
  uint32_t driveFamily = 0;
  FaOutputResult outputResult = 0;
  std::string resultText;
  std::atomic<bool> running{true};
  std::atomic<bool> abortRequested{false};
  uint8_t logicalPerPhysical = 1;
  bool fixedByRewrite = false;
  std::atomic<bool> selfTestTimedOut{false};
  uint32_t selfTestPollingTime = 0;
  bool watchdogStarted = false;
  osl_thread_t watchdogThread = nullptr;
  std::atomic<bool> finished{false};
};

}  // namespace QordexHandlers
