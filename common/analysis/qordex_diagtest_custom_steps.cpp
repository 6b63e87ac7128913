// The on-site analysis's sub-steps: the nine handlers it builds, and what it
// reads from each of them once they have run.
#include <memory>

#include "cmdlib/cmdlib_intlog.h"
#include "common/info/qordex_cmd_logs.h"
#include "common/info/qordex_cmd_smart_attr.h"
#include "common/info/qordex_cmd_smart_errors.h"
#include "common/info/qordex_cmd_smart_trip.h"
#include "common/diagnostics/qordex_deverr.h"
#include "common/analysis/qordex_diagtest_custom.h"
#include "common/diagnostics/qordex_errdup.h"
#include "common/maintenance/qordex_selftest.h"

// Builds the nine sub-step handlers and holds the accessors that copy their findings into the
// criteria. Each handler is stored twice: in subSteps, which owns it and sets the run order, and
// in a typed pointer, through which the accessors reach it. The accessors check that pointer
// first, so they can be called when creation stopped halfway. They give useful values only once
// the steps have been run and waited for.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

namespace {

// Statistics of the error-duplication step.
constexpr unsigned kVerifyFailures = 3;
constexpr unsigned kRewriteSuccesses = 4;
constexpr unsigned kRewriteFailures = 5;

enum SmartAttribute : uint32_t {
  kReallocated = 5,
  kHeliumFirst = 23,
  kHeliumSecond = 24,
  kPending = 197,
  kOfflineUncorrectable = 198,
};

}  // namespace

// If a constructor throws, the handlers added so far stay in subSteps and are freed by
// deleteSubSteps. A thrown status is passed on, and other exceptions become 8.
qor_status_t CliCmdDiagtestCustom::createSubSteps() {
  const std::string& devid = m_deviceId;
  auto options = [&](std::initializer_list<std::pair<const std::string, std::string>> more) {
    CliOptionMap map{{"devid", devid}};
    map.insert(more);
    return map;
  };
  CliOptionMap errDupOptions = options({{"kelmora", "kelmora"}, {"timeout", "150"}});
  if (isFlagSet("x", "exclusive")) errDupOptions["x"] = "exclusive";
  try {
    // The leading digit of the key decides the run order, because the map sorts its keys as text.
    // A tenth step named "10_" would sort before "1_S...".
    auto add = [&](const char* key, auto* handler, auto*& field) {
      field = handler;
      subSteps[key] = handler;
    };
    CliOptionMap attr = options({{"kelmora", "kelmora"}});
    CliOptionMap plain = options({});
    CliOptionMap intlog = options({{"mode", "A1"}, {"kelmora", "kelmora"}});
    // The same limit as kMaxPollSeconds in the main source file. Changing one alone would misjudge
    // a self-test that was declined for its length.
    CliOptionMap selfTest = options({{"maxpolltime", "120"}});
    add("1_SmartAttributeTest", new CliCmdSmartAttr(attr), smartAttrStep);
    add("2_SmartErrorTest", new CliCmdSmartErrors(plain), smartErrorsStep);
    add("3_InternalLogsTest", new CliCmdDevInternalLog(intlog), internalLogStep);
    add("4_DeviceErrorTest", new CliCmdDevErrCheck(plain), devErrStep);
    add("5_SmartInfoTest", new CliCmdSmartTripTest(plain), tripTestStep);
    add("6_ErrorDuplicationTest", new CliCmdErrorDupTest(errDupOptions), errDupStep);
    add("7_SmartAttribute2Test", new CliCmdSmartAttr(attr), smartAttr2Step);
    add("8_DeviceError2Test", new CliCmdDevErrCheck(plain), devErr2Step);
    add("9_SmartSelfTest", new CliCmdSelftestExecShort(selfTest), selfTestStep);
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    return QOR_LIB_STATUS(8);
  }
  return 0;
}

// The typed pointers refer to the handlers just deleted, so they are cleared with the table. That
// also makes a second call harmless.
qor_status_t CliCmdDiagtestCustom::deleteSubSteps() {
  for (auto& [key, step] : subSteps) delete step;
  subSteps.clear();
  smartAttrStep = smartAttr2Step = nullptr;
  smartErrorsStep = nullptr;
  tripTestStep = nullptr;
  internalLogStep = nullptr;
  devErrStep = devErr2Step = nullptr;
  errDupStep = nullptr;
  selfTestStep = nullptr;
  running = false;
  return 0;
}

std::vector<CliCmdDiagtestCustom::WaitStep> CliCmdDiagtestCustom::waitSteps() {
  std::vector<WaitStep> steps = {
      {devErrStep, "Device Error test"},
      {tripTestStep, "Smart Info test"},
      {errDupStep, "Error Dup test"},
      {devErr2Step, "Device Error test"},
  };
  // Depends on the error duplication, so the list can differ between calls: four entries after a
  // duplication and five otherwise. getProgress divides by its size.
  if (!isErrorDuplicated()) steps.push_back({selfTestStep, "Self test short test"});
  return steps;
}

uint32_t CliCmdDiagtestCustom::getPollInterval() {
  CliCmdAsyncOp* const steps[] = {tripTestStep, devErrStep, errDupStep, devErr2Step, selfTestStep};
  uint32_t sum = 0;
  for (CliCmdAsyncOp* step : steps)
    if (step) sum += step->getPollInterval();
  return sum;
}

// A failure here makes execute skip all readers.
qor_status_t CliCmdDiagtestCustom::loadLogData() {
  if (!internalLogStep) return QOR_LIB_STATUS(9);
  return internalLogStep->getInternalLogData(logData);
}

// The returned status is that of the last attribute alone.
qor_status_t CliCmdDiagtestCustom::readSmartAttributes() {
  if (!smartAttrStep) return QOR_LIB_STATUS(9);
  // An attribute the step did not record leaves its field as it was.
  smartAttrStep->getAttributeValue(kPending, pendingSectors);
  smartAttrStep->getAttributeValue(kReallocated, reallocatedSectors);
  return smartAttrStep->getAttributeValue(kOfflineUncorrectable, offlineUncorrectable);
}

// Either attribute below its threshold is enough: 22 against 25 sets the flag. All four numbers
// must be readable, otherwise heliumLeak is left as it was.
qor_status_t CliCmdDiagtestCustom::readHeliumCondition() {
  uint32_t worst[2], threshold[2];
  const uint32_t ids[2] = {kHeliumFirst, kHeliumSecond};
  for (int i = 0; i < 2; ++i)
    if (!smartAttrStep || smartAttrStep->getAttributeValue(ids[i], worst[i]) != 0 ||
        smartAttrStep->getAttributeThreshold(ids[i], threshold[i]) != 0)
      return QOR_LIB_STATUS(35);
  heliumLeak = worst[0] < threshold[0] || worst[1] < threshold[1];
  return 0;
}

qor_status_t CliCmdDiagtestCustom::getErrDupStatistic(uint64_t& value, unsigned index) {
  if (!errDupStep) return QOR_LIB_STATUS(1);
  return errDupStep->getStatistic(value, index);
}

// False while no step exists. This answer steers the self-test, the wait list, the gap analysis
// and the cause code.
bool CliCmdDiagtestCustom::isErrorDuplicated() { return errDupStep && errDupStep->isErrorDupPerformed(); }

qor_status_t CliCmdDiagtestCustom::copyErrorEntries() {
  if (!errDupStep) return QOR_LIB_STATUS(1);
  return errDupStep->getErrDupData(errorEntries);
}

qor_status_t CliCmdDiagtestCustom::copyTargetLbas() {
  if (!errDupStep) return QOR_LIB_STATUS(1);
  return errDupStep->getTargetLbas(targetLbas);
}

qor_status_t CliCmdDiagtestCustom::copyDiskCapacity() {
  if (!errDupStep) return QOR_LIB_STATUS(1);
  return errDupStep->getDiskCapacity(diskCapacity);
}

// Without a self-test step the field keeps its value, 0 after a reset, for which the watchdog uses
// its default limit.
qor_status_t CliCmdDiagtestCustom::readSelfTestPollingTime() {
  if (selfTestStep) selfTestPollingTime = selfTestStep->getRecommendedPollingTime();
  return 0;
}

// Compares the reallocated count of the first SMART step with that of the second, which runs after
// the error duplication. Counts 8 and 8 with 2 failures, 2 rewrites and no failed rewrite set the
// flag; 8 and 9 do not, as a sector was reallocated meanwhile.
qor_status_t CliCmdDiagtestCustom::checkFixedByRewrite() {
  uint32_t after = 0;
  if (!smartAttr2Step || smartAttr2Step->getAttributeValue(kReallocated, after) != 0) return QOR_LIB_STATUS(35);
  uint64_t failures = 0, rewritten = 0, rewriteFailures = 0;
  // An unreadable statistic ends the check with fixedByRewrite unchanged.
  if (qor_status_t status = getErrDupStatistic(failures, kVerifyFailures)) return status;
  if (qor_status_t status = getErrDupStatistic(rewritten, kRewriteSuccesses)) return status;
  if (qor_status_t status = getErrDupStatistic(rewriteFailures, kRewriteFailures)) return status;
  // Reproduced errors that a rewrite cured without a new reallocation.
  if (reallocatedSectors >= after && failures != 0 && rewritten != 0 && rewriteFailures == 0) fixedByRewrite = true;
  return 0;
}

}  // namespace QordexHandlers
