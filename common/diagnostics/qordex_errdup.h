// Error duplication: do the LBAs the drive has recorded as failing still
// fail? The "diagtest:errdup" command runs the library's test with its
// four-stage progress record and eight statistics; the limit file ".errdup"
// beside the executable holds the number of failed verifications at which a
// rewrite run stops, and "diagtest:errdupgenfile" writes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "common/diagnostics/qordex_diagtest.h"
#include "cmdlib/cmdlib_drive_answer.h"
#include "devlib/qorlib_gendev.h"

namespace QordexCmdlib {
class QorDexErrDupTest;
}

namespace QordexHandlers {

// The limit when no usable limit file exists.
inline constexpr uint64_t kErrDupDefaultLimit = 3;

// The path of ".errdup" in the program-data folder (<programdata>/vorlane/QORDEX).
qor_status_t errdup_limit_path(std::string& path);
// The limit in the file at path: 8 bytes, least significant first; the
// default for a missing file or one of another size, and for one that cannot
// be read (recorded in the event log).
uint64_t errdup_read_limit(const std::string& path);
// The limit beside the executable (the default when its folder is unknown).
uint64_t readErrDupLimit();

// The statistics of a finished run: the operation counters ("Read
// verification", with rewrite also "Write recovery" and, once a recovery
// was tried, "Recovery verification"), a rule, and the LBA lists.
std::string errdup_statistics_text(QordexCmdlib::QorDexErrDupTest& test, bool rewrite);

// The progress record of an error duplication run.
struct CliErrDupStages {
  std::atomic<int32_t> stage{0};
  std::string stageName;
  std::atomic<uint8_t> percent{0};
  std::atomic<bool> failed{false};
  bool printProgress = false;
  uint64_t recoveryThreshold = 0;
  std::string collectionStatus = "Pending";
  std::string duplicationStatus = "Pending";
  std::string recoveryStatus = "Pending";
  std::string recoveryVerifyStatus = "Pending";
};
// The library's progress callback of the command (user: the record).
void diagtest_errdup_progress_cb(uint8_t stage, uint64_t value, void* user);

class CliCmdErrorDupTest : public CliCmdDiagTests {
 public:
  explicit CliCmdErrorDupTest(CliOptionMap& options);
  // Spins the drive down.
  ~CliCmdErrorDupTest() override;

  qor_status_t execute(bool console) override;
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  bool isRunning() override { return !m_done.load(); }
  uint32_t getPollInterval() override { return 500; }
  qor_status_t getProgress(uint8_t& percent, int& state) override;

  // Statistic index 0-7 (a larger index leaves value as it was) of a run that
  // succeeded or that verified something: a failing verification is the
  // duplicated error itself, and the analysis of it needs these counts.
  // Code 1 after a run that failed before it verified anything.
  qor_status_t getStatistic(uint64_t& value, unsigned index) const;
  bool isErrorDupPerformed() const { return m_errorDupPerformed; }
  qor_status_t getDiskCapacity(uint64_t& capacity) const;
  // The target LBAs, on the same terms (also after a timeout).
  qor_status_t getTargetLbas(std::vector<uint64_t>& lbas) const;
  qor_status_t getErrDupData(std::vector<DezozuDevlib::QorGenDev::_extCompErr>& data) const;
  const CliErrDupStages& stages() const { return m_stages; }

 protected:
  // The limit file's path; tests put it elsewhere.
  virtual qor_status_t limitPath(std::string& path) { return errdup_limit_path(path); }

 private:
  void printStatistics(QordexCmdlib::QorDexErrDupTest& test, bool console);

  std::atomic<bool> m_done{false};
  bool m_rewrite = false;
  uint64_t m_counts[8] = {};
  CliErrDupStages m_stages;
  bool m_ferrow = false;
  bool m_kelmora = false;
  uint64_t m_diskCapacity = 0;
  bool m_timedOut = false;
  bool m_errorDupPerformed = false;
  uint64_t m_limit = kErrDupDefaultLimit;
  std::vector<DezozuDevlib::QorGenDev::_extCompErr> m_errDupData;
  std::vector<uint64_t> m_targetLbas;
  QordexCmdlib::_QorDriveOutcome m_outcome;
};

class CliCmdErrDupGenFile : public CliCmdSyncOp {
 public:
  explicit CliCmdErrDupGenFile(CliOptionMap& options) : CliCmdSyncOp("ErrDup GenFile", options) {}
  qor_status_t execute(bool console) override;
  // "File created successfully" on the error stream after success.
  qor_status_t print(FILE* destination) override;
  // The written file, flag 1.
  unsigned getOutputFiles(std::vector<CliNamedValue>& files) override;

 protected:
  virtual qor_status_t limitPath(std::string& path) { return errdup_limit_path(path); }

 private:
  std::string m_limitFilePath;
};

}  // namespace QordexHandlers
