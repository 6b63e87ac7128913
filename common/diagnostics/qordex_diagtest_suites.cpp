// The fixed suites.
#include "common/diagnostics/qordex_diagtest_suites.h"

#include "common/diagnostics/qordex_custom_test_boundary.h"
#include "common/diagnostics/qordex_custom_test_collect.h"
#include "common/diagnostics/qordex_custom_test_errdata.h"
#include "common/diagnostics/qordex_custom_test_errdup.h"
#include "common/diagnostics/qordex_custom_test_intlog.h"
#include "common/diagnostics/qordex_custom_test_ioop.h"
#include "common/diagnostics/qordex_custom_test_selftest.h"
#include "common/diagnostics/qordex_custom_test_unittest.h"
#include "common/diagnostics/qordex_lba_count.h"

// Composes the diagnostic suites by adding test objects in their constructors. Quick, standard and
// extended start from one shared block of tests, while the NTF suite lets its options decide. The
// common base creates the start-stop command before a derived constructor adds its tests, and at
// destruction releases that command before deleting them. An option that cannot be read is stored
// as the suite's status rather than reported at once.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

CliCmdFixedCustomTest::CliCmdFixedCustomTest(int kind, const std::string& name, CliOptionMap& options)
    : CliCmdCustomTests(kind, name, options) {
  createStartStop();
}

CliCmdFixedCustomTest::~CliCmdFixedCustomTest() {
  releaseStartStop(m_reachedDrive);
  // The suite owns the tests it created with new and handed to addTest; they are deleted after the
  // start-stop command has been released.
  deleteTests();
}

// A test added or moved here changes three suites at once. Each test receives a pointer to the
// suite.
void CliCmdFixedCustomTest::addQuickTests() {
  addTest(new CliCustomTestIdentify(this));
  addTest(new CliCustomTestSmartInfo(this));
  addTest(new CliCustomTestSmartErr(this));
  addTest(new CliCustomTestSmartTripCheck(this));
  addTest(new CliCustomTestInternalLog(this));
  addTest(new CliCustomTestErrData(this));
  addTest(new CliCustomTestErrorDupTest(this));
}

CliCmdQuickCustomTest::CliCmdQuickCustomTest(CliOptionMap& options)
    : CliCmdFixedCustomTest(CLI_SUITE_QUICK, "Quick", options) {
  addQuickTests();
}

CliCmdStandardCustomTest::CliCmdStandardCustomTest(CliOptionMap& options)
    : CliCmdFixedCustomTest(CLI_SUITE_STANDARD, "Standard", options) {
  addQuickTests();
  addTest(new CliCustomTestRandRead(this));
  addTest(new CliCustomTestRandWrite(this));
  addTest(new CliCustomTestRandSeek(this));
}

CliCmdExtendedCustomTest::CliCmdExtendedCustomTest(CliOptionMap& options)
    : CliCmdFixedCustomTest(CLI_SUITE_EXTENDED, "Extended", options) {
  addQuickTests();
  addTest(new CliCustomTestUnitTest(this));
  addTest(new CliCustomTestSeqRead(this));
  addTest(new CliCustomTestRandRead(this));
  addTest(new CliCustomTestRandWrite(this));
  addTest(new CliCustomTestRandSeek(this));
  addTest(new CliCustomTestBoundaryWrite(this));
}

CliCmdNtfCustomTest::CliCmdNtfCustomTest(CliOptionMap& options)
    : CliCmdFixedCustomTest(CLI_SUITE_NTF, "NTF", options) {
  // The self-test type is a NUMBER option, which may be written in hex.
  const uint8_t selfTest = selectingValue("dst", "self_test", 0, 2, 1);
  // Without the option the default 1 adds the short test; 0 leaves the self-test out and 2 picks
  // the extended one.
  if (selfTest != 0) addTest(new CliCustomTestSelfTest(this, selfTest == 1 ? DezozuDevlib::QOR_SELFTEST_SHORT : DezozuDevlib::QOR_SELFTEST_EXTENDED));
  if (isFlagSet("slc", "log_check")) addTest(new CliCustomTestLogCheck(this));
  // SMART data and errors are included unless switched off, whereas the log check above has to be
  // asked for.
  if (!isFlagSet("noattr", "noattr")) addTest(new CliCustomTestSmartInfo(this));
  if (!isFlagSet("noerr", "noerr")) addTest(new CliCustomTestSmartErr(this));
  // The sequential read reads its percentage and the random read its
  // duration themselves when they run.
  uint8_t readPercent = 0;
  // The call sits in the initializer and so runs in every case; the condition only decides whether
  // its error is recorded, and an earlier error is kept.
  if (qor_status_t refused = diagtest_read_ntf_percent(getOption("c", "count", ""), readPercent);
      refused != 0 && getStatus() == 0)
    setStatus(refused);
  if (readPercent != 0) addTest(new CliCustomTestSeqRead(this));
  // Only zero or not matters at this point: with no option the default 10 adds the random read,
  // and a duration of 0 drops it.
  if (selectingValue("r", "dur", 10, 30, 10) != 0) addTest(new CliCustomTestRandRead(this));
}

uint8_t CliCmdNtfCustomTest::selectingValue(const char* shortName, const char* longName, int base,
                                            uint8_t maximum, uint8_t defaultValue) {
  uint8_t value = 0;
  qor_status_t status = getOptionU8(value, shortName, longName, base, maximum, defaultValue);
  // The first error stays in place, so a bad self-test value is not overwritten by a bad duration
  // read later.
  if (status != 0 && getStatus() == 0) setStatus(status);
  return value;
}

}  // namespace QordexHandlers
