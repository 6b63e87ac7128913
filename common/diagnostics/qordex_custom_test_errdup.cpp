// The error duplication test of the suites.
#include "common/diagnostics/qordex_custom_test_errdup.h"

#include <memory>

#include "cli/qordex_applog.h"
#include "cmdlib/cmdlib_errdup.h"
#include "common/diagnostics/qordex_errdup.h"
#include "common/diagnostics/qordex_io_report.h"
#include "common/qordex_handler_run.h"

// Runs the library's error duplication command and turns its stage callbacks into progress lines
// and its eight LBA counters into result items and a report. prepare() settles the namespace and
// the write permission first, and a failure it leaves in m_status keeps run() from creating the
// command. During the command, progressCallback hands each stage to onStage, which updates
// m_started, m_stageName and m_lastStage. addProgressData reads the first two, and run() uses
// m_started to decide whether there are results to write.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::QorDexErrDupTest;

namespace QordexHandlers {
namespace {

const std::string kDashes60(60, '-');

struct StageRow {
  uint8_t stage;
  const char* name;
  const char* word;
  uint8_t percent;
};
// Looked up by stage, so the row order is free and the percent need not follow the stage number: 5
// stands at 50, 4 at 75. The empty names of 3 and 7 end the stage before them without announcing a
// new one.
const StageRow kStages[] = {
    {1, "Error LBA collection", "in progress", 0}, {2, "LBA verification", "in progress", 25},
    {4, "LBA re-write", "skipped", 75},            {5, "LBA rewrite", "in progress", 50},
    {6, "LBA recovery verification", "in progress", 75}, {9, "Timedout", "in progress", 0},
    {3, "", "", 100},                              {7, "", "", 100},
};

// The stage that failed, named by the last one reported before the error.
const char* failedStageName(int32_t last) {
  // Stage 3 has no name in the table, so an error after it is charged to the verification that
  // preceded it. An error before any other stage finds last at 0 and gives "Unknown".
  switch (last) {
    case 1: return "Error LBA collection";
    case 2:
    case 3: return "LBA verification";
    case 5: return "LBA rewrite";
    case 6:
    case 10: return "LBA recovery verification";
    case 4: return "Re-write Verification error due to LBA count exceeded Recovery threshold";
    default: return "Unknown";
  }
}

}  // namespace

CliCmdCustomTests::CliCustomTestErrorDupTest::CliCustomTestErrorDupTest(CliCmdCustomTests* owner)
    : CliCustomTest(owner, 7) {
  const int kind = owner->getSuiteKind();
  m_suiteFlag = kind == CLI_SUITE_QUICK || kind == CLI_SUITE_STANDARD || kind == CLI_SUITE_EXTENDED;
}

qor_status_t CliCmdCustomTests::CliCustomTestErrorDupTest::prepare() {
  m_status = m_owner->getOptionU32(m_nsId, "ns", "namespace", 0, 0xFFFFFFFEu, 1, 1);
  // Left false when the namespace option is bad.
  if (m_status == 0) m_writePermit = m_owner->isFlagSet("w", "write_permit");
  return m_status;
}

qor_status_t CliCmdCustomTests::CliCustomTestErrorDupTest::run(const std::string& deviceId, bool interactive) {
  const bool exclusive = !m_owner->isFlagSet("nx", "no_exclusive");
  const uint64_t limit = readErrDupLimit();
  m_interactive = interactive;
  m_percent = 0;
  // Zoned drives are refused only when writing is permitted; a read-only run goes ahead.
  if (m_status == 0 && m_writePermit) m_status = CliCmdHandler::refuseZonedWrites(m_owner->getRestriction());
  if (m_status == 0) {
    std::unique_ptr<QorDexErrDupTest> test;
    // Only the construction is guarded. If it fails, test stays null, the block below is skipped
    // and the guard's status is the result.
    m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      test = std::make_unique<QorDexErrDupTest>(deviceId, m_writePermit, limit, m_nsId, exclusive, m_suiteFlag, false,
                                                false, 0, 0);
      return qor_status_t(0);
    });
    if (test) {
      // The owner gets a raw pointer to an object that this method owns, so clearAbortCmd() has to
      // come before test goes out of scope.
      m_owner->setAbortCmd(test.get());
      test->regProgressNotifier(progressCallback, this);
      m_status = test->execute();
      m_senseCode = test->getCmdSenseCode();
      // Without a single reported stage there are no items and no report, only the command's
      // status. A failure to add items counts only if the command itself succeeded.
      if (m_started.load()) {
        qor_status_t items = addResultItems(*test);
        if (m_status == 0) m_status = items;
        writeReport(*test, test->getDeviceId());
      }
      test->unregProgressNotifier();
      m_owner->clearAbortCmd();
    }
  }
  m_percent = 100;
  return m_status;
}

void CliCmdCustomTests::CliCustomTestErrorDupTest::progressCallback(uint8_t stage, uint64_t, void* user) {
  if (user != nullptr) static_cast<CliCustomTestErrorDupTest*>(user)->onStage(stage);
}

void CliCmdCustomTests::CliCustomTestErrorDupTest::onStage(uint8_t stage) {
  std::string previous = m_stageName;
  m_started = true;
  std::string name;
  const char* word = "";
  uint8_t percent = 0;
  if (stage == QorDexErrDupTest::QOR_ERRDUP_FINISHED_ERROR) {
    name = failedStageName(m_lastStage);
    word = m_lastStage == 4 ? "" : "error";
  } else {
    for (const StageRow& row : kStages)
      if (row.stage == stage) {
        name = row.name;
        word = row.word;
        percent = row.percent;
      }
  }
  // A stage that failed, timed out or was skipped (4) must not be announced as "done!".
  if (stage == QorDexErrDupTest::QOR_ERRDUP_FINISHED_ERROR || stage == QorDexErrDupTest::QOR_ERRDUP_TIMED_OUT ||
      m_lastStage == 4)
    previous.clear();
  m_stageName = name;
  raisePercent(percent);
  // A stage reported twice in a row prints once. Stages 1, 2, 3 print "Error LBA collection in
  // progress!", then its "done!" with "LBA verification in progress!", then only "LBA verification
  // done!".
  if (m_interactive && !m_verbose && int32_t(stage) != m_lastStage) {
    if (!previous.empty()) m_owner->consolef("    %s done!\n", previous.c_str());
    if (!name.empty()) m_owner->consolef("    %s %s!\n", name.c_str(), word);
  }
  // Set last, because the failure name and the comparisons above need the stage before this one.
  m_lastStage = stage;
}

qor_status_t CliCmdCustomTests::CliCustomTestErrorDupTest::addProgressData(CliContainerItem& container) {
  if (!m_started.load()) return container.addStr("Preparing", "Current stage");
  return container.addStr(m_stageName.empty() ? "Unknown" : m_stageName, "Current stage");
}

qor_status_t CliCmdCustomTests::CliCustomTestErrorDupTest::addResultItems(QorDexErrDupTest& test) {
  // run() calls this outside its guard, so exceptions are turned into a status here.
  try {
    CliContainerItem* drive = nullptr;
    if (qor_status_t s = handlers_add_drive_item(m_result, test.getDeviceId(), drive)) return s;
    CliObjectItem object(getTitle());
    qor_status_t s = object.addNum(test.lbaCount(0), "Defective LBA count", true);
    if (s == 0) s = object.addNum(test.lbaCount(1), "Invalid LBA count (out of range)", true);
    const char* pairs[] = {"Read verification", "Write verification", "Recovery verification"};
    // Each pair takes two neighbouring counters, success first: p = 0 reads 2 and 3, p = 1 reads 4
    // and 5, p = 2 reads 6 and 7.
    for (unsigned p = 0; s == 0 && p < 3; ++p) {
      CliObjectItem pair(pairs[p]);
      s = pair.addNum(test.lbaCount(2 + 2 * p), "Success count", true);
      if (s == 0) s = pair.addNum(test.lbaCount(3 + 2 * p), "Failure count", true);
      if (s == 0) s = object.addItem(&pair);
    }
    if (s == 0) s = handlers_add_drive_outcome_items(object, test.getDriveOutcome());
    if (s == 0) s = drive->addItem(&object);
    return s;
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

void CliCmdCustomTests::CliCustomTestErrorDupTest::writeReport(QorDexErrDupTest& test, const std::string& deviceId) {
  auto n = [&](unsigned i) { return test.lbaCount(i); };
  bool failed = false;
  std::stringstream& out = m_details;
  out << "\n" << kDashes60 << "\n";
  out << "Defective LBA count:                    " << n(0) << "\n";
  out << "Invalid LBA count (out of range):       " << n(1) << "\n";
  // The last step that has counts decides the verdict. With n(3) = 3 and no write counts the test
  // fails; with n(4) = 3, n(6) = 3 and n(5) = n(7) = 0 it passes, since the read failures were
  // recovered. No defective LBA at all is a pass.
  if (n(0) != 0) {
    out << "Read verification success count:        " << n(2) << "\n";
    out << "Read verification failure count:        " << n(3) << "\n";
    if (n(4) != 0 || n(5) != 0) {
      out << "Write recovery success count:           " << n(4) << "\n";
      out << "Write recovery failure count:           " << n(5) << "\n";
      if (n(6) != 0 || n(7) != 0) {
        out << "Recovery verification success count:    " << n(6) << "\n";
        out << "Recovery verification failure count:    " << n(7) << "\n";
        failed = n(5) != 0 || n(7) != 0;
      } else {
        out << "Write recovery failed on all LBA(s).\n";
        failed = true;
      }
    } else {
      out << "Write recovery test not performed.\n";
      failed = n(3) != 0;
    }
  }
  out << kDashes60 << "\n";
  if (n(0) != 0)
    out << "\n::Error-duplication test Statistics::\n" << kDashes60 << "\n" << errdup_statistics_text(test, m_writePermit);
  else
    out << "\nNo defective LBA(s) found on device\n";
  reportDriveLines(handlers_drive_outcome_text(deviceId, "Error duplication", test.getDriveOutcome()));
  out << "\n" << deviceId << ": Error duplication test " << (failed ? "failed" : "passed") << " on device.\n";
}

}  // namespace QordexHandlers
