// The native drive list on the Linux host backend, over a fake sysfs tree
// (SATA, SAS, USB-bridged and plain SCSI disks) with SG_IO answered by a
// script: the types and texts the operator is shown. A disk on a SATA port
// is an ATA drive on the native ATA route, not behind libata's translation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "osl/host/linux_host.h"
#include "querylib/osl_util_list.h"
#include "testutil/fake_sysfs.h"

namespace {

// A SCSI device that is not an ATA drive: no ATA Information page, and a
// vendor of its own in the standard INQUIRY data.
int notAnAtaDrive(int, sg_io_hdr* h) {
  if (h->cmdp[0] == 0x12 && (h->cmdp[1] & 1) != 0) {
    const uint8_t sense[] = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00};
    std::memcpy(h->sbp, sense, sizeof sense);
    h->sb_len_wr = sizeof sense;
    h->status = 0x02;
    h->driver_status = 0x08;
    return 0;
  }
  if (h->cmdp[0] == 0x12) std::memcpy(static_cast<uint8_t*>(h->dxferp) + 8, "QHVENDOR", 8);
  return 0;
}

TEST(OslUtilLinux, DriveListOverSysfs) {
  qortest::FakeSysfs sysfs;
  sysfs.addStandardDisks();
  QorHost::ScopedHost linux_host(osl_linux::makeLinuxHost({sysfs.root(), sysfs.dev(), notAnAtaDrive}));
  auto list = std::make_unique<_osl_dev_info>();
  ASSERT_EQ(osl_util_drive_list(list.get()), 0u);

  struct Row {
    const char* dev_id;
    osl_bus_type bus;
    osl_dev_type type;
    osl_bus_type transport;
    const char* model;
    const char* serial;
    uint32_t media;
    uint8_t valid;
  };
  const Row rows[] = {
      {"PHYSICALDRIVE0", OSL_BUS_SATA, OSL_DEV_ATA, OSL_BUS_SATA, "QH-SATA-DISK    ", "QHSATA0001", 2, 1},
      {"PHYSICALDRIVE1", OSL_BUS_SAS, OSL_DEV_SCSI, OSL_BUS_SAS, "QH-SCSI-mptsas  ", "QHSCSI0002", 1, 1},
      {"PHYSICALDRIVE2", OSL_BUS_USB, OSL_DEV_ATA, OSL_BUS_SCSI, "QH-USB-DISK     ", "UNKNOWN", 2, 0},
      {"PHYSICALDRIVE26", OSL_BUS_SAS, OSL_DEV_SCSI, OSL_BUS_SCSI, "QEMU HARDDISK   ", "drive-scsi0", 2, 1},
  };
  ASSERT_EQ(list->count, std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const _osl_dev_identity& e = list->entries[i];
    EXPECT_STREQ(e.dev_id, row.dev_id);
    EXPECT_EQ(e.bus_type, row.bus) << row.dev_id;
    EXPECT_EQ(e.dev_type, row.type) << row.dev_id;
    EXPECT_EQ(e.transport, row.transport) << row.dev_id;
    EXPECT_STREQ(e.model, row.model) << row.dev_id;
    EXPECT_STREQ(e.fw_rev, "2.5+") << row.dev_id;
    EXPECT_STREQ(e.serial, row.serial) << row.dev_id;
    EXPECT_EQ(e.media_type, row.media) << row.dev_id;
    EXPECT_EQ(e.valid, row.valid) << row.dev_id;
    EXPECT_EQ(e.lun, -1) << row.dev_id;
  }
  EXPECT_EQ(list->entries[3].dev_num, 26);
  EXPECT_EQ(list->extra_added, 0);
}

}  // namespace
