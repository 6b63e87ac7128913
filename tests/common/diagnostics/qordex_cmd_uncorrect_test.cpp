// The uncorrectable write and recover commands: how many device operations
// a range takes on each transport, what the medium holds afterwards, where
// a failing recovery stops, and the success lines.
#include "common/diagnostics/qordex_cmd_uncorrect.h"

#include <gtest/gtest.h>

#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"

namespace {

using QordexHandlers::CliCmdRecoverUncorretable;
using QordexHandlers::CliCmdWriteUncorretable;
using QordexSim::SimCommandRecord;

// In decimal this is 1048576, so the 1048578 given as a write error in the recovery test is kStart
// + 2, the third block of its range. Change one and the other has to follow.
constexpr uint64_t kStart = 0x100000;

// Both numbers go in as decimal text, so the command under test does the parsing: a count of
// 0x10000 arrives as "65536".
CliOptionMap rangeOptions(uint64_t lba, uint64_t count) {
  return {{"devid", "0"}, {"lba", std::to_string(lba)}, {"count", std::to_string(count)}};
}

// WRITE UNCORRECTABLE EXT on the ATA side, WRITE LONG (16) on SCSI.
size_t markOperations(QorTest::VirtualDrives& drives) {
  // Each comparison adds 0 or 1. The path is looked at first because it decides whether the ATA
  // command or the SCSI opcode is the one to compare.
  size_t marks = 0;
  for (const SimCommandRecord& c : drives.commands(0))
    marks += c.path == SimCommandRecord::Path::Ata ? c.ataCommand() == 0x45 : c.opcode() == 0x9F;
  return marks;
}

TEST(Uncorrectable, WriteMarksTheRangeInOneOperationOnSataAndOnePerLbaOnSas) {
  struct Case {
    const char* name;
    std::string json;
    size_t operations;
  } cases[] = {{"sata", QorTest::sataDriveJson(), 1}, {"sas", QorTest::sasDriveJson(), 10}};
  // Each case gets its own drives, so the operations of the SATA case can't leak into the count
  // for SAS.
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(c.json);
    CliOptionMap options = rangeOptions(kStart, 10);
    CliCmdWriteUncorretable write(options);
    ASSERT_EQ(write.execute(true), 0u) << c.name;
    EXPECT_EQ(markOperations(drives), c.operations) << c.name;
    auto& media = drives.drive(0).media();
    // These four lookups pin both edges of the range: nothing marked below kStart, the first mark
    // at kStart, the last block kStart + 9 marked, and nothing from kStart + 10 on.
    EXPECT_FALSE(media.firstUncorrectable(0, kStart).has_value()) << c.name;
    EXPECT_EQ(media.firstUncorrectable(kStart, 10), kStart) << c.name;
    EXPECT_EQ(media.firstUncorrectable(kStart + 9, 1), kStart + 9) << c.name;
    EXPECT_FALSE(media.firstUncorrectable(kStart + 10, 100).has_value()) << c.name;
  }
}

// The recovery rewrites one block at a time and stops at the first write
// that fails: the blocks after it keep their mark.
TEST(Uncorrectable, RecoverStopsAtTheFirstFailingLba) {
  for (const std::string& json : {QorTest::sataDriveJson(R"("write_errors": [1048578])"),
                                  QorTest::sasDriveJson(R"("write_errors": [1048578])")}) {
    QorTest::VirtualDrives drives(json);
    auto& media = drives.drive(0).media();
    // The marks are put straight on the medium, so the test doesn't depend on the write command.
    for (uint64_t n = 0; n < 5; ++n) media.markUncorrectable(kStart + n);
    CliOptionMap options = rangeOptions(kStart, 5);
    CliCmdRecoverUncorretable recover(options);
    EXPECT_NE(recover.execute(true), 0u);
    EXPECT_NE(recover.getStatus(), 0u);
    // With the write to kStart + 2 failing, blocks 0 and 1 are repaired and block 2 is the first
    // still marked. The last lookup starts behind the failing block and shows that the recovery
    // did not skip over it and go on.
    EXPECT_FALSE(media.firstUncorrectable(kStart, 2).has_value());
    EXPECT_EQ(media.firstUncorrectable(kStart, 5), kStart + 2);
    EXPECT_EQ(media.firstUncorrectable(kStart + 3, 2), kStart + 3);
  }
}

TEST(Uncorrectable, OptionsThatDoNotConvertGive35) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  // The first count is 65536, one more than 16 bits hold; the second map has an lba that is no
  // number; in the third, lba and count are fine and "ns" is what gets it refused.
  for (CliOptionMap options : {rangeOptions(kStart, 0x10000), CliOptionMap{{"devid", "0"}, {"lba", "x1"}},
                               CliOptionMap{{"devid", "0"}, {"lba", "0x100000"}, {"count", "1"}, {"ns", "0"}}}) {
    CliCmdWriteUncorretable write(options);
    EXPECT_EQ(write.execute(true) & 0xFFFF, 35u);
  }
  // Counted once after all three maps, since they share the drive: a refused command must not have
  // marked anything.
  EXPECT_EQ(markOperations(drives), 0u);
}

TEST(UncorrectableRuns, SuccessLinesAndAFailure) {
  qortest::ProgramRuns runs;
  // The leading newline and the blank line after the message are part of what is matched. The
  // recovery below uses the short spellings "uc" and "r" on the same range.
  qortest::ChildResult w = runs.run({"uncorrect", "write", "0", "0x100000", "3"});
  EXPECT_EQ(w.exitCode, 0) << w.err;
  EXPECT_NE(w.out.find("\nPHYSICALDRIVE0: Write uncorrectable operation on all LBA(s) in given range completed "
                       "successfully.\n\n"),
            std::string::npos)
      << w.out;
  qortest::ChildResult r = runs.run({"uc", "r", "0", "0x100000", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\nPHYSICALDRIVE0: Recover uncorrectable operation on all LBA(s) in given range completed "
                       "successfully.\n\n"),
            std::string::npos)
      << r.out;
  // Apart from the count this is the first run again, so the failure comes from 101 in place of 3.
  qortest::ChildResult bad = runs.run({"uncorrect", "write", "0", "0x100000", "101"});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_EQ(bad.out.find("completed successfully"), std::string::npos);
}

}  // namespace
