// The fixed suites.
#include "common/qordex_diagtest_suites.h"

#include "common/qordex_custom_test_collect.h"
#include "common/qordex_custom_test_errdata.h"
#include "common/qordex_custom_test_errdup.h"
#include "common/qordex_custom_test_intlog.h"

// Builds suites whose tests are fixed at construction: the base constructor makes the start-stop
// command before the quick suite adds its tests, and destruction stops the drive before the tests
// are deleted.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

CliCmdFixedCustomTest::CliCmdFixedCustomTest(int kind, const std::string& name, CliOptionMap& options)
    : CliCmdCustomTests(kind, name, options) {
  createStartStop();
}

CliCmdFixedCustomTest::~CliCmdFixedCustomTest() {
  // CliCmdCustomTests is destroyed only after this body, so both calls still find its state
  // intact.
  stopStartStop();
  deleteTests();
}

CliCmdQuickCustomTest::CliCmdQuickCustomTest(CliOptionMap& options)
    : CliCmdFixedCustomTest(CLI_SUITE_QUICK, "Quick", options) {
  addQuickTests();
}

void CliCmdQuickCustomTest::addQuickTests() {
  addTest(new CliCustomTestIdentify(this));
  addTest(new CliCustomTestSmartInfo(this));
  addTest(new CliCustomTestSmartErr(this));
  addTest(new CliCustomTestSmartTripCheck(this));
  addTest(new CliCustomTestInternalLog(this));
  addTest(new CliCustomTestErrData(this));
  addTest(new CliCustomTestErrorDupTest(this));
}

}  // namespace QordexHandlers
