// The IO test engine against drives that fail: a drive that stops answering
// ends the run at once, on every route and for every kind of host failure;
// the search of a failed transfer sends at most a few retries more than the
// transfer has blocks; and what one run names and lists has a bound.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_lbaop.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace QordexCmdlib;
using qortest::libCode;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";
constexpr uint8_t kRead16 = 0x88;
constexpr uint8_t kAtaPassThrough16 = 0x85;
constexpr uint8_t kReadDmaExt = 0x25;

enum class Pass { Read, WriteReadBack, Verify };

std::unique_ptr<QorDexCmdLbaOp> makePass(Pass pass, uint8_t threads, uint64_t lba, uint64_t count, uint16_t blocks,
                                         uint8_t pattern = 0x00, bool verify = false) {
  switch (pass) {
    case Pass::WriteReadBack:
      return std::make_unique<QorDexCmdWriteIo>(kDrive, QOR_IO_SEQUENTIAL, threads, pattern, lba, count, false, blocks,
                                                0u, 0u, true, 0u, false, 0u);
    case Pass::Verify:
      return std::make_unique<QorDexLbaVerify>(kDrive, QOR_IO_SEQUENTIAL, threads, lba, count, false, blocks, 0u, 0u,
                                               0u, false, 0u);
    case Pass::Read:
      break;
  }
  return std::make_unique<QorDexCmdReadIo>(kDrive, QOR_IO_SEQUENTIAL, threads, pattern, lba, count, false, blocks,
                                           0u, 0u, verify, 0u, false, 0u, 0);
}

// The SCSI operation code or ATA command of a command the drive received
// (a SAT translator's ATA command from its ATA PASS-THROUGH(16) CDB, also
// when the command never reached the ATA side).
uint8_t commandCode(const QordexSim::SimCommandRecord& c) {
  if (!c.taskfile.empty()) return c.ataCommand();
  if (c.opcode() == kAtaPassThrough16 && c.cdb.size() == 16) return c.cdb[14];
  return c.opcode();
}
size_t countOf(QorTest::VirtualDrives& drives, uint8_t code) {
  size_t n = 0;
  for (const auto& c : drives.commands(0)) n += commandCode(c) == code;
  return n;
}

std::string lbaList(uint64_t first, uint64_t end) {
  std::string text;
  for (uint64_t lba = first; lba < end; ++lba) text += (text.empty() ? "" : ", ") + std::to_string(lba);
  return text;
}

class IoEngineFailures : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
};

}  // namespace

// A drive that stops answering (gone, an I/O error or a timeout in the host,
// a status without sense) after five transfers: the run ends with the
// command's own failure at the sixth, with one worker or three. Nothing
// else reaches the drive's media, the transfer is counted as failed, and no
// LBA is listed as failing, since the drive named none.
TEST_F(IoEngineFailures, DriveThatStopsAnsweringEndsTheRun) {
  struct Case {
    const char* name;
    std::string drive;
    Pass pass;
    uint8_t faulted;  // the command that gets no answer
    int code;
  };
  auto fault = [](const char* type, const char* filter, const char* extra) {
    return std::string(R"("faults": [{"type": ")") + type + R"(", )" + filter + ", " + extra +
           R"(, "after": 5, "times": 0}])";
  };
  const std::string sat = R"("attach": "sas", )";
  const Case cases[] = {
      {"SAS, drive gone", QorTest::sasDriveJson(fault("ioctl_failure", R"("opcode": "0x88")", R"("os_error": 19)")),
       Pass::Read, kRead16, 135},
      {"SAS, BUSY without sense", QorTest::sasDriveJson(fault("status", R"("opcode": "0x88")", R"("status": 8)")),
       Pass::Read, kRead16, 135},
      {"SAS verify, timeout", QorTest::sasDriveJson(fault("ioctl_failure", R"("opcode": "0x8F")", R"("os_error": 110)")),
       Pass::Verify, 0x8F, 137},
      {"SATA, drive gone",
       QorTest::sataDriveJson(fault("ioctl_failure", R"("ata_command": "0x25")", R"("os_error": 19)")), Pass::Read,
       kReadDmaExt, 135},
      {"SATA write, read-back I/O error",
       QorTest::sataDriveJson(fault("ioctl_failure", R"("ata_command": "0x25")", R"("os_error": 5)")),
       Pass::WriteReadBack, kReadDmaExt, 135},
      {"SATA behind SAT, timeout",
       QorTest::sataDriveJson(sat + fault("ioctl_failure", R"("ata_command": "0x25")", R"("os_error": 110)")),
       Pass::Read, kReadDmaExt, 135},
      {"SATA behind SAT, TASK SET FULL",
       QorTest::sataDriveJson(sat + fault("status", R"("ata_command": "0x25")", R"("status": 40)")), Pass::Read,
       kReadDmaExt, 135},
  };
  for (const Case& c : cases) {
    for (uint8_t threads : {1, 3}) {
      const std::string where = std::string(c.name) + ", " + std::to_string(threads) + " worker(s)";
      QorTest::VirtualDrives drives(c.drive);
      auto cmd = makePass(c.pass, threads, 0, 800, 8);
      EXPECT_EQ(libCode(cmd->execute()), c.code) << where;
      EXPECT_EQ(countOf(drives, c.faulted), 6u) << where;
      const QorDexCmdLbaOp::RunOutcome outcome = cmd->getRunOutcome();
      EXPECT_TRUE(outcome.driveLost) << where;
      if (threads == 1) {
        EXPECT_EQ(outcome.lostLba, 40u) << where;
      }
      EXPECT_EQ(cmd->failedLbaCount(), 0u) << where;
      const _QorLbaOpStatistics failed =
          c.pass == Pass::WriteReadBack ? cmd->getVerStatistics() : cmd->getOpStatistics();
      EXPECT_EQ(failed.cmdFailCount, 1u) << where;
      EXPECT_EQ(failed.lbaFailCount, 8u) << where;
    }
  }
}

// The drive stops answering while a medium error is searched: the search
// ends there, and the transfer, which failed while the drive answered,
// counts whole at its first LBA.
TEST_F(IoEngineFailures, DriveLostDuringASearchEndsIt) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(
      100000, R"("medium_errors": [1000, 1001, 1002, 1003], "faults": [{"type": "ioctl_failure", "opcode": "0x88", )"
              R"("os_error": 19, "after": 2, "times": 0}])"));
  auto cmd = makePass(Pass::Read, 1, 992, 64, 16);
  EXPECT_EQ(libCode(cmd->execute()), 135);
  EXPECT_EQ(countOf(drives, kRead16), 3u);  // the transfer, a retry that passed, one without answer
  EXPECT_TRUE(cmd->getRunOutcome().driveLost);
  EXPECT_EQ(std::vector<uint64_t>(cmd->failedLbaBegin(), cmd->failedLbaEnd()), std::vector<uint64_t>{992});
  EXPECT_EQ(cmd->getOpStatistics().lbaFailCount, 16u);
}

// However the drive names its failures and however many blocks of the
// transfer fail, one search sends at most the transfer's blocks plus
// kSearchSlack retries, and still names exactly the failing blocks.
TEST_F(IoEngineFailures, SearchRetriesStayWithinTheTransferAndAFew) {
  struct Bad {
    const char* name;
    uint64_t first, end;  // failing blocks [first, end) of the transfer [1000, 1064)
  };
  const Bad bads[] = {{"every block", 1000, 1064}, {"the last block", 1063, 1064}, {"a run inside", 1010, 1030}};
  std::vector<std::pair<std::string, std::string>> drives;
  for (const char* form : {"first_failing", "transfer_start", "none"})
    for (const char* physical : {"512", "4096"})
      drives.push_back({std::string("SAS, names ") + form + ", " + physical + " physical",
                        std::string(R"("medium_error_information": ")") + form + R"(", "physical_sector_size": )" +
                            physical});
  drives.push_back({"SATA", R"("physical_sector_size": 4096)"});
  for (const auto& [name, keys] : drives) {
    for (const Bad& bad : bads) {
      const std::string where = name + ", " + bad.name;
      const std::string errors = R"("medium_errors": [)" + lbaList(bad.first, bad.end) + "]";
      const bool sata = name == "SATA";
      QorTest::VirtualDrives sim(sata ? QorTest::sataDriveJson(R"("lba_count": 100000, )" + keys + ", " + errors)
                                      : QorTest::sasDriveOfBlocks(100000, keys + ", " + errors));
      auto cmd = makePass(Pass::Read, 1, 1000, 64, 64);
      EXPECT_EQ(libCode(cmd->execute()), 135) << where;
      EXPECT_LE(countOf(sim, sata ? kReadDmaExt : kRead16), 1 + 64 + QorDexCmdLbaOp::kSearchSlack) << where;
      std::vector<uint64_t> expected;
      for (uint64_t lba = bad.first; lba < bad.end; ++lba) expected.push_back(lba);
      EXPECT_EQ(std::vector<uint64_t>(cmd->failedLbaBegin(), cmd->failedLbaEnd()), expected) << where;
    }
  }
}

// A drive whose every read fails: the run names kMaxNamedBlocks blocks one
// by one, lists later failed transfers by their first LBA up to
// kMaxListedLbas entries in all, and counts every failure; the bounds hold
// for the run, however many workers share it. A read compared with data it
// does not find lists kMaxListedLbas mismatching blocks.
TEST_F(IoEngineFailures, WhatOneRunNamesAndListsIsBounded) {
  constexpr uint64_t kTransfers = 5000;
  const uint64_t named = QorDexCmdLbaOp::kMaxNamedBlocks;
  for (uint8_t threads : {1, 4}) {
    const std::string where = std::to_string(threads) + " worker(s)";
    QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(
        100000, R"("physical_sector_size": 512, )" + QorTest::checkConditionFault(kRead16, 3, 0x11, 0)));
    auto cmd = makePass(Pass::Read, threads, 0, 8 * kTransfers, 8);
    EXPECT_EQ(libCode(cmd->execute()), 135) << where;
    const QorDexCmdLbaOp::RunOutcome outcome = cmd->getRunOutcome();
    EXPECT_TRUE(outcome.searchCut && outcome.failedListCut && !outcome.driveLost) << where;
    const std::vector<uint64_t> listed(cmd->failedLbaBegin(), cmd->failedLbaEnd());
    ASSERT_EQ(listed.size(), QorDexCmdLbaOp::kMaxListedLbas) << where;
    if (threads == 1) {
      // The blocks of the first transfers, then the transfers that follow.
      for (uint64_t i = 0; i < named; ++i) ASSERT_EQ(listed[i], i) << where;
      for (uint64_t i = named; i < listed.size(); ++i) ASSERT_EQ(listed[i], named + 8 * (i - named)) << where;
    }
    const _QorLbaOpStatistics stats = cmd->getOpStatistics();
    EXPECT_EQ(stats.cmdFailCount, named + kTransfers - named / 8) << where;
    EXPECT_EQ(stats.lbaFailCount, 8 * kTransfers) << where;
    EXPECT_EQ(countOf(drives, kRead16), kTransfers + named) << where;
  }
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(100000));
  auto compared = makePass(Pass::Read, 1, 0, 8 * kTransfers, 8, 0x5A, true);
  EXPECT_EQ(libCode(compared->execute()), 133);
  EXPECT_EQ(compared->mismatchLbaCount(), QorDexCmdLbaOp::kMaxListedLbas);
  EXPECT_TRUE(compared->getRunOutcome().mismatchListCut);
}
