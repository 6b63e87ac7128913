// CSMI storage ports of the virtual backend: the drives on their phys and
// the RAID members listed by id, the identity of one CSMI id, and ATA
// commands carried by STP pass-through into a simulated SATA drive.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "querylib/osl_cmd.h"
#include "querylib/osl_csmi.h"
#include "querylib/osl_util_list.h"
#include "querylib/osl_util_send.h"
#include "testutil/dev_cmd.h"
#include "testutil/log_capture.h"
#include "testutil/open_device.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qortest::moduleCode;

// Port 0 is no CSMI port; port 1 is a SAS HBA with a SATA drive on phy 2 and
// a SAS drive on phy 3; port 2 an Intel RST port whose NVMe drive with
// target 5 belongs to both RAID sets. One more SATA drive is a plain disk.
const char kPorts[] = R"({
  "storage_ports": [
    {"csmi": false},
    {"phys": 4},
    {"phys": 2, "raid_sets": [
      [{"model": "NVMe QX 512", "serial": "  NV0001  ", "firmware": "1.0", "sas_address": "01 02 03 05 00 00 00 00"},
       {"model": "RQ44THT800", "serial": "Q4RAID0001", "firmware": "RT04A010",
        "sas_address": "01 02 04 08 00 00 00 00"},
       {"model": "nvme QX 1T", "serial": "NV0002", "firmware": "2.0", "sas_address": "04 00 00 06 00 00 00 00"}],
      [{"model": "NVMe QX 512", "serial": "NV0001", "firmware": "1.0", "sas_address": "01 02 03 05 00 00 00 00"},
       {"model": "NVMe QX 2T", "serial": "NV0003", "firmware": "1.0", "sas_address": "07 00 00 07 00 00 00 00",
        "status": 1}]]}],
  "drives": [
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4DISK0001", "firmware": "RT04A010", "lba_count": 100000},
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4CSMI0002", "firmware": "RT04A010", "lba_count": 100000,
     "csmi": {"port": 1, "phy": 2}},
    {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5CSMI0003", "firmware": "RP05", "lba_count": 100000,
     "csmi": {"port": 1, "phy": 3}}]})";

// The fields expected in one list entry. For drives found on a phy the three texts are empty,
// because the listing fills them only for RAID members.
struct Expected {
  const char* id;
  uint16_t dev_num;
  osl_bus_type bus;
  osl_dev_type type;
  osl_bus_type transport;
  const char* model;
  const char* serial;
  const char* fw_rev;
};

// The RAID id takes its target from the fourth byte of the SAS address: 01 02 03 05 gives r5 and
// 04 00 00 06 gives r6. The member in both sets appears once, its serial is trimmed from "  NV0001
// " to NV0001, and the model prefix matches in either case. The RQ44THT800 member and the one with
// status 1 are left out.
TEST(CsmiOnSimulatedPorts, ListsPhyDrivesAndRaidMembersOnce) {
  QorTest::VirtualDrives drives(kPorts);
  ASSERT_EQ(drives.host().diskInterfaces().size(), 1u) << "drives on a CSMI port are no disks";
  // make_unique value-initializes the structure, so the entry count starts at zero before the
  // listing appends to it.
  auto list = std::make_unique<_osl_dev_info>();
  ASSERT_EQ(osl_csmi_list_ports(list.get()), 0u);
  const Expected expected[] = {
      {"SCSI1:p2", 2, OSL_BUS_CSMI, OSL_DEV_ATA, OSL_BUS_CSMI, "", "", ""},
      {"SCSI1:p3", 3, OSL_BUS_UNDEF, OSL_DEV_UNDEF, OSL_BUS_UNDEF, "", "", ""},
      {"SCSI2:r5", 5, OSL_BUS_CSMI, OSL_DEV_NVME, OSL_BUS_CSMI, "NVMe QX 512", "NV0001", "1.0"},
      {"SCSI2:r6", 6, OSL_BUS_CSMI, OSL_DEV_NVME, OSL_BUS_CSMI, "nvme QX 1T", "NV0002", "2.0"},
  };
  // The count must be asserted before the loop, since the loop reads an entry for each expected
  // row.
  ASSERT_EQ(list->count, std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const _osl_dev_identity& e = list->entries[i];
    const Expected& x = expected[i];
    EXPECT_STREQ(e.dev_id, x.id);
    EXPECT_EQ(e.dev_num, x.dev_num) << x.id;
    EXPECT_EQ(e.bus_type, x.bus) << x.id;
    EXPECT_EQ(e.dev_type, x.type) << x.id;
    EXPECT_EQ(e.transport, x.transport) << x.id;
    EXPECT_STREQ(e.model, x.model) << x.id;
    EXPECT_STREQ(e.serial, x.serial) << x.id;
    EXPECT_STREQ(e.fw_rev, x.fw_rev) << x.id;
    EXPECT_EQ(e.valid, 1) << x.id;
    EXPECT_EQ(e.media_type, 0u) << x.id;
  }
}

TEST(CsmiOnSimulatedPorts, DriveListEndsWithTheCsmiDrives) {
  QorTest::VirtualDrives drives(kPorts);
  auto list = std::make_unique<_osl_dev_info>();
  ASSERT_EQ(osl_util_drive_list(list.get()), 0u);
  // One plain disk plus the four CSMI entries make five. The plain disk comes first, and
  // extra_added tells that entries from outside the disk list were appended.
  ASSERT_EQ(list->count, 5u);
  EXPECT_STREQ(list->entries[0].dev_id, "PHYSICALDRIVE0");
  EXPECT_STREQ(list->entries[1].dev_id, "SCSI1:p2");
  EXPECT_STREQ(list->entries[4].dev_id, "SCSI2:r6");
  EXPECT_EQ(list->extra_added, 1);
}

TEST(CsmiOnSimulatedPorts, NothingFound) {
  // The first setup has a CSMI port whose four phys are all empty, the second has no storage port
  // at all. Both must give the same status 5/5 and an empty list, so callers can't tell the two
  // situations apart by the status.
  for (const char* json :
       {R"({"storage_ports": [{"csmi": false}, {"phys": 4}], "drives": []})", R"({"drives": []})"}) {
    QorTest::VirtualDrives drives(json);
    auto list = std::make_unique<_osl_dev_info>();
    EXPECT_EQ(moduleCode(osl_csmi_list_ports(list.get())), "5/5") << json;
    EXPECT_EQ(list->count, 0u) << json;
  }
}

TEST(CsmiOnSimulatedPorts, IdentityOfOneId) {
  QorTest::VirtualDrives drives(kPorts);
  EXPECT_EQ(QorTest::OpenDevice("SCSI0:p1").dev, nullptr) << "port 0 does not answer CSMI";
  EXPECT_EQ(QorTest::OpenDevice("SCSI3:p0").dev, nullptr) << "there is no port 3";

  struct PhyCase {
    const char* id;
    uint8_t valid;
    osl_dev_type type;
  };
  // Phy 1 exists but is empty and phy 9 lies beyond the port's four phys. Both return success with
  // valid 0, so callers must look at valid and not only at the status. The SAS drive on phy 3 is
  // valid, yet its device type is overwritten with OSL_DEV_UNDEF.
  for (const PhyCase& c : {PhyCase{"SCSI1:p2", 1, OSL_DEV_ATA}, PhyCase{"SCSI1:p3", 1, OSL_DEV_UNDEF},
                           PhyCase{"SCSI1:p1", 0, OSL_DEV_SCSI}, PhyCase{"SCSI1:p9", 0, OSL_DEV_SCSI}}) {
    QorTest::OpenDevice port(c.id);
    ASSERT_NE(port.dev, nullptr) << c.id;
    _osl_dev_identity entry{};
    entry.dev_type = OSL_DEV_SCSI;  // left as it is where no end device sits
    EXPECT_EQ(osl_csmi_get_phy_identity(port.dev, &entry), 0u) << c.id;
    EXPECT_EQ(entry.valid, c.valid) << c.id;
    EXPECT_EQ(entry.dev_type, c.type) << c.id;
    if (c.valid) {
      EXPECT_EQ(entry.bus_type, OSL_BUS_CSMI) << c.id;
      // The single-phy identity reports media type 3, whereas the port listing leaves the same
      // field at 0 for these drives.
      EXPECT_EQ(entry.media_type, 3u) << c.id;
    }
  }

  {
    QorTest::OpenDevice nvme("SCSI2:r6");
    ASSERT_NE(nvme.dev, nullptr);
    _osl_dev_identity entry{};
    EXPECT_EQ(osl_csmi_get_raid_identity(nvme.dev, &entry), 0u);
    EXPECT_EQ(entry.dev_type, OSL_DEV_NVME);
    EXPECT_EQ(entry.transport, OSL_BUS_CSMI);
    // The drive query appends this drive alone.
    auto list = std::make_unique<_osl_dev_info>();
    // Unlike the port listing, this call takes its target from the open device, so r5 on the same
    // port must not appear.
    ASSERT_EQ(osl_csmi_drive_query_raid(nvme.dev, list.get()), 0u);
    ASSERT_EQ(list->count, 1u);
    EXPECT_STREQ(list->entries[0].dev_id, "SCSI2:r6");
    EXPECT_STREQ(list->entries[0].serial, "NV0002");
  }
  {
    QorTest::OpenDevice missing("SCSI2:r9");
    // Opening succeeds because it only needs the port to answer. That no member has target 9 comes
    // out later, as status 5/43, and the list must then stay empty.
    ASSERT_NE(missing.dev, nullptr);
    _osl_dev_identity entry{};
    EXPECT_EQ(moduleCode(osl_csmi_get_raid_identity(missing.dev, &entry)), "5/43");
    auto list = std::make_unique<_osl_dev_info>();
    EXPECT_EQ(moduleCode(osl_csmi_drive_query_raid(missing.dev, list.get())), "5/43");
    EXPECT_EQ(list->count, 0u);
  }
  // The start value 99 proves that the port number is written. Port 0 doesn't answer CSMI, so the
  // search has to move on to port 1.
  uint32_t port = 99;
  EXPECT_EQ(osl_csmi_find_port(&port), 0u);
  EXPECT_EQ(port, 1u);
}

TEST(CsmiOnSimulatedPorts, AtaCommandsByStpAndScsiRefused) {
  QorTest::VirtualDrives drives(kPorts);
  QordexSim::SimDrive& sata = drives.drive(1);
  Bytes written(8 * 512);
  // Mixing in the sector index makes sectors differ: the first byte of sector 0 is 0, that of
  // sector 1 is 1. A read returning the right bytes in the wrong sector order would fail.
  for (size_t i = 0; i < written.size(); ++i) written[i] = uint8_t(i ^ (i >> 9));
  // The data goes straight into the simulated medium, so it adds nothing to the drive's command
  // record, which is counted below.
  ASSERT_TRUE(sata.media().write(70000, 8, written));

  QorTest::OpenDevice drive("SCSI1:p2");
  ASSERT_NE(drive.dev, nullptr);
  // READ DMA EXT, 8 sectors at LBA 70000 (11170h).
  Bytes taskfile = {0, 0, 8, 0, 0x70, 0, 0x11, 0, 0x01, 0, 0x40, 0, 0x25, 1};
  Bytes data(8 * 512);
  // The 0xEE fill differs from each value expected below, so the checks can't pass on a response
  // that was never written.
  Bytes response(16, 0xEE);
  _osl_dev_cmd read = QorTest::devCmd(taskfile, data, response);
  ASSERT_EQ(osl_util_send_command(drive.dev, &read, OSL_BUS_CSMI, OSL_CMD_ATA), 0u);
  EXPECT_EQ(data, written);
  EXPECT_EQ(response[0], 0x00);   // error
  EXPECT_EQ(response[10], 0x40);  // device
  EXPECT_EQ(response[12], 0x50);  // status: DRDY, DSC
  ASSERT_EQ(sata.commands().size(), 1u);
  // The drive sees the same registers, but the final 1 of the caller's 14 bytes does not arrive,
  // and the record is padded with zeros to 16 bytes.
  EXPECT_EQ(sata.commands()[0].taskfile, (Bytes{0, 0, 8, 0, 0x70, 0, 0x11, 0, 0x01, 0, 0x40, 0, 0x25, 0, 0, 0}));

  // Past the last block: the drive's error comes back in the response.
  Bytes beyond = {0, 0, 8, 0, 0xA0, 0, 0x86, 0, 0x01, 0, 0x40, 0, 0x25, 1};  // LBA 100000
  _osl_dev_cmd bad = QorTest::devCmd(beyond, data, response);
  // The send reports success because the transport worked. The drive's refusal is visible only in
  // the response: status 51h has the error bit set, where the good read had 50h.
  EXPECT_EQ(moduleCode(osl_util_send_command(drive.dev, &bad, OSL_BUS_CSMI, OSL_CMD_ATA)), "0");
  EXPECT_EQ(response[0], 0x10);  // IDNF
  EXPECT_EQ(response[12], 0x51);

  // SCSI and bare requests are not carried over CSMI.
  Bytes inquiry = {0x12, 0, 0, 0, 36, 0};
  Bytes inquiry_data(36);
  _osl_dev_cmd scsi = QorTest::devCmd(inquiry, inquiry_data, response);
  EXPECT_EQ(moduleCode(osl_util_send_command(drive.dev, &scsi, OSL_BUS_CSMI, OSL_CMD_SCSI)), "5/83");
  EXPECT_EQ(moduleCode(osl_util_send_command(drive.dev, &scsi, OSL_BUS_CSMI, OSL_CMD_BARE)), "5/83");
  // The two commands are the good read and the failed one. The SCSI and bare requests were turned
  // down before they reached the drive.
  EXPECT_EQ(sata.commands().size(), 2u);

  // The SAS drive on phy 3 has no STP side: the port refuses in its return code.
  QorTest::OpenDevice sas("SCSI1:p3");
  ASSERT_NE(sas.dev, nullptr);
  // Command ECh is IDENTIFY DEVICE, a valid ATA request for one sector, so the failure below stems
  // from the drive behind the phy and not from the taskfile.
  Bytes identify = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0};
  Bytes identify_data(512);
  _osl_dev_cmd ata = QorTest::devCmd(identify, identify_data, response);
  QorTest::LogCapture log;
  EXPECT_EQ(moduleCode(osl_util_send_command(sas.dev, &ata, OSL_BUS_CSMI, OSL_CMD_ATA)), "5/1");
  EXPECT_TRUE(log.contains("Error: ATA Response ["));
  // The SAS drive must have received nothing, which shows that the port itself refused.
  EXPECT_TRUE(drives.drive(2).commands().empty());
}

}  // namespace
