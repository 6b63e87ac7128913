// The failure-analysis base: construction, reset, abort and the result
// printing and items both commands share.
#include "common/analysis/qordex_diagtest_diagnostics.h"

#include <map>

#include "cli/qordex_applog.h"
#include "cli/qordex_handler_helpers.h"

// Supplies the state handling and result output of the failure-analysis commands. The constructor
// puts the shared record into its starting state, derived classes fill it, and the helpers here
// derive head flags and drive family from it and emit the finished word and text. The default
// execute, print and progress methods do no work and are meant to be overridden.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

CliCmdDiagnostics::CliCmdDiagnostics(const CliOptionMap& options)
    : CliCmdAsyncOp("Performs diagnostics and outputs 64-bit", options) {
  // In a constructor the virtual call resolves to this class's version, so an override in a
  // derived class would not run here.
  resetResults();
}

CliCmdDiagnostics::~CliCmdDiagnostics() = default;

// Clears the step pointers but deletes no handler; those still belong to subSteps.
qor_status_t CliCmdDiagnostics::resetResults() {
  smartAttrStep = nullptr;
  smartErrorsStep = nullptr;
  tripTestStep = nullptr;
  internalLogStep = nullptr;
  devErrStep = nullptr;
  errDupStep = nullptr;
  smartAttr2Step = nullptr;
  devErr2Step = nullptr;
  selfTestStep = nullptr;
  // The error-log registers and the collected entry lists survive a reset.
  FaCriteria kept;
  kept.errorLogFirst = errorLogFirst;
  kept.errorLogSecond = errorLogSecond;
  kept.statusRegister = statusRegister;
  kept.errorRegister = errorRegister;
  kept.errorEntries = std::move(errorEntries);
  kept.senseEntries = std::move(senseEntries);
  kept.bmsHistory = std::move(bmsHistory);
  kept.bmsResults = std::move(bmsResults);
  // Assigns just the FaCriteria part of the object, so criteria not carried over in kept return to
  // their defaults.
  static_cast<FaCriteria&>(*this) = std::move(kept);
  outputResult = 0;
  resultText.clear();
  running = true;
  abortRequested = false;
  static_cast<FaGapAnalysis&>(*this) = FaGapAnalysis{};
  logicalPerPhysical = 1;
  fixedByRewrite = false;
  selfTestTimedOut = false;
  watchdogStarted = false;
  finished = false;
  selfTestPollingTime = 0;
  watchdogThread = nullptr;
  return 0;
}

int CliCmdDiagnostics::abort() {
  // Set before the steps are aborted, so that a running sequence sees the request and starts no
  // further step.
  abortRequested = true;
  for (auto& [key, step] : subSteps)
    if (step) step->abort();
  return CLI_ABORT_DONE;
}

qor_status_t CliCmdDiagnostics::execute(bool) { return m_status; }

qor_status_t CliCmdDiagnostics::print(FILE*) { return 0; }

qor_status_t CliCmdDiagnostics::buildOutput(CliContainerItem&) { return 0; }

qor_status_t CliCmdDiagnostics::getProgress(uint8_t&, int&) { return 0; }

// Compares each matching entry with the first one seen for its zone and for its head. Zone 3 on
// head 0 and then on head 1 sets sameZoneOtherHead and severalHeads.
void CliCmdDiagnostics::computeSenseHeadFlags(uint8_t key) {
  sameZoneOtherHead = severalHeads = sameHeadOtherPlace = 0;
  std::map<uint8_t, uint8_t> headOfZone;
  std::map<uint8_t, std::pair<uint32_t, uint16_t>> placeOfHead;
  for (const FaSenseEntry& entry : senseEntries) {
    if (entry.senseKey != key) continue;
    auto [zone, newZone] = headOfZone.try_emplace(entry.zone, entry.head);
    if (!newZone && zone->second != entry.head) sameZoneOtherHead = 1;
    auto [head, newHead] = placeOfHead.try_emplace(entry.head, entry.cylinder, entry.sector);
    if (!newHead && head->second != std::make_pair(entry.cylinder, entry.sector)) sameHeadOtherPlace = 1;
    if (placeOfHead.size() > 1) severalHeads = 1;
  }
}

bool CliCmdDiagnostics::setFamilyFromModel(std::span<const FaFamilyRow> families) {
  // The first matching row wins, so the order of the table counts when a model number contains
  // more than one text.
  for (const FaFamilyRow& row : families)
    if (modelNumber.find(row.modelText) != std::string::npos) {
      driveFamily = row.family;
      return true;
    }
  driveFamily = kFaFamilyUnsupported;
  return false;
}

void CliCmdDiagnostics::printResult() {
  applog_print_log("\nOutput Result: 0x%llX\n", (unsigned long long)outputResult);
  applog_print_out_log("\nTest Result: %s\n\n", resultText.c_str());
}

qor_status_t CliCmdDiagnostics::addResultItems(CliContainerItem& container, const char* title) {
  CliRootItem root("Tarvello");
  CliContainerItem* drive = nullptr;
  qor_status_t status = handlers_add_drive_item(root, m_deviceId, drive);
  if (status) return status;
  // The chain stops at the first nonzero status, and the caller's container stays untouched, as
  // items are copied to it only at the end.
  if ((status = drive->addCStr(title, "")) || (status = drive->addNum(outputResult, "Output Result", true)) ||
      (status = drive->addStr(resultText, "Test Result")))
    return status;
  return root.copyChildrenTo(&container);
}

}  // namespace QordexHandlers
