// QorSataDev's accessible-capacity slots against simulated SATA drives:
// the Device Configuration Overlay route (data sector, checksum, power
// cycle), the Accessible Max Address Configuration route, the refusals and
// the restore, with the capacity the drive reports afterwards.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "sim/sim_sata_drive.h"
#include "testutil/fake_sleeper.h"
#include "testutil/log_capture.h"
#include "testutil/sata_device.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using qortest::libCode;

namespace {

constexpr uint64_t kNative = 1000000;  // sectors of the test drive
// The three descriptions share the capacity and differ in the feature offered. Without word 119 or
// the overlay, as in kNeither, setting and restoring are refused with code 83.
constexpr const char* kAmac = R"("lba_count": 1000000, "identify_words": {"119": "0x4140"})";
constexpr const char* kDco = R"("lba_count": 1000000, "dco": true)";
constexpr const char* kNeither = R"("lba_count": 1000000)";

// The sleeper is the first base, so it is in place before the drive is opened and goes away after
// it; pauses made by the device code do not hold up the tests.
struct CapacityDrive : QorTest::FakeSleeper, QorTest::OpenSataDrive<QorSataDev> {
  using OpenSataDrive::OpenSataDrive;
  // The ATA commands sent, DEVICE CONFIGURATION with its feature (B1C2h...).
  std::vector<int> sent() {
    std::vector<int> out;
    // DEVICE CONFIGURATION is one command with several features, so the feature is joined to it:
    // B1h with C2h becomes B1C2h. Other commands are listed by their code alone, which is why two
    // different 78h requests look the same.
    for (const auto& c : drives.commands(0))
      out.push_back(c.ataCommand() == 0xB1 ? 0xB100 | c.taskfile[0] : c.ataCommand());
    return out;
  }
  uint64_t capacity() {
    // The status is not looked at; blocks starts at 0, a size that no test here expects.
    uint64_t blocks = 0;
    uint32_t size = 0;
    dev->getCapacity(blocks, size, false);
    return blocks;
  }
};

constexpr int kStandbyImmediate = 0xE0, kIdleImmediate = 0xE1, kIdentify = 0xEC;
constexpr int kDcoRestore = 0xB1C0, kDcoIdentify = 0xB1C2, kDcoSet = 0xB1C3, kAmacCommand = 0x78;

}  // namespace

TEST(SataDevCapacity, ClippedAndRestoredThroughTheOverlay) {
  CapacityDrive drive(kDco);
  ASSERT_EQ(drive.dev->setMaxLba(kNative / 2), 0u);
  // The order matters: the drive goes to standby and back to idle before its overlay is read and
  // then set, and an IDENTIFY follows the change.
  EXPECT_EQ(drive.sent(), (std::vector<int>{kStandbyImmediate, kIdleImmediate, kDcoIdentify, kDcoSet, kIdentify}));
  const auto& sector = drive.sim().ataState().dcoSettings;
  ASSERT_EQ(sector.size(), 512u);
  // The uint8_t start value makes the sum wrap at 256; an int would add up to a multiple of 256
  // instead of 0.
  EXPECT_EQ(std::accumulate(sector.begin(), sector.end(), uint8_t(0)), 0);  // the checksum makes the sum 0
  EXPECT_EQ(drive.capacity(), kNative / 2);

  // Empties the record so that the next list holds the restore alone.
  drive.drives.drive(0).clearCommands();
  ASSERT_EQ(drive.dev->resetMaxLba(), 0u);
  EXPECT_EQ(drive.sent(), (std::vector<int>{kDcoRestore, kIdentify}));
  EXPECT_EQ(drive.capacity(), kNative);
}

TEST(SataDevCapacity, ClippedAndRestoredThroughAccessibleMaxAddress) {
  CapacityDrive drive(kAmac);
  QorTest::LogCapture log;
  ASSERT_EQ(drive.dev->setMaxLba(kNative - 10), 0u);
  // The first 78h asks for the native maximum and the second sets the new one.
  EXPECT_EQ(drive.sent(), (std::vector<int>{kAmacCommand, kAmacCommand, kIdentify}));
  // The drive stores the last address, not the count: 999990 sectors end at address 999989.
  EXPECT_EQ(drive.sim().ataState().accessibleMax, kNative - 11);
  EXPECT_EQ(drive.capacity(), kNative - 10);

  ASSERT_EQ(drive.dev->resetMaxLba(), 0u);
  EXPECT_EQ(drive.capacity(), kNative);
  EXPECT_TRUE(log.contains("Info: Maxlba Restore successful and Current size [Disk size: 1000000 sectors] \n"));
}

TEST(SataDevCapacity, TheCountMayReachTheNativeCapacityButNotPassIt) {
  for (const char* keys : {kAmac, kDco}) {
    SCOPED_TRACE(keys);
    CapacityDrive drive(keys);
    testing::internal::CaptureStdout();
    EXPECT_EQ(libCode(drive.dev->setMaxLba(kNative + 1)), 25);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Requested LBA count is more than actual capacity of device (1000000).\n");
    // The refused request left the drive as it was, with 999999 as the last address of 1000000
    // sectors.
    EXPECT_EQ(drive.sim().ataState().accessibleMax, kNative - 1);
    // Every sector of the medium: accepted.
    EXPECT_EQ(drive.dev->setMaxLba(kNative), 0u);
    EXPECT_EQ(drive.capacity(), kNative);
  }
}

TEST(SataDevCapacity, WithoutEitherFeatureNothingIsSent) {
  CapacityDrive drive(kNeither);
  testing::internal::CaptureStdout();
  EXPECT_EQ(libCode(drive.dev->setMaxLba(1000)), 83);
  EXPECT_EQ(libCode(drive.dev->resetMaxLba()), 83);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Accessible Max Address Configuration Feature set is not supported.\n"
            "Accessible Max Address Configuration Feature set is not supported.\n");
  EXPECT_TRUE(drive.sent().empty());
}

TEST(SataDevCapacity, ARestoreTheDriveDoesNotShowIsAFailure) {
  // The IDENTIFY words keep reporting a size other than the native one.
  CapacityDrive drive(R"("lba_count": 1000000, "identify_words": {"119": "0x4140", "100": 5000, "101": 0})");
  QorTest::LogCapture log;
  // The drive accepts the restore, but the size it reports afterwards is 5000 sectors, not
  // 1000000, and that comparison decides the result.
  EXPECT_EQ(libCode(drive.dev->resetMaxLba()), 165);
  EXPECT_TRUE(log.contains("Info: Maxlba Restore failed and Current size [Disk size: 5000 sectors], Expected [Disk "
                           "size: 1000000 sectors]\n"));
}

TEST(SataDevCapacity, ANativeCapacityOfZeroIsNotRestored) {
  CapacityDrive drive(kAmac);
  // Changed after the drive was opened, so only the later query sees the zero.
  drive.sim().ataState().nativeMax = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(libCode(drive.dev->resetMaxLba()), 205);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Native capacity is reported as invalid.\n");
  // Only the query went out; the zero stops the restore before anything is set.
  EXPECT_EQ(drive.sent(), (std::vector<int>{kAmacCommand}));
}

TEST(SataDevCapacity, ABridgeAnswersInDescriptorSenseSoNoAddressBitIsCut) {
  // A native maximum beyond 24 bits, behind a bridge whose sense follows
  // D_SENSE (fixed format would carry only LBA 23:0).
  constexpr uint64_t kLarge = 40000000;
  CapacityDrive drive(R"("attach": "sas", "lba_count": 40000000, "identify_words": {"119": "0x4140"})");
  // The bridge now answers in the format D_SENSE selects. In fixed format the last address,
  // 39999999 (26259FFh), would lose its top byte and read as 6259FFh, or 6445567.
  drive.sim().setAtaReturnFollowsDSense(true);
  ASSERT_EQ(drive.dev->setMaxLba(kLarge / 2), 0u);
  EXPECT_FALSE(drive.drives.drive(0).descriptorSense()) << "turned on for the query only";
  ASSERT_EQ(drive.dev->resetMaxLba(), 0u);
  // The full address came back and was set again, with no bits lost above 24.
  EXPECT_EQ(drive.sim().ataState().accessibleMax, kLarge - 1);
  EXPECT_EQ(drive.capacity(), kLarge);
}
