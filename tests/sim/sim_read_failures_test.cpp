// What a simulated drive keeps of the reads it failed: its latest failures
// within the bound and the count of all, the blocks left pending until a
// write makes them readable, and the error logs, circular at their own
// sizes.
#include <gtest/gtest.h>

#include <algorithm>

#include "devlib/ata/qorlib_sata_dev.h"
#include "osl/osl_json.h"
#include "sim/sim_kept_record.h"
#include "sim/sim_read_failures.h"
#include "sim/sim_sas_drive.h"
#include "sim/sim_sata_drive.h"
#include "sim/sim_sense_record.h"
#include "testutil/sata_device.h"
#include "testutil/sim_drives.h"

using namespace QordexSim;

namespace {

constexpr uint64_t kBlocks = 100000;

SimReadFailure failureAt(uint64_t lba) { return {lba, lba, 1, 0x25, 7200}; }

TEST(SimReadFailures, KeepsTheLatestAndCountsEvery) {
  SimMedia media(512, kBlocks);
  media.markUncorrectable(0, 300);
  SimReadFailures failures;
  for (uint64_t lba = 0; lba < 300; ++lba) failures.record(failureAt(lba), media);
  EXPECT_EQ(failures.total(), 300u);
  ASSERT_EQ(failures.recent().size(), SimReadFailures::kKept);
  EXPECT_EQ(failures.recent().front().lba, 300u - SimReadFailures::kKept) << "the oldest dropped first";
  EXPECT_EQ(failures.recent().back().lba, 299u);
}

// The pending list holds its bound of blocks; a block written leaves it,
// which makes room for the next one that fails.
TEST(SimReadFailures, PendingUntilWrittenWithinTheBound) {
  SimMedia media(512, kBlocks);
  const uint64_t over = SimReadFailures::kMaxPending + 10;
  media.markUncorrectable(0, over);
  SimReadFailures failures;
  for (uint64_t lba = 0; lba < over; ++lba) failures.record(failureAt(lba), media);
  failures.record(failureAt(3), media);  // a block already pending, failed again
  std::vector<uint64_t> pending = failures.pending(media);
  ASSERT_EQ(pending.size(), SimReadFailures::kMaxPending);
  EXPECT_EQ(pending.back(), SimReadFailures::kMaxPending - 1) << "the blocks past the bound are not listed";

  Bytes zeros(512);
  ASSERT_TRUE(media.write(3, 1, zeros));
  pending = failures.pending(media);
  EXPECT_EQ(pending.size(), SimReadFailures::kMaxPending - 1);
  EXPECT_EQ(std::count(pending.begin(), pending.end(), 3u), 0) << "a written block is readable, no longer pending";
  failures.record(failureAt(over - 1), media);
  EXPECT_EQ(failures.pending(media).back(), over - 1) << "the room it left is taken";
}

// Each failure is counted by what met the block, also once the drive no
// longer keeps it: the command it names tells a host's read from its
// verification and from a self-test, on either transport.
TEST(SimReadFailures, CountsByWhatMetTheBlock) {
  SimMedia media(512, kBlocks);
  media.markUncorrectable(0, 10);
  SimReadFailures failures;
  const uint8_t commands[] = {0x88, 0x8F, kSimSelfTestScsi, 0x25, 0x42, kSimSelfTestAta, 0x28, 0x2F};
  for (uint8_t command : commands) failures.record({1, 1, 1, command, 0}, media);
  EXPECT_EQ(failures.counts(), (SimFailureCounts{3, 3, 2}));
  for (uint64_t n = 0; n < SimReadFailures::kKept; ++n) failures.record(failureAt(2), media);
  EXPECT_EQ(failures.earlier(), (SimFailureCounts{3, 3, 2})) << "the dropped ones, still told apart";
  EXPECT_EQ(failures.counts(), (SimFailureCounts{SimReadFailures::kKept + 3, 3, 2}));
  EXPECT_EQ(failures.counts().byHost(), SimReadFailures::kKept + 6);
}

TEST(SimReadFailures, RestoresNoMoreThanItKeeps) {
  SimReadFailures failures;
  const std::vector<SimReadFailure> kept(SimReadFailures::kKept + 1, failureAt(1));
  EXPECT_FALSE(failures.restore(kept, {}, {}));
  EXPECT_FALSE(failures.restore({}, {}, std::vector<uint64_t>(SimReadFailures::kMaxPending + 1)));
  ASSERT_TRUE(failures.restore({failureAt(1), failureAt(2)}, {5, 1, 1}, {1, 2}));
  EXPECT_EQ(failures.total(), 9u);
  EXPECT_EQ(failures.recent().size(), 2u);
}

// Two runs that failed reads and saved at once leave lists longer than a
// drive keeps: the record's reader keeps the newest failures within the
// bound, counts the older ones as earlier, and lists each pending block
// once, within its bound; and what it keeps comes back as it was written.
TEST(SimReadFailures, KeptRecordHoldsWhatADriveKeeps) {
  std::string failed, pending;
  for (uint64_t n = 0; n < SimReadFailures::kKept + 10; ++n)
    failed += (n ? "," : "") + std::string("[") + std::to_string(n) + "," + std::to_string(n) + ",1,37,7200]";
  for (uint64_t n = 0; n < SimReadFailures::kMaxPending + 5; ++n) pending += std::to_string(n % 1029) + ",7,";
  pending.pop_back();
  rapidjson::Document doc;
  ASSERT_EQ(osl_json_parse(doc, R"({"self_test_log": [], "failed_reads": [)" + failed +
                                    R"(], "failed_reads_earlier": 5, "failed_verifies_earlier": 2,)"
                                    R"( "failed_self_tests_earlier": 1, "pending_blocks": [)" +
                                    pending + "]}"),
            "");
  SimKeptRecord r;
  ASSERT_TRUE(simReadKeptRecord(doc, r));
  ASSERT_EQ(r.readFailures.recent.size(), SimReadFailures::kKept);
  EXPECT_EQ(r.readFailures.recent.front().lba, 10u) << "the newest kept";
  EXPECT_EQ(r.readFailures.earlier, (SimFailureCounts{15, 2, 1})) << "every failure counted";
  EXPECT_EQ(r.readFailures.pending.size(), SimReadFailures::kMaxPending);
  EXPECT_TRUE(std::is_sorted(r.readFailures.pending.begin(), r.readFailures.pending.end()));
  EXPECT_EQ(std::adjacent_find(r.readFailures.pending.begin(), r.readFailures.pending.end()),
            r.readFailures.pending.end())
      << "each block once";

  rapidjson::Document again;
  ASSERT_EQ(osl_json_parse(again, simKeptRecordJson(r, SimDriveKind::Sata)), "");
  SimKeptRecord back;
  ASSERT_TRUE(simReadKeptRecord(again, back));
  EXPECT_EQ(back.readFailures, r.readFailures);
}

// A record written before the earlier failures were counted by kind holds
// one count of them all, and the failures counted at a reset of the Read
// Error Counter page: it still loads, its earlier failures count as the
// host reads they were shown as, and a VERIFY it lists counts in the Verify
// Error Counter page.
TEST(SimReadFailures, OlderRecordStillLoads) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("medium_errors": [300])"));
  std::string json = simKeptRecordJson(simCaptureKeptRecord(drives.drive(0)), SimDriveKind::Sas);
  json.pop_back();
  json += R"(, "failed_reads": [[300, 296, 8, 136, 7200], [300, 296, 8, 143, 7200]], "failed_reads_earlier": 4,)"
          R"( "pending_blocks": [300]})";
  rapidjson::Document doc;
  ASSERT_EQ(osl_json_parse(doc, json), "");
  SimKeptRecord r;
  ASSERT_TRUE(simReadKeptRecord(doc, r)) << json;
  ASSERT_TRUE(simReadKeptSetting("read_failures_at_reset", 2, r.settings));
  ASSERT_TRUE(simApplyKeptRecord(drives.drive(0), r));
  EXPECT_EQ(drives.drive(0).readFailures().counts(), (SimFailureCounts{5, 1, 0}));
  const SimLogPages& pages = simSas(drives.drive(0)).logPages();
  EXPECT_EQ(pages.value(kSimReadErrorPage, kSimTotalUncorrected), 3u) << "those after the reset";
  EXPECT_EQ(pages.value(kSimVerifyErrorPage, kSimTotalUncorrected), 1u);
}

// A VERIFY that meets an unreadable block, and a self-test that does, leave
// the traces a failed read leaves on either transport: the block pending,
// the failure kept and counted. The self-test's shows in the sense log by
// its self-test's own record alone.
TEST(SimReadFailures, FailedVerifiesAndSelfTestsLeaveTheirTrace) {
  struct Case {
    const char* name;
    std::string drive;
    Bytes command;  // a taskfile for a SATA drive, a CDB for a SAS one
    uint8_t failed;
    size_t senseRecords;  // of the failure in the internal log's sense log
  } cases[] = {
      {"SATA READ VERIFY SECTORS EXT", QorTest::sataDriveJson(R"("medium_errors": [300])"),
       QorTest::ataTaskfile(0x42, 0, 8, 296, true), 0x42, 1},
      {"SATA captive short self-test", QorTest::sataDriveJson(R"("medium_errors": [300])"),
       QorTest::ataTaskfile(0xB0, 0xD4, 0, 0xC24F81), kSimSelfTestAta, 0},
      {"SAS VERIFY(16)", QorTest::sasDriveJson(R"("medium_errors": [300])"),
       {0x8F, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x28, 0, 0, 0, 8, 0, 0}, 0x8F, 1},
      {"SAS foreground short self-test", QorTest::sasDriveJson(R"("medium_errors": [300])"),
       {0x1D, 0xA0, 0, 0, 0, 0}, kSimSelfTestScsi, 0},
  };
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(c.drive);
    SimDrive& drive = drives.drive(0);
    Bytes none;
    if (drive.kind() == SimDriveKind::Sata)
      EXPECT_NE(QorTest::sendAta(drive, c.command, SimDataDir::None, none).regs.current[kRegStatus] & kAtaErr, 0)
          << c.name;
    else
      EXPECT_EQ(QorTest::sendScsi(drive, c.command, SimDataDir::None, none).status, 2) << c.name;
    EXPECT_EQ(drive.pendingBlocks(), std::vector<uint64_t>{300}) << c.name;
    ASSERT_EQ(drive.readFailures().total(), 1u) << c.name;
    EXPECT_EQ(drive.readFailures().recent().back().command, c.failed) << c.name;
    EXPECT_EQ(simRecentSenseRecords({}, drive.readFailures()).size(), c.senseRecords) << c.name;
  }
}

// A drive with a one-page Extended Comprehensive error log (four data
// structures) fails six reads: the log holds the newest four, its index
// has gone round once, and its device error count counts all six.
TEST(SimReadFailures, ErrorLogIsCircular) {
  QorTest::OpenSataDrive<DezozuDevlib::DezozuDevlibSata::QorSataDev> sata(
      R"("medium_errors": [10, 20, 30, 40, 50, 60])");
  SimDrive& drive = sata.sim();
  for (uint64_t lba : {10, 20, 30, 40, 50, 60}) {
    Bytes data(512);
    SimAtaOutcome out = QorTest::sendAta(drive, QorTest::ataTaskfile(0x25, 0, 1, lba, true), SimDataDir::In, data);
    ASSERT_NE(out.regs.current[kRegError] & kAtaUnc, 0) << lba;
  }
  std::vector<uint64_t> lbas;
  ASSERT_EQ(sata.dev->getErrLogLbaList(lbas), 0u);
  std::sort(lbas.begin(), lbas.end());
  EXPECT_EQ(lbas, (std::vector<uint64_t>{30, 40, 50, 60}));
  Bytes page(512);
  ASSERT_EQ(QorTest::sendAta(drive, QorTest::ataTaskfile(0x2F, 0, 1, 0x03, true), SimDataDir::In, page)
                    .regs.current[kRegStatus] &
                kAtaErr,
            0);
  EXPECT_EQ(page[2] | page[3] << 8, 2) << "the newest structure: the second, after going round";
  EXPECT_EQ(page[500] | page[501] << 8, 6) << "the device error count";
}

}  // namespace
