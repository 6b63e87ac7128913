// The fixed suites.
#include "common/qordex_diagtest_suites.h"

#include "cmdlib/cmdlib_unittest.h"
#include "common/qordex_custom_test_collect.h"
#include "common/qordex_custom_test_errdata.h"
#include "common/qordex_custom_test_errdup.h"
#include "common/qordex_custom_test_intlog.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::QorDexCmdStartStop;

namespace QordexHandlers {

CliCmdFixedCustomTest::CliCmdFixedCustomTest(int kind, const std::string& name, CliOptionMap& options)
    : CliCmdCustomTests(kind, name, options) {
  try {
    startStopCmd = new QorDexCmdStartStop(getDeviceId());
  } catch (qor_status_t thrown) {
    m_status = QOR_LIB_STATUS(qor_status_code(thrown));
  } catch (...) {
    m_status = QOR_LIB_STATUS(1);
  }
}

CliCmdFixedCustomTest::~CliCmdFixedCustomTest() {
  if (startStopCmd != nullptr) {
    try {
      startStopCmd->stopUnit(true);
    } catch (...) {
    }
    delete startStopCmd;
    startStopCmd = nullptr;
  }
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
