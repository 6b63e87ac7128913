// Partitions on a disk, whether the host restarts a stopped disk, the OS
// feature level and device-name comparison.
#include "querylib/osl_util_os.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "osl/host/win_ioctl.h"
#include "querylib/osl_cmd.h"
#include "testutil/fake_host.h"
#include "testutil/fake_sleeper.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

namespace {

// The functions under test are asked about one device at a time, over simulated drives or a
// scripted host, and their plain answers are compared with tables. Here the partition style
// decides what counts: a GPT disk needs more than one entry, so [1] is false and [1, 2] is true,
// while an MBR disk needs an entry with a non-zero number, so [0, 0, 3, 0] is true and four zeros
// are not.
TEST(OslUtilPartitions, ByStyleAndNumbers) {
  struct Case {
    const char* keys;
    bool expected;
  };
  const Case cases[] = {
      {R"("partition_style": "raw")", false},
      {R"("partition_style": "gpt", "partitions": [1])", false},
      {R"("partition_style": "gpt", "partitions": [1, 2])", true},
      {R"("partition_style": "mbr", "partitions": [0, 0, 0, 0])", false},
      {R"("partition_style": "mbr", "partitions": [0, 0, 3, 0])", true},
  };
  // Declared outside the loop so that it collects the waits of all the cases, which are compared
  // at the end.
  QorTest::FakeSleeper sleeper;
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(c.keys));
    _OSL_PDEV* device = osl_cmd_open_device("PHYSICALDRIVE0");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(osl_util_has_active_partition(device), c.expected) << c.keys;
    osl_cmd_close_device(device);
  }
  // One wait of 250 per case, including the raw disk and the other cases that end in false.
  EXPECT_EQ(sleeper.waits(), std::vector<unsigned>(std::size(cases), 250u))
      << "the OS is given time to re-read the disk";
}

// The partition count comes from the driver: entries past the buffer are
// never read, and a failing read means no partitions.
TEST(OslUtilPartitions, CountClampedAndFailures) {
  QorTest::FakeSleeper sleeper;
  QorTest::FakeHostScope fake;
  // Builds a scripted driver answer with the given style and claimed entry count. The index in
  // numbered is the one entry that gets partition number 1; -1 leaves them all at zero.
  auto layout = [](uint32_t style, uint32_t count, int numbered) {
    return [=](uint32_t code, void* out, uint32_t out_length, uint32_t*) {
      // Other requests succeed with their output left alone, so only the layout answer steers the
      // result.
      if (code != QorWin::IOCTL_DISK_GET_DRIVE_LAYOUT_EX) return true;
      std::memset(out, 0, out_length);
      QorWin::DRIVE_LAYOUT_INFORMATION_EX head{};
      head.PartitionStyle = style;
      head.PartitionCount = count;
      // Copies just the part in front of the entry array; the entries stay zero from the memset.
      std::memcpy(out, &head, offsetof(QorWin::DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry));
      if (numbered >= 0) {
        uint32_t one = 1;
        // The entries start at byte 48 and hold their partition number at byte 24. With the
        // 144-byte entries of Windows, entry 5 has its number at 48 + 5 * 144 + 24 = 792.
        std::memcpy(static_cast<uint8_t*>(out) + 48 + numbered * sizeof(QorWin::PARTITION_INFORMATION_EX) + 24, &one,
                    4);
      }
      return true;
    };
  };
  _OSL_PDEV device{100, 0, -1, 0};
  // The claimed count is far beyond the buffer and no entry is numbered, so the scan must stop at
  // the buffer's end and find nothing.
  fake->otherwise = layout(QorWin::PARTITION_STYLE_MBR, 100000, -1);
  EXPECT_FALSE(osl_util_has_active_partition(&device));
  fake->otherwise = layout(QorWin::PARTITION_STYLE_MBR, 100000, 5);
  EXPECT_TRUE(osl_util_has_active_partition(&device)) << "the last entry that fits";
  // No entry is numbered here, yet the answer is true: for GPT the count of 2 is enough.
  fake->otherwise = layout(QorWin::PARTITION_STYLE_GPT, 2, -1);
  EXPECT_TRUE(osl_util_has_active_partition(&device));
  // With no script left the layout request fails.
  fake->otherwise = nullptr;
  EXPECT_FALSE(osl_util_has_active_partition(&device));
}

// Only a disk of the host's own is asked about; a drive behind a
// controller library or on a CSMI port's phy counts as not restarted.
TEST(OslUtilOs, HostRestartsOnlyItsOwnDisks) {
  QorTest::FakeHostScope fake;
  // The handles for which the fake host reports a restart. 101 is among them on purpose: its case
  // below carries a target and a port letter, and must still come out false.
  fake->restarting = {100, 101};
  struct Case {
    _OSL_PDEV device;
    bool restarts;
  };
  const Case cases[] = {
      {{100, 0, -1, 0}, true},                  {{102, 0, -1, 0}, false},
      {{101, 1, 2, 'p'}, false},                {{OSL_HANDLE_BROADCOM, 0, 3, 0}, false},
      {{OSL_HANDLE_NONE, 0, -1, 0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(osl_util_host_restarts_unit(&c.device), c.restarts) << c.device.handle << " " << c.device.target;
  EXPECT_FALSE(osl_util_host_restarts_unit(nullptr));
}

TEST(OslUtilOs, Windows10FeatureLevel) {
  QorTest::VirtualDrives drives("builtin");
  // The major version decides: 10.1 and 11.0 pass even with build 0, while 6.3 fails with 5/83.
  const std::pair<QorHost::OsVersion, const char*> versions[] = {
      {{10, 0, 19045, 0}, "0"}, {{10, 1, 0, 0}, "0"}, {{11, 0, 0, 0}, "0"}, {{6, 3, 9600, 0}, "5/83"}};
  for (const auto& [version, status] : versions) {
    // The version changes under the same host, so the check has to read it again on each call.
    drives.host().setOsVersion(version);
    EXPECT_EQ(qortest::moduleCode(osl_util_check_win10()), status) << version.major << "." << version.minor;
  }
}

TEST(OslUtilOs, SameDeviceName) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Must outlive the cases, which keep pointers into it. A name this long is not equal even to
  // itself.
  const std::string too_long(40, 'x');  // no device name holds it
  // Short forms stand for the full ones, "3" for PHYSICALDRIVE3 and "2:5" for SCSI2:5, and letter
  // case does not count. The whole number must match, so "3" is not PHYSICALDRIVE30.
  const Case cases[] = {
      {"3", "PHYSICALDRIVE3", true},         {"physicaldrive3", "PHYSICALDRIVE3", true},
      {"2:5", "SCSI2:5", true},              {"2:5", "scsi2:5", true},
      {"3", "PHYSICALDRIVE30", false},       {"2:5", "2:6", false},
      {"raid_b0:5", "RAID_B0:5", true},      {too_long.c_str(), too_long.c_str(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(osl_util_same_device_name(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
