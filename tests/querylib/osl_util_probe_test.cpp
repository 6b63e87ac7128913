// Reading the driver's descriptors: texts kept inside their buffer, and the
// RAID port's identifier walk kept inside its buffer, on hand-made answers.
#include "querylib/osl_util_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "osl/host/win_ioctl.h"
#include "querylib/osl_csmi.h"
#include "querylib/osl_util_list.h"
#include "querylib/osl_util_query.h"
#include "testutil/fake_host.h"

namespace {

using Bytes = std::vector<uint8_t>;
using QorWin::STORAGE_DEVICE_DESCRIPTOR;

TEST(OslUtilDescriptor, TextsStayInsideTheBuffer) {
  Bytes buf(64, 0);
  STORAGE_DEVICE_DESCRIPTOR d{};
  d.BusType = QorWin::BusTypeSas;
  d.VendorIdOffset = 40;        // "ATA     "
  d.ProductIdOffset = 0;        // absent
  d.ProductRevisionOffset = 64; // past the buffer: absent
  d.SerialNumberOffset = 58;    // runs to the end without a terminator
  std::memcpy(buf.data(), &d, 36);
  std::memcpy(buf.data() + 40, "ATA     ", 9);
  std::memcpy(buf.data() + 58, "SERIAL", 6);
  osl_util_device_desc desc = osl_util_parse_device_desc(buf.data(), buf.size());
  EXPECT_EQ(desc.bus_type, QorWin::BusTypeSas);
  EXPECT_EQ(desc.vendor, std::optional<std::string_view>("ATA     "));
  EXPECT_FALSE(desc.product.has_value());
  EXPECT_FALSE(desc.revision.has_value());
  EXPECT_EQ(desc.serial, std::optional<std::string_view>("SERIAL"));

  desc = osl_util_parse_device_desc(buf.data(), 20);
  EXPECT_EQ(desc.bus_type, 0u) << "a buffer without the whole head holds nothing";
  EXPECT_FALSE(desc.vendor.has_value());
}

// One STORAGE_IDENTIFIER at offset at of the identifier buffer.
void putIdentifier(uint8_t* buf, size_t at, uint32_t type, uint32_t association, uint16_t size, uint16_t next,
                   const char* bytes) {
  QorWin::STORAGE_IDENTIFIER id{};
  id.CodeSet = QorWin::StorageIdCodeSetAscii;
  id.Type = type;
  id.Association = association;
  id.IdentifierSize = size;
  id.NextOffset = next;
  std::memcpy(buf + at, &id, 16);
  std::memcpy(buf + at + 16, bytes, std::strlen(bytes));
}

// A disk with device number 4 on an OS RAID port: answers the device
// descriptor, the identifier query with ids and TEST UNIT READY with path
// id 3; every other request fails.
QorTest::IoctlAnswer raidPort(Bytes ids) {
  return [ids](uint32_t code, void* out, uint32_t out_length, uint32_t* os_error) {
    if (code == QorWin::IOCTL_STORAGE_GET_DEVICE_NUMBER) {
      QorWin::STORAGE_DEVICE_NUMBER number{QorWin::FILE_DEVICE_DISK, 4, 0};
      std::memcpy(out, &number, sizeof number);
      return true;
    }
    if (code == QorWin::IOCTL_STORAGE_QUERY_PROPERTY && out_length == OSL_UTIL_DESCRIPTOR_SIZE) {
      STORAGE_DEVICE_DESCRIPTOR d{};
      d.BusType = QorWin::BusTypeRAID;
      std::memset(out, 0, out_length);
      std::memcpy(out, &d, 36);
      return true;
    }
    if (code == QorWin::IOCTL_STORAGE_QUERY_PROPERTY && out_length == OSL_UTIL_DEVICE_IDS_SIZE) {
      std::memcpy(out, ids.data(), std::min<size_t>(ids.size(), out_length));
      return true;
    }
    QorWin::SCSI_PASS_THROUGH_DIRECT block;
    std::memcpy(&block, out, sizeof block);
    if (code == QorWin::IOCTL_SCSI_PASS_THROUGH_DIRECT && block.Cdb[0] == 0x00) {
      block.PathId = 3;
      block.ScsiStatus = 0;
      std::memcpy(out, &block, sizeof block);
      return true;
    }
    *os_error = 5;
    return false;
  };
}

TEST(OslUtilRaidProbe, IdentifierWalkStaysInsideTheBuffer) {
  QorTest::FakeHostScope fake;
  // The driver claims a thousand identifiers; the first is too long for the
  // buffer, the second's head would cross its end.
  Bytes ids(OSL_UTIL_DEVICE_IDS_SIZE, 0);
  QorWin::STORAGE_DEVICE_ID_DESCRIPTOR head{};
  head.NumberOfIdentifiers = 1000;
  std::memcpy(ids.data(), &head, 12);
  putIdentifier(ids.data(), 12, QorWin::StorageIdTypeVendorId, QorWin::StorageIdAssocDevice, 60000,
                OSL_UTIL_DEVICE_IDS_SIZE - 12 - 8, "ATA     QH-DISK");
  fake->otherwise = raidPort(ids);
  _OSL_PDEV device{100, 0, -1, 0};
  osl_bus_type transport = OSL_BUS_RAID;
  osl_dev_type type = OSL_DEV_UNDEF;
  ASSERT_EQ(osl_util_probe_raid_port(&device, {}, &transport, &type), 0u);
  EXPECT_EQ(transport, OSL_BUS_RAID_DEV);
  EXPECT_EQ(type, OSL_DEV_ATA);
  size_t inquiries = 0;
  for (const QorTest::IoctlCall& call : fake->calls) inquiries += call.code == QorWin::IOCTL_SCSI_PASS_THROUGH_DIRECT;
  // The port fails the INQUIRY without an answer of the drive: it is asked
  // once more, as every command that only reads is.
  EXPECT_EQ(inquiries, 2u) << "one identifier looked at: one ATA probe (sent again), one INQUIRY for a known ATA drive";
}

// An NVMe drive behind an Intel RST port: the path id of TEST UNIT READY is
// its target, and it is named by the CSMI port that answers for it (none
// here, so port 0). The CSMI side finds it among the native disks by target.
TEST(OslUtilRaidProbe, IntelRstNvmeDrive) {
  QorTest::FakeHostScope fake;
  fake->disks = {{"disk4", "PCI\\VEN_8086&DEV_2822", 4}};
  Bytes ids(OSL_UTIL_DEVICE_IDS_SIZE, 0);
  QorWin::STORAGE_DEVICE_ID_DESCRIPTOR head{};
  head.NumberOfIdentifiers = 1;
  std::memcpy(ids.data(), &head, 12);
  putIdentifier(ids.data(), 12, QorWin::StorageIdTypeVendorSpecific, QorWin::StorageIdAssocDevice, 12, 28,
                "IntelRSTNVMe");
  fake->otherwise = raidPort(ids);
  auto list = std::make_unique<_osl_dev_info>();
  ASSERT_EQ(osl_util_drive_list(list.get()), 0u);
  ASSERT_EQ(list->count, 1);
  const _osl_dev_identity& entry = list->entries[0];
  EXPECT_EQ(entry.bus_type, OSL_BUS_CSMI);
  EXPECT_EQ(entry.dev_type, OSL_DEV_NVME);
  EXPECT_EQ(entry.transport, OSL_BUS_CSMI);
  EXPECT_STREQ(entry.dev_id, "SCSI0:r3");
  EXPECT_EQ(entry.dev_num, 3);
  EXPECT_STREQ(entry.model, "UNKNOWN");
  EXPECT_STREQ(entry.serial, "UNKNOWN");
  EXPECT_EQ(entry.media_type, 3u);
  EXPECT_EQ(entry.lun, 0);
  EXPECT_EQ(entry.valid, 1);

  _OSL_PDEV port{200, 0, 3, 'r'};
  _osl_dev_identity found{};
  ASSERT_EQ(osl_csmi_find_native_entry(&port, &found), 0u);
  EXPECT_STREQ(found.dev_id, "SCSI0:r3");
  _osl_dev_identity untouched{};
  port.target = 5;
  ASSERT_EQ(osl_csmi_find_native_entry(&port, &untouched), 0u);
  EXPECT_EQ(untouched.valid, 0);
}

}  // namespace
