// The IO operation tests of the suites: sequential and random reads, random
// writes, random and whole-surface verifies, and read-write passes with or
// without a data compare, all run by the library's IO test engine. The
// family base does the work (range options, the passes one after the other
// with progress, a statistics block per pass, the counters in the result
// tree, the verdict); a test only chooses its identity and its passes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_lbaop.h"
#include "common/diagnostics/qordex_custom_tests.h"

namespace QordexHandlers {

class CliCmdCustomTests::CliCustomTestIoOp : public CliCmdCustomTests::CliCustomTest {
 public:
  // One library pass as the run builds it: its class, its IO type and its
  // arguments.
  struct Pass {
    enum Kind { READ, WRITE, VERIFY };
    Kind kind = READ;
    QordexCmdlib::_QorIoType ioType = QordexCmdlib::QOR_IO_SEQUENTIAL;
    uint64_t startLba = 0;
    uint64_t count = 0;  // 0: to the end of the drive
    bool percent = false;
    uint16_t blocks = 0;  // 0: the engine's maximum
    uint32_t duration = 0;
    uint64_t cycles = 0;
    bool verify = false;
    bool takeLock = true;
  };

  CliCustomTestIoOp(CliCmdCustomTests* owner, int id, const std::string& kindLabel, const std::string& opName);
  ~CliCustomTestIoOp() override;

  // The range options ("ns", "l", "c"); none in the on-site NTF suite.
  qor_status_t prepare() override;
  // The engine's own answer to the range options on this drive.
  qor_status_t checkRange(const std::string& deviceId) override;
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  // The running pass's counters; nothing between passes.
  qor_status_t addProgressData(CliContainerItem& container) override;

  // "Sequential Read", "Random Write Read Compare", ... by the class, IO
  // type and verify flag of a library pass (empty for any other class), or
  // of a pass to be built.
  static std::string describePass(const QordexCmdlib::QorDexCmdLbaOp& op);
  static std::string describe(const Pass& pass);
  // The library's progress callback (user: the test).
  static void ioProgressNotifier(QordexCmdlib::_QorIoType type, uint64_t remaining, void* user);

  uint64_t getStartLba() const { return m_startLba; }
  uint64_t getCount() const { return m_count; }
  bool isPercent() const { return m_countIsPercent; }
  uint32_t getNamespaceId() const { return m_nsId; }

 protected:
  // Appends the test's passes. 200 when a write is refused on the drive;
  // an option's status in the NTF suite.
  virtual qor_status_t createIoOp(const std::string& deviceId) = 0;
  // The count option: a number of LBAs, or a percentage with a trailing
  // "%"; empty: to the end of the drive.
  qor_status_t parseCount();
  // A pass over the test's own range with the engine's defaults.
  Pass ownRange(Pass::Kind kind, QordexCmdlib::_QorIoType type) const;
  // Whether the operator left the device-operation lock on ("nx" not set).
  bool lockWanted() const;

  std::string m_kindLabel;
  std::string m_opName;
  std::vector<Pass> m_passes;
  uint64_t m_cycles = 0;
  uint64_t m_startLba = 0;
  uint64_t m_count = 0;
  bool m_countIsPercent = false;
  uint32_t m_nsId = 1;
  uint32_t m_duration = 0;
  // The pass being run (its index in the list) and the LBAs it will go
  // through (progress only; 0 between passes).
  size_t m_currentIndex = 0;
  uint64_t m_progressTotal = 0;

 private:
  // Builds, checks and runs pass n; the status of the first failure on the
  // way. built: the library object was made; items: the status of its
  // result items, once it ran.
  qor_status_t runPass(const std::string& deviceId, size_t n, bool& built, std::optional<qor_status_t>& items);
  std::unique_ptr<QordexCmdlib::QorDexCmdLbaOp> makePass(const std::string& deviceId, const Pass& pass) const;
  uint64_t progressTotal(const QordexCmdlib::QorDexCmdLbaOp& op) const;
  // The label of the running pass: the kind label, or with several passes
  // the pass's description.
  std::string passLabel(const QordexCmdlib::QorDexCmdLbaOp& op) const;
  void printStatistics(const QordexCmdlib::QorDexCmdLbaOp& op);
  qor_status_t addPassItems(const QordexCmdlib::QorDexCmdLbaOp& op);
  static qor_status_t addCounters(CliContainerItem& container, const QordexCmdlib::QorDexCmdLbaOp& op);
  // What the finished pass learnt of the drive beyond its counters.
  static qor_status_t addPassOutcome(CliContainerItem& container, const QordexCmdlib::QorDexCmdLbaOp& op);

  // The running pass and where it stands: set and reset by the run, read
  // by the notifier and the progress thread.
  std::mutex m_passMutex;
  std::unique_ptr<QordexCmdlib::QorDexCmdLbaOp> m_current;
  CliContainerItem* m_driveItem = nullptr;
};

// Test 9: one sequential read sweep over the range.
class CliCmdCustomTests::CliCustomTestSeqRead : public CliCmdCustomTests::CliCustomTestIoOp {
 public:
  explicit CliCustomTestSeqRead(CliCmdCustomTests* owner);
  std::string getTitle() override { return "Sequential read statistics"; }
  // The range options; in the NTF suite the count is a share in percent.
  qor_status_t prepare() override;

 protected:
  qor_status_t createIoOp(const std::string& deviceId) override;
};

// Test 10: random single-block reads, by count or (NTF suite) by time;
// tests 28 and 29: timed random reads over the whole drive, 29 comparing
// the data with the pattern.
class CliCmdCustomTests::CliCustomTestRandRead : public CliCmdCustomTests::CliCustomTestIoOp {
 public:
  explicit CliCustomTestRandRead(CliCmdCustomTests* owner);
  CliCustomTestRandRead(CliCmdCustomTests* owner, uint32_t seconds, bool compare);
  std::string getTitle() override;
  // The range options; in the NTF suite the range ends at the drive's end.
  qor_status_t prepare() override;

 protected:
  qor_status_t createIoOp(const std::string& deviceId) override;

 private:
  bool m_compare = false;
};

// Test 11: random single-block writes of the pattern.
class CliCmdCustomTests::CliCustomTestRandWrite : public CliCmdCustomTests::CliCustomTestIoOp {
 public:
  explicit CliCustomTestRandWrite(CliCmdCustomTests* owner);
  std::string getTitle() override { return "Random write statistics"; }

 protected:
  qor_status_t createIoOp(const std::string& deviceId) override;
};

// Test 12: random single-block verifies.
class CliCmdCustomTests::CliCustomTestRandSeek : public CliCmdCustomTests::CliCustomTestIoOp {
 public:
  explicit CliCustomTestRandSeek(CliCmdCustomTests* owner);
  std::string getTitle() override { return "Random seek statistics"; }

 protected:
  qor_status_t createIoOp(const std::string& deviceId) override;
};

// Test 20: a verify of the whole surface.
class CliCmdCustomTests::CliCustomTestSeqSeek : public CliCmdCustomTests::CliCustomTestIoOp {
 public:
  explicit CliCustomTestSeqSeek(CliCmdCustomTests* owner);
  std::string getTitle() override { return "All surface verify test"; }

 protected:
  qor_status_t createIoOp(const std::string& deviceId) override;
};

// Tests 16 to 19: from the start LBA to the end of the drive, sequential
// or random, a write pass then a read pass, or (compare) one write pass
// that reads every transfer back and compares it.
class CliCmdCustomTests::CliCustomTestReadWriteCompare : public CliCmdCustomTests::CliCustomTestIoOp {
 public:
  CliCustomTestReadWriteCompare(CliCmdCustomTests* owner, uint64_t cycles, bool random, bool compare,
                                uint64_t startLba);
  std::string getTitle() override { return m_kindLabel; }

 protected:
  qor_status_t createIoOp(const std::string& deviceId) override;

 private:
  bool m_random;
  bool m_compare;
};

}  // namespace QordexHandlers
