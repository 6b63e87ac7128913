// The drive health check: thirteen criteria read from one drive (SMART
// attributes or the grown-defect count, and the maker's internal log),
// judged against the default thresholds or those of a threshold file. The
// multi-drive runner runs one check per drive and merges their items.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "cli/qordex_handlers.h"
#include "common/analysis/qordex_analyze_health_log.h"
#include "common/analysis/qordex_analyze_health_rows.h"

namespace QordexCmdlib {
class DezOzuDevList;
class QorDexSmartAttr;
class DezOzuDevErr;
}  // namespace QordexCmdlib

namespace QordexHandlers {

class CliCmdDriveHealthCheck : public CliCmdAsyncOp {
 public:
  explicit CliCmdDriveHealthCheck(CliOptionMap& options);
  ~CliCmdDriveHealthCheck() override;

  // The threshold file; its refusal is also the handler's status.
  qor_status_t applyConfig(CliRootItem& root) override;
  qor_status_t execute(bool consoleProgress) override;
  // The table on standard output when the check succeeded.
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  bool isRunning() override { return !m_done; }
  uint32_t getPollInterval() override { return 1000; }
  qor_status_t getProgress(uint8_t& percent, int& state) override;

  const std::vector<DriveHealthThreshold>& getRows() const { return m_rows; }
  const std::string& getFinalResult() const { return m_finalResult; }

 protected:
  // The library commands of a check (each throws its status when it cannot
  // be made), and the decoded internal log; tests put them on drives or
  // logs of their own.
  virtual QordexCmdlib::DezOzuDevList* newDevList();
  virtual QordexCmdlib::QorDexSmartAttr* newSmartAttr();
  virtual QordexCmdlib::DezOzuDevErr* newDevErr();
  virtual qor_status_t readInternalLog(DriveHealthSections& sections);

 private:
  qor_status_t run();
  qor_status_t readIdentity();
  qor_status_t readDriveValues();
  void readLogValues(const DriveHealthSections& sections);
  qor_status_t buildResults();

  std::atomic<bool> m_done{false};
  CliRootItem m_results;
  DriveHealthHeadReads m_headReads;
  int m_deviceType = 255;
  std::string m_fwRevision, m_modelNumber, m_serialNumber, m_testDate;
  int m_driveModel = 17;  // no model known yet
  std::string m_finalResult = "PASS";
  std::vector<DriveHealthThreshold> m_rows;
};

}  // namespace QordexHandlers
