// The SMART NTF judgement: does a returned drive show a fault by what it
// reports itself? Four criteria (SMART status, pending sectors, error
// counters, self-test log) are judged in order and judging stops at the
// first failure, whose customer code (1 to 4) becomes the process exit code.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/qordex_handlers.h"

namespace QordexCmdlib {
class QorDexCmd;
class DezOzuDevIdentify;
class QorDexSmartInfo;
class QorDexSmartAttr;
class QorDexSmartNtfErrorLog;
class QorDexSelfTestResult;
}  // namespace QordexCmdlib

namespace QordexHandlers {

struct SmartNtfRow {
  std::string name;
  std::string result;
};

class CliCmdSmartNtf : public CliCmdAsyncOp {
 public:
  explicit CliCmdSmartNtf(CliOptionMap& options);
  ~CliCmdSmartNtf() override;

  // Runs the judgement; a judged failure answers the customer code marked
  // with bit 23, a library failure its own status.
  qor_status_t execute(bool consoleProgress) override;
  // The table to the log file only, the verdict line to the console and the
  // log; nothing after a library failure.
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  // A customer code gives bits 31 and 23 with the code in bits 8-15.
  uint32_t getExitCode() override;
  bool isRunning() override { return !m_done; }
  uint32_t getPollInterval() override { return 1000; }
  qor_status_t getProgress(uint8_t& percent, int& state) override;

  const std::vector<SmartNtfRow>& getRows() const { return m_rows; }
  const std::string& getFinalResult() const { return m_finalResult; }
  int getCustomerCode() const { return m_customerCode; }

 protected:
  // The library commands of a run (each throws its status when it cannot be
  // made); tests put them on drives of their own.
  virtual QordexCmdlib::DezOzuDevIdentify* newIdentify();
  virtual QordexCmdlib::QorDexSmartInfo* newSmartInfo();
  virtual QordexCmdlib::QorDexSmartAttr* newSmartAttr();
  virtual QordexCmdlib::QorDexSmartNtfErrorLog* newErrorLog();
  virtual QordexCmdlib::QorDexSelfTestResult* newSelfTestResult();

 private:
  qor_status_t run();
  qor_status_t createCommands();
  qor_status_t runCommands();
  qor_status_t judge();
  qor_status_t judgeAttribute(SmartNtfRow& row);
  qor_status_t judgeErrorLog(SmartNtfRow& row);
  void judgeSelfTests(SmartNtfRow& row);
  void releaseCommands();

  std::atomic<bool> m_done{false};
  int m_deviceType = 255;
  std::string m_finalResult = "PASS";
  int m_customerCode = 0;
  std::vector<SmartNtfRow> m_rows;
  // Row name to its command; the map's order is the order they run in.
  std::map<std::string, std::unique_ptr<QordexCmdlib::QorDexCmd>> m_commands;
  QordexCmdlib::QorDexSmartInfo* m_smartInfo = nullptr;
  QordexCmdlib::QorDexSmartAttr* m_smartAttr = nullptr;
  QordexCmdlib::QorDexSmartNtfErrorLog* m_errorLog = nullptr;
  QordexCmdlib::QorDexSelfTestResult* m_selfTests = nullptr;
};

}  // namespace QordexHandlers
