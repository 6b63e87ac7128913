// The on-site failure analysis: its sequence, the run of and wait for the
// sub-steps, the self-test watchdog, progress, the cause code and the fill.
#include "common/analysis/qordex_diagtest_custom.h"

#include <memory>

#include "cli/qordex_applog.h"
#include "common/info/qordex_cmd_identify.h"
#include "common/analysis/qordex_diagtest_fa_layout.h"
#include "common/analysis/qordex_diagtest_fa_text.h"
#include "common/maintenance/qordex_selftest.h"
#include "common/qordex_tree_read.h"
#include "osl/osl_time.h"

// Runs the on-site analysis as one blocking execute call. It identifies the drive, starts the
// sub-steps in key order, waits for the asynchronous ones, gathers their findings into the
// inherited criteria, and reduces those to a cause code and the output word. The order of the
// readers matters, because later ones use fields that earlier ones filled. A second thread times
// the self-test and talks to the main one through the atomic flags selfTestTimedOut and finished.
// getProgress has its own answer for the time while running is still true.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

namespace {

// The first text the model number contains decides; "RQ45THT" drives are
// not analysed on site.
constexpr FaFamilyRow kOnSiteFamilies[] = {{"RQ43THT", 2}, {"RQ44THT", 3}, {"RQ41THT", 0}, {"RQ42THT", 1}};

// Zero-based positions in subStepResults, which follows the sorted keys of subSteps: 5 is
// "6_ErrorDuplicationTest" and 4 is "5_SmartInfoTest". Adding or renumbering a sub-step shifts
// these two as well as kCollectionSteps.
constexpr size_t kErrDupIndex = 5;
constexpr size_t kTripTestIndex = 4;
constexpr size_t kCollectionSteps = 4;  // a failure among these ends the run
constexpr char kSelfTestKey[] = "9_SmartSelfTest";
// The self-test sub-step's "maxpolltime".
constexpr uint32_t kMaxPollSeconds = 120;
constexpr uint32_t kWatchdogMargin = 30;
// Equals the longest accepted polling time plus the margin, 120 + 30, and applies when the polling
// time is 0.
constexpr uint32_t kWatchdogDefault = 150;

// Error-code words of a failed collection step, by its index.
constexpr uint16_t kCollectionFailureCodes[kCollectionSteps] = {0x2001, 0x2002, 0x2008, 0x2010};

}  // namespace

// The base constructor resets the state and leaves running true, so isRunning answers true from
// construction until execute ends.
CliCmdDiagtestCustom::CliCmdDiagtestCustom(const CliOptionMap& options) : CliCmdDiagnostics(options) {}

// subSteps holds owning raw pointers, so the map alone would not free the handlers.
CliCmdDiagtestCustom::~CliCmdDiagtestCustom() { deleteSubSteps(); }

// Returns the status of the fill, or an earlier failure of detection or sub-step creation.
// Failures of the single readers are not passed on; their criteria simply keep the values they
// had.
qor_status_t CliCmdDiagtestCustom::execute(bool consoleProgress) {
  applog_keep_log();
  qor_status_t result = 0;
  // A failed identify and an unlisted model both end here with status 43, before a sub-step has
  // been created.
  if (!detectDriveFamily()) {
    result = QOR_LIB_STATUS(43);
  } else {
    if (consoleProgress) applog_print_out("\nCustom test started...\n");
    result = createSubSteps();
    if (result == 0) {
      if (runSubSteps(consoleProgress) == 0) {
        waitForSubSteps(consoleProgress);
        // Without the internal log all readers below are skipped, but the word is still filled.
        if (loadLogData() == 0) {
          bool fullLayout = driveFamily >= 2;
          if (fullLayout) {
            readSenseLog();
            readBmsEventLog();
            readHeliumCondition();
            readLogItems();
          }
          readSelfTestResults();
          // Must precede checkFixedByRewrite, which compares the reallocated count read here with
          // the later one. In the same way copyTargetLbas must precede computeErrorShape, which
          // works on the copied list.
          readSmartAttributes();
          copyErrorEntries();
          copyTargetLbas();
          computeErrorShape();
          getSubStepResult(kTripTestIndex, smartStatus);
          copyDiskCapacity();
          checkFixedByRewrite();
          if (!fullLayout) readErrorLog();
        }
      }
      // Also reached when a collection step failed, so that the word can carry the code of that
      // failure.
      result = driveFamily >= 2 ? fillOutputResult(consoleProgress) : fillOutputResultReduced(consoleProgress);
    }
    if (consoleProgress) applog_print_out("\nCustom test completed...\n");
  }
  // Set before the join: the watchdog looks at this flag once a second, and without it the join
  // would last until the time limit. The join in turn keeps the thread from using this object
  // after execute has returned.
  finished = true;
  if (watchdogStarted) osl_thread_join(&watchdogThread);
  if (watchdogThread) osl_thread_close(&watchdogThread);
  running = false;
  m_status = result;
  return result;
}

// The text is derived from the word on output, not in execute. After a failed run nothing is
// printed and the call still returns 0.
qor_status_t CliCmdDiagtestCustom::print(FILE*) {
  if (m_status != 0) return 0;
  faResultCategoryText(outputResult, resultText, driveFamily);
  printResult();
  return 0;
}

qor_status_t CliCmdDiagtestCustom::buildOutput(CliContainerItem& container) {
  faResultCategoryText(outputResult, resultText, driveFamily);
  return addResultItems(container, "Diagtest Custom onsite FA");
}

// Averages the asynchronous sub-steps together with four fixed shares of 100. With five wait steps
// at 100, 100, 100, 100 and 50 the sum is 850, and 850 / 9 gives 94.
qor_status_t CliCmdDiagtestCustom::getProgress(uint8_t& percent, int& state) {
  percent = 0;
  state = 15;
  if (!running) {
    percent = 100;
    state = abortRequested ? CLI_PROGRESS_ABORTED : CLI_PROGRESS_COMPLETED;
    return 0;
  }
  std::vector<WaitStep> steps = waitSteps();
  // The four synchronous sub-steps count as done.
  unsigned sum = 400;
  for (const WaitStep& step : steps) {
    if (!step.first) continue;
    uint8_t stepPercent = 0;
    // A step that reports only its percent counts it: 100 once it has run.
    int stepState = CLI_PROGRESS_RUNNING;
    // A step that cannot report adds nothing but still counts in the divisor, as a null step does.
    if (step.first->getProgress(stepPercent, stepState) != 0) continue;
    // A failed or aborted step is over, so it counts in full and does not hold the total back.
    sum += (stepState == CLI_PROGRESS_FAILED || stepState == CLI_PROGRESS_ABORTED) ? 100 : stepPercent;
  }
  percent = uint8_t(sum / (steps.size() + 4));
  // Still running: the end is never reported before execute has returned.
  if (percent == 100 || abortRequested) percent = 99;
  state = CLI_PROGRESS_RUNNING;
  return 0;
}

// Executes the handlers in key order and records one result for each step reached, so positions in
// subStepResults match the step order. A failure among the first four returns at once; a later one
// is recorded and the run goes on.
qor_status_t CliCmdDiagtestCustom::runSubSteps(bool consoleProgress) {
  qor_status_t r = 0;
  size_t index = 0;
  for (auto& [key, step] : subSteps) {
    if (abortRequested) return r;
    bool selfTest = key == kSelfTestKey;
    if (selfTest && isErrorDuplicated()) {
      // The duplication already exercised the failing area; no self-test.
      subStepResults.push_back(0);
    } else {
      r = step ? step->execute(consoleProgress) : 0;
      // Index and key come from the sorted map; the polling time is read here because a self-test
      // that refused to start is excused only if the drive asks for more than 120 seconds.
      if (selfTest && r != 0 && readSelfTestPollingTime() == 0 && selfTestPollingTime > kMaxPollSeconds)
        r = 0;  // declined for its length: judged by the drive's own self-test state
      subStepResults.push_back(r);
    }
    if (r != 0 && index < kCollectionSteps) return r;
    if (selfTest && r == 0 && !isErrorDuplicated()) {
      // The polling time must be stored before the thread starts, since the thread computes its
      // limit from it once at the beginning.
      readSelfTestPollingTime();
      if (osl_thread_create(&watchdogThread, selfTestWatchdog, this) == 0) watchdogStarted = true;
    }
    // Clears the status of a failed later step, so that it neither ends the loop nor becomes the
    // return value; an abort request gives 130 instead.
    r = abortRequested ? qor_status_t(130) : 0;
    ++index;
  }
  return r;
}

// Checks about once a second. A polling time of 60 gives a limit of 90 seconds, and 0 gives 150.
// It also ends as soon as execute sets finished.
uint32_t CliCmdDiagtestCustom::selfTestWatchdog(void* argument) {
  auto* command = static_cast<CliCmdDiagtestCustom*>(argument);
  int64_t start = osl_clib_time(nullptr);
  int64_t limit = command->selfTestPollingTime ? int64_t(command->selfTestPollingTime) + kWatchdogMargin
                                               : int64_t(kWatchdogDefault);
  int64_t elapsed = 0;
  do {
    osl_clib_msleep(1000);
    elapsed = osl_clib_time(nullptr) - start;
  } while (elapsed <= limit && !command->finished);
  if (elapsed >= limit) command->selfTestTimedOut = true;
  return 1;
}

// Waits for one step after another, although all have been started already. The self-test's clock
// therefore runs while earlier steps are waited for, and its timeout can end the wait during any
// of them. execute does not use the returned status; the outcome is judged from the data read
// afterwards.
qor_status_t CliCmdDiagtestCustom::waitForSubSteps(bool consoleProgress) {
  int state = CLI_PROGRESS_COMPLETED;
  qor_status_t r = 0;
  for (const WaitStep& step : waitSteps()) {
    if (abortRequested || selfTestTimedOut) break;
    if (!step.first) continue;
    if (consoleProgress) applog_print_out("\n");
    // The interval is in milliseconds: 5000 becomes a sleep of 5.
    uint16_t seconds = uint16_t(step.first->getPollInterval() / 1000);
    bool done = false;
    while (!done) {
      osl_clib_sleep(seconds);
      uint8_t percent = 0;
      r = step.first->getProgress(percent, state);
      if (r != 0) {
        if (consoleProgress) applog_progress_out("%s Percentage: %-100d\r", step.second, int(percent));
        // Gives up on this step only; the outer loop goes on with the next one.
        break;
      }
      // Tested first, so 100 percent ends the wait with status 0 whatever state comes with it.
      if (percent == 100 || state == CLI_PROGRESS_COMPLETED) {
        done = true;
      } else if (state == CLI_PROGRESS_ABORTED) {
        r = QOR_LIB_STATUS(130);
        done = true;
      } else if (state != CLI_PROGRESS_RUNNING) {
        r = QOR_LIB_STATUS(1);
        done = true;
      }
      if (consoleProgress) applog_progress_out("%s Percentage: %-100d\r", step.second, int(percent));
      if (selfTestTimedOut) {
        abortSelfTest(consoleProgress);
        return r;
      }
    }
  }
  return r;
}

// With console progress the separate abort command is run against the device; otherwise the
// sub-step handler is told to abort itself. Exceptions are caught and logged so that the analysis
// can still finish.
void CliCmdDiagtestCustom::abortSelfTest(bool consoleProgress) {
  if (consoleProgress) {
    CliOptionMap options{{"devid", m_deviceId}};
    try {
      CliCmdSelftestAbort stop(options);
      stop.execute(true);
    } catch (...) {
      applog_print_log("Unknown error\n");
    }
  } else if (selfTestStep) {
    selfTestStep->abort();
  }
}

bool CliCmdDiagtestCustom::detectDriveFamily() {
  if (identifyDrive() != 0) return false;
  return setFamilyFromModel(kOnSiteFamilies);
}

qor_status_t CliCmdDiagtestCustom::identifyItems(CliContainerItem& data) {
  CliOptionMap options{{"devid", m_deviceId}};
  try {
    CliCmdDevIdentify identify(options);
    qor_status_t status = identify.execute(true);
    if (status == 0) identify.buildOutput(data);
    return status;
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    applog_print_log("Unknown error\n");
    return QOR_LIB_STATUS(1);
  }
}

// Walks the identify handler's output tree by item names. Missing items leave their fields
// unchanged, which for an absent model number ends in an unsupported family.
qor_status_t CliCmdDiagtestCustom::identifyDrive() {
  CliObjectItem data("Data");
  qor_status_t status = identifyItems(data);
  if (status != 0) return status;
  const CliContainerItem* drives = tree_find_array(&data, "drive");
  for (unsigned d = 0; drives && d < drives->childCount(); ++d) {
    const CliContainerItem* fields = tree_find_array(tree_object_at(drives, d), "identify data");
    for (unsigned i = 0; fields && i < fields->childCount(); ++i) {
      const CliContainerItem* entry = tree_object_at(fields, i);
      const CliStrItem* field = tree_find_str(entry, "field");
      if (!field) continue;
      if (field->value == "Model number") {
        if (const CliStrItem* text = tree_find_str(entry, "strValue")) modelNumber = text->value;
      } else if (field->value == "Serial number") {
        if (const CliStrItem* text = tree_find_str(entry, "strValue")) serialNumber = text->value;
      } else if (field->value == "Logical sectors per physical sector") {
        // The identify data give the exponent: 3 is eight 512-byte sectors.
        if (const CliNumItem* number = tree_find_num(entry, "numValue")) {
          // Other exponents keep the ratio set at reset, which is 1.
          if (number->value == 3) logicalPerPhysical = 8;
          if (number->value == 0) logicalPerPhysical = 1;
        }
      }
    }
  }
  return 0;
}

// A self-test that was skipped or declined for its length counts as not failed. Otherwise one
// entry with a status other than "Completed" is enough to set the flag.
qor_status_t CliCmdDiagtestCustom::readSelfTestResults() {
  if (isErrorDuplicated() || selfTestPollingTime > kMaxPollSeconds) {
    selfTestFailed = 0;
    return 0;
  }
  CliOptionMap options{{"devid", m_deviceId}};
  try {
    CliCmdSelftestResult results(options);  // "selftest_result:Selftest Results"
    qor_status_t status = results.execute(true);
    CliObjectItem data("Data");
    results.buildOutput(data);
    const CliContainerItem* drives = tree_find_array(&data, "drive");
    for (unsigned d = 0; drives && d < drives->childCount(); ++d) {
      const CliContainerItem* entries =
          tree_find_array(tree_find_object(tree_object_at(drives, d), "Selftest result"), "entry");
      for (unsigned e = 0; entries && e < entries->childCount(); ++e) {
        const CliStrItem* testStatus = tree_find_str(tree_object_at(entries, e), "Test status");
        if (testStatus && testStatus->value != "Completed") selfTestFailed = 1;
      }
    }
    return status;
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

qor_status_t CliCmdDiagtestCustom::readSenseHeadFlags(uint8_t key) {
  computeSenseHeadFlags(key);
  return 0;
}

qor_status_t CliCmdDiagtestCustom::readErrorLog() {
  uint32_t first = 0, second = 0;
  for (const auto& part : logData.items) {
    if (part.name != "Event log file") continue;
    const auto& items = part.items;
    size_t title = 0;
    while (title < items.size() && items[title].name != "Error Log") ++title;
    if (title == items.size()) continue;
    // Each pair overwrites the one before, so the last complete pair wins: values 4, 1, 9, 2 after
    // the title leave 9 and 2. At most 64 pairs are read, and an odd value at the end is ignored.
    for (size_t pair = 0, at = title + 1; pair < 64 && at + 1 < items.size(); ++pair, at += 2) {
      first = uint32_t(items[at].value);
      second = uint32_t(items[at + 1].value);
    }
  }
  errorLogFirst = first;
  errorLogSecond = second;
  return 0;
}

qor_status_t CliCmdDiagtestCustom::getSubStepResult(size_t index, uint64_t& value) {
  // The list is short when a run ended early; the caller's value then stays untouched.
  if (index >= subStepResults.size()) return QOR_LIB_STATUS(7);
  value = subStepResults[index];
  return 0;
}

qor_status_t CliCmdDiagtestCustom::readTrackLength(uint16_t& shortest, uint16_t& longest) {
  fa_read_track_length(logData, driveFamily, logicalPerPhysical, shortest, longest);
  return 0;
}

qor_status_t CliCmdDiagtestCustom::analyzeLbaGaps(uint16_t shortest, uint16_t longest) {
  if (targetLbas.empty() || !isErrorDuplicated()) return 0;
  fa_analyze_lba_gaps(targetLbas, shortest, longest, *this);
  return 0;
}

// Takes the track lengths first, because the gap analysis needs them, and the shape last. A
// statistic that cannot be read counts as 0, and the shape is computed even if a status is bad.
qor_status_t CliCmdDiagtestCustom::computeErrorShape() {
  FaShapeInputs in;
  getSubStepResult(kErrDupIndex, in.dupResult);
  uint16_t shortest = 0;
  qor_status_t status = readTrackLength(shortest, in.longest);
  if (status == 0) status = analyzeLbaGaps(shortest, in.longest);
  if (getErrDupStatistic(in.failures, 3) != 0) in.failures = 0;
  if (getErrDupStatistic(in.successes, 2) != 0) in.successes = 0;
  in.duplicated = isErrorDuplicated();
  in.targets = targetLbas.size();
  errorShape = fa_error_shape(in, *this);
  return status;
}

// The order of the tests is the priority: a failed collection step, then a duplicated error, then
// the last recorded error, then the SMART status. A failed third step, for example, gives 0x2008
// whatever else was found.
uint16_t CliCmdDiagtestCustom::computeCauseCode() {
  uint64_t dupResult = 0;
  getSubStepResult(kErrDupIndex, dupResult);
  uint16_t collectionFailure = 0;
  for (size_t i = 0; i < subStepResults.size() && i < kCollectionSteps; ++i)
    if (subStepResults[i] != 0) collectionFailure = kCollectionFailureCodes[i];
  if (collectionFailure) return collectionFailure;
  if (isErrorDuplicated()) return dupResult == 0 ? 2 : fixedByRewrite ? 4 : 3;
  if (!errorEntries.empty()) {
    // Only the newest position in the list, its last element, is looked at. Error 0x84 gives 7
    // because ABRT is tested before ICRC. The register or LBA fields are stored only in the branch
    // that returns their code.
    const DezozuDevlib::QorGenDev::_extCompErr& last = errorEntries.back();
    if (last.status & 0x01) {  // ERR
      if (last.error & 0x04) {  // ABRT
        statusRegister = last.status;
        errorRegister = last.error;
        return 7;
      }
      if ((last.error & 0x10) && last.lbaMode) {  // IDNF
        errCommand = last.command;
        errCount = last.count;
        errLba = last.lba;
        return 6;
      }
      if (last.error & 0x80) return 5;  // ICRC
    }
  }
  if (targetLbas.empty() && smartStatus != 0) return 3;
  return 1;
}

qor_status_t CliCmdDiagtestCustom::fillOutputResult(bool) {
  // Must come before the fill: it sets the cause code and may store registers, command and LBA in
  // the criteria that the fill receives.
  causeCode = computeCauseCode();
  return fa_fill_full_layout(*this, outputResult);
}

qor_status_t CliCmdDiagtestCustom::fillOutputResultReduced(bool) {
  causeCode = computeCauseCode();
  return fa_fill_reduced_layout(*this, outputResult);
}

}  // namespace QordexHandlers
