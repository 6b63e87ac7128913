// Test 5 of the quick, standard and extended suites: the drive's internal
// log in all its modes, saved as a binary dump file in the output folder and
// listed among the suite's output files.
#pragma once

#include "common/diagnostics/qordex_custom_tests.h"

namespace QordexHandlers {

class CliCmdCustomTests::CliCustomTestInternalLog : public CliCmdCustomTests::CliCustomTest {
 public:
  explicit CliCustomTestInternalLog(CliCmdCustomTests* owner) : CliCustomTest(owner, 5) {}
  // The folder: option "out_dir", else the working directory.
  qor_status_t prepare() override;
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  // The dump file of a successful run (flag set), else empty.
  std::string getExtraInfo(bool& flag) override {
    flag = true;
    return m_outputFileName;
  }
  std::string getTitle() override { return "Internal log"; }

 private:
  std::string m_outputDirectory;
  std::string m_outputFileName;
};

}  // namespace QordexHandlers
