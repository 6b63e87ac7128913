// The stand-alone IO test commands: "diagtest:read", "diagtest:write" and
// "diagtest:lbatest" drive the library's IO test engine over an LBA range of
// one drive, with a countdown of the remaining amount, statistics and the
// lists of failed and mismatching LBAs. The three kinds differ only in the
// library object they build, their pre-run check and when they spin the
// drive down.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "cmdlib/cmdlib_lbaop.h"
#include "common/diagnostics/qordex_diagtest.h"

namespace QordexHandlers {

// What the library's progress callback updates (its user pointer).
struct CliDiagIoProgress {
  std::atomic<uint64_t> remaining{0};
  bool printProgress = false;
  bool cycleMode = false;
  bool newlinePending = true;
};
void diagtest_io_progress_cb(QordexCmdlib::_QorIoType type, uint64_t remaining, void* user);

// "dur": empty gives 900 s; a last digit or s/S means seconds, m/M minutes,
// h/H hours; any other unit 35 (not reported); the product must lie in
// 1..31,536,000 s, else the argument error with the range and 35.
qor_status_t diagtest_parse_duration(const std::string& text, uint32_t& seconds);
// What the parameters of the IO tests and of the suites with a range take
// where their type does not say it (the registry's CliValueTakes): "dur",
// whose type's description stops at a day, runs up to a year; "count" is
// decimal blocks or a percentage of at least one block; "lba" runs to the
// drive's last LBA.
std::string diagtest_io_value_takes(const CliOptionMap& before, const std::string& name);

class CliCmdDiagTestIO : public CliCmdDiagTests {
 public:
  ~CliCmdDiagTestIO() override;

  qor_status_t execute(bool console) override;
  // The success line, to the console and the application log.
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  bool isRunning() override { return m_stage.load() != 3; }
  uint32_t getPollInterval() override;
  qor_status_t getProgress(uint8_t& percent, int& state) override;

 protected:
  // failureCode: the test's own status for a failed command of its kind.
  CliCmdDiagTestIO(const std::string& commandName, const std::string& opText, unsigned short failureCode,
                   CliOptionMap& options);

  // Builds the kind's library object from the parsed options.
  virtual qor_status_t createLbaOp(std::unique_ptr<QordexCmdlib::QorDexCmdLbaOp>& op) = 0;
  // The pre-run check; the default asks whether the drive carries IO tests.
  virtual qor_status_t checkLbaOp(QordexCmdlib::QorDexCmdLbaOp& op, bool console);
  // Whether the kind writes the medium, and so holds the drive's lock
  // whether or not "exclusive" is given.
  virtual bool writesMedium() const { return false; }
  // The percentage getProgress shows.
  uint8_t progressPercent() const;

  std::string m_opText;
  QordexCmdlib::_QorIoType m_ioType = QordexCmdlib::QOR_IO_SEQUENTIAL;
  uint8_t m_threadCount = 1;
  uint8_t m_pattern = 0;
  uint64_t m_startLba = 0;
  uint64_t m_lbaCount = 0;
  bool m_countIsPercent = false;
  uint16_t m_blockSize = 0;
  uint32_t m_duration = 0;
  uint64_t m_cycleCount = 0;
  bool m_verify = false;
  uint32_t m_nsId = 1;
  bool m_exclusive = false;

 private:
  qor_status_t readOptions();
  // 180 for a block size above what the device transfers at once.
  qor_status_t refuseBlockSize(QordexCmdlib::QorDexCmdLbaOp& op, bool console);
  // The warning (and, unless silent, the question) of a slow block size.
  qor_status_t checkBlockSize(bool console);
  // The statistics; after a failed run also the failed and mismatching LBAs.
  void printStatistics(QordexCmdlib::QorDexCmdLbaOp& op, bool console, qor_status_t status);
  // One line each when the drive stopped answering or a list was cut: to
  // the error stream and the application log, else the run log.
  void printRunOutcome(bool console);
  // The statistics and list lines: the console through the verbose printer
  // (and the application log), else the run log.
  void report(bool console, const std::string& text);
  // Ends a test whose drive refused the commands that open it (m_openRefusal)
  // as a refusal of its first command ends it: the stop line, and the test's
  // own status (qorRefusalStatus).
  qor_status_t endRefusedOpen(bool console);

  const unsigned short m_failureCode;
  // Why the drive refused the commands that open the test, when it did so
  // for a reason it gave.
  DezozuDevlib::_QorFailureJudgement m_openRefusal;
  std::mutex m_opMutex;
  std::unique_ptr<QordexCmdlib::QorDexCmdLbaOp> m_lbaOp;
  QordexCmdlib::_QorLbaOpStatistics m_stats;
  QordexCmdlib::QorDexCmdLbaOp::RunOutcome m_outcome;
  std::atomic<uint8_t> m_stage{0};
  uint64_t m_diskCapacity = 0;
  std::atomic<uint64_t> m_progressTotal{0};
  CliDiagIoProgress m_progress;
};

class CliCmdDiagTestRead : public CliCmdDiagTestIO {
 public:
  explicit CliCmdDiagTestRead(CliOptionMap& options);
  // Spins the drive down.
  ~CliCmdDiagTestRead() override;

 protected:
  qor_status_t createLbaOp(std::unique_ptr<QordexCmdlib::QorDexCmdLbaOp>& op) override;
};

class CliCmdDiagTestWrite : public CliCmdDiagTestIO {
 public:
  explicit CliCmdDiagTestWrite(CliOptionMap& options);
  // Spins the drive down only after a run that reached 100 %.
  ~CliCmdDiagTestWrite() override;

 protected:
  qor_status_t createLbaOp(std::unique_ptr<QordexCmdlib::QorDexCmdLbaOp>& op) override;
  bool writesMedium() const override { return true; }
  // The write permission: no active partition, the warning, the operator's
  // consent (or "force") and the data-loss countdown.
  qor_status_t checkLbaOp(QordexCmdlib::QorDexCmdLbaOp& op, bool console) override;
};

class CliCmdDiagTestVerify : public CliCmdDiagTestIO {
 public:
  explicit CliCmdDiagTestVerify(CliOptionMap& options);
  // Spins the drive down.
  ~CliCmdDiagTestVerify() override;

 protected:
  qor_status_t createLbaOp(std::unique_ptr<QordexCmdlib::QorDexCmdLbaOp>& op) override;
};

}  // namespace QordexHandlers
