// The fixed suites of the "diagtest" command: each fills its test list in a
// fixed order (the NTF suite, in an order chosen by its options) and spins
// the drive down when it is destroyed.
#pragma once

#include "common/diagnostics/qordex_custom_tests.h"

namespace QordexHandlers {

// A fixed suite: the start-stop command of its drive is made with the
// suite (its failure is the suite's status, and the suite does not run)
// and stops the drive at destruction, after any run or none.
class CliCmdFixedCustomTest : public CliCmdCustomTests {
 public:
  CliCmdFixedCustomTest(int kind, const std::string& name, CliOptionMap& options);
  ~CliCmdFixedCustomTest() override;

 protected:
  // The seven tests of the quick suite, which the standard and extended
  // suites begin with.
  void addQuickTests();
};

// "diagtest:quick": identify, SMART data, SMART errors, SMART-trip check,
// internal log, device error check, error duplication.
class CliCmdQuickCustomTest : public CliCmdFixedCustomTest {
 public:
  explicit CliCmdQuickCustomTest(CliOptionMap& options);
};

// "diagtest:standard": the quick tests, then random read, random write
// (only with the write permission) and random seek.
class CliCmdStandardCustomTest : public CliCmdFixedCustomTest {
 public:
  explicit CliCmdStandardCustomTest(CliOptionMap& options);
};

// "diagtest:extended": the quick tests, then start-stop unit, sequential
// read, random read, random write, random seek and boundary write (the two
// writes only with the write permission).
class CliCmdExtendedCustomTest : public CliCmdFixedCustomTest {
 public:
  explicit CliCmdExtendedCustomTest(CliOptionMap& options);
};

// "diagtest:ntf": self test, self-test log check, SMART data, SMART errors,
// sequential read and random read, each as its option selects. With none
// selected the run ends with "No NTF test is selected".
class CliCmdNtfCustomTest : public CliCmdFixedCustomTest {
 public:
  explicit CliCmdNtfCustomTest(CliOptionMap& options);

 private:
  // A value of a numeric selecting option; a value that does not convert
  // becomes the handler's status (the suite then does not run) and selects
  // nothing.
  uint8_t selectingValue(const char* shortName, const char* longName, int base, uint8_t maximum,
                         uint8_t defaultValue);
};

}  // namespace QordexHandlers
