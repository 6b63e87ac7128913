// The two gathering tests of the on-site NTF suite. They send the drive
// nothing: they read what the tests before them in the same suite measured
// and report it. The output details test (30) shows the drive's identity and
// its life counters after the IO steps; the SMART error-log test (31) shows
// the counters, the G-list count and the SMART status value measured before
// them, and puts four of them into the suite's CSV summary.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/diagnostics/qordex_custom_tests.h"

namespace QordexHandlers {

// What the SMART data check read: 0 each until a check ran.
struct CliSmartLifeFigures {
  uint64_t lifetime = 0;
  uint64_t maxTemperature = 0;
  uint64_t elapsedDays = 0;
  uint64_t powerCycles = 0;
  uint64_t loadCycles = 0;
};

class CliCmdCustomTests::CliCustomDetailOutput : public CliCmdCustomTests::CliCustomTest {
 public:
  explicit CliCustomDetailOutput(CliCmdCustomTests* owner) : CliCustomTest(owner, 30) {}
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return "Output Detail"; }

 private:
  // Takes the values of the identify tests, the SMART data checks and the
  // G-list checks after the IO steps; a later test of a kind wins.
  void gather();
  void writeReport();
  qor_status_t addResultItems(const std::string& deviceId);

  std::string m_modelNumber;
  std::string m_serialNumber;
  std::string m_firmwareRevision;
  CliSmartLifeFigures m_figures;
  uint64_t m_glistCount = 0;
};

class CliCmdCustomTests::CliCustomSmartErrorLog : public CliCmdCustomTests::CliCustomTest {
 public:
  explicit CliCustomSmartErrorLog(CliCmdCustomTests* owner) : CliCustomTest(owner, 31) {}
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return "Senselog Check"; }

 private:
  // Takes the values of the SMART data checks and of the G-list and SMART
  // status checks before the IO steps; a later test of a kind wins.
  void gather();
  void writeReport();
  qor_status_t addResultItems(const std::string& deviceId);

  CliSmartLifeFigures m_figures;
  uint64_t m_glistCount = 0;
  std::string m_senseCodeText;
};

}  // namespace QordexHandlers
