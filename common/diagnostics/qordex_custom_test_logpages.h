// The log-page tests of the on-site NTF suite: each reports what the drive
// keeps in one log and passes when it could read it; the values decide
// nothing. Three read a count from a SATA drive's general-purpose log
// (pending defects 0Ch, write and read stream errors 21h and 22h), two list
// the items of a library command (the SCT temperature history of a SATA
// drive, the device statistics of any drive that has them). A failure of
// one of them never stops the tests after it.
#pragma once

#include <cstdint>
#include <string>

#include "common/diagnostics/qordex_custom_tests.h"

namespace QordexCmdlib {
class DezOzuDevInfo;
}

namespace QordexHandlers {

// The log a count test reads: its address, the byte of the count, the
// test's title and the count's label (report and result item).
struct CliLogCountSpec {
  uint8_t address;
  uint32_t offset;
  const char* title;
  const char* countName;
};

// A count test: the log directory must list pages of the log, then the
// count is read from its first page.
class CliLogCountTest : public CliCmdCustomTests::CliCustomTest {
 public:
  CliLogCountTest(CliCmdCustomTests* owner, int id, const CliLogCountSpec& log);
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return m_log.title; }
  uint32_t getCount() const { return m_count; }

 protected:
  virtual void writeReport();
  qor_status_t addResultItems(const std::string& deviceId);

 private:
  qor_status_t readCount(const std::string& deviceId);

  const CliLogCountSpec& m_log;
  uint32_t m_count = 0;
};

class CliCmdCustomTests::CliCustomTestPendingDefects : public CliLogCountTest {
 public:
  explicit CliCustomTestPendingDefects(CliCmdCustomTests* owner);
};

class CliCmdCustomTests::CliCustomTestWriteStreamError : public CliLogCountTest {
 public:
  explicit CliCustomTestWriteStreamError(CliCmdCustomTests* owner);
};

class CliCmdCustomTests::CliCustomTestReadStreamError : public CliLogCountTest {
 public:
  explicit CliCustomTestReadStreamError(CliCmdCustomTests* owner);
};

// The SCT temperature history (SATA only).
class CliCmdCustomTests::CliCustomTestHDATemperatureHistory : public CliCmdCustomTests::CliCustomTest {
 public:
  explicit CliCustomTestHDATemperatureHistory(CliCmdCustomTests* owner);
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return "HDA Temperature History Table SCT2"; }

 protected:
  virtual void writeReport(QordexCmdlib::DezOzuDevInfo& history);
  qor_status_t addResultItems(QordexCmdlib::DezOzuDevInfo& history);
};

// The general device statistics, on any drive that supports them.
class CliCmdCustomTests::CliCustomTestDeviceStatistics : public CliCmdCustomTests::CliCustomTest {
 public:
  explicit CliCustomTestDeviceStatistics(CliCmdCustomTests* owner);
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return "Device Statistics 04h"; }

 protected:
  virtual void writeReport(QordexCmdlib::DezOzuDevInfo& statistics);
  qor_status_t addResultItems(QordexCmdlib::DezOzuDevInfo& statistics);
};

}  // namespace QordexHandlers
