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

// The drive, and the route to it, of a test case: the fault keys go into a
// SAS drive, a SATA drive on a SATA port, or one behind a SAS adapter (SAT).
enum class Route { Sas, Sata, Sat };
const char* routeName(Route route) { return route == Route::Sas ? "SAS" : route == Route::Sata ? "SATA" : "SAT"; }
std::string driveOn(Route route, const std::string& faults) {
  switch (route) {
    case Route::Sas: return QorTest::sasDriveJson(faults);
    case Route::Sata: return QorTest::sataDriveJson(faults);
    case Route::Sat: break;
  }
  return QorTest::sataDriveJson(R"("attach": "sas", )" + faults);
}
// The command a pass sends on a route, as the drive receives it, with the
// filter of a fault on it.
uint8_t faultedCommand(Route route, Pass pass) {
  if (route == Route::Sas) return pass == Pass::Verify ? 0x8F : kRead16;
  return pass == Pass::Verify ? 0x42 : kReadDmaExt;
}
std::string filterOf(Route route, Pass pass) {
  const uint8_t code = faultedCommand(route, pass);
  return std::string(route == Route::Sas ? R"("opcode": ")" : R"("ata_command": ")") + "0x" +
         "0123456789ABCDEF"[code >> 4] + "0123456789ABCDEF"[code & 15] + "\"";
}
int failureCode(Pass pass) { return pass == Pass::Verify ? 137 : 135; }
const char* passName(Pass pass) {
  return pass == Pass::Read ? "read" : pass == Pass::Verify ? "verify" : "write, read-back";
}

}  // namespace

// A drive that stops answering (gone, an I/O error, a timeout or EBUSY in
// the host) after five transfers, on every route and in every pass, with
// one worker or three: the sixth transfer is sent once more, and when that
// goes unanswered too the run ends with the pass's own failure code. The
// transfer is a failed command, and no LBA is listed or counted as failing,
// since the drive named none.
TEST_F(IoEngineFailures, DriveThatStopsAnsweringEndsTheRunAfterOneMoreAsk) {
  for (Route route : {Route::Sas, Route::Sata, Route::Sat})
    for (Pass pass : {Pass::Read, Pass::WriteReadBack, Pass::Verify})
      for (int osError : {19, 5, 110, 16})
        for (uint8_t threads : {1, 3}) {
          if (route == Route::Sas && pass == Pass::WriteReadBack) continue;  // the SATA read-back stands for it
          const std::string where = std::string(routeName(route)) + " " + passName(pass) + ", errno " +
                                    std::to_string(osError) + ", " + std::to_string(threads) + " worker(s)";
          QorTest::VirtualDrives drives(driveOn(route, R"("faults": [{"type": "ioctl_failure", )" +
                                                           filterOf(route, pass) + R"(, "os_error": )" +
                                                           std::to_string(osError) + R"(, "after": 5, "times": 0}])"));
          auto cmd = makePass(pass, threads, 0, 800, 8);
          EXPECT_EQ(qortest::moduleCode(cmd->execute()), "4/" + std::to_string(failureCode(pass))) << where;
          EXPECT_EQ(countOf(drives, faultedCommand(route, pass)), 7u) << where;
          const QorDexCmdLbaOp::RunOutcome outcome = cmd->getRunOutcome();
          EXPECT_TRUE(outcome.end == _QorDriveOutcome::QOR_RUN_LOST) << where;
          if (threads == 1) {
            EXPECT_EQ(outcome.endLba, 40u) << where;
          }
          EXPECT_EQ(cmd->failedLbaCount(), 0u) << where;
          const _QorLbaOpStatistics failed =
              pass == Pass::WriteReadBack ? cmd->getVerStatistics() : cmd->getOpStatistics();
          EXPECT_EQ(failed.cmdFailCount, 1u) << where;
          EXPECT_EQ(failed.lbaFailCount, 0u) << where;
        }
}

// BUSY and TASK SET FULL are the target's answer that it did not run the
// command: it is sent again after a pause, kDriveBusyRetries times with
// pauses that double, the last one ending where the drive's busy spell
// (which the sends themselves take time of too) reaches its bound. A target
// busy for good ends the run after them.
TEST_F(IoEngineFailures, TargetBusyForGoodEndsTheRunAfterItsRetries) {
  for (Route route : {Route::Sas, Route::Sat})
    for (int status : {8, 40}) {
      const std::string where = std::string(routeName(route)) + ", SCSI status " + std::to_string(status);
      QorTest::QuickSleeper sleeps;
      QorTest::VirtualDrives drives(driveOn(route, R"("faults": [{"type": "status", "status": )" +
                                                       std::to_string(status) + ", " +
                                                       filterOf(route, Pass::Read) + R"(, "after": 5, "times": 0}])"));
      auto cmd = makePass(Pass::Read, 1, 0, 800, 8);
      EXPECT_EQ(libCode(cmd->execute()), 135) << where;
      EXPECT_EQ(countOf(drives, faultedCommand(route, Pass::Read)), 6 + kDriveBusyRetries) << where;
      const QorDexCmdLbaOp::RunOutcome outcome = cmd->getRunOutcome();
      EXPECT_TRUE(outcome.end == _QorDriveOutcome::QOR_RUN_BUSY) << where;
      EXPECT_EQ(outcome.endLba, 40u) << where;
      EXPECT_EQ(cmd->failedLbaCount(), 0u) << where;
      unsigned pause = kDriveBusyPauseMs, paused = 0;
      for (unsigned retry = 0; retry + 1 < kDriveBusyRetries; ++retry, pause *= 2)
        EXPECT_EQ(sleeps.count(pause), 1u) << where << ", pause of " << pause << " ms";
      unsigned pauses = 0;
      for (const auto& [ms, count] : sleeps.counts()) pauses += count, paused += ms * count;
      EXPECT_EQ(pauses, kDriveBusyRetries) << where;
      EXPECT_LE(paused, DezozuDevlib::kDriveBusyWaitMs) << where << ": paused past the spell's bound";
      EXPECT_GT(paused, DezozuDevlib::kDriveBusyWaitMs - pause / 2) << where << ": the last pause cut short";
    }
}

// One event, after which the drive answers as before, leaves the run going
// over every transfer, on every route, in every pass, for a transfer of
// many blocks and for one of a single block, and the run passes. BUSY once
// is only a pause, counted. A failure without the drive's answer, or with a
// bare status, sent once more, completes: a transient. A failure the drive
// answered (ABORTED COMMAND, MEDIUM ERROR, ATA ABRT, UNC, ICRC) whose blocks
// all pass when searched, or whose one block passes when asked again, is a
// transient too, no LBA of it listed. A write searched writes its own
// pattern, and every block written is read back holding it. Registers that
// never came back after a verify the translator ended GOOD are a completed
// verify, on the native route as on the SAT route.
TEST_F(IoEngineFailures, OneEventLeavesTheRunGoingAndPassing) {
  struct Event {
    const char* name;
    std::vector<Route> routes;
    std::string fault;  // the fault's own keys
    bool transient;
  };
  const std::string ioctl = R"("type": "ioctl_failure", "os_error": )";
  const std::string ata = R"("type": "ata_error", "status": "0x51", "error": )";
  const std::vector<Route> all = {Route::Sas, Route::Sata, Route::Sat};
  const Event events[] = {
      {"BUSY", all, R"("type": "status", "status": 8)", false},
      {"TASK SET FULL", all, R"("type": "status", "status": 40)", false},
      {"TASK ABORTED", all, R"("type": "status", "status": 64)", true},
      {"timeout", all, ioctl + "110", true},
      {"EIO", all, ioctl + "5", true},
      {"EBUSY", all, ioctl + "16", true},
      {"ABORTED COMMAND", {Route::Sas, Route::Sat}, R"("type": "check_condition", "sense_key": 11, "asc": 0)", true},
      {"MEDIUM ERROR", {Route::Sas}, R"("type": "check_condition", "sense_key": 3, "asc": 17)", true},
      {"ATA ABRT", {Route::Sata}, ata + R"("0x04")", true},
      {"ATA UNC", {Route::Sata}, ata + R"("0x40")", true},
      {"ATA ICRC ABRT", {Route::Sata}, ata + R"("0x84")", true},
  };
  struct Size {
    uint64_t count;
    uint16_t blocks;
  };
  for (const Event& event : events)
    for (Route route : event.routes)
      for (Pass pass : {Pass::Read, Pass::WriteReadBack, Pass::Verify})
        for (const Size size : {Size{800, 8}, Size{80, 1}}) {
          if (route == Route::Sas && pass == Pass::WriteReadBack) continue;
          std::string keys = event.fault + ", " + filterOf(route, pass);
          // A SAT translator's own answers are to the ATA PASS-THROUGH CDB.
          if (route == Route::Sat && event.fault.find("check_condition") != std::string::npos)
            keys += R"(, "opcode": "0x85")";
          const std::string where = std::string(event.name) + ", " + routeName(route) + " " + passName(pass) +
                                    ", " + std::to_string(size.blocks) + " block(s) a transfer";
          QorTest::VirtualDrives drives(driveOn(route, R"("faults": [{)" + keys + R"(, "after": 5, "times": 1}])"));
          auto cmd = makePass(pass, 1, 0, size.count, size.blocks, 0xA5);
          EXPECT_EQ(cmd->execute(), 0u) << where;
          const QorDexCmdLbaOp::RunOutcome outcome = cmd->getRunOutcome();
          EXPECT_FALSE(outcome.runEnded()) << where;
          EXPECT_EQ(cmd->getOpStatistics().cmdCount, size.count / size.blocks) << where;
          EXPECT_EQ(cmd->getOpStatistics().cmdFailCount, 0u) << where;
          EXPECT_EQ(cmd->failedLbaCount(), 0u) << where;
          EXPECT_EQ(outcome.transientFailures, event.transient ? 1u : 0u) << where;
          EXPECT_EQ(outcome.busyRetries, event.transient ? 0u : 1u) << where;
          if (pass == Pass::WriteReadBack) {
            EXPECT_EQ(cmd->getVerStatistics().lbaCount, size.count) << where;
            EXPECT_EQ(cmd->mismatchLbaCount(), 0u) << where;
          }
        }
  for (Route route : {Route::Sata, Route::Sat}) {
    QorTest::VirtualDrives drives(driveOn(
        route, R"("faults": [{"type": "registers_dropped", "ata_command": "0x42", "after": 5, "times": 1}])"));
    auto cmd = makePass(Pass::Verify, 1, 0, 800, 8);
    EXPECT_EQ(cmd->execute(), 0u) << routeName(route);
    EXPECT_EQ(cmd->getRunOutcome().transientFailures, 0u) << routeName(route);
  }
}

// A drive that refuses the command for a reason it gives ends the run there
// with that reason, and no LBA is listed: it is reserved by another host, a
// format or sanitize is under way, it is not ready, or it answers a bare
// status again when asked once more.
TEST_F(IoEngineFailures, RefusalEndsTheRunWithItsReasonAndNoLba) {
  struct Case {
    const char* name;
    std::vector<Route> routes;
    std::string fault;
    DezozuDevlib::_QorRefusal refusal;
  };
  const std::string notReady = R"("type": "check_condition", "sense_key": 2, "asc": 4, "ascq": )";
  const Case cases[] = {
      {"RESERVATION CONFLICT", {Route::Sas, Route::Sata, Route::Sat}, R"("type": "status", "status": 24)",
       DezozuDevlib::QOR_REFUSAL_RESERVED},
      {"TASK ABORTED for good", {Route::Sas, Route::Sata, Route::Sat}, R"("type": "status", "status": 64)",
       DezozuDevlib::QOR_REFUSAL_STATUS},
      {"not ready", {Route::Sas}, notReady + "0", DezozuDevlib::QOR_REFUSAL_NOT_READY},
      {"format in progress", {Route::Sas}, notReady + "4", DezozuDevlib::QOR_REFUSAL_FORMATTING},
      {"sanitize in progress", {Route::Sas}, notReady + "27", DezozuDevlib::QOR_REFUSAL_SANITIZING},
  };
  for (const Case& c : cases)
    for (Route route : c.routes) {
      const std::string where = std::string(c.name) + ", " + routeName(route);
      QorTest::VirtualDrives drives(driveOn(
          route, R"("faults": [{)" + c.fault + ", " + filterOf(route, Pass::Read) + R"(, "after": 5, "times": 0}])"));
      auto cmd = makePass(Pass::Read, 1, 0, 800, 8);
      const qor_status_t status = cmd->execute();
      EXPECT_NE(status, 0u) << where;
      const QorDexCmdLbaOp::RunOutcome outcome = cmd->getRunOutcome();
      EXPECT_EQ(outcome.end, _QorDriveOutcome::QOR_RUN_REFUSED) << where;
      EXPECT_EQ(outcome.endAnswer.refusal, c.refusal) << where;
      EXPECT_EQ(outcome.endLba, 40u) << where;
      EXPECT_EQ(cmd->failedLbaCount(), 0u) << where;
      EXPECT_EQ(cmd->getOpStatistics().lbaFailCount, 0u) << where;
      // A bare status is asked once more; a reason is taken at once.
      const size_t sends = c.refusal == DezozuDevlib::QOR_REFUSAL_STATUS ? 7u : 6u;
      EXPECT_EQ(countOf(drives, faultedCommand(route, Pass::Read)), sends) << where;
    }
}

// A drive whose commands fail once each, again and again: the first
// kQorMaxTransients pass as transients, the next one ends the run failed,
// with the count, and nothing more is sent.
TEST_F(IoEngineFailures, FailuresThatDoNotRepeatPastTheBoundFailTheRun) {
  // Fault i fires on the 2i-th verify: each transfer fails once, and its
  // repeat passes.
  std::string faults;
  for (unsigned i = 0; i < 40; ++i)
    faults += std::string(i != 0 ? ", " : "") + R"({"type": "check_condition", "opcode": "0x8F", "sense_key": 11, )" +
              R"("times": 1, "after": )" + std::to_string(i) + "}";
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(1004, R"("faults": [)" + faults + "]"));
  auto cmd = makePass(Pass::Verify, 1, 0, 40, 1);
  EXPECT_EQ(libCode(cmd->execute()), 137);
  const QorDexCmdLbaOp::RunOutcome outcome = cmd->getRunOutcome();
  EXPECT_EQ(outcome.end, _QorDriveOutcome::QOR_RUN_TRANSIENTS);
  EXPECT_EQ(outcome.transientFailures, kQorMaxTransients + 1);
  EXPECT_EQ(outcome.endLba, kQorMaxTransients);
  EXPECT_EQ(cmd->failedLbaCount(), 0u);
  EXPECT_EQ(countOf(drives, 0x8F), 2 * (kQorMaxTransients + 1));
}

// The drive stops answering while a medium error is searched: the search
// ends there after one more ask, and so does the run. The piece still
// failing is a failed command that was not searched: no LBA of it is named.
TEST_F(IoEngineFailures, DriveLostDuringASearchEndsIt) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(
      100000, R"("medium_errors": [1000, 1001, 1002, 1003], "faults": [{"type": "ioctl_failure", "opcode": "0x88", )"
              R"("os_error": 19, "after": 2, "times": 0}])"));
  auto cmd = makePass(Pass::Read, 1, 992, 64, 16);
  EXPECT_EQ(libCode(cmd->execute()), 135);
  // The transfer, a retry that passed, one without answer and its repeat.
  EXPECT_EQ(countOf(drives, kRead16), 4u);
  const QorDexCmdLbaOp::RunOutcome outcome = cmd->getRunOutcome();
  EXPECT_EQ(outcome.end, _QorDriveOutcome::QOR_RUN_LOST);
  EXPECT_EQ(outcome.endLba, 992u);
  EXPECT_EQ(cmd->failedLbaCount(), 0u);
  EXPECT_EQ(outcome.unsearchedTransfers, 1u);
  EXPECT_EQ(outcome.unsearchedLbas, 16u);
  EXPECT_EQ(cmd->getOpStatistics().lbaFailCount, 0u);
}

// A bad block in a transfer of 256 blocks, 8 to a physical sector, is found
// by halving down to its physical sector and trying that block by block,
// whatever the drive names: a few retries per bad block, not one per block
// of the transfer.
TEST_F(IoEngineFailures, SearchCostsAFewRetriesPerBadBlock) {
  for (const char* form : {"first_failing", "transfer_start", "none"}) {
    QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(
        100000, std::string(R"("medium_error_information": ")") + form + R"(", "medium_errors": [1100])"));
    auto cmd = makePass(Pass::Read, 1, 1024, 256, 256);
    EXPECT_EQ(libCode(cmd->execute()), 135) << form;
    EXPECT_EQ(std::vector<uint64_t>(cmd->failedLbaBegin(), cmd->failedLbaEnd()), std::vector<uint64_t>{1100}) << form;
    // Five halvings of two retries each and the eight blocks of the sector.
    EXPECT_LE(countOf(drives, kRead16), 1u + 2 + 2 * 5 + 8) << form;
  }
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
// by one and lists them, counts every later failed transfer as one not
// searched, and no LBA of those as failing; the bounds hold for the run,
// however many workers share it. A read compared with data it does not
// find lists kMaxListedLbas mismatching blocks.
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
    EXPECT_TRUE(outcome.searchCut && !outcome.runEnded()) << where;
    const std::vector<uint64_t> listed(cmd->failedLbaBegin(), cmd->failedLbaEnd());
    ASSERT_EQ(listed.size(), named) << where;
    if (threads == 1) {
      for (uint64_t i = 0; i < named; ++i) ASSERT_EQ(listed[i], i) << where;
    }
    const uint64_t unsearched = kTransfers - named / 8;
    EXPECT_EQ(outcome.unsearchedTransfers, unsearched) << where;
    EXPECT_EQ(outcome.unsearchedLbas, 8 * unsearched) << where;
    const _QorLbaOpStatistics stats = cmd->getOpStatistics();
    EXPECT_EQ(stats.cmdFailCount, named + unsearched) << where;
    EXPECT_EQ(stats.lbaFailCount, named) << where;
    // Each searched transfer of 8 failing blocks costs 8 + kSearchSlack retries.
    EXPECT_EQ(countOf(drives, kRead16), kTransfers + named / 8 * (8 + QorDexCmdLbaOp::kSearchSlack)) << where;
  }
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(100000));
  auto compared = makePass(Pass::Read, 1, 0, 8 * kTransfers, 8, 0x5A, true);
  EXPECT_EQ(libCode(compared->execute()), 133);
  EXPECT_EQ(compared->mismatchLbaCount(), QorDexCmdLbaOp::kMaxListedLbas);
  EXPECT_TRUE(compared->getRunOutcome().mismatchListCut);
}
