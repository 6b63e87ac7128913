// The standard, extended and NTF suites: the tests each one lists (for NTF,
// as its options select), the write permission and its dialogue in the
// standard suite, the lock the write holds, and NTF runs on simulated drives.
#include "common/diagnostics/qordex_diagtest_suites.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cli/qordex_applog.h"
#include "cmdlib/cmdlib_oplock.h"
#include "osl/osl_time.h"
#include "testutil/child_process.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/program_runs.h"
#include "testutil/scripted_stdin.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::libCode;
using namespace QordexHandlers;
using Names = std::vector<std::string>;

// A healthy SATA drive that keeps the maker's internal log, so that every
// quick test passes; small enough that the sequential read is short.
std::string healthySata(uint64_t blocks = 2000000) {
  return R"({"drives": [{"type": "sata", "model": "RQ44THT800", "serial": "Q4SUITE001", "firmware": "RT04A010",
      "lba_count": )" +
         std::to_string(blocks) + R"(, "internal_status_areas": [8, 12, 16]}]})";
}

const Names kQuick = {"Identify data collection", "Smart data collection",   "Smart error collection",
                      "Smart-trip check",         "Internal log collection", "Device error check",
                      "Error-duplication test"};

Names plus(Names head, const Names& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Names namesOf(const CliCmdCustomTests& suite) {
  Names names;
  for (auto* test : suite.getTests()) names.push_back(test->getName());
  return names;
}

unsigned weightOf(const CliCmdCustomTests& suite) {
  unsigned total = 0;
  for (auto* test : suite.getTests()) total += test->getWeight();
  return total;
}

std::unique_ptr<CliCmdCustomTests> makeSuite(const std::string& key, CliOptionMap options) {
  options.emplace("devid", "0");
  if (key == "quick") return std::make_unique<CliCmdQuickCustomTest>(options);
  if (key == "standard") return std::make_unique<CliCmdStandardCustomTest>(options);
  if (key == "extended") return std::make_unique<CliCmdExtendedCustomTest>(options);
  return std::make_unique<CliCmdNtfCustomTest>(options);
}

class FixedSuites : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
};

// The lists in run order and their weights. The NTF options each add or
// leave out their test; the self-test type may be written in hex, as its
// parser takes it; a value that does not convert refuses the run instead
// of silently leaving its test out.
TEST_F(FixedSuites, TestLists) {
  QorTest::VirtualDrives drives(healthySata());
  const Names ntfReads = {"Sequential read test", "Random read test"};
  const Names smart = {"Smart data collection", "Smart error collection"};
  struct Case {
    const char* key;
    CliOptionMap options;
    Names names;
    unsigned weight;
    bool refused;
  } cases[] = {
      {"quick", {}, kQuick, 23, false},
      {"standard", {}, plus(kQuick, {"Random read test", "Random write test", "Random seek test"}), 44, false},
      {"extended",
       {},
       plus(kQuick, {"Start-stop unit test", "Sequential read test", "Random read test", "Random write test",
                     "Random seek test", "Boundary write test"}),
       64,
       false},
      {"ntf", {}, plus(plus({"Short self test"}, smart), ntfReads), 28, false},
      {"ntf", {{"dst", "2"}, {"slc", ""}}, plus(plus({"Long self test", "Self test log check"}, smart), ntfReads), 30, false},
      {"ntf", {{"self_test", "0x2"}}, plus(plus({"Long self test"}, smart), ntfReads), 28, false},
      {"ntf", {{"dst", "0"}, {"noattr", ""}}, plus({"Smart error collection"}, ntfReads), 19, false},
      {"ntf", {{"noerr", ""}, {"count", "0"}}, {"Short self test", "Smart data collection", "Random read test"}, 16, false},
      {"ntf", {{"r", "0"}, {"c", "100"}}, plus(plus({"Short self test"}, smart), {"Sequential read test"}), 21, false},
      {"ntf", {{"dst", "0"}, {"c", "0"}, {"r", "0"}, {"noattr", ""}, {"noerr", ""}}, {}, 0, false},
      {"ntf", {{"dst", "two"}}, plus(smart, ntfReads), 21, true},
      {"ntf", {{"r", "31"}}, plus(plus({"Short self test"}, smart), {"Sequential read test"}), 21, true},
  };
  for (const Case& c : cases) {
    auto suite = makeSuite(c.key, c.options);
    std::string label = std::string(c.key) + " " + std::to_string(c.options.size()) + " options";
    EXPECT_EQ(namesOf(*suite), c.names) << label;
    EXPECT_EQ(weightOf(*suite), c.weight) << label;
    EXPECT_EQ(suite->getStatus() != 0, c.refused) << label;
  }
}

// A suite whose drive cannot be opened keeps that status and is not run.
TEST_F(FixedSuites, DriveThatCannotBeOpened) {
  QorTest::VirtualDrives drives(healthySata());
  for (const char* key : {"standard", "extended", "ntf"}) {
    auto suite = makeSuite(key, {{"devid", "7"}});
    EXPECT_NE(suite->getStatus(), 0u) << key;
    EXPECT_FALSE(suite->getTests().empty()) << key;
  }
}

// The standard suite in process, with the console captured and the
// operator's answers scripted.
class StandardSuite : public ::testing::Test {
 protected:
  void SetUp() override { applog_set_console(out.file(), err.file()); }
  void TearDown() override { applog_set_console(nullptr, nullptr); }
  void answer(const std::string& text) {
    ASSERT_TRUE(qortest::scriptStdin(dir.path() + "/stdin" + std::to_string(++inputs), text));
  }
  size_t written() { return drives.drive(0).media().writeRecord().size(); }

  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
  QorTest::VirtualDrives drives{healthySata()};
  qortest::TempDir dir;
  qortest::TempDir outDir;
  qortest::CapturedStream out;
  qortest::CapturedStream err;
  int inputs = 0;
};

// Without the write permission the writes are skipped, not failed, and the
// tests after them still run; nothing is written and nothing asked. The
// extended suite's other tests (the start-stop cycles, the sequential read)
// all pass on a healthy drive.
TEST_F(StandardSuite, WithoutWritePermission) {
  const std::string skipped = "Skipped ('write' test is not selected)";
  for (const char* key : {"standard", "extended"}) {
    SCOPED_TRACE(key);
    size_t before = out.text().size();
    auto suite = makeSuite(key, {{"out_dir", outDir.path()}});
    ASSERT_EQ(suite->execute(true), 0u) << out.text().substr(before);
    for (auto* test : suite->getTests()) {
      const bool write = test->getId() == 11 || test->getId() == 13;
      EXPECT_EQ(test->getMessage(), write ? skipped : "") << test->getName();
      EXPECT_EQ(test->getStatus(), 0u) << test->getName();
      EXPECT_EQ(test->getPercent(), write ? 0 : 100) << test->getName();
    }
    const std::string console = out.text().substr(before);
    EXPECT_NE(console.find("Random write test                        - " + skipped + "\n"), std::string::npos)
        << console;
    EXPECT_NE(console.find("Random seek test                         - Passed\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("Do you want to continue?"), std::string::npos);
  }
  EXPECT_EQ(written(), 0u);
}

// With it, interactive: both warning lines, the question unless silent,
// then the countdown. "n" ends the run with 64 before any test.
TEST_F(StandardSuite, WriteDialogue) {
  const std::string warning =
      "Warning: Write test will over-write the LBA(s) in test range.\n"
      "         This may destroy data on the device.\n";
  const std::string question = "Do you want to continue? [Y/n] ";
  const std::string countdown = "WARNING: OPERATION 'Write' MAY CAUSE DATA LOSS on 'PHYSICALDRIVE0'.\n";
  {
    answer("n\n");
    CliOptionMap options{{"devid", "0"}, {"w", ""}, {"out_dir", outDir.path()}};
    CliCmdStandardCustomTest suite(options);
    EXPECT_EQ(libCode(suite.execute(true)), 64);
    EXPECT_EQ(out.text(), warning + question);
    for (auto* test : suite.getTests()) EXPECT_EQ(test->getPercent(), 0) << test->getName();
    EXPECT_EQ(written(), 0u);
  }
  {
    size_t before = out.text().size();
    CliOptionMap options{{"devid", "0"}, {"write_permit", ""}, {"silent", ""}, {"out_dir", outDir.path()}};
    CliCmdStandardCustomTest suite(options);
    ASSERT_EQ(suite.execute(true), 0u) << out.text().substr(before);
    const std::string console = out.text().substr(before);
    EXPECT_EQ(console.find(question), std::string::npos) << "silent asks nothing";
    EXPECT_EQ(console.find(warning + "\n" + countdown), 0u) << console;
    EXPECT_NE(console.find("Random write test                        - Passed\n"), std::string::npos) << console;
    EXPECT_EQ(written(), 20000u) << "one block per random write";
  }
}

// The suite whose current test the lock observer reads.
class ObservedStandard : public CliCmdStandardCustomTest {
 public:
  using CliCmdStandardCustomTest::CliCmdStandardCustomTest;
  int currentId() const {
    CliCustomTest* test = m_currentTest.load();
    return test != nullptr ? test->getId() : 0;
  }
};

// What the lock file of the drive held at each wait of the random write.
struct LockObserver {
  static inline std::mutex mutex;
  static inline std::function<void()> look;
  static void sleep(unsigned) {
    std::lock_guard<std::mutex> guard(mutex);
    if (look) look();
    ::usleep(200);
  }
};

// While the random write runs its drive's lock file names this process, so
// that any other instance asking for the drive is refused (166).
TEST_F(StandardSuite, RandomWriteHoldsTheDriveLock) {
  CliOptionMap options{{"devid", "0"}, {"w", ""}, {"s", ""}, {"out_dir", outDir.path()}};
  ObservedStandard suite(options);
  std::set<std::string> seen;
  {
    std::lock_guard<std::mutex> guard(LockObserver::mutex);
    LockObserver::look = [&] {
      if (suite.currentId() == 11) seen.insert(locks.has("PHYSICALDRIVE0") ? locks.text("PHYSICALDRIVE0") : "");
    };
  }
  osl_sleeper_t previous = osl_clib_set_sleeper(LockObserver::sleep);
  qor_status_t status = suite.execute(false);
  osl_clib_set_sleeper(previous);
  {
    std::lock_guard<std::mutex> guard(LockObserver::mutex);
    LockObserver::look = nullptr;
  }
  ASSERT_EQ(status, 0u);
  EXPECT_EQ(seen, (std::set<std::string>{std::to_string(getpid())}));
  EXPECT_FALSE(locks.has("PHYSICALDRIVE0")) << "released after the run";
}

// The built program running the standard suite with the write permission
// holds its drive's lock: another process asking for the drive meanwhile is
// refused with 166. The program's sleeps return at once (its countdown
// too); the first one it takes while the lock file is there waits until
// the test has asked.
TEST(StandardSuiteProgram, AnotherProcessIsRefusedTheDrive) {
  qortest::LockFolder locks;  // the child inherits the data folder
  qortest::TempDir dir;
  const std::string description = dir.path() + "/drives.json";
  std::ofstream(description) << healthySata();
  const std::string asked = dir.path() + "/asked";
  qortest::EnvList env = qortest::withoutSleeps(locks.path("PHYSICALDRIVE0"), asked);
  env.emplace_back("QORDEX_VIRTUAL_DRIVES", description);
  // The internal log goes to the test's folder, not to the working folder
  // that other runs share.
  qortest::ChildProcess run(qortest::programBody({"diagtest", "standard", "0", "-w", "-s", "-od", dir.path()}, env));
  // The suite may take and release the lock more than once; it pauses at
  // a sleep that holds it.
  std::string holder;
  qor_status_t answer = 0;
  for (int waited = 0; libCode(answer) != 166 && waited < 60000; ++waited) {
    if (locks.has("PHYSICALDRIVE0")) answer = QordexCmdlib::QorDevOpLock::isDevOpLocked("PHYSICALDRIVE0", holder);
    if (libCode(answer) != 166) ::usleep(1000);
  }
  EXPECT_EQ(libCode(answer), 166) << "the lock file never named the running program";
  EXPECT_EQ(holder, std::to_string(run.pid()));
  std::ofstream(asked) << "";
  qortest::ChildResult result = run.wait();
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("Random write test                        - Passed"), std::string::npos) << result.out;
  EXPECT_FALSE(locks.has("PHYSICALDRIVE0")) << "released at the end";
}

// The reads a SATA drive received, in order: first block and block count.
struct Read {
  uint64_t lba;
  uint32_t count;
};
std::vector<Read> readsOf(const std::vector<QordexSim::SimCommandRecord>& commands) {
  const unsigned lbaShift[6] = {0, 24, 8, 32, 16, 40};
  std::vector<Read> reads;
  for (const auto& c : commands) {
    if (c.ataCommand() != 0x24 && c.ataCommand() != 0x25) continue;
    Read read{0, uint32_t(c.taskfile[2] | c.taskfile[3] << 8)};
    for (unsigned i = 0; i < 6; ++i) read.lba |= uint64_t(c.taskfile[4 + i]) << lbaShift[i];
    if (read.count == 0) read.count = 65536;
    reads.push_back(read);
  }
  return reads;
}

class NtfSuite : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
  QorTest::SteppingClock clock{5};
};

// The options as the command line gives them by default: the self test,
// SMART data and errors, the sequential read of a quarter of the drive's
// blocks from the start LBA, then the timed random read (one block a read)
// from the start LBA to the end. Nothing is written.
TEST_F(NtfSuite, DefaultRun) {
  constexpr uint64_t kBlocks = 2000000;
  QorTest::VirtualDrives drives(healthySata(kBlocks));
  CliOptionMap options{{"devid", "0"}, {"dst", "1"}, {"count", "25"}, {"dur", "10"}, {"l", "1000"}};
  CliCmdNtfCustomTest suite(options);
  ASSERT_EQ(suite.execute(false), 0u);
  EXPECT_EQ(namesOf(suite), (Names{"Short self test", "Smart data collection", "Smart error collection",
                                   "Sequential read test", "Random read test"}));
  for (auto* test : suite.getTests()) {
    EXPECT_EQ(test->getStatus(), 0u) << test->getName();
    EXPECT_EQ(test->getMessage(), "") << test->getName();
  }
  EXPECT_EQ(drives.drive(0).media().writeRecord().size(), 0u);

  uint64_t sequential = 0, sequentialEnd = 0, randomLow = kBlocks, randomHigh = 0, randomReads = 0;
  for (const Read& read : readsOf(drives.commands(0))) {
    if (read.count > 1) {
      sequential += read.count;
      sequentialEnd = std::max(sequentialEnd, read.lba + read.count);
    } else {
      ++randomReads;
      randomLow = std::min(randomLow, read.lba);
      randomHigh = std::max(randomHigh, read.lba);
    }
  }
  EXPECT_EQ(sequential, kBlocks / 4) << "a quarter of the drive's blocks";
  EXPECT_EQ(sequentialEnd, 1000 + kBlocks / 4);
  ASSERT_GT(randomReads, 20u);
  EXPECT_GE(randomLow, 1000u);
  EXPECT_GT(randomHigh, kBlocks / 2) << "the count is no range of the random read";
}

// Nothing selected: the message and 25.
TEST(NtfSuiteRuns, NothingSelected) {
  qortest::ProgramRuns runs;
  qortest::ChildResult r = runs.run(
      {"diagtest", "ntf", "0", "-dst", "0", "-c", "0", "--dur", "0", "-noattr", "--noerr"}, healthySata());
  EXPECT_EQ(r.exitCode, 25) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("Invalid argument. No NTF test is selected.\n"), std::string::npos)
      << r.out << r.err;
}

// With JSON output the question and the countdown go to standard error, so
// that standard output stays one document (the runs check it), also when
// the operator declines.
TEST(StandardSuiteRuns, WriteDialogueBesideJson) {
  qortest::ProgramRuns runs;
  qortest::TempDir outDir;
  const std::vector<std::string> args = {"diagtest", "standard", "0", "-w", "-j", "--out_dir", outDir.path()};
  qortest::ChildResult yes = runs.runWithoutWaits(args, healthySata(), "y\n");
  EXPECT_EQ(yes.exitCode, 0) << yes.err;
  EXPECT_NE(yes.err.find("Do you want to continue? [Y/n] \nWARNING: OPERATION 'Write' MAY CAUSE DATA LOSS"),
            std::string::npos)
      << yes.err;
  EXPECT_EQ(yes.out.find("Do you want"), std::string::npos);
  qortest::ChildResult no = runs.runWithoutWaits(args, healthySata(), "n\n");
  EXPECT_EQ(no.exitCode, 64) << no.out << no.err;
}

}  // namespace
