// The offline log diagnosis: its sequence, the readers that take from the
// decoded file what the live analysis asks the drive, and the cause code.
#include "common/analysis/qordex_diagtest_logdiag.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "cli/qordex_applog.h"
#include "common/analysis/qordex_diagtest_fa_layout.h"
#include "common/analysis/qordex_diagtest_fa_text.h"

// Diagnoses a saved log in a fixed sequence: the model option selects the family, the parse
// sub-step decodes the file, and a series of readers searches the decoded items by title. The
// readers pass on what they find through member fields such as targetLbas, pendingSectors and
// smartStatus, from which the cause code and then the result word are made. Their order counts,
// because the self-test reader adds nothing once targetLbas holds an entry. print and buildOutput
// only render the word that execute filled before.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

using DezozuDevlib::_QorDataItem;
using DezozuDevlib::_QorInternalLogDataTuple;

namespace {

constexpr FaFamilyRow kLogFamilies[] = {{"RQ43THT", 2}, {"RQ44THT", 3}, {"RQ45THT", 4}};

// The bounds test comes first, so callers may probe a computed position past the end of a part;
// they then keep the value they had.
bool namedAt(const _QorInternalLogDataTuple& part, size_t index, const char* name) {
  return index < part.items.size() && part.items[index].name == name;
}

// Keeps the order of first sight, and an LBA reported by several log entries is listed once.
void addUnique(std::vector<uint64_t>& list, uint64_t lba) {
  if (std::find(list.begin(), list.end(), lba) == list.end()) list.push_back(lba);
}

}  // namespace

CliCmdLogDiagnostics::CliCmdLogDiagnostics(const CliOptionMap& options) : CliCmdDiagnostics(options) {}

CliCmdLogDiagnostics::~CliCmdLogDiagnostics() { deleteSubSteps(); }

qor_status_t CliCmdLogDiagnostics::execute(bool consoleProgress) {
  applog_keep_log();
  qor_status_t result = 0;
  if (!detectDriveFamily()) {
    result = QOR_LIB_STATUS(43);
  } else {
    if (consoleProgress) applog_print_out("\nLog diagnostics started...\n");
    result = createSubSteps();
    if (result == 0) {
      // The readers need the decoded tree, so they run only after both calls answer 0. The word is
      // filled in either case, because computeCauseCode has a code of its own for a failed parse.
      if (runSubSteps(consoleProgress) == 0 && loadLogData() == 0) {
        readSenseLog();
        readBmsEventLog();
        readHeliumCondition();
        readSmartAttributes();
        readLogItems();
        readSelfTestResults();
      }
      result = fillOutputResult(consoleProgress);
      resultFilled = result == 0;
      // A file that could not be decoded gets its word (the error code of a
      // failed parse) and the run fails with the parse's status: no script
      // takes an unreadable file for a judged one.
      qor_status_t parsed = subStepResults.empty() ? 0 : subStepResults.front();
      if (result == 0 && parsed != 0) result = parsed;
    }
    if (consoleProgress) applog_print_out("\nLog Diagnostics completed...\n");
  }
  running = false;
  m_status = result;
  return result;
}

qor_status_t CliCmdLogDiagnostics::print(FILE*) {
  if (!resultFilled) return 0;
  // Cleared first because the text function leaves its argument alone when no rule applies, and a
  // text from an earlier call would remain.
  resultText.clear();
  faResultCauseText(outputResult, resultText, driveFamily);
  printResult();
  return 0;
}

qor_status_t CliCmdLogDiagnostics::buildOutput(CliContainerItem& container) {
  // No exception leaves this method: a thrown status is answered as it is, anything else becomes
  // library code 1.
  try {
    resultText.clear();
    faResultCauseText(outputResult, resultText, driveFamily);
    return addResultItems(container, "Log Diagnostics");
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

qor_status_t CliCmdLogDiagnostics::runSubSteps(bool consoleProgress) {
  qor_status_t last = 0;
  for (auto& [key, step] : subSteps) {
    if (abortRequested) break;
    if (!step) continue;
    last = step->execute(consoleProgress);
    // execute and computeCauseCode read the first entry of this list as the parse status, which
    // holds as long as the parser is the first sub-step in the map.
    subStepResults.push_back(last);
  }
  return last;
}

qor_status_t CliCmdLogDiagnostics::deleteSubSteps() {
  // The map owns the steps and parseStep is a second pointer to one of them, so it is reset along
  // with the map; loadLogData tests it for null. A repeated call finds the map empty and deletes
  // nothing twice.
  for (auto& [key, step] : subSteps) delete step;
  subSteps.clear();
  parseStep = nullptr;
  running = false;
  return 0;
}

bool CliCmdLogDiagnostics::detectDriveFamily() {
  modelNumber = getOption("model", "model", "");
  inputFile = getOption("infile", "infile", "");
  // A file holds no serial number: "ZZZZ" classifies as unknown in both
  // serial-number fields.
  serialNumber = "ZZZZ";
  return setFamilyFromModel(kLogFamilies);
}

qor_status_t CliCmdLogDiagnostics::readSenseHeadFlags(uint8_t key) {
  computeSenseHeadFlags(key);
  // An LBA added here has two later effects: readSelfTestResults returns early, and the cause code
  // becomes 2 or 3.
  for (const FaSenseEntry& entry : senseEntries)
    if (entry.senseKey == key) addUnique(targetLbas, entry.errorLba);
  return 0;
}

qor_status_t CliCmdLogDiagnostics::readHeliumCondition() {
  // Zero for both sides means an attribute missing from the file reports no leak, since 0 < 0 is
  // false. A worst value of 20 under a threshold of 25 sets the flag, 25 against 25 does not.
  uint32_t worst[2] = {0, 0}, threshold[2] = {0, 0};
  const char* const kTitles[2] = {"[He Condition-1] SMART Attribute Data", "[He Condition-2] SMART Attribute Data"};
  for (const _QorInternalLogDataTuple& part : logData.items)
    for (size_t index = 0; index < part.items.size(); ++index)
      for (int n = 0; n < 2; ++n) {
        if (part.items[index].name != kTitles[n]) continue;
        // With the title at index 10, "Worst Value" is expected at 13 and "Threshold Value" at 14.
        // The name checks keep a different item at that place from being taken as the value.
        size_t at = index + 3;
        if (namedAt(part, at, "Worst Value")) worst[n] = uint32_t(part.items[at++].value);
        if (namedAt(part, at, "Threshold Value")) threshold[n] = uint32_t(part.items[at].value);
      }
  heliumLeak = worst[0] < threshold[0] || worst[1] < threshold[1];
  return 0;
}

qor_status_t CliCmdLogDiagnostics::readSmartAttributes() {
  // One value to pick up: the title to find, how many items behind it the value stands, the name
  // it must carry there, and where it goes.
  struct AttributeRow {
    const char* title;
    size_t distance;
    const char* item;
    std::function<void(uint64_t)> store;
  };
  const AttributeRow kRows[] = {
      {"[Reallocated Sector Count] SMART Attribute Data", 5, "Raw Data",
       [this](uint64_t v) { reallocatedSectors = uint32_t(v); }},
      {"[Current Pending Sector Count] SMART Attribute Data", 5, "Raw Data",
       [this](uint64_t v) { pendingSectors = uint32_t(v); }},
      {"[Off-line Scan Uncorrectable Sector Count] SMART Attribute Data", 5, "Raw Data",
       [this](uint64_t v) { offlineUncorrectable = v != 0; }},
      {"Failure Prediction Data", 3, "Error Code", [this](uint64_t v) { smartStatus = v != 0; }},
  };
  for (const _QorInternalLogDataTuple& part : logData.items) {
    size_t index = 0;
    while (index < part.items.size()) {
      const std::string& name = part.items[index].name;
      auto row = std::find_if(std::begin(kRows), std::end(kRows), [&](const AttributeRow& r) { return name == r.title; });
      if (row == std::end(kRows)) {
        ++index;
        continue;
      }
      size_t at = index + row->distance;
      if (namedAt(part, at, row->item)) row->store(part.items[at].value);
      // The scan resumes behind the value whether or not the name matched: a title at 10 with
      // distance 5 is read at 15 and the search goes on at 16. If a title occurs again, the later
      // value replaces the earlier one.
      index = at + 1;
    }
  }
  return 0;
}

qor_status_t CliCmdLogDiagnostics::readSelfTestResults() {
  selfTestFailed = 0;  // a file tells no self-test outcome of its own
  if (!targetLbas.empty()) return 0;
  uint8_t result = 0;
  uint64_t errorLba = 0;
  for (const _QorInternalLogDataTuple& part : logData.items) {
    const size_t end = part.items.size();
    size_t index = 0;
    while (index < end) {
      if (part.items[index].name != "Self Test Event Log") {
        ++index;
        continue;
      }
      size_t p = index + 1;
      // p walks the entries of one log. An entry titled at 11 has its result at 17 and its error
      // LBA at 20, and the next title is expected at 22. A number missing from the log only uses
      // up one i.
      for (unsigned i = 0; i < 20 && p < end; ++i) {
        char entryTitle[64];
        std::snprintf(entryTitle, sizeof entryTitle, "DST Result Log Log Number [%u]", i);
        if (part.items[p].name != entryTitle) continue;  // the next i on the same item
        p += 6;
        if (namedAt(part, p, "Self Test Result")) {
          result = uint8_t(part.items[p].value);
          p += 3;
        }
        if (namedAt(part, p, "Error LBA")) errorLba = part.items[p].value;
        // Results 6 and 7: the test failed at a read element.
        if (result == 6 || result == 7) addUnique(targetLbas, errorLba);
        if (p + 2 < end) p += 2;
      }
      index = p + 1;
    }
  }
  return 0;
}

uint16_t CliCmdLogDiagnostics::computeCauseCode() {
  if (!subStepResults.empty() && subStepResults.front() != 0) return 0x2020;  // the file could not be decoded
  // Target LBAs are tested before the SMART prediction: one LBA with no pending sectors gives 2
  // even when smartStatus is set.
  if (!targetLbas.empty()) return pendingSectors != 0 ? 3 : 2;
  return smartStatus != 0 ? 3 : 1;
}

qor_status_t CliCmdLogDiagnostics::fillOutputResult(bool) {
  causeCode = computeCauseCode();
  return fa_fill_full_layout(*this, outputResult);
}

}  // namespace QordexHandlers
