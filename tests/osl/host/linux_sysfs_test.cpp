// Disk enumeration of the Linux host backend over a fake sysfs tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "osl/host/linux_sysfs.h"
#include "testutil/fake_sysfs.h"

namespace osl_linux {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs the sysfs readers against a fake tree in a temporary folder and compares the disks, queue
// limits, identifiers and partitions they report with fixed expectations. The root path is passed
// to each tree reader, which is what lets the fake stand in for the real /sys. The last test skips
// the tree and hands raw VPD page bytes straight to the parsers, to pin down how they treat wrong
// lengths and page codes.
struct DiskRow {
  const char* name;
  unsigned number;
  uint8_t bus_type;
  const char* vendor;
  const char* model;
  const char* serial;  // null: absent
  const char* parent_instance_id;
  unsigned h, c, t, l;
};

// Rows follow the device number, not the alphabet, which would put sdaa before sdb. Padding blanks
// in vendor, model and serial are expected to survive. The vendor does not settle the bus: both
// sda and sdc say ATA, yet one is SATA and the other USB.
const DiskRow kStandardDisks[] = {
    {"sda", 0, kStorageBusSata, "ATA     ", "QH-SATA-DISK    ", "QHSATA0001          ", "PCI\\VEN_8086&DEV_2922",
     0, 0, 0, 0},
    {"sdb", 1, kStorageBusSas, "QHVENDOR", "QH-SCSI-mptsas  ", "QHSCSI0002", "PCI\\VEN_1000&DEV_0054", 2, 0, 1, 0},
    {"sdc", 2, kStorageBusUsb, "ATA     ", "QH-USB-DISK     ", nullptr, "USB\\VID_152D&PID_2338\\0123456789AB", 6,
     0, 0, 0},
    {"sdaa", 26, kStorageBusScsi, "QEMU    ", "QEMU HARDDISK   ", "drive-scsi0", "", 3, 0, 0, 3},
};

TEST(LinuxSysfs, ListsScsiDisksInKernelOrderWithTheirIdentity) {
  qortest::FakeSysfs sysfs;
  sysfs.addStandardDisks();
  std::vector<SysfsDisk> disks = sysfs_list_disks(sysfs.root());
  // Must stop the test on a mismatch, because the loop indexes the expected rows by the position
  // of the found disks.
  ASSERT_EQ(disks.size(), std::size(kStandardDisks));
  for (size_t i = 0; i < disks.size(); ++i) {
    const DiskRow& row = kStandardDisks[i];
    const SysfsDisk& d = disks[i];
    EXPECT_EQ(d.name, row.name);
    EXPECT_EQ(d.number, row.number) << row.name;
    EXPECT_EQ(d.bus_type, row.bus_type) << row.name;
    EXPECT_EQ(d.vendor, row.vendor) << row.name;
    EXPECT_EQ(d.model, row.model) << row.name;
    EXPECT_EQ(d.revision, "2.5+") << row.name;
    // The placeholder lets a missing serial compare equal only to a null row, and keeps it
    // distinct from an empty string.
    EXPECT_EQ(d.serial.value_or("(absent)"), row.serial ? row.serial : "(absent)") << row.name;
    EXPECT_EQ(d.parent_instance_id, row.parent_instance_id) << row.name;
    EXPECT_EQ(d.peripheral_type, 0) << row.name;
    EXPECT_EQ((std::vector<unsigned>{d.host, d.channel, d.target, d.lun}), (std::vector<unsigned>{row.h, row.c, row.t, row.l}))
        << row.name;
  }
}

TEST(LinuxSysfs, DeviceNumbersComeFromTheKernelNames) {
  // Letters count as base 26 digits running from 1 to 26, less one at the end: sdba is 2 * 26 + 1
  // - 1 = 52, sdzz is 26 * 26 + 26 - 1 = 701, and sdaaa follows at 702.
  const std::pair<const char*, unsigned> names[] = {
      {"sda", 0}, {"sdb", 1}, {"sdz", 25}, {"sdaa", 26}, {"sdab", 27}, {"sdba", 52}, {"sdzz", 701}, {"sdaaa", 702},
  };
  for (const auto& [name, number] : names) EXPECT_EQ(sysfs_disk_number(name), number) << name;

  // A disk that goes away leaves the numbers of the others as they were.
  qortest::FakeSysfs sysfs;
  sysfs.addStandardDisks();
  // std::filesystem::remove throws on a non-empty directory, so this relies on the fake's block
  // entry being a link, a file or an empty folder.
  std::filesystem::remove(sysfs.root() + "/block/sdb");
  std::vector<SysfsDisk> disks = sysfs_list_disks(sysfs.root());
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[1].name, "sdc");
  EXPECT_EQ(disks[1].number, 2u);
  EXPECT_EQ(disks[2].number, 26u);
}

TEST(LinuxSysfs, NoBlockFolderMeansNoDisks) {
  qortest::TempDir empty;
  EXPECT_TRUE(sysfs_list_disks(empty.path()).empty());
}

TEST(LinuxSysfs, QueueLimitsRotationIdentifiersAndPartitions) {
  qortest::FakeSysfs sysfs;
  sysfs.addStandardDisks();
  auto limits = sysfs_queue_limits(sysfs.root(), "sda");
  ASSERT_TRUE(limits.has_value());
  EXPECT_EQ(limits->max_transfer_bytes, 1280u * 1024u);
  EXPECT_EQ(limits->max_segments, 168u);
  EXPECT_EQ(sysfs_rotational(sysfs.root(), "sda"), std::optional<bool>(true));
  EXPECT_EQ(sysfs_rotational(sysfs.root(), "sdb"), std::optional<bool>(false));
  // An unknown disk gives no value, which callers can tell apart from false, the answer for a
  // non-rotating one.
  EXPECT_FALSE(sysfs_rotational(sysfs.root(), "sdzz").has_value());

  auto ids = sysfs_designators(sysfs.root(), "sdb");
  ASSERT_TRUE(ids.has_value());
  ASSERT_EQ(ids->size(), 2u);
  // Both designators come back in page order: first a binary NAA identifier of the logical unit,
  // then a SCSI name string, in UTF-8, that belongs to the target device.
  EXPECT_EQ((*ids)[0].code_set, 1);
  EXPECT_EQ((*ids)[0].type, 3);
  EXPECT_EQ((*ids)[0].association, 0);
  EXPECT_EQ((*ids)[0].identifier, (Bytes{0x50, 0x0A, 0x0B, 0x0C, 0x00, 0x00, 0x02, 0x00}));
  EXPECT_EQ((*ids)[1].code_set, 3);
  EXPECT_EQ((*ids)[1].type, 8);
  EXPECT_EQ((*ids)[1].association, 2);
  EXPECT_EQ(std::string((*ids)[1].identifier.begin(), (*ids)[1].identifier.end()), "naa.5000");
  // Having no designators to read is reported as no value, whereas a disk without partitions gives
  // an empty list.
  EXPECT_FALSE(sysfs_designators(sysfs.root(), "sdc").has_value());

  auto parts = sysfs_partitions(sysfs.root(), "sda");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].number, 1u);
  EXPECT_EQ(parts[0].start, 2048u);
  EXPECT_EQ(parts[0].length, 4096u);
  EXPECT_EQ(parts[1].number, 2u);
  EXPECT_TRUE(sysfs_partitions(sysfs.root(), "sdb").empty());
}

TEST(LinuxSysfs, MalformedVpdPagesAreBounded) {
  // Built from an iterator pair, so zero bytes inside the page are kept; a C string would end at
  // the first one.
  auto page = [](Bytes b) { return std::string(b.begin(), b.end()); };
  // Serial page whose length runs past the data: cut at the data.
  EXPECT_EQ(vpd_unit_serial(page({0x00, 0x80, 0x00, 0x40, 'A', 'B'})), std::optional<std::string>("AB"));
  // Page code 0x83 is not the serial page and is refused; the next input ends before its four-byte
  // header does.
  EXPECT_FALSE(vpd_unit_serial(page({0x00, 0x83, 0x00, 0x02, 'A', 'B'})).has_value());
  EXPECT_FALSE(vpd_unit_serial(page({0x00, 0x80})).has_value());
  // A designator running past the page ends the list; the ones before stay.
  auto ids = vpd_designators(page({0x00, 0x83, 0x00, 0x0E, 0x02, 0x01, 0x00, 0x02, 'Q', 'H', 0x01, 0x03, 0x00, 0x08,
                                   0x50, 0x0A}));
  ASSERT_TRUE(ids.has_value());
  // The first designator takes 4 + 2 bytes. The second announces 8 identifier bytes, but only 2
  // are left, so it is dropped whole rather than shortened.
  ASSERT_EQ(ids->size(), 1u);
  EXPECT_EQ((*ids)[0].identifier, (Bytes{'Q', 'H'}));
  EXPECT_FALSE(vpd_designators(page({0x00, 0x80, 0x00, 0x00})).has_value());
}

}  // namespace
}  // namespace osl_linux
