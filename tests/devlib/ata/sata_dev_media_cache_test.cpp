// QorSataDev's media cache slots on simulated SATA drives with and without
// the maker's media cache: usage, initialisation and flush, the power cycle
// around a rejected action, and the flush's timeout from the capacity.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "sim/sim_sata_drive.h"
#include "testutil/fake_sleeper.h"
#include "testutil/sata_device.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using qortest::libCode;

namespace {

class CacheDev : public QorSataDev {
 public:
  using QorSataDev::QorSataDev;
  using QorSataDev::timeout;
};

// Nothing waits through the power cycle.
struct CacheDrive : QorTest::FakeSleeper, QorTest::OpenSataDrive<CacheDev> {
  using OpenSataDrive::OpenSataDrive;
  QorTest::FakeSleeper& sleeper = *this;
  // The ATA commands sent, SMART log commands as their log address.
  std::vector<int> sent() {
    std::vector<int> out;
    for (const auto& c : drives.commands(0))
      out.push_back(c.ataCommand() == 0xB0 ? (c.taskfile[0] == 0xD6 ? 0x1000 : 0x2000) | c.taskfile[4]
                                           : c.ataCommand());
    return out;
  }
};

constexpr int kWriteE0 = 0x10E0, kReadE0 = 0x20E0, kReadE1 = 0x20E1;
constexpr int kStandbyImmediate = 0xE0, kIdleImmediate = 0xE1;

}  // namespace

TEST(SataDevMediaCache, UsageIsReadFromTheSctDataLog) {
  CacheDrive drive(R"("media_cache_usage": 1234)");
  uint16_t usage = 0;
  EXPECT_EQ(drive.dev->getMediaCacheUsage(usage), 0u);
  EXPECT_EQ(usage, 1234);
  EXPECT_EQ(drive.sent(), (std::vector<int>{kWriteE0, kReadE1}));
}

TEST(SataDevMediaCache, ARejectedUsageQueryIsUnsupportedAfterAPowerCycle) {
  CacheDrive drive;
  uint16_t usage = 7;
  EXPECT_EQ(libCode(drive.dev->getMediaCacheUsage(usage)), 83);
  EXPECT_EQ(usage, 7);
  EXPECT_EQ(drive.sent(), (std::vector<int>{kWriteE0, kStandbyImmediate, kIdleImmediate, kReadE0}));
  EXPECT_EQ(drive.sleeper.waits().size(), 2u);
}

TEST(SataDevMediaCache, InitialiseAndFlush) {
  for (bool flush : {false, true}) {
    CacheDrive drive(R"("media_cache_usage": 99)");
    EXPECT_EQ(flush ? drive.dev->flushMediaCache() : drive.dev->initMediaCache(), 0u);
    EXPECT_EQ(drive.sim().ataState().mediaCacheActions, 1u);
    EXPECT_EQ(drive.sent(), (std::vector<int>{kReadE0, kWriteE0, kStandbyImmediate, kIdleImmediate, kReadE0}));
    EXPECT_EQ(drive.dev->timeout != 0, flush);  // only the flush sets the device timeout
  }
}

TEST(SataDevMediaCache, AnActionTheDriveRejectedIsNotSentAgain) {
  CacheDrive drive;
  EXPECT_EQ(libCode(drive.dev->initMediaCache()), 83);
  drive.drives.drive(0).clearCommands();
  EXPECT_EQ(libCode(drive.dev->initMediaCache()), 83);
  EXPECT_EQ(drive.sent(), (std::vector<int>{kReadE0}));
  // Another action is still tried.
  EXPECT_EQ(libCode(drive.dev->flushMediaCache()), 83);
}

// The check before an initialisation: a drive without the media cache is
// known by its refused usage query, with no power cycle and nothing changed;
// a drive with one passes, its cache untouched.
TEST(SataDevMediaCache, TheCheckBeforeInitialisingAsksForTheUsage) {
  CacheDrive without;
  EXPECT_EQ(libCode(without.dev->checkMediaCacheInit()), 83);
  EXPECT_EQ(without.sent(), (std::vector<int>{kReadE0, kWriteE0, kReadE0}));
  EXPECT_TRUE(without.sleeper.waits().empty());
  CacheDrive with(R"("media_cache_usage": 99)");
  EXPECT_EQ(with.dev->checkMediaCacheInit(), 0u);
  EXPECT_EQ(with.sent(), (std::vector<int>{kReadE0, kWriteE0}));
  EXPECT_EQ(with.sim().ataState().mediaCacheActions, 0u);
  uint16_t usage = 0;
  EXPECT_EQ(with.dev->getMediaCacheUsage(usage), 0u);
  EXPECT_EQ(usage, 99);
}

TEST(SataDevMediaCache, FailuresOtherThanAnUnknownActionStand) {
  CacheDrive readFails(R"("faults": [{"type": "ata_error", "ata_command": "0xB0", "error": 4}])");
  EXPECT_NE(libCode(readFails.dev->initMediaCache()), 83);
  EXPECT_NE(readFails.dev->initMediaCache(), 0u);
}

TEST(SataDevMediaCache, TheFlushTimeoutGrowsWithTheCapacity) {
  struct Case {
    const char* keys;
    uint32_t seconds;
  };
  const Case kCases[] = {
      {R"("lba_count": 2147483648)", 8 * 3600},                                   // 1 TiB
      {R"("lba_count": 3221225472)", 12 * 3600},                                  // 1.5 TiB
      {R"("lba_count": 268435456, "logical_sector_size": 4096)", 8 * 3600},       // 1 TiB of 4096-byte sectors
      {R"("lba_count": 1000)", 60},                                               // a fraction of a minute
      {R"("identify_words": {"100": 0, "101": 0, "102": 0, "103": 0})", 29},      // no sectors
  };
  for (const Case& c : kCases) {
    CacheDrive drive(std::string(c.keys) + R"(, "media_cache_usage": 1)");
    EXPECT_EQ(drive.dev->flushMediaCache(), 0u) << c.keys;
    EXPECT_EQ(drive.dev->timeout, c.seconds) << c.keys;
  }
}
