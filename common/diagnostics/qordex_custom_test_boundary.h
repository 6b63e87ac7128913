// Test 13 of the suites: the first and the last 102,400,000 bytes of the
// drive are overwritten one block at a time by the library's boundary write.
#pragma once

#include <cstdint>

#include "cmdlib/cmdlib_boundary.h"
#include "common/diagnostics/qordex_custom_tests.h"

namespace QordexHandlers {

class CliCmdCustomTests::CliCustomTestBoundaryWrite : public CliCmdCustomTests::CliCustomTest {
 public:
  // The bytes written at each end of the drive.
  static constexpr uint64_t kBoundaryBytes = 102400000;

  explicit CliCustomTestBoundaryWrite(CliCmdCustomTests* owner) : CliCustomTest(owner, 13) {}
  // The namespace option.
  qor_status_t prepare() override;
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return "Boundary Write statistics"; }

  // The library's progress callback (user: the test).
  static void writeProgressNotifier(QordexCmdlib::QorDexCmdBoundaryWrite::_NtfStage stage, uint64_t total,
                                    uint64_t remaining, void* user);

 private:
  void printStatistics(QordexCmdlib::QorDexCmdBoundaryWrite& cmd);
  qor_status_t addWriteItems(QordexCmdlib::QorDexCmdBoundaryWrite& cmd);

  uint32_t m_nsId = 0;
};

}  // namespace QordexHandlers
