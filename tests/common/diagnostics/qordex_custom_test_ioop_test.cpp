// The IO operation tests of the suites on simulated drives: the range
// options, the passes each test builds, what they read and write, their
// statistics blocks, result items, verdicts and progress lines.
#include "common/diagnostics/qordex_custom_test_ioop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/qordex_applog.h"
#include "common/analysis/qordex_osntf_run.h"
#include "testutil/captured_console.h"
#include "testutil/conf_text.h"
#include "testutil/custom_test_suite.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using qortest::details;
using qortest::libCode;
using qortest::numberItem;
using qortest::TestSuite;
using qortest::titleItems;
using IoOp = CliCmdCustomTests::CliCustomTestIoOp;
using Pass = IoOp::Pass;
using SeqRead = CliCmdCustomTests::CliCustomTestSeqRead;
using RandRead = CliCmdCustomTests::CliCustomTestRandRead;
using RandWrite = CliCmdCustomTests::CliCustomTestRandWrite;
using RandSeek = CliCmdCustomTests::CliCustomTestRandSeek;
using SeqSeek = CliCmdCustomTests::CliCustomTestSeqSeek;
using ReadWrite = CliCmdCustomTests::CliCustomTestReadWriteCompare;
using WriteRecord = QordexSim::SimMedia::WriteRecord;

// The code byte of any status word (the option conversion answers with
// its own module's).
int codeOf(qor_status_t status) { return status == 0 ? 0 : qor_status_code(status); }

// Gives null both when the key is missing and when the child is not a container, because
// dynamic_cast passes a null pointer through. Callers check for null before they read numbers from
// the object.
const CliContainerItem* objectOf(const CliContainerItem& items, const char* key) {
  return dynamic_cast<const CliContainerItem*>(items.findChild(key));
}

// A test whose passes can be looked at without running them.
template <class Test>
struct Planned : Test {
  using Test::Test;
  // Clears the list first, so the result holds what this one createIoOp call built, and returns a
  // copy that the caller may keep. No IO is run. A test whose range options matter must have had
  // prepare called before, as the sequential reads below do.
  std::vector<Pass> plan() {
    this->m_passes.clear();
    EXPECT_EQ(this->createIoOp("PHYSICALDRIVE0"), 0u);
    return this->m_passes;
  }
};

// Base of the progress fixture further down as well. Its members are built before those of the
// derived fixture and before the test body, and are destroyed last.
class SuiteIoTests : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
};

// The range options as the fixed suites read them; the on-site NTF suite
// reads none.
TEST_F(SuiteIoTests, RangeOptions) {
  // One set of options with the outcome expected from prepare. When code is not 0 the range fields
  // are not compared, so their values in such rows carry no meaning.
  struct Case {
    CliOptionMap options;
    int kind;
    int code;  // of prepare
    uint64_t start, count;
    bool percent;
    uint32_t ns;
  };
  // The rows cover short and long option names, a hexadecimal start (0x10 is 16), and an empty
  // count, which reads as 0. A percentage above 100 and a number with trailing letters share one
  // code, while 0% has a code of its own. The on-site row passes 5, 3 and 2 and still expects the
  // defaults.
  const Case cases[] = {
      {{{"c", "50%"}}, CLI_SUITE_STANDARD, 0, 0, 50, true, 1},
      {{{"count", "50"}, {"l", "7"}}, CLI_SUITE_STANDARD, 0, 7, 50, false, 1},
      {{{"c", ""}, {"lba", "0x10"}}, CLI_SUITE_EXTENDED, 0, 16, 0, false, 1},
      {{{"c", "100%"}, {"ns", "2"}}, CLI_SUITE_EXTENDED, 0, 0, 100, true, 2},
      {{{"c", "150%"}}, CLI_SUITE_STANDARD, 35, 0, 0, true, 1},
      {{{"c", "0%"}}, CLI_SUITE_STANDARD, 160, 0, 0, true, 1},
      {{{"c", "12x"}}, CLI_SUITE_STANDARD, 35, 0, 0, false, 1},
      {{{"l", "5"}, {"c", "3"}, {"ns", "2"}}, CLI_SUITE_ONSITE_NTF, 0, 0, 0, false, 1},
      // The NTF suite's count is the share of the drive in percent, 25
      // unless given.
      {{{"l", "5"}, {"c", "30"}}, CLI_SUITE_NTF, 0, 5, 30, true, 1},
      {{}, CLI_SUITE_NTF, 0, 0, 25, true, 1},
  };
  for (const Case& c : cases) {
    // Each row gets its own suite, so no option or status carries over from the row before.
    TestSuite suite(c.options, c.kind);
    auto* test = suite.add<SeqRead>();
    EXPECT_EQ(codeOf(test->prepare()), c.code);
    // A refusal is both returned by prepare and kept as the test's status, so the two must agree.
    EXPECT_EQ(codeOf(test->getStatus()), c.code);
    if (c.code != 0) continue;
    EXPECT_EQ(test->getStartLba(), c.start);
    EXPECT_EQ(test->getCount(), c.count);
    EXPECT_EQ(test->isPercent(), c.percent);
    EXPECT_EQ(test->getNamespaceId(), c.ns);
  }
}

// Identity of each member of the family.
TEST_F(SuiteIoTests, Identities) {
  TestSuite suite(CliOptionMap{}, CLI_SUITE_ONSITE_NTF);
  struct Case {
    CliCmdCustomTests::CliCustomTest* test;
    int id;
    const char* name;
    int weight;
    const char* title;
  };
  // One class can stand for several tests, and its constructor arguments choose which. RandRead
  // without arguments is test 10; with a time in seconds it is 28, or 29 when it compares.
  // ReadWrite takes cycles, random, compare and start LBA: ids start at 16, random adds 2 and
  // compare adds 1, so random with compare gives 19.
  const Case cases[] = {
      {suite.add<SeqRead>(), 9, "Sequential read test", 10, "Sequential read statistics"},
      {suite.add<RandRead>(), 10, "Random read test", 7, "Random read statistics"},
      {suite.add<RandRead>(60u, false), 28, "Random read test", 7, "Random Read"},
      {suite.add<RandRead>(60u, true), 29, "Random read compare test", 7, "All random read compare test"},
      {suite.add<RandWrite>(), 11, "Random write test", 7, "Random write statistics"},
      {suite.add<RandSeek>(), 12, "Random seek test", 7, "Random seek statistics"},
      {suite.add<SeqSeek>(), 20, "All surface verify test", 14, "All surface verify test"},
      {suite.add<ReadWrite>(1ull, false, false, 0ull), 16, "Sequential read write test", 14, "Sequential Read Write"},
      {suite.add<ReadWrite>(1ull, false, true, 0ull), 17, "Sequential write read compare test", 20,
       "Sequential Write Read Compare"},
      {suite.add<ReadWrite>(1ull, true, false, 0ull), 18, "Random read write test", 14, "Random Read Write"},
      {suite.add<ReadWrite>(1ull, true, true, 0ull), 19, "Random write read compare test", 14,
       "Random Write Read Compare"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.test->getId(), c.id);
    EXPECT_EQ(c.test->getName(), c.name) << c.id;
    EXPECT_EQ(c.test->getWeight(), c.weight) << c.id;
    EXPECT_EQ(c.test->getTitle(), c.title) << c.id;
    // None of these tests asks the suite to carry on after it fails.
    EXPECT_FALSE(c.test->getContinueOnFailure()) << c.id;
  }
}

// The passes each test builds. The read-write tests always take the
// device-operation lock; the others leave it to the operator's "nx".
TEST_F(SuiteIoTests, PassesAndLock) {
  // The three suites differ on purpose: plain has a range and no "nx", shared has "nx", and onsite
  // has no options. Differences in the passes below follow from the suite kind, these options or
  // the test's arguments.
  TestSuite plain(CliOptionMap{{"c", "40%"}, {"l", "3"}}, CLI_SUITE_STANDARD);
  TestSuite shared(CliOptionMap{{"nx", ""}}, CLI_SUITE_EXTENDED);
  TestSuite onsite(CliOptionMap{}, CLI_SUITE_ONSITE_NTF);

  auto* seqRead = plain.add<Planned<SeqRead>>();
  // Reads the range options into the test. Without this call the pass would not carry the start of
  // 3 and the 40 percent checked below.
  ASSERT_EQ(seqRead->prepare(), 0u);
  std::vector<Pass> p = seqRead->plan();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].kind, Pass::READ);
  EXPECT_EQ(p[0].ioType, QordexCmdlib::QOR_IO_SEQUENTIAL);
  EXPECT_EQ(p[0].startLba, 3u);
  EXPECT_EQ(p[0].count, 40u);
  EXPECT_TRUE(p[0].percent);
  EXPECT_EQ(p[0].blocks, 0u);
  EXPECT_EQ(p[0].duration, 900u);
  EXPECT_TRUE(p[0].takeLock);

  // Planned without prepare, since the checks here concern cycles, block size and lock rather than
  // the range.
  auto* randRead = shared.add<Planned<RandRead>>();
  p = randRead->plan();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].cycles, 20000u) << "extended suite";
  EXPECT_EQ(p[0].blocks, 1u);
  EXPECT_FALSE(p[0].takeLock) << "nx";
  // The standard suite doubles the random reads of the extended one, 40000 against 20000.
  EXPECT_EQ(plain.add<Planned<RandRead>>()->plan()[0].cycles, 40000u);
  EXPECT_EQ(plain.add<Planned<RandWrite>>()->plan()[0].cycles, 20000u);
  EXPECT_EQ(plain.add<Planned<RandSeek>>()->plan()[0].cycles, 45000u);
  EXPECT_FALSE(shared.add<Planned<RandSeek>>()->plan()[0].takeLock);
  EXPECT_FALSE(shared.add<Planned<RandWrite>>()->plan()[0].takeLock);

  // Solid-state drives get more random IOs (fewer writes).
  TestSuite ssd(CliOptionMap{}, CLI_SUITE_EXTENDED);
  // Set before the tests are added, so the media type is known by the time their passes are built.
  // The same extended suite gave 20000 random reads above without it.
  ssd.setMediaType(1);
  EXPECT_EQ(ssd.add<Planned<RandRead>>()->plan()[0].cycles, 150000u);
  EXPECT_EQ(ssd.add<Planned<RandWrite>>()->plan()[0].cycles, 10000u);
  EXPECT_EQ(ssd.add<Planned<RandSeek>>()->plan()[0].cycles, 150000u);

  // The NTF suite: the sequential read's count is a share of the drive (25 %
  // unless given), the random read is bounded by "dur" minutes.
  TestSuite ntf(CliOptionMap{{"r", "2"}}, CLI_SUITE_NTF);
  auto* ntfRead = ntf.add<Planned<SeqRead>>();
  ASSERT_EQ(ntfRead->prepare(), 0u);
  // No count was given, so prepare supplied the 25 percent. The "r" option has no effect on this
  // pass's count.
  p = ntfRead->plan();
  EXPECT_EQ(p[0].count, 25u);
  EXPECT_TRUE(p[0].percent);
  p = ntf.add<Planned<RandRead>>()->plan();
  // The 2 minutes from the options become 120 seconds. Cycles are 0 because the pass is bounded by
  // time instead.
  EXPECT_EQ(p[0].duration, 120u);
  EXPECT_EQ(p[0].cycles, 0u);
  TestSuite ntfTooLong(CliOptionMap{{"r", "31"}}, CLI_SUITE_NTF);
  auto* refused = ntfTooLong.add<Planned<RandRead>>();
  // prepare accepts the 31 minutes. The limit is applied in run, so a caller that checks prepare
  // alone will not see the refusal.
  ASSERT_EQ(refused->prepare(), 0u);
  EXPECT_EQ(codeOf(refused->run("PHYSICALDRIVE0", false)), 35) << "at most 30 minutes";

  // Here the time comes from the constructor and is already in seconds, so 120 goes into the pass
  // unchanged. A count of 0 sets no limit on the range.
  p = onsite.add<Planned<RandRead>>(120u, true)->plan();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].duration, 120u);
  EXPECT_EQ(p[0].cycles, 0u);
  EXPECT_TRUE(p[0].verify);
  EXPECT_EQ(p[0].count, 0u);

  p = onsite.add<Planned<SeqSeek>>()->plan();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].kind, Pass::VERIFY);
  // The surface test ignores the range options and covers the whole drive by asking for 100
  // percent.
  EXPECT_EQ(p[0].count, 100u);
  EXPECT_TRUE(p[0].percent);

  for (TestSuite* suite : {&shared, &onsite}) {
    // The arguments ask for 3 cycles, random, no compare, from LBA 10. Without compare there are
    // two passes, a write and then a read, and both must carry the same range and cycles.
    p = suite->add<Planned<ReadWrite>>(3ull, true, false, 10ull)->plan();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].kind, Pass::WRITE);
    EXPECT_EQ(p[1].kind, Pass::READ);
    for (const Pass& pass : p) {
      EXPECT_EQ(pass.ioType, QordexCmdlib::QOR_IO_RANDOM);
      EXPECT_EQ(pass.startLba, 10u);
      EXPECT_EQ(pass.count, 0u);
      EXPECT_EQ(pass.cycles, 3u);
      EXPECT_FALSE(pass.verify);
      // The shared suite has "nx", which switched the lock off for the random tests above, yet it
      // must not do so here.
      EXPECT_TRUE(pass.takeLock) << "read-write passes lock the drive";
      // The transfer size depends on the suite kind: 256 blocks on site, 1 in the extended suite.
      EXPECT_EQ(pass.blocks, suite == &onsite ? 256u : 1u);
    }
  }
  // With compare the separate read pass goes away: a single write pass carries the verify flag and
  // reads back its own data.
  p = onsite.add<Planned<ReadWrite>>(1ull, false, true, 0ull)->plan();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].kind, Pass::WRITE);
  EXPECT_TRUE(p[0].verify);
}

// One sweep over LBAs 0-99 of a 1000-LBA drive: the statistics block, the
// items, and the verdict.
TEST_F(SuiteIoTests, SequentialReadPasses) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  // A count without a percent sign is a number of LBAs, so 100 means LBAs 0 to 99 and not the
  // whole drive.
  TestSuite suite(CliOptionMap{{"devid", "0"}, {"c", "100"}}, CLI_SUITE_EXTENDED);
  auto* test = suite.add<SeqRead>();
  ASSERT_EQ(suite.execute(false), 0u);
  EXPECT_EQ(test->getPercent(), 100);
  const std::string text = details(*test);
  // Position 0 is required: the statistics block must open the details with nothing ahead of it.
  EXPECT_EQ(text.find("\nPHYSICALDRIVE0: Sequential Read IO Statistics::\n" + std::string(57, '-') + "\n"), 0u) << text;
  EXPECT_NE(text.find("Sequential Read LBA count                         : 100\n"
                      "Sequential Read command failure count             : 0\n"
                      "Sequential Read LBA failure count                 : 0\n" +
                      std::string(57, '-') +
                      "\n\n"
                      "\nPHYSICALDRIVE0: Sequential Read operation on all LBA(s) in given range 'passed' on "
                      "device.\n\n"),
            std::string::npos)
      << text;
  // The list of failed LBAs is left out altogether when nothing failed, rather than printed with a
  // total of 0.
  EXPECT_EQ(text.find("following LBA(s)"), std::string::npos);
  CliObjectItem items = titleItems(*test);
  EXPECT_EQ(numberItem(items, "LBA done"), 100u);
  EXPECT_EQ(numberItem(items, "Command failed"), 0u);
  // The mismatch item belongs to comparing passes, so a plain read must not add it, not even as 0.
  EXPECT_EQ(items.findChild("Mismatched LBA"), nullptr);
  EXPECT_TRUE(drives.drive(0).media().writeRecord().empty());
}

// Five failing blocks, at and inside physical sectors of eight LBAs: each
// listed by the LBA the drive names, four on a line, then one, then the
// total; the test fails with the read's status.
TEST_F(SuiteIoTests, SequentialReadListsFailedLbas) {
  // 128 LBAs take in all five errors. LBA 27 lies inside the physical sector of LBAs 24 to 31 and
  // must be listed as 0x1b, not as the sector's first LBA, 0x18.
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000, R"("medium_errors": [8, 27, 40, 64, 99])"));
  TestSuite suite(CliOptionMap{{"devid", "0"}, {"c", "128"}}, CLI_SUITE_EXTENDED);
  auto* test = suite.add<SeqRead>();
  const qor_status_t status = suite.execute(false);
  // The exact code is left open. What counts is that the run fails and that suite and test agree
  // on the status.
  EXPECT_NE(status, 0u);
  EXPECT_EQ(test->getStatus(), status);
  const std::string dashes67(67, '-');
  const std::string text = details(*test);
  EXPECT_NE(text.find("\n" + dashes67 + "\nPHYSICALDRIVE0: Read  operation failed on following LBA(s)::\n" + dashes67 +
                      "\n0x0000000008 0x000000001b 0x0000000028 0x0000000040 \n"
                      "0x0000000063 \n"
                      "Total: 5\n\n"
                      "\nPHYSICALDRIVE0: Sequential Read operation on all LBA(s) in given range 'failed' on "
                      "device.\n\n"),
            std::string::npos)
      << text;
  CliObjectItem items = titleItems(*test);
  EXPECT_EQ(numberItem(items, "LBA failed"), 5u);
}

// Test 16 runs a write pass, then a read pass over the same range, each
// with its own block and its own object.
TEST_F(SuiteIoTests, ReadWriteRunsWriteThenRead) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  qortest::CapturedStream out, err;
  applog_set_console(out.file(), err.file());
  TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
  // Starts at LBA 900 with no count, so the range runs to the end of the 1000-LBA drive: 100
  // blocks, as the write record and both statistics blocks confirm.
  auto* test = suite.add<ReadWrite>(1ull, false, false, 900ull);
  const qor_status_t status = suite.execute(true);
  // The console is detached before the ASSERT. A failed ASSERT leaves the function at once and
  // destroys both captured streams, and the log must not hold on to their files by then.
  applog_set_console(nullptr, nullptr);
  ASSERT_EQ(status, 0u);

  // One record also shows that the read pass wrote nothing and that the whole range went out as a
  // single write.
  EXPECT_EQ(drives.drive(0).media().writeRecord(), (std::vector<WriteRecord>{{900, 100}}));
  const std::string text = details(*test);
  const size_t write = text.find("PHYSICALDRIVE0: Sequential Write IO Statistics::");
  const size_t read = text.find("PHYSICALDRIVE0: Sequential Read IO Statistics::");
  ASSERT_NE(write, std::string::npos) << text;
  ASSERT_NE(read, std::string::npos) << text;
  EXPECT_LT(write, read);
  EXPECT_NE(text.find("Sequential Write LBA count                        : 100\n"), std::string::npos);
  EXPECT_NE(text.find("Sequential Read LBA count                         : 100\n"), std::string::npos);

  CliObjectItem items = titleItems(*test);
  // With two passes the numbers sit one level deeper, in an object per pass. A single-pass test
  // such as the sequential read puts them directly under its title.
  ASSERT_EQ(items.childCount(), 2u);
  const CliContainerItem* written = objectOf(items, "Sequential Write");
  const CliContainerItem* readBack = objectOf(items, "Sequential Read");
  ASSERT_NE(written, nullptr);
  ASSERT_NE(readBack, nullptr);
  EXPECT_EQ(numberItem(*written, "LBA done"), 100u);
  EXPECT_EQ(numberItem(*readBack, "LBA done"), 100u);

  // Two passes: the wide form of the progress lines, wiped at each end.
  EXPECT_NE(out.text().find("\r" + std::string(60, ' ') + "\r"), std::string::npos) << out.text();
}

// A write that fails and a read that then passes: the test keeps the
// write's status, and both passes report.
TEST_F(SuiteIoTests, ReadWriteKeepsTheWriteFailure) {
  // LBA 950 lies inside the range from 900 to 999. It fails for writes only, so the read pass that
  // follows over the same range can succeed.
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000, R"("write_errors": [950])"));
  TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
  auto* test = suite.add<ReadWrite>(1ull, false, false, 900ull);
  // The write failure does not stop the second pass, and the later success must not replace the
  // code already kept.
  EXPECT_EQ(libCode(suite.execute(false)), 136);
  EXPECT_EQ(libCode(test->getStatus()), 136);
  const std::string text = details(*test);
  EXPECT_NE(text.find("Sequential Write operation on all LBA(s) in given range 'failed'"), std::string::npos) << text;
  EXPECT_NE(text.find("Sequential Read operation on all LBA(s) in given range 'passed'"), std::string::npos) << text;
  // The heading of the failed list names the test as a whole, not the pass that failed. The two
  // spaces before "operation" are part of the printed text.
  EXPECT_NE(text.find("PHYSICALDRIVE0: Read Write  operation failed on following LBA(s)::"), std::string::npos);
  CliObjectItem items = titleItems(*test);
  ASSERT_NE(objectOf(items, "Sequential Write"), nullptr);
  EXPECT_EQ(numberItem(*objectOf(items, "Sequential Write"), "LBA failed"), 1u) << "the one failing block";
  ASSERT_NE(objectOf(items, "Sequential Read"), nullptr);
  EXPECT_EQ(numberItem(*objectOf(items, "Sequential Read"), "LBA failed"), 0u);
}

// The compare variant writes and reads back in one pass; its items carry
// the mismatch count.
TEST_F(SuiteIoTests, WriteReadCompareComparesInOnePass) {
  // Block 120 is the one block whose data does not match when it is read back, which gives the
  // single mismatch below.
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000, R"("stale_blocks": [120])"));
  TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
  auto* test = suite.add<ReadWrite>(1ull, false, true, 0ull);
  EXPECT_EQ(libCode(suite.execute(false)), 133) << "data mismatch";
  CliObjectItem items = titleItems(*test);
  EXPECT_EQ(numberItem(items, "Mismatched LBA"), 1u);
  // All 1000 LBAs are done although block 120 mismatched, so a mismatch is counted and the sweep
  // goes on to the end.
  EXPECT_EQ(numberItem(items, "LBA done"), 1000u);
}

// Host-managed drives: the writing tests refuse themselves before any pass.
TEST_F(SuiteIoTests, HostManagedDrivesRefuseWrites) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  TestSuite suite(CliOptionMap{{"devid", "0"}, {"w", ""}}, CLI_SUITE_STANDARD);
  // The restriction is set before the tests are added, so it is in place for each of them.
  suite.setRestriction(20);
  CliCmdCustomTests::CliCustomTest* tests[] = {suite.add<RandWrite>(), suite.add<ReadWrite>(1ull, false, false, 0ull),
                                               suite.add<ReadWrite>(1ull, true, true, 0ull)};
  for (auto* test : tests) {
    // prepare still succeeds, as the refusal belongs to run. The tests are run directly instead of
    // through the suite, so each of the three shows its own status.
    ASSERT_EQ(test->prepare(), 0u);
    EXPECT_EQ(libCode(test->run("PHYSICALDRIVE0", false)), 200) << test->getId();
    // A refused test counts as finished: it reports 100 percent although it sent no IO and left no
    // details.
    EXPECT_EQ(test->getPercent(), 100);
    EXPECT_EQ(details(*test), "");
  }
  EXPECT_TRUE(drives.drive(0).media().writeRecord().empty());
}

// A random write keeps to its range: LBAs 1000-1499 of a 4000-LBA drive.
TEST_F(SuiteIoTests, RandomWriteStaysInItsRange) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(4000));
  TestSuite suite(CliOptionMap{{"devid", "0"}, {"w", ""}, {"l", "1000"}, {"c", "500"}}, CLI_SUITE_STANDARD);
  auto* test = suite.add<RandWrite>();
  ASSERT_EQ(suite.execute(false), 0u);
  const auto& written = drives.drive(0).media().writeRecord();
  // Checked with an ASSERT first, because all_of is true for an empty list and would pass if
  // nothing had been written. The size is the standard suite's random write count, one record for
  // each command.
  ASSERT_EQ(written.size(), 20000u);
  EXPECT_TRUE(std::all_of(written.begin(), written.end(),
                          [](const WriteRecord& r) { return r.count == 1 && r.lba >= 1000 && r.lba < 1500; }));
  EXPECT_NE(details(*test).find("Random Write command count                        : 20000\n"), std::string::npos);
}

// A timed random read compare over the whole drive: the seconds left on
// the console, the compare's items.
TEST_F(SuiteIoTests, TimedRandomReadCompare) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  qortest::CapturedStream out, err;
  applog_set_console(out.file(), err.file());
  TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
  // One second is enough to produce a progress line and some commands.
  auto* test = suite.add<RandRead>(1u, true);
  const qor_status_t status = suite.execute(true);
  // Detached ahead of the ASSERT for the same reason as in the read-write test: the captured
  // streams end with this function.
  applog_set_console(nullptr, nullptr);
  ASSERT_EQ(status, 0u);
  EXPECT_NE(out.text().find("\r" + std::string(30, ' ') + "\rRemained time: 1"), std::string::npos) << out.text();
  CliObjectItem items = titleItems(*test);
  EXPECT_EQ(numberItem(items, "Mismatched LBA"), 0u);
  // How many reads fit into a second varies, so the check asks for more than none and not for a
  // fixed number.
  EXPECT_GT(numberItem(items, "Command sent"), 0u);
  EXPECT_NE(details(*test).find("PHYSICALDRIVE0: Random Read Compare IO Statistics::"), std::string::npos);
}

TEST_F(SuiteIoTests, SurfaceVerifyAndRandomSeek) {
  // 505 is 0x1f9, the address expected in the failed list. Both blocks below use this same drive.
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(512, R"("verify_errors": [505])"));
  {
    TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
    auto* test = suite.add<SeqSeek>();
    EXPECT_NE(suite.execute(false), 0u);
    CliObjectItem items = titleItems(*test);
    // All 512 LBAs are done, so the verify goes on past the failure at 505 to the last LBA.
    EXPECT_EQ(numberItem(items, "LBA done"), 512u);
    EXPECT_EQ(numberItem(items, "LBA failed"), 1u);
    EXPECT_NE(details(*test).find("PHYSICALDRIVE0: All Verify  operation failed on following LBA(s)::\n" +
                                  std::string(67, '-') + "\n0x00000001f9 \nTotal: 1\n"),
              std::string::npos)
        << details(*test);
  }
  {
    // A count of 499 keeps the seeks to LBAs 0 to 498, clear of the failing LBA 505, so this half
    // is expected to pass on the same drive.
    TestSuite suite(CliOptionMap{{"devid", "0"}, {"c", "499"}}, CLI_SUITE_STANDARD);
    auto* test = suite.add<RandSeek>();
    ASSERT_EQ(suite.execute(false), 0u);
    CliObjectItem items = titleItems(*test);
    EXPECT_EQ(numberItem(items, "Command sent"), 45000u);
    EXPECT_NE(details(*test).find("PHYSICALDRIVE0: Random seek IO Statistics::"), std::string::npos);
  }
}

// Once the suite is aborted no further pass starts: the test ends aborted,
// never passed.
TEST_F(SuiteIoTests, AbortStopsThePasses) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
  auto* test = suite.add<ReadWrite>(1ull, false, false, 0ull);
  ASSERT_EQ(test->prepare(), 0u);
  // The abort comes between prepare and run, so the test is ready to go and run itself has to
  // notice it. Neither a write nor a statistics block may appear.
  suite.abort();
  EXPECT_EQ(libCode(test->run("PHYSICALDRIVE0", false)), 130);
  EXPECT_TRUE(drives.drive(0).media().writeRecord().empty());
  EXPECT_EQ(details(*test), "");
}

TEST_F(SuiteIoTests, RefusedRangeFailsWithoutPasses) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  // The last LBA of the drive is 999, so a start of 1000 is the first value out of range.
  TestSuite suite(CliOptionMap{{"devid", "0"}, {"l", "1000"}}, CLI_SUITE_EXTENDED);
  auto* test = suite.add<SeqRead>();
  EXPECT_EQ(libCode(suite.execute(false)), 91);
  EXPECT_EQ(details(*test), "");
  CliObjectItem progress("");
  // Asking for progress data is valid even when no pass ran: the call succeeds and adds nothing.
  EXPECT_EQ(test->addProgressData(progress), 0u);
  EXPECT_EQ(progress.childCount(), 0u);
}

// The on-site NTF configuration's values reach the read-write tests: the
// sequential one starts at its "start_lba", the random compare one runs its
// "cycle" count of writes.
TEST_F(SuiteIoTests, OnSiteStepsTakeTheirConfiguration) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  qortest::TempDir out;
  CliOptionMap options{{"devid", "0"}, {"w", ""}, {"out_dir", out.path()}};
  // The real on-site suite is used here instead of TestSuite, so it is the configuration that
  // decides which tests exist.
  CliCmdOsNtfRun suite(options);
  // Two steps are enabled, the sequential read-write and the random compare. The others are
  // switched off so that the write record holds nothing else.
  const std::string steps = R"("identify": false,
      "smart_data_check": {"enabled": false, "ltlimit": 0, "mtlimit": 0, "edlimit": 0, "pclimit": 0, "lulclimit": 0},
      "g_list": {"enabled": false, "glist": 0}, "smart_status_check": false, "sensecode": false,
      "error_dup_check": false, "rnd_rd": {"enabled": false, "time": 300},
      "seq_rd_wr": {"enabled": true, "cycle": 1, "start_lba": 900},
      "butterfly": {"enabled": false, "cycle": 1, "start_lba": 0, "end_lba": 0},
      "rand_rd_wr": {"enabled": false, "cycle": 1}, "rand_rd_wr_cmp": {"enabled": true, "cycle": 7},
      "all_wr": false, "detail": false,
      "fw_table": {"model": "", "fwRevision": "", "fileName": ""}, "oba_test": {"enabled": false, "time": 300})";
  // The configuration has to be applied before execute, because the suite builds its tests from
  // it.
  ASSERT_EQ(
      qortest::applyConfText(suite, R"({"Tarvello": {"ntfs": {"mode": 0, "sntfs": true, "steps": {)" + steps + "}}}}"),
      0u);
  ASSERT_EQ(suite.execute(false), 0u);
  std::vector<int> ids;
  for (auto* test : suite.getTests()) ids.push_back(test->getId());
  // Test 16 is the sequential read-write and 19 the random write read compare, in the order they
  // ran. This order is what lets the first write record be matched to the sequential step.
  EXPECT_EQ(ids, (std::vector<int>{16, 19}));
  const auto& written = drives.drive(0).media().writeRecord();
  ASSERT_EQ(written.size(), 8u) << "one sequential write, then seven random ones";
  // From LBA 900 to the end of a 1000-LBA drive leaves 100 blocks.
  EXPECT_EQ(written[0], (WriteRecord{900, 100}));
  // Index 1 is the random compare test. It runs as one pass, so its numbers are read directly from
  // its title.
  CliObjectItem items = titleItems(*suite.getTests()[1]);
  EXPECT_EQ(numberItem(items, "Command sent"), 7u);
  EXPECT_EQ(numberItem(items, "Mismatched LBA"), 0u);
}

TEST_F(SuiteIoTests, DescribePass) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  using namespace QordexCmdlib;
  const std::string dev = "PHYSICALDRIVE0";
  // The operations are constructed but not run, as the text depends on how they were set up.
  struct Case {
    std::unique_ptr<QorDexCmdLbaOp> op;
    const char* text;
  };
  // A plain array, because the unique_ptr members cannot be copied and a vector's initializer list
  // would need copies.
  Case cases[] = {
      {std::make_unique<QorDexCmdReadIo>(dev, QOR_IO_SEQUENTIAL, 1, 0, 0, 0, false, 0, 0, 1, false, 1, false, 0, 0),
       "Sequential Read"},
      {std::make_unique<QorDexCmdReadIo>(dev, QOR_IO_RANDOM, 1, 0, 0, 0, false, 1, 0, 1, true, 1, false, 0, 0),
       "Random Read Compare"},
      {std::make_unique<QorDexCmdWriteIo>(dev, QOR_IO_SEQUENTIAL, 1, 0, 0, 0, false, 0, 0, 1, true, 1, false, 0),
       "Sequential Write Read Compare"},
      {std::make_unique<QorDexCmdWriteIo>(dev, QOR_IO_RANDOM, 1, 0, 0, 0, false, 1, 0, 1, false, 1, false, 0),
       "Random Write"},
      {std::make_unique<QorDexLbaVerify>(dev, QOR_IO_SEQUENTIAL, 1, 0, 0, false, 0, 0, 1, 1, false, 0),
       "Sequential Verify"},
      {std::make_unique<QorDexLbaVerify>(dev, QOR_IO_RANDOM, 1, 0, 0, false, 1, 0, 1, 1, false, 0), "Random Verify"},
  };
  // The text joins the IO order, the kind of operation and the compare flag. A comparing read adds
  // "Compare", while a comparing write adds "Read Compare" because it reads its data back.
  for (const Case& c : cases) EXPECT_EQ(IoOp::describePass(*c.op), c.text);
}

// The progress callback: the percent and the console line of each call.
template <class Test>
struct Progressing : Planned<Test> {
  using Planned<Test>::Planned;
  // As while pass index runs over total LBAs, shown on the console.
  void at(size_t index, uint64_t total) {
    // Sets the state the progress callback reads, without running a pass. Call plan first, since
    // index refers to the passes it builds. A total of 0 means that the LBA total is not known.
    this->m_interactive = true;
    this->m_currentIndex = index;
    this->m_progressTotal = total;
  }
};

// Drives the callback by hand and compares what it does with a table of steps. The tests build
// their passes with plan, set the running pass with at, and then call expectSteps. The console is
// declared before the two suites, so it is there before they are built and is destroyed after
// them.
class SuiteIoProgress : public SuiteIoTests {
 protected:
  // What the calls printed since the last look.
  std::string printed() { return console.printed(); }
  // One call of the callback with its IO type and remaining amount, and the percent and exact
  // console text expected afterwards. An empty line means that nothing may be printed.
  struct Step {
    QordexCmdlib::_QorIoType type;
    uint64_t remaining;
    uint8_t percent;
    std::string line;
  };
  void expectSteps(IoOp* test, std::initializer_list<Step> steps) {
    for (const Step& s : steps) {
      // The callback is static and gets its test through the last argument. Each step checks what
      // was printed since the step before, while the percent stays in the test, so the order of
      // the steps matters.
      IoOp::ioProgressNotifier(s.type, s.remaining, test);
      EXPECT_EQ(test->getPercent(), s.percent) << s.remaining;
      EXPECT_EQ(printed(), s.line) << s.remaining;
    }
  }
  qortest::CapturedConsole console;
  TestSuite onsite{CliOptionMap{}, CLI_SUITE_ONSITE_NTF};
  TestSuite standard{CliOptionMap{}, CLI_SUITE_STANDARD};
  // A line is wiped by returning to column 0, writing spaces over it and returning again.
  // Single-pass tests wipe 30 columns; tests that name the pass need 60 for their longer lines.
  const std::string blank30 = "\r" + std::string(30, ' ') + "\r";
  const std::string blank60 = "\r" + std::string(60, ' ') + "\r";
};

// Several passes: each line names the running pass; the passes to come
// count whole towards the percent.
TEST_F(SuiteIoProgress, ReadWriteNamesThePass) {
  auto* test = onsite.add<Progressing<ReadWrite>>(1ull, false, false, 0ull);
  test->plan();
  test->at(0, 100);
  expectSteps(test,
              {{QordexCmdlib::QOR_IO_SEQUENTIAL, 100, 50, blank60 + "[Test : Sequential Write] Remained LBA(s): 100"}});
  // Moves on to the second pass by hand. The lines must now name the read, and with nothing
  // remaining the line is wiped and not written again.
  test->at(1, 100);
  expectSteps(test,
              {{QordexCmdlib::QOR_IO_SEQUENTIAL, 40, 100, blank60 + "[Test : Sequential Read] Remained LBA(s): 40"},
               {QordexCmdlib::QOR_IO_SEQUENTIAL, 0, 100, blank60}});
}

TEST_F(SuiteIoProgress, TimedReadShowsSecondsLeft) {
  auto* test = onsite.add<Progressing<RandRead>>(60u, false);
  test->plan();
  test->at(0, 0);
  // With 45 of 60 seconds left, 15 are done, which is 25 percent. The next call reports 50 seconds
  // left, which would be 16 percent, but the percent must not go back; the line still shows the
  // 50. At 0 the line is wiped.
  expectSteps(test, {{QordexCmdlib::QOR_IO_RANDOM, 45, 25, blank30 + "Remained time: 45"},
                     {QordexCmdlib::QOR_IO_RANDOM, 50, 25, blank30 + "Remained time: 50"},
                     {QordexCmdlib::QOR_IO_RANDOM, 0, 100, blank30}});
}

TEST_F(SuiteIoProgress, CyclesAndLbasLeft) {
  auto* seek = standard.add<Progressing<RandSeek>>();
  seek->plan();
  seek->at(0, 0);
  // A pass bounded by cycles shows its line although the LBA total is 0, because the remaining
  // value counts cycles here.
  expectSteps(seek, {{QordexCmdlib::QOR_IO_RANDOM, 30000, 100, blank30 + "Remained cycle(s): 30000"}});
  auto* read = standard.add<Progressing<SeqRead>>();
  read->plan();
  read->at(0, 0);
  expectSteps(read, {{QordexCmdlib::QOR_IO_SEQUENTIAL, 600, 0, ""}});  // no total yet: nothing
  // The same remaining value as before, now with a total set, and the line appears.
  read->at(0, 1000);
  expectSteps(read, {{QordexCmdlib::QOR_IO_SEQUENTIAL, 600, 100, blank30 + "Remained LBA(s): 600"}});
}

// In verbose mode the engine's own lines would be torn by the progress
// lines: the percent moves, nothing is printed.
TEST_F(SuiteIoProgress, VerboseShowsNoLines) {
  TestSuite verbose(CliOptionMap{{"v", ""}}, CLI_SUITE_ONSITE_NTF);
  auto* test = verbose.add<Progressing<RandRead>>(60u, false);
  test->plan();
  test->at(0, 0);
  // 30 of 60 seconds left gives 50 percent. The console flag is set by at, so it is the "v" option
  // that keeps the line from being printed.
  expectSteps(test, {{QordexCmdlib::QOR_IO_RANDOM, 30, 50, ""}});
}

}  // namespace
