// Test 8 of the suites: five stop-start cycles of the drive, followed with
// a cycle/action line per stage.
#pragma once

#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_unittest.h"
#include "common/diagnostics/qordex_custom_tests.h"

namespace QordexHandlers {

class CliCmdCustomTests::CliCustomTestUnitTest : public CliCmdCustomTests::CliCustomTest {
 public:
  static constexpr uint8_t kCycles = 5;

  explicit CliCustomTestUnitTest(CliCmdCustomTests* owner) : CliCustomTest(owner, 8) {}
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return "Unit test result"; }

  // The library's progress callback (user: the test).
  static void progressCallback(uint8_t cycle, QordexCmdlib::QorDexUnitTest::_NtfStage stage, bool done,
                               bool success, void* user);

 private:
  void onProgress(uint8_t cycle, uint32_t stage, bool done, bool success);
  void writeReport(QordexCmdlib::QorDexUnitTest& test);
  qor_status_t addResultItems(QordexCmdlib::QorDexUnitTest& test);

  bool m_dotShown = false;
  uint8_t m_lastCycle = 0;
  uint32_t m_lastStage = 0;
  std::string m_lastResult;
};

}  // namespace QordexHandlers
