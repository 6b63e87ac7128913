// The boundary write and butterfly seek tests of the suites on simulated
// drives: what each writes or verifies, their reports and items, failures,
// refused ranges and the progress lines.
#include <gtest/gtest.h>

#include <string>

#include "cli/qordex_applog.h"
#include "common/diagnostics/qordex_custom_test_boundary.h"
#include "common/diagnostics/qordex_custom_test_butterfly.h"
#include "testutil/captured_console.h"
#include "testutil/custom_test_suite.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using qortest::details;
using qortest::numberItem;
using qortest::titleItems;
using qortest::libCode;
using qortest::TestSuite;
using Boundary = CliCmdCustomTests::CliCustomTestBoundaryWrite;
using Butterfly = CliCmdCustomTests::CliCustomTestButterflySeek;
using BoundaryCmd = QordexCmdlib::QorDexCmdBoundaryWrite;
using ButterflyCmd = QordexCmdlib::QorDexCmdButterflySeek;
using WriteRecord = QordexSim::SimMedia::WriteRecord;

std::string textOf(const CliContainerItem& items, const char* key) {
  auto* item = dynamic_cast<CliStrItem*>(items.findChild(key));
  return item != nullptr ? item->value : "<none>";
}

// Googletest builds a new fixture for each test, so these members are constructed before a test's
// body and destroyed after it, and no test inherits them from another.
class SuiteSeekTests : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
};

// 512-byte blocks: 200,000 single-block writes at each end of the drive and
// none between.
TEST_F(SuiteSeekTests, BoundaryWriteWritesBothEndsOnly) {
  // The two zones of 200,000 blocks leave a gap of 100 here: the first covers LBAs 0-199999, the
  // second starts at 400100 - 200000 = 200100, and LBAs 200000-200099 must stay unwritten. With
  // 400,000 blocks or fewer there would be no gap to prove anything about.
  constexpr uint64_t kBlocks = 400100;
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(kBlocks));
  TestSuite suite(CliOptionMap{{"devid", "0"}, {"w", ""}}, CLI_SUITE_EXTENDED);
  Boundary* test = suite.add<Boundary>();
  ASSERT_EQ(suite.execute(false), 0u);
  EXPECT_EQ(test->getPercent(), 100);

  const auto& written = drives.drive(0).media().writeRecord();
  // The size is asserted before the loop because the loop indexes up to 200000 + 199999 = 399999.
  // The exact count also rules out a write in the gap, since each record is then accounted for
  // below.
  ASSERT_EQ(written.size(), 400000u);
  // The record is compared by position, so this checks the order too: the whole low zone is
  // written in ascending order before the high zone starts. The last step, n = 199999, expects LBA
  // 400099, the drive's last.
  for (uint64_t n = 0; n < 200000; ++n) {
    ASSERT_EQ(written[n], (WriteRecord{n, 1})) << n;
    ASSERT_EQ(written[200000 + n], (WriteRecord{kBlocks - 200000 + n, 1})) << n;
  }
  EXPECT_NE(details(*test).find("\nBoundary-write IO statistics\n" + std::string(40, '-') +
                                "\nOperation status            : passed\n"
                                "Command success count       : 400000\n" +
                                std::string(40, '-') + "\n\n"),
            std::string::npos)
      << details(*test);
  CliObjectItem items = titleItems(*test);
  EXPECT_EQ(numberItem(items, "Success command count"), 400000u);
  EXPECT_EQ(textOf(items, "Operation Status"), "PASS");
  // A passed run leaves the key out altogether rather than reporting LBA 0, which would be a valid
  // failing address.
  EXPECT_EQ(items.findChild("Failed LBA"), nullptr);
}

// One unwritable block ends the run at once: the code 136 is both the test's status and the
// suite's result, the text report stays empty, and the result object still tells how far the
// writes came.
TEST_F(SuiteSeekTests, BoundaryWriteEndsAtTheFailingLba) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(500000, R"("write_errors": [150])"));
  TestSuite suite(CliOptionMap{{"devid", "0"}, {"w", ""}}, CLI_SUITE_EXTENDED);
  Boundary* test = suite.add<Boundary>();
  EXPECT_EQ(libCode(suite.execute(false)), 136);
  EXPECT_EQ(libCode(test->getStatus()), 136);
  EXPECT_EQ(drives.drive(0).media().writeRecord().size(), 150u) << "LBAs 0-149";
  EXPECT_EQ(details(*test), "") << "no statistics after a failed write";
  CliObjectItem items = titleItems(*test);
  EXPECT_EQ(textOf(items, "Operation Status"), "FAIL");
  // Both numbers are 150 because the writes start at LBA 0 and take one block each: LBAs 0-149
  // succeed, which is 150 commands, and the next address is the failing one.
  EXPECT_EQ(numberItem(items, "Failed LBA"), 150u);
  EXPECT_EQ(numberItem(items, "Success command count"), 150u);
}

// Without the write permission the suite never runs the test; on a
// host-managed drive the test refuses itself; in both nothing is written.
TEST_F(SuiteSeekTests, BoundaryWriteWritesNothingWhenNotAllowed) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  {
    TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_EXTENDED);
    Boundary* test = suite.add<Boundary>();
    // A skipped test does not count as a failure, so the suite still returns 0.
    EXPECT_EQ(suite.execute(false), 0u);
    EXPECT_EQ(test->getMessage(), "Skipped ('write' test is not selected)");
  }
  {
    TestSuite suite(CliOptionMap{{"devid", "0"}, {"w", ""}}, CLI_SUITE_EXTENDED);
    Boundary* test = suite.add<Boundary>();
    ASSERT_EQ(test->prepare(), 0u);
    // The simulated drive is a plain SAS one, so the restriction is set on the suite by hand and
    // run() is called directly, without going through the suite's own run.
    suite.setRestriction(20);
    EXPECT_EQ(libCode(test->run("PHYSICALDRIVE0", false)), 200);
    EXPECT_EQ(test->getPercent(), 100);
  }
  // Both blocks use the same simulated drive, so this one look at its record covers the skipped
  // run and the refused one.
  EXPECT_TRUE(drives.drive(0).media().writeRecord().empty());
}

// Seven failing LBAs on a one-sweep run over LBAs 0-99: all listed in
// ascending order, four a line; the verifies go on past each failure.
TEST_F(SuiteSeekTests, ButterflyListsEveryFailedLba) {
  // The failing LBAs are given out of order on purpose: an ascending list in the report then shows
  // that it was sorted and not just copied from the drive's settings.
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000, R"("medium_errors": [90, 3, 41, 7, 12, 60, 25])"));
  TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
  Butterfly* test = suite.add<Butterfly>(1u, 0ull, 99ull);
  EXPECT_EQ(libCode(suite.execute(false)), 137);
  EXPECT_EQ(test->getSenseCode().key, 3) << "the medium error's sense";
  const std::string dashes67(67, '-');
  // The addresses are printed as ten hex digits with a space after each, also the last of a line:
  // 12 is 0xc, 25 is 0x19, 41 is 0x29, 60 is 0x3c and 90 is 0x5a. Seven entries make one full line
  // of four and one of three. The text is compared whole, so a changed space or blank line fails
  // the test.
  const std::string expected =
      "\nPHYSICALDRIVE0: Butterfly seek test\n" + std::string(57, '-') + "\n" +
      "Butterfly Seek command count                      : 100\n"
      "Butterfly Seek LBA count                          : 100\n"
      "Butterfly Seek command failure count              : 7\n"
      "Butterfly Seek LBA failure count                  : 7\n" +
      std::string(57, '-') + "\n\n\n" + dashes67 + "\nPHYSICALDRIVE0:  Butterfly operation failed on following LBA(s)::\n" +
      dashes67 +
      "\n0x0000000003 0x0000000007 0x000000000c 0x0000000019 \n"
      "0x0000000029 0x000000003c 0x000000005a \n"
      "Total: 7\n\n"
      "\nPHYSICALDRIVE0:  Butterfly operation on all LBA(s) in given range 'failed' on device.\n\n";
  EXPECT_EQ(details(*test), expected);
  CliObjectItem items = titleItems(*test);
  // Failed verifies are included in the sent and done counts, so both are 100 for LBAs 0-99 and
  // not 93.
  EXPECT_EQ(numberItem(items, "Command sent"), 100u);
  EXPECT_EQ(numberItem(items, "LBA done"), 100u);
  EXPECT_EQ(numberItem(items, "Command failed"), 7u);
  EXPECT_EQ(numberItem(items, "LBA failed"), 7u);
  CliObjectItem progress("");
  EXPECT_EQ(test->addProgressData(progress), 0u);
  EXPECT_EQ(progress.childCount(), 0u) << "no command after the run";
}

// An end of 0 stands for the drive's last LBA, here 63, so a start and end of 0 cover the whole
// drive and not just its first block.
TEST_F(SuiteSeekTests, ButterflyPassesToTheLastLba) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(64));
  TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
  Butterfly* test = suite.add<Butterfly>(2u, 0ull, 0ull);
  ASSERT_EQ(suite.execute(false), 0u);
  // Two cycles over 64 blocks count 96 LBAs, not 2 x 64 = 128, so the expected number cannot be
  // had by multiplying the range by the cycles.
  EXPECT_NE(details(*test).find("Butterfly Seek LBA count                          : 96\n"), std::string::npos)
      << details(*test);
  EXPECT_NE(details(*test).find("in given range 'passed' on device.\n"), std::string::npos);
  EXPECT_EQ(details(*test).find("following LBA(s)"), std::string::npos);
}

TEST_F(SuiteSeekTests, ButterflyRefusedRanges) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1000));
  struct Case {
    const char* name;
    uint32_t cycles;
    uint64_t start, end;
    int code;
  };
  // The last valid LBA is 999, so 1000 is the first address refused. The third case has an end of
  // 0 below its start, yet gives 91 and not 160, because an end of 0 is not taken as an address.
  // The first case has a valid range, which leaves the cycle count as the only reason to refuse.
  const Case cases[] = {
      {"no cycles", 0, 0, 0, 25},
      {"end below the start", 1, 500, 400, 160},
      {"start past the last LBA", 1, 1000, 0, 91},
      {"end past the last LBA", 1, 0, 1000, 91},
  };
  for (const Case& c : cases) {
    // Each case gets its own suite and test, so the percent and the empty details cannot be left
    // over from the case before. A refused run must still end at 100 percent.
    TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
    Butterfly* test = suite.add<Butterfly>(c.cycles, c.start, c.end);
    ASSERT_EQ(test->prepare(), 0u);
    EXPECT_EQ(libCode(test->run("PHYSICALDRIVE0", false)), c.code) << c.name;
    EXPECT_EQ(test->getPercent(), 100) << c.name;
    EXPECT_EQ(details(*test), "") << c.name;
  }
  // Other commands may reach the drive before the range is refused, so only opcode 0x8F, the SCSI
  // VERIFY(16), has to be absent.
  EXPECT_TRUE(drives.commands(0).empty() ||
              std::none_of(drives.commands(0).begin(), drives.commands(0).end(),
                           [](const auto& c) { return c.opcode() == 0x8F; }))
      << "nothing verified";
}

// The progress callbacks: the percent and the console line of each call.
template <class Test>
struct Interactive : Test {
  using Test::Test;
  // The flag is a member of the base class, so a derived type is needed to set it. The "this->" is
  // required because the base depends on the template parameter and a bare name would not be
  // looked up there.
  void beInteractive() { this->m_interactive = true; }
};

class SuiteSeekProgress : public SuiteSeekTests {
 protected:
  // What the calls printed since the last look.
  std::string printed() { return console.printed(); }
  qortest::CapturedConsole console;
  // The suite is never executed in these tests. It only holds the test object, and the notifiers
  // are called directly with made-up stages and counts.
  TestSuite suite{CliOptionMap{}};
};

TEST_F(SuiteSeekProgress, BoundaryWrite) {
  auto* test = suite.add<Interactive<Boundary>>();
  test->beInteractive();
  // A carriage return, 40 spaces and another carriage return wipe the previous line, so a shorter
  // text leaves no remains of a longer one.
  const std::string blank = "\r" + std::string(40, ' ') + "\r";
  struct Step {
    BoundaryCmd::_NtfStage stage;
    uint64_t total, remaining;
    uint8_t percent;
    std::string line;
  };
  // The percent is the share done: (400 - 300) / 400 gives 25. The steps share one test object, so
  // their order matters: the fifth alone would come to about 2 percent, but the value stays at the
  // 75 already reached, while its line is still printed. A total of 0 changes and prints nothing.
  // The stage picks the range number, and the finished stage only wipes the line.
  const Step steps[] = {
      {BoundaryCmd::QOR_BW_FIRST_ZONE, 400, 400, 0, ""},  // nothing done yet: nothing shown
      {BoundaryCmd::QOR_BW_FIRST_ZONE, 0, 0, 0, ""},
      {BoundaryCmd::QOR_BW_FIRST_ZONE, 400, 300, 25, blank + "[Range:1] Remained LBA(s): 300"},
      {BoundaryCmd::QOR_BW_SECOND_ZONE_LAST, 400, 100, 75, blank + "[Range:2] Remained LBA(s): 100"},
      {BoundaryCmd::QOR_BW_FIRST_ZONE_LAST, 400, 390, 75, blank + "[Range:1] Remained LBA(s): 390"},
      {BoundaryCmd::QOR_BW_FINISHED, 400, 0, 100, blank},
  };
  for (const Step& s : steps) {
    Boundary::writeProgressNotifier(s.stage, s.total, s.remaining, test);
    EXPECT_EQ(test->getPercent(), s.percent) << s.remaining;
    // Each step reads the console, also where nothing is expected, so that the next step sees only
    // its own output.
    EXPECT_EQ(printed(), s.line) << s.remaining;
  }
}

TEST_F(SuiteSeekProgress, ButterflySeek) {
  auto* test = suite.add<Interactive<Butterfly>>(1u, 0ull, 0ull);
  test->beInteractive();
  // The wipe is 30 characters wide here, against 40 for the boundary write.
  const std::string blank = "\r" + std::string(30, ' ') + "\r";
  struct Step {
    ButterflyCmd::_NtfStage stage;
    uint64_t total, remaining;
    uint8_t percent;
    std::string line;
  };
  // Unlike the boundary write, the percent here follows the counts downwards too: after 100 the
  // last step gives (200 - 10) / 200 = 95. With a total of 0 the line is still wiped and the
  // percent stays 0. When nothing remains, or the stage is finished, no count follows the wipe.
  const Step steps[] = {
      {ButterflyCmd::QOR_BFS_PREPARING, 0, 0, 0, blank},
      {ButterflyCmd::QOR_BFS_RUNNING, 200, 150, 25, blank + "Remained Lba(s): 150"},
      {ButterflyCmd::QOR_BFS_RUNNING, 200, 0, 100, blank},
      {ButterflyCmd::QOR_BFS_FINISHED, 200, 10, 95, blank},
  };
  for (const Step& s : steps) {
    Butterfly::seekProgressNotifier(s.stage, s.total, s.remaining, test);
    EXPECT_EQ(test->getPercent(), s.percent) << s.remaining;
    EXPECT_EQ(printed(), s.line) << s.remaining;
  }
}

}  // namespace
