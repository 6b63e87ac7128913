// Capacity and media-cache commands: the capacity before and after a
// change, the long timeout around it, what a failed re-read leaves, and the
// media cache on the two kinds of drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdlib/cmdlib_maxlba.h"
#include "testutil/fake_sleeper.h"
#include "testutil/lock_folder.h"
#include "testutil/maint_dev.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace QordexCmdlib;
using qortest::libCode;
using qortest::MaintDev;
using qortest::OnMaintDev;
using qortest::thrownLibCode;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";
constexpr uint64_t kNative = 15628053168;

class Capacity : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  // Accessible Max Address Configuration (word 119 bit 8).
  QorTest::VirtualDrives drives{
      QorTest::sataDriveJson(R"("media_cache_usage": 37, "identify_words": {"119": "0x4140"})")};
};

}  // namespace

TEST_F(Capacity, SetAndResetOnTheSimulatedDrive) {
  QorDexGetMaxLba get(kDrive, 0);
  EXPECT_EQ(get.getMaxLba(), 0u);
  ASSERT_EQ(get.execute(), 0u);
  EXPECT_EQ(get.getMaxLba(), kNative);
  EXPECT_EQ(get.getSectorSize(), 512u);

  QorDexSetMaxLba set(kDrive, 1000000, true, 0);
  EXPECT_EQ(set.getMaxLba(), kNative);  // read at construction
  ASSERT_EQ(set.execute(), 0u);
  EXPECT_EQ(set.getMaxLba(), 1000000u);

  QorDexResetMaxLba reset(kDrive, 0);
  EXPECT_EQ(reset.getMaxLba(), 1000000u);
  ASSERT_EQ(reset.execute(), 0u);
  EXPECT_EQ(reset.getMaxLba(), kNative);
}

TEST_F(Capacity, ChangeRunsWithTheLongTimeoutAndRereadsQuietly) {
  OnMaintDev<QorDexSetMaxLba> set(kDrive, 5000u, false, 0u);
  MaintDev& dev = set.useMaintDev();
  dev.capacities = {{MaintDev::unsupported(), 0}};
  EXPECT_EQ(set.execute(), 0u);  // the re-read failed, the change did not
  EXPECT_EQ(set.getMaxLba(), kNative);
  EXPECT_EQ(dev.timeouts, (std::vector<unsigned>{180}));
  EXPECT_EQ(dev.currentTimeout(), 0u);
  EXPECT_EQ(dev.callList(), (std::vector<std::string>{"setMaxLba 5000", "getCapacity quiet=1"}));
  EXPECT_EQ(dev.ignoreErrorDepth, 0);

  dev.changeStatus = MaintDev::unsupported();
  dev.capacities = {{0, 42}};
  EXPECT_EQ(libCode(set.execute()), 83);
  EXPECT_EQ(set.getMaxLba(), kNative);
  EXPECT_EQ(dev.currentTimeout(), 0u);

  // A count of 0 is refused and the count kept.
  EXPECT_EQ(libCode(set.setLbaCount(0)), 35);
  dev.changeStatus = 0;
  EXPECT_EQ(set.execute(), 0u);
  EXPECT_EQ(dev.callList().back(), "getCapacity quiet=1");
  EXPECT_EQ(set.getMaxLba(), 42u);
  EXPECT_EQ(dev.callList()[dev.callList().size() - 2], "setMaxLba 5000");

  EXPECT_EQ(thrownLibCode([] { QorDexSetMaxLba(kDrive, 0u, false, 0u); }), 35);
  EXPECT_TRUE(qortest::endsWith(QorDexGenCmd::getLastError(), "Invalid parameter value (lba_count)"));
}

TEST_F(Capacity, MediaCache) {
  QorTest::FakeSleeper sleeper;  // the drive's waits for its SCT status
  QorDexMcUsage usage(kDrive, false, 0);
  EXPECT_EQ(usage.getProgress(), 0);
  ASSERT_EQ(usage.execute(), 0u);
  EXPECT_EQ(usage.getProgress(), 37);
  QorDexMcFlush flush(kDrive, true, 0);
  EXPECT_EQ(flush.execute(), 0u);
  QorDexMcInit init(kDrive, true, 0);
  EXPECT_EQ(init.execute(), 0u);
}

TEST(CapacityOnSas, MediaCacheIsUnsupported) {
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
  QorDexMcUsage usage(kDrive, false, 0);
  EXPECT_EQ(libCode(usage.execute()), 83);
  EXPECT_EQ(usage.getProgress(), 0);
  EXPECT_EQ(libCode(QorDexMcFlush(kDrive, false, 0).execute()), 83);
  EXPECT_EQ(libCode(QorDexMcInit(kDrive, false, 0).execute()), 83);
}
