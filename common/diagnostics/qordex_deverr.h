// The drive's defect and error counters as the device error query gives
// them: judged against thresholds, as items and as a report. The suites'
// device error data test and the device error check command (a sub-step of
// the on-site failure analysis) share them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "cli/qordex_handlers.h"

namespace QordexCmdlib {
class DezOzuDevErr;
}

namespace QordexHandlers {

// Item id to threshold.
using CliDevErrThresholds = std::map<uint32_t, uint64_t>;

// A list of KEY=VALUE pairs ("PSC=10,RSC=20"); keys are case-sensitive,
// values decimal. A failure (35, or 20 for a repeated key) is reported as
// an argument error of "threshold" with the offending text.
qor_status_t deverr_parse_thresholds(const std::string& value, CliDevErrThresholds& thresholds);

// Under the drive object of tree, an object objectName with the array
// "errors" (one entry per counter) and, for a SCSI drive, the sense data in
// three classes. 197 when a counter exceeds its threshold; the first
// failing addition's status otherwise.
qor_status_t deverr_add_items(CliContainerItem& tree, const std::string& deviceId, QordexCmdlib::DezOzuDevErr& query,
                              const CliDevErrThresholds& thresholds, const std::string& objectName);

// The report of the counters and, for a SCSI drive, of its sense data.
void deverr_report(std::ostream& out, QordexCmdlib::DezOzuDevErr& query, const CliDevErrThresholds& thresholds);

class CliCmdDevErrCheck : public CliCmdAsyncOp {
 public:
  explicit CliCmdDevErrCheck(CliOptionMap& options);
  // Runs the query once and fills the tree; a failed query is the result.
  qor_status_t execute(bool interactive) override;
  bool isRunning() override { return !m_done.load(); }
  uint32_t getPollInterval() override { return 1000; }
  // The percent only: 0 until the run has ended, then 100.
  qor_status_t getProgress(uint8_t& percent, int& state) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  // The counters and sense data as a table.
  qor_status_t print(FILE* destination) override;

  const CliRootItem& tree() const { return m_root; }

 protected:
  // The query (throws the library's status when it cannot be made); tests
  // put it on a drive of their own.
  virtual QordexCmdlib::DezOzuDevErr* newQuery(const std::string& deviceId);

 private:
  CliRootItem m_root;
  std::atomic<bool> m_done{false};
};

}  // namespace QordexHandlers
