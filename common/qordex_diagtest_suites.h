// The fixed suites of the "diagtest" command: each fills its test list in a
// fixed order and spins the drive down when it is destroyed.
#pragma once

#include "common/qordex_custom_tests.h"

namespace QordexHandlers {

// A fixed suite: the start-stop command of its drive is made with the
// suite (its failure is the suite's status, and the suite does not run)
// and stops the drive at destruction, after any run or none.
class CliCmdFixedCustomTest : public CliCmdCustomTests {
 public:
  CliCmdFixedCustomTest(int kind, const std::string& name, CliOptionMap& options);
  ~CliCmdFixedCustomTest() override;
};

// "diagtest:quick": identify, SMART data, SMART errors, SMART-trip check,
// internal log, device error check, error duplication.
class CliCmdQuickCustomTest : public CliCmdFixedCustomTest {
 public:
  explicit CliCmdQuickCustomTest(CliOptionMap& options);

 protected:
  // The seven tests of the quick suite, which the longer suites begin with.
  void addQuickTests();
};

}  // namespace QordexHandlers
