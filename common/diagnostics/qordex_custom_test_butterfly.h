// Test 22 of the suites: single-LBA verifies in sweeps that swing out from
// the middle of a range, run by the library's butterfly seek.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "cmdlib/cmdlib_butterfly.h"
#include "common/diagnostics/qordex_custom_tests.h"

namespace QordexHandlers {

class CliCmdCustomTests::CliCustomTestButterflySeek : public CliCmdCustomTests::CliCustomTest {
 public:
  // endLba 0: the drive's last LBA.
  CliCustomTestButterflySeek(CliCmdCustomTests* owner, uint32_t cycles, uint64_t startLba, uint64_t endLba);
  ~CliCustomTestButterflySeek() override;
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  // The running command's counters; nothing without one.
  qor_status_t addProgressData(CliContainerItem& container) override;
  std::string getTitle() override { return "Butterfly seek test"; }

  // The library's progress callback (user: the test).
  static void seekProgressNotifier(QordexCmdlib::QorDexCmdButterflySeek::_NtfStage stage, uint64_t total,
                                   uint64_t remaining, void* user);

 private:
  void printStatistics(const QordexCmdlib::_QorButterflySeekStats& stats,
                       const QordexCmdlib::_QorDriveOutcome& outcome, const std::string& deviceId);
  qor_status_t addSeekItems(const QordexCmdlib::_QorButterflySeekStats& stats,
                            const QordexCmdlib::_QorDriveOutcome& outcome, const std::string& deviceId);
  // The four counters as number items of container.
  static qor_status_t addCounters(CliContainerItem& container, const QordexCmdlib::_QorButterflySeekStats& stats);

  uint32_t m_cycles;
  uint64_t m_startLba;
  uint64_t m_endLba;
  // The running command: set and reset by the run, read by the progress
  // thread of a parallel run.
  std::mutex m_cmdMutex;
  std::unique_ptr<QordexCmdlib::QorDexCmdButterflySeek> m_cmd;
};

}  // namespace QordexHandlers
