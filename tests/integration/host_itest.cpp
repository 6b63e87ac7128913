// The Linux backend's view of the guest's disks: the host layer's
// enumeration from sysfs, the query layer's drive list with the bus, device
// and transport types of each kind of disk, and the transfer limit taken from
// the block queue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "osl/host/host.h"
#include "querylib/osl_util_limits.h"
#include "querylib/qor_gen_query.h"
#include "tests/integration/guest_disks.h"

namespace QorIntegration {
namespace {

unsigned long sysfsNumber(const std::string& block, const char* attribute) {
  std::ifstream in("/sys/block/" + block + "/queue/" + attribute);
  unsigned long value = 0;
  in >> value;
  return value;
}

TEST(GuestHost, EnumeratesEverySdDiskByKernelName) {
  if (guestDisks().empty()) GTEST_SKIP() << "runs only inside the QEMU guest";
  QorHost::Host& host = QorHost::host();
  ASSERT_STREQ(host.backendName(), "linux");
  std::vector<QorHost::DiskInterface> found = host.diskInterfaces();
  ASSERT_EQ(found.size(), guestDisks().size());
  for (const GuestDisk& disk : guestDisks()) {
    auto it = std::find_if(found.begin(), found.end(),
                           [&](const QorHost::DiskInterface& i) { return i.device_number == disk.number; });
    ASSERT_NE(it, found.end()) << disk.label;
    EXPECT_EQ(it->path, "/dev/" + disk.block) << disk.label;
    EXPECT_EQ(it->parent_instance_id.rfind("PCI\\VEN_", 0) == 0, disk.label != "scsi_debug")
        << disk.label << " parent " << it->parent_instance_id;
  }
}

// What each kind of emulated disk must be listed as: libata's disk is an
// ATA drive on a SATA port; the disks behind the
// SAS HBA show SAS transport, the virtio one plain SCSI. scsi_debug offers
// the ATA Information VPD page with a device signature but refuses ATA
// PASS-THROUGH as an unknown operation code: a SCSI device.
struct Expected {
  std::optional<GuestDisk> disk;
  osl_bus_type bus;
  osl_dev_type type;
  osl_bus_type transport;
  uint32_t media;  // 1 solid state, 2 rotating
  std::string model, serial, firmware;
};

std::vector<Expected> expectedList() {
  std::string scsiSerial = stageSetting("QH_SCSI_SERIAL", "QHSCSI000");
  std::string scsiModel = stageSetting("QH_SCSI_PRODUCT");
  std::string scsiFirmware = stageSetting("QH_SCSI_FW", "QH01");
  return {
      {guestDisk("SATA-ahci"), OSL_BUS_SATA, OSL_DEV_ATA, OSL_BUS_SATA, 2, stageSetting("QH_SATA_MODEL", "QH-SATA-DISK"),
       stageSetting("QH_SATA_SERIAL", "QHSATA0001"), stageSetting("QH_SATA_FW", "QH01")},
      // The harness numbers its HBAs from 1 in the order given: virtio, mptsas.
      {guestDisk("SCSI-virtio_scsi"), OSL_BUS_SAS, OSL_DEV_SCSI, OSL_BUS_SCSI, 2, scsiModel, scsiSerial + "1",
       scsiFirmware},
      {guestDisk("SCSI-mptsas"), OSL_BUS_SAS, OSL_DEV_SCSI, OSL_BUS_SAS, 2, scsiModel, scsiSerial + "2", scsiFirmware},
      {foreignDisk(), OSL_BUS_SAS, OSL_DEV_SCSI, OSL_BUS_SAS, 2, stageSetting("QH_IT_FOREIGN_PRODUCT"),
       stageSetting("QH_IT_FOREIGN_SERIAL"), stageSetting("QH_IT_FOREIGN_FW")},
      {guestDisk("scsi_debug"), OSL_BUS_SAS, OSL_DEV_SCSI, OSL_BUS_SCSI, 1, "scsi_debug", "", ""},
  };
}

TEST(GuestHost, DriveListGivesBusDeviceTransportAndIdentity) {
  if (guestDisks().empty()) GTEST_SKIP() << "runs only inside the QEMU guest";
  auto list = std::make_unique<_osl_dev_info>();
  ASSERT_EQ(QordexQuerylib::QorGenQuery::list_drives(list.get(), false), 0u);
  for (const Expected& e : expectedList()) {
    ASSERT_TRUE(e.disk) << "a disk of the guest is missing; model " << e.model;
    const _osl_dev_identity* entry = nullptr;
    for (unsigned i = 0; i < list->count; ++i)
      if (list->entries[i].valid == 1 && list->entries[i].dev_num == e.disk->number) entry = &list->entries[i];
    ASSERT_NE(entry, nullptr) << e.disk->label << " not listed";
    SCOPED_TRACE(e.disk->label + " " + entry->dev_id + " model '" + entry->model + "' serial '" + entry->serial +
                 "' firmware '" + entry->fw_rev + "'");
    EXPECT_EQ(entry->bus_type, e.bus);
    EXPECT_EQ(entry->dev_type, e.type);
    EXPECT_EQ(entry->transport, e.transport);
    EXPECT_EQ(entry->media_type, e.media);
    EXPECT_EQ(trimmed(entry->model), e.model);
    if (!e.serial.empty()) {
      EXPECT_EQ(trimmed(entry->serial), e.serial);
    }
    if (!e.firmware.empty()) {
      EXPECT_EQ(trimmed(entry->fw_rev), e.firmware);
    }
  }
}

TEST(GuestHost, TransferLimitComesFromTheBlockQueue) {
  if (guestDisks().empty()) GTEST_SKIP() << "runs only inside the QEMU guest";
  const auto page = static_cast<unsigned long>(::sysconf(_SC_PAGESIZE));
  for (const GuestDisk& disk : guestDisks()) {
    OpenGuestDisk open(disk);
    ASSERT_NE(open.dev, nullptr) << disk.label;
    unsigned long bytes = sysfsNumber(disk.block, "max_sectors_kb") * 1024;
    unsigned long pages = (sysfsNumber(disk.block, "max_segments") - 1) * page;
    unsigned long expected = std::min({bytes, pages, 1ul << 20});
    EXPECT_EQ(osl_util_get_max_transfer(open.dev, open.bus), expected)
        << disk.label << ": max_sectors_kb*1024 " << bytes << ", (max_segments-1) pages " << pages;
  }
}

}  // namespace
}  // namespace QorIntegration
