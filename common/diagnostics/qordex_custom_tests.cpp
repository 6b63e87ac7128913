// The custom test suite runner: preparation of the tests and the drive, the
// write dialogue, the run in list order with its verdicts and the chain of
// tests skipped after a failure, and the weighted progress.
#include "common/diagnostics/qordex_custom_tests.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "cli/qordex_applog.h"
#include "cli/qordex_handler_helpers.h"
#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_devlist.h"
#include "cmdlib/cmdlib_devtext.h"
#include "cmdlib/cmdlib_identify.h"
#include "cmdlib/cmdlib_unittest.h"
#include "common/qordex_handler_run.h"
#include "osl/osl_time.h"

// Runs a list of tests on one drive and gathers their verdicts, report and progress. execute()
// clears every obstacle it can find beforehand, holds the write dialogue and hands over to
// runSuite(), which identifies the drive and runs the tests in the order they were added.
// verdictOf() turns each test's status into pass, skip or failure, and a failure may cause later
// tests to be skipped. getProgress() works from the weights, flags and current test that
// runSuite() stores as it goes, so it can be asked while the suite is running.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::DezOzuDevIdentify;
using QordexCmdlib::DezOzuDevReady;
using QordexCmdlib::QorDexCsvSenseData;
using QordexCmdlib::QorDexCustomerPartNumberAndRev;

namespace QordexHandlers {
namespace {

// The tests for which "feature unsupported" means the drive cannot run
// them at all: a skip, not a failure.
constexpr int kSkipWhenUnsupported[] = {4, 5, 6, 7, 8, 12, 14, 15, 22, 33, 34, 35, 36, 38, 39};
// Write tests run only with the write permission.
constexpr int kWriteTests[] = {11, 13};

template <size_t N>
bool listed(const int (&ids)[N], int id) {
  for (int v : ids)
    if (v == id) return true;
  return false;
}

std::string rule(char c, unsigned n) { return std::string(n, c); }

}  // namespace

// Pairs each column title with its value in a fixed order, with numbers as decimal text. A field
// that was not filled still gives its column, so every record has the same shape.
std::vector<std::pair<std::string, std::string>> CliCsvDataRecord::columns() const {
  auto num = [](uint64_t v) { return std::to_string(v); };
  return {{"Date Time", dateTime},
          {"Model Name", modelName},
          {"Serial No", serialNo},
          {"FW Revision", fwRevision},
          {"HDD Test", hddTest},
          {"Zero Fill", zeroFill},
          {"FW Update", fwUpdate},
          {"Verify Test", verifyTest},
          {"OBA Test", obaTest},
          {"Rep Sense code", repSenseCode},
          {"Life Time", num(lifeTime)},
          {"G List", num(gList)},
          {"LUL Cycle", num(lulCycle)},
          {"Max HDA Temp", num(maxHdaTemp)},
          {"Customer Part No", customerPartNo},
          {"Customer Revision", customerRevision},
          {"New FW Revision", newFwRevision}};
}

const char* CliCmdCustomTests::suiteName(int kind) {
  switch (kind) {
    case CLI_SUITE_STANDARD: return "Standard";
    case CLI_SUITE_EXTENDED: return "Extended";
    case CLI_SUITE_NTF: return "NTF";
    case CLI_SUITE_CUSTOM: return "CUSTOM";
    case CLI_SUITE_ONSITE_NTF: return "On-Site NTF";
    case CLI_SUITE_SMART_ATTR_CHECK: return "SMART Attribute Check";
    default: return "Quick";
  }
}

CliCmdCustomTests::CliCmdCustomTests(int kind, const std::string& name, const CliOptionMap& options)
    : CliCmdDiagTests("custom_test:" + name + " custom test", options), m_kind(kind) {
  // A channel switches on the gathering of the CSV record: without one, prepareDrive() stops after
  // the drive information and runSuite() stores no sense codes.
  m_channel = getOption("ch", "", "");
  applog_keep_log();
}

CliCmdCustomTests::~CliCmdCustomTests() { deleteTests(); }

bool CliCmdCustomTests::needsWritePermit(int id) const { return listed(kWriteTests, id); }

// The suite takes ownership and deletes the test in deleteTests(), so it must come from new and be
// added once. A null entry is allowed; the loops step over it.
void CliCmdCustomTests::addTest(CliCustomTest* test) { m_tests.push_back(test); }

void CliCmdCustomTests::deleteTests() {
  for (CliCustomTest* test : m_tests) delete test;
  m_tests.clear();
}

// The list is a copy, but the tests still belong to the suite and are gone after deleteTests().
std::vector<CliCmdCustomTests::CliCustomTest*> CliCmdCustomTests::getTests() const { return m_tests; }

qor_status_t CliCmdCustomTests::validate() { return checkDeviceType(OSL_DEV_UNDEF); }

qor_status_t CliCmdCustomTests::execute(bool interactive) {
  const bool silent = isFlagSet("s", "silent");
  const bool writePermit = isFlagSet("w", "write_permit");
  if (m_tests.empty()) m_suiteStatus = QOR_LIB_STATUS(198);
  m_status = checkDevRestricted(m_restriction);
  if (m_status != 0) return m_status;
  // All tests are prepared before the first range is checked, and the first refusal ends the suite
  // with no test run.
  for (CliCustomTest* test : m_tests) {
    if (test == nullptr) continue;
    m_suiteStatus = test->prepare();
    if (m_suiteStatus != 0) {
      m_status = m_suiteStatus;
      return m_status;
    }
  }
  // A range the drive cannot take is known from its capacity: the suite is
  // refused before its first step, and before the operator is warned and
  // made to wait.
  for (CliCustomTest* test : m_tests) {
    if (test == nullptr) continue;
    m_suiteStatus = test->checkRange(getDeviceId());
    if (m_suiteStatus != 0) {
      m_status = m_suiteStatus;
      return m_status;
    }
  }
  // The write checks, the warning, the question and the countdown belong to an interactive run
  // with write permission; other runs go straight to the suite.
  if (interactive && writePermit) {
    // So is a drive whose state refuses writes: locked by its security
    // password, busy with a sanitize or a format, reserved by another host.
    m_suiteStatus = handlers_run_guarded(getDeviceId(), QOR_LIB_STATUS(1), [&] {
      DezOzuDevReady drive(getDeviceId(), false, 0, false);
      return drive.refuseWhileOperationUnderWay(QordexCmdlib::kCmdWriteFailed);
    });
    if (m_suiteStatus != 0) {
      m_status = m_suiteStatus;
      return m_status;
    }
    consolef("Warning: Write test will over-write the LBA(s) in test range.\n");
    consolef("         This may destroy data on the device.\n");
    // Silent mode drops the question but not the countdown below. A refusal ends with code 64
    // before any test has started.
    if (!silent && !handlers_confirm(true, isStructuredOutput())) {
      m_status = QOR_LIB_STATUS(64);
      abort();
      return m_status;
    }
    handlers_data_loss_countdown(getDeviceId(), "Write", isStructuredOutput());
  }
  m_status = runSuite(interactive);
  return m_status;
}

int CliCmdCustomTests::consolef(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = vconsole(false, format, args);
  va_end(args);
  return count;
}

int CliCmdCustomTests::progressf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = vconsole(true, format, args);
  va_end(args);
  return count;
}

int CliCmdCustomTests::vconsole(bool progress, const char* format, va_list args) {
  char* text = nullptr;
  int count = vasprintf(&text, format, args);
  if (count < 0 || text == nullptr) return 0;
  // The finished text is passed as an argument and not as the format, so a percent sign inside it,
  // say from a drive's own strings, is not interpreted a second time.
  count = applog_console_print(isStructuredOutput(), progress)("%s", text);
  std::free(text);
  return count;
}

qor_status_t CliCmdCustomTests::prepareDrive() {
  // Every step in here must succeed, including the clock and the customer part number when a
  // channel is set: runSuite() ends the suite on any error before the first test.
  return handlers_run_guarded(getDeviceId(), QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    {
      // The inner block destroys this command before the identify is built, so the two never exist
      // side by side.
      DezOzuDevReady ready(getDeviceId(), false, 0, !isFlagSet("nx", "no_exclusive"));
      if (qor_status_t status = ready.execute()) return status;
    }
    DezOzuDevIdentify identify(getDeviceId(), 0, false, 0);
    if (qor_status_t status = identify.execute()) return status;
    const DezozuDevlib::_QorDevProperty property = identify.getDevProperty();
    m_mediaType = int(property.media_type);
    m_deviceType = int(property.dev_type);
    printDriveInfo(property, identify);
    if (m_channel.empty()) return qor_status_t(0);
    m_csvData.fwRevision = handlers_field_text(property.fw_rev);
    m_csvData.modelName = handlers_field_text(property.model);
    m_csvData.serialNo = handlers_field_text(property.serial);
    int64_t now = osl_clib_time(nullptr);
    struct tm local {};
    if (now == -1 || osl_clib_localtime(&local, &now) != 0) return QOR_LIB_STATUS(1);
    char text[64];
    // The month counts from 0 and the year from 1900 in the tm structure, hence the two additions;
    // month 0 prints as "01".
    std::snprintf(text, sizeof text, "%02d/%02d/%4d %.2d:%.2d:%.2d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    m_csvData.dateTime = text;
    QorDexCustomerPartNumberAndRev part(getDeviceId());
    if (qor_status_t status = part.execute()) return status;
    return part.getCustomerPartNumberAndRev(m_csvData.customerPartNo, m_csvData.customerRevision);
  });
}

// Judges by the code part of the status. Code 83 is a skip only for the listed tests: test 8 is
// skipped with it, while test 21 fails. Codes 200 and 201 are skips for every test. A skip counts
// as no failure, so it neither changes the suite's result nor stops the tests after it.
CliCmdCustomTests::Verdict CliCmdCustomTests::verdictOf(int id, qor_status_t status) {
  const int code = qor_status_code(status);
  if (status == 0) return {"Passed", "", false};
  if (code == 83 && listed(kSkipWhenUnsupported, id))
    return {"Skipped (Feature not supported)", "Skipped (Feature not supported)", false};
  if (code == 200) return {"Skipped (Command restricted on SMR drives)", "Skipped (Command restricted on SMR drives)", false};
  if (code == 201)
    return {"Skipped (Requested log page not available)", "Skipped (Requested log page not available)", false};
  return {"Failed", "", true};
}

qor_status_t CliCmdCustomTests::runSuite(bool interactive) {
  const std::string name = suiteName(m_kind);
  const bool writePermit = isFlagSet("w", "write_permit");
  // Every return below has to set this flag again, or getProgress() would go on reporting a
  // running suite.
  m_finished = false;
  qor_status_t result = 0;
  if (m_tests.empty()) {
    consolef("Invalid argument. No %s test is selected.\n", name.c_str());
    m_finished = true;
    return QOR_LIB_STATUS(25);
  }
  m_reportNamesDrive = !interactive;
  m_reachedDrive = true;
  if (qor_status_t status = prepareDrive()) {
    m_report.clear();
    m_suiteStatus = status;
    m_finished = true;
    return status;
  }
  const std::string title = m_kind == CLI_SUITE_ONSITE_NTF ? name : name + " Diagnostic Tests";
  // Making the drive ready started a unit found stopped: named as the
  // command sets name a start they make for a command.
  if (startStopCmd != nullptr) startStopCmd->reportStartedFor(title);
  printOutputHeader();
  writeReport();
  // The sum is held in eight bits, so the weights of a suite may add up to 255 at most; beyond
  // that it wraps and the percentages lose their base.
  uint8_t total = 0;
  for (CliCustomTest* test : m_tests)
    if (test != nullptr) total = uint8_t(total + test->getWeight());
  m_totalWeight = total;
  if (interactive) {
    const int length = int(title.size());
    // Centers the title over the 81-column rule. A title of 11 characters gets the width (81 - 11)
    // / 2 + 11 = 46, which puts 35 spaces before it.
    consolef("\n%*s\n", (81 - length) / 2 + length, title.c_str());
    consolef("%s", rule('#', 81).c_str());
  }

  std::string failName;
  bool chainBroken = false;
  for (size_t at = 0; at < m_tests.size(); ++at) {
    // An abort is noticed here between two tests, before the next one is announced.
    if (isAbortRequested()) break;
    CliCustomTest* test = m_tests[at];
    if (test == nullptr) continue;
    m_currentTest = test;
    std::string skipText;
    std::string shown;
    bool failed = false;
    if (interactive) consolef("\n%-40s - Started\n", test->getName().c_str());
    if (needsWritePermit(test->getId()) && !writePermit) {
      skipText = shown = "Skipped ('write' test is not selected)";
    } else {
      // Marks the position in the drive's events before the test, so that only those arriving from
      // then on are handed to it.
      const uint64_t eventsFrom = cli_drive_events().mark(getDeviceId());
      qor_status_t e = test->run(getDeviceId(), interactive);
      test->takeDriveEvents(cli_drive_events().take(getDeviceId(), eventsFrom));
      if (e != 0 && !m_channel.empty()) {
        _osl_cmd_sense_code sense = test->getSenseCode();
        char text[32];
        // Written in decimal: key 3, asc 17 and ascq 0 give "3-17-0". Any status other than 0
        // counts, skips included, and a later test overwrites an earlier one.
        std::snprintf(text, sizeof text, "%u-%u-%u", sense.key, sense.asc, sense.ascq);
        m_csvData.repSenseCode = text;
      }
      Verdict verdict = verdictOf(test->getId(), e);
      shown = verdict.shown;
      skipText = verdict.skipText;
      failed = verdict.failed;
      if (failed) {
        m_failed = true;
        // The suite answers the status of its first failed test; later failures leave it alone.
        if (result == 0) result = e;
        if (m_ntfMode == 1 && test->getId() != 21) m_csvData.hddTest = "FAIL";
      }
    }
    if (!skipText.empty()) test->setMessage(skipText);
    if (interactive) consolef("%-40s - %s\n", test->getName().c_str(), shown.c_str());
    reportTest(*test);
    // The last entry is left out because it remains the current test, and getProgress() already
    // counts its weight through its own percentage.
    if (at + 1 < m_tests.size()) m_doneWeight = uint8_t(m_doneWeight.load() + test->getWeight());

    // A failed test that allows continuing does not break the chain. Once broken, the chain stays
    // so, and failName keeps naming the test that broke it.
    if (failed && !test->getContinueOnFailure() && !chainBroken) {
      chainBroken = true;
      failName = test->getName();
    }
    if (!chainBroken) continue;
    // Every test after a failure that broke the chain is skipped, up to the
    // next one that runs after failures.
    const std::string chainText = "Skipped (Due to '" + failName + "' failure)";
    // With tests A, B, C and D, where A fails and only C runs after failures, B is skipped here
    // and C runs next. The chain is still broken after C, so this code is reached again and skips
    // D.
    size_t next = at + 1;
    for (; next < m_tests.size(); ++next) {
      CliCustomTest* following = m_tests[next];
      if (following == nullptr) continue;
      if (following->getContinueOnFailure()) break;
      following->setMessage(chainText);
      reportTest(*following);
    }
    // The outer loop adds one, which lands on the test found or, when there is none, on the end of
    // the list.
    at = next - 1;
  }

  // With no failed test the sense code is read separately and may replace one left by a skipped
  // test. An error of this read does not change the suite's result.
  if (!m_failed && !m_channel.empty()) {
    QorDexCsvSenseData sense(getDeviceId());
    if (sense.execute() == 0) sense.getErrSenseCode(m_csvData.repSenseCode);
  }
  m_currentTest = nullptr;
  if (interactive) consolef("%s\n\n", rule('#', 81).c_str());
  // A run ended by an abort has no summary: the tests it did not reach
  // would read as passed.
  if (!isAbortRequested()) {
    printSummary();
    writeReport();
  }
  m_finished = true;
  return result;
}

qor_status_t CliCmdCustomTests::getProgress(uint8_t& percent, int& state) {
  if (isAbortRequested()) {
    percent = 0;
    state = CLI_PROGRESS_ABORTED;
    return 0;
  }
  const bool finished = m_finished.load();
  const uint32_t total = m_totalWeight.load();
  CliCustomTest* current = m_currentTest.load();
  uint32_t value = 0;
  if (total != 0 && current != nullptr)
    value = (uint32_t(current->getPercent()) * current->getWeight() + uint32_t(m_doneWeight.load()) * 100) / total;
  percent = uint8_t(value);
  // The summary and the report are still to come when the last test reaches its end, so 100 is
  // held back until the suite has finished.
  if (!finished && percent == 100) percent = 99;
  state = !finished ? CLI_PROGRESS_RUNNING : m_failed.load() ? CLI_PROGRESS_FAILED : CLI_PROGRESS_COMPLETED;
  return 0;
}

// Adds the tests' own files behind those of the base class. A test without a text adds no entry,
// and the returned count covers whatever the list held before as well.
unsigned CliCmdCustomTests::getOutputFiles(std::vector<CliNamedValue>& files) {
  CliCmdDiagTests::getOutputFiles(files);
  for (CliCustomTest* test : m_tests) {
    if (test == nullptr) continue;
    bool flag = false;
    std::string text = test->getExtraInfo(flag);
    if (text.empty()) continue;
    files.emplace_back(text);
    files.back().value = flag ? 1 : 0;
  }
  return unsigned(files.size());
}

}  // namespace QordexHandlers
