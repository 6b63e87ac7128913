// The error duplication command: options, the library run, its getters and
// its output items.
#include "common/diagnostics/qordex_errdup.h"

#include <memory>

#include "cli/qordex_applog.h"
#include "cli/qordex_handler_helpers.h"
#include "cmdlib/cmdlib_errdup.h"
#include "common/diagnostics/qordex_io_report.h"
#include "common/qordex_handler_run.h"

// Runs the error duplication test and keeps its results for later queries. execute reads the
// options, checks restrictions if rewriting is requested, runs the library test and copies
// counters, error data and target LBAs into members before the test object is destroyed. The
// getters and buildOutput use those members, and the getters refuse data depending on the status,
// a timeout or whether duplication took place. The start-stop command lives as long as the
// handler: created in the constructor, stopped in the destructor.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::QorDexErrDupTest;

namespace QordexHandlers {

CliCmdErrorDupTest::CliCmdErrorDupTest(CliOptionMap& options)
    : CliCmdDiagTests("errorduptest:Error Duplication IO Test", options) {
  createStartStop();
}

CliCmdErrorDupTest::~CliCmdErrorDupTest() { stopStartStop(); }

qor_status_t CliCmdErrorDupTest::execute(bool console) {
  // A status set before the call keeps the run from starting; m_done is still set, so the handler
  // counts as finished.
  if (m_status != 0) {
    m_done = true;
    return m_status;
  }
  const bool verbose = isFlagSet("v", "verbose");
  // A command that changes the medium holds the drive's lock: no second one
  // may start on the drive while it runs.
  const bool exclusive = isExclusive(true);
  m_rewrite = isFlagSet("w", "rewrite");
  m_ferrow = isFlagSet("c", "ferrow");
  std::string path;
  m_status = limitPath(path);
  // If the path cannot be resolved, the limit still gets a defined value, and the bad status ends
  // execute further down.
  m_limit = m_status == 0 ? errdup_read_limit(path) : kErrDupDefaultLimit;
  m_kelmora = isFlagSet("al", "kelmora");
  // The definitions accept a hexadecimal number too; it is read as written.
  uint32_t timeout = 0;
  getOptionU32(timeout, "to", "timeout", 0, 0xFFFFFFFFu, 300, 0);
  applog_keep_log();
  uint32_t nsid = 1;
  // Accepts 1 to 0xFFFFFFFE with 1 as the default. It is read only while the status is zero, so an
  // error from the limit path is not overwritten.
  if (m_status == 0) m_status = getOptionU32(nsid, "ns", "namespace", 0, 0xFFFFFFFEu, 1, 1);
  // Only a rewriting run is checked for restrictions. The order is fixed: the first call fills in
  // the restriction that the second one judges.
  if (m_status == 0 && m_rewrite) {
    int restriction = 0;
    m_status = checkDevRestricted(restriction);
    if (m_status == 0) m_status = refuseZonedWrites(restriction);
  }
  if (m_status != 0) {
    m_done = true;
    return m_status;
  }

  std::unique_ptr<QorDexErrDupTest> test;
  m_status = handlers_run_guarded(getDeviceId(), QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    test = std::make_unique<QorDexErrDupTest>(getDeviceId(), m_rewrite, m_limit, nsid, exclusive, false, m_ferrow,
                                              m_kelmora, timeout, 0);
    return qor_status_t(0);
  });
  if (m_status != 0) {
    m_done = true;
    return m_status;
  }
  // The test is a local object, so the abort pointer has to be cleared before execute returns.
  setAbortCmd(test.get());
  handlers_log_dev_property(test->getDevProperty());
  m_deviceId = test->getDeviceId();
  if (!verbose) {
    // Set ahead of the registration, so that the first callback already finds the print flag and
    // the threshold.
    m_stages.printProgress = console;
    m_stages.recoveryThreshold = m_limit;
    test->regProgressNotifier(diagtest_errdup_progress_cb, &m_stages);
  }
  m_diskCapacity = test->getDiskCapacity();
  m_status = test->execute();
  m_done = true;
  // Must come before the fetches below, which treat a timeout as a run with usable data despite
  // its nonzero status.
  test->isTimedOut(m_timedOut);
  printStatistics(*test, console);
  m_outcome = test->getDriveOutcome();
  const std::string outcome = handlers_drive_outcome_text(getDeviceId(), "Error duplication", m_outcome);
  if (!outcome.empty()) {
    if (console)
      applog_print_err_log("%s", outcome.c_str());
    else
      logf("%s", outcome.c_str());
  }
  // The position in m_counts is the library's list number; getStatistic and buildOutput rely on
  // that order.
  for (unsigned i = 0; i < QorDexErrDupTest::kLbaLists; ++i) m_counts[i] = test->lbaCount(i);
  test->cmdlibisErrorDupPerformed(m_errorDupPerformed);
  if (m_status == 0 || m_timedOut) test->cmdlibGetErrDupData(m_errDupData);
  // Wider than the condition above: target LBAs are also fetched after a failed run if duplication
  // was performed.
  if (m_status == 0 || m_timedOut || m_errorDupPerformed) test->cmdlibGetTargetLbaData(m_targetLbas);
  test->unregProgressNotifier();
  clearAbortCmd();
  return m_status;
}

qor_status_t CliCmdErrorDupTest::getProgress(uint8_t& percent, int& state) {
  // The state is derived from this one loaded value, so 100 and COMPLETED are reported together
  // unless the failed flag is set, which takes precedence.
  percent = m_stages.percent.load();
  state = m_stages.failed.load() ? CLI_PROGRESS_FAILED : percent == 100 ? CLI_PROGRESS_COMPLETED : CLI_PROGRESS_RUNNING;
  return 0;
}

qor_status_t CliCmdErrorDupTest::getStatistic(uint64_t& value, unsigned index) const {
  // Counters of a failed run are still handed out if duplication was performed.
  if (m_status != 0 && !m_errorDupPerformed) return QOR_LIB_STATUS(1);
  // An index past the end leaves value untouched and still returns 0, so the caller should
  // initialize it.
  if (index < std::size(m_counts)) value = m_counts[index];
  return 0;
}

qor_status_t CliCmdErrorDupTest::getDiskCapacity(uint64_t& capacity) const {
  if (m_status != 0) return QOR_LIB_STATUS(1);
  capacity = m_diskCapacity;
  return 0;
}

qor_status_t CliCmdErrorDupTest::getTargetLbas(std::vector<uint64_t>& lbas) const {
  // Same three cases as the fetch in execute, so an error is returned when no target LBAs were
  // collected.
  if (m_status != 0 && !m_timedOut && !m_errorDupPerformed) return QOR_LIB_STATUS(1);
  lbas = m_targetLbas;
  return 0;
}

qor_status_t CliCmdErrorDupTest::getErrDupData(std::vector<DezozuDevlib::QorGenDev::_extCompErr>& data) const {
  if (m_status != 0) return QOR_LIB_STATUS(1);
  data = m_errDupData;
  return 0;
}

qor_status_t CliCmdErrorDupTest::buildOutput(CliContainerItem& container) {
  if (qor_status_t base = CliCmdAsyncOp::buildOutput(container)) return base;
  try {
    CliRootItem root(kHandlersApplicationName);
    CliContainerItem* drive = nullptr;
    if (qor_status_t s = handlers_add_drive_item(root, getDeviceId(), drive)) return s;
    CliObjectItem object("Error duplication test");
    CliObjectItem progress("Progress");
    qor_status_t s = progress.addStr(m_stages.collectionStatus, "Error LBA collection");
    if (s == 0) s = progress.addStr(m_stages.duplicationStatus, "Error LBA duplication");
    if (s == 0) s = progress.addStr(m_stages.recoveryStatus, "Error LBA recovery");
    if (s == 0) s = progress.addStr(m_stages.recoveryVerifyStatus, "Recovery verification");
    if (s == 0) s = object.addItem(&progress);
    // The stage texts above are added in mid-run too, whereas the counts and the outcome wait
    // until the run is done.
    if (s == 0 && m_done.load()) {
      s = object.addNum(m_counts[0], "Defective LBA count", true);
      if (s == 0) s = object.addNum(m_counts[1], "Invalid LBA count (out of range)", true);
      const char* pairs[] = {"Read verification", "Write verification", "Recovery verification"};
      for (unsigned p = 0; s == 0 && p < 3; ++p) {
        CliObjectItem pair(pairs[p]);
        // After the defective and invalid counts at 0 and 1 come success and failure pairs: p = 0
        // reads 2 and 3, p = 1 reads 4 and 5, p = 2 reads 6 and 7. The names in pairs must keep
        // this order.
        s = pair.addNum(m_counts[2 + 2 * p], "Success count", true);
        if (s == 0) s = pair.addNum(m_counts[3 + 2 * p], "Failure count", true);
        if (s == 0) s = object.addItem(&pair);
      }
      if (s == 0) s = handlers_add_drive_outcome_items(object, m_outcome);
    }
    if (s == 0) s = drive->addItem(&object);
    // Nothing from this tree reaches the caller's container until it has been built in full.
    if (s == 0) s = root.copyChildrenTo(&container);
    return s;
  } catch (qor_status_t thrown) {
    // A thrown status is passed on unchanged; other exceptions become the general library error,
    // so none leaves this function.
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

}  // namespace QordexHandlers
