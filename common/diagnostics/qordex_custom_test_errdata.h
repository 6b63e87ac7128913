// Test 6 of the quick, standard and extended suites: the drive's defect and
// error counters judged against the suite's "threshold" option.
#pragma once

#include "common/diagnostics/qordex_custom_tests.h"
#include "common/diagnostics/qordex_deverr.h"

namespace QordexHandlers {

class CliCmdCustomTests::CliCustomTestErrData : public CliCmdCustomTests::CliCustomTest {
 public:
  explicit CliCustomTestErrData(CliCmdCustomTests* owner) : CliCustomTest(owner, 6) {}
  // Parses the thresholds; a bad text fails the suite before its first test.
  qor_status_t prepare() override;
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return "Device error data"; }

  const CliDevErrThresholds& thresholds() const { return m_thresholds; }

 private:
  CliDevErrThresholds m_thresholds;
};

}  // namespace QordexHandlers
