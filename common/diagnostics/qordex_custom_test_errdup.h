// Test 7 of the suites: error duplication on the suite's drive with the
// limit of the ".errdup" file, followed with short stage lines.
#pragma once

#include <atomic>

#include "common/diagnostics/qordex_custom_tests.h"

namespace QordexCmdlib {
class QorDexErrDupTest;
}

namespace QordexHandlers {

class CliCmdCustomTests::CliCustomTestErrorDupTest : public CliCmdCustomTests::CliCustomTest {
 public:
  explicit CliCustomTestErrorDupTest(CliCmdCustomTests* owner);
  // The namespace option and the write permission.
  qor_status_t prepare() override;
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  // "Current stage": the running stage once the library reported.
  qor_status_t addProgressData(CliContainerItem& container) override;
  std::string getTitle() override { return "Error duplication test"; }

  // The library's progress callback (user: the test).
  static void progressCallback(uint8_t stage, uint64_t value, void* user);

 private:
  qor_status_t addResultItems(QordexCmdlib::QorDexErrDupTest& test);
  void writeReport(QordexCmdlib::QorDexErrDupTest& test, const std::string& deviceId);
  void onStage(uint8_t stage);

  bool m_writePermit = false;
  std::atomic<bool> m_started{false};
  uint32_t m_nsId = 1;
  int32_t m_lastStage = 0;
  std::string m_stageName;
  bool m_suiteFlag = false;
};

}  // namespace QordexHandlers
