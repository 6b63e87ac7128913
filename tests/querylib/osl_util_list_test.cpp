// The native drive list over simulated drives: order, the bus/device/
// transport decode, the drives that are not offered, and the entry of one
// open device.
#include "querylib/osl_util_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "osl/host/host.h"
#include "querylib/osl_cmd.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

namespace {

// Each test here describes its drives as JSON fragments, joins them with drivesJson and installs
// them through a VirtualDrives object. Only then does it call the list functions and compare the
// entries they wrote, so the VirtualDrives must be alive before the list is asked for. The list
// itself is built on the heap by make_unique, which value-initialises it. A test that needs stale
// counts in it therefore sets them by hand.
std::unique_ptr<_osl_dev_info> emptyList() { return std::make_unique<_osl_dev_info>(); }

// Each element is the inside of one JSON object, without its braces. The braces and the separators
// are added here: fragments a and b become {"drives": [{a}, {b}]}, and an empty vector gives an
// empty array.
std::string drivesJson(const std::vector<std::string>& drives) {
  std::string json = R"({"drives": [)";
  for (size_t i = 0; i < drives.size(); ++i) json += (i ? ", {" : "{") + drives[i] + "}";
  return json + "]}";
}

// Left without braces so that sata() and sas() can append further keys to the same object.
const char kSata[] = R"("type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010",
                         "lba_count": 1000)";
const char kSas[] = R"("type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0002", "firmware": "RP05",
                        "lba_count": 1000)";

// The extra text must not be empty, or the object would end in a comma. It may repeat a key of the
// base text, such as "serial" or "vendor"; the tests that do so expect the appended value to be
// the one in effect.
std::string sata(const std::string& extra) { return std::string(kSata) + ", " + extra; }
std::string sas(const std::string& extra) { return std::string(kSas) + ", " + extra; }

// The order is that of the id as text, not of the number: "PHYSICALDRIVE10" comes before
// "PHYSICALDRIVE2" because '1' sorts below '2'. The drives are handed over as 2, 10, 0, so neither
// the order given nor numeric order would pass.
TEST(OslUtilDriveList, SortedByIdTextAndEmptyIsNoDevices) {
  QorTest::VirtualDrives drives(drivesJson(
      {sata(R"("device_number": 2)"), sas(R"("device_number": 10)"), sata(R"("device_number": 0)")}));
  auto list = emptyList();
  ASSERT_EQ(osl_util_drive_list(list.get()), 0u);
  ASSERT_EQ(list->count, 3);
  const char* expected[] = {"PHYSICALDRIVE0", "PHYSICALDRIVE10", "PHYSICALDRIVE2"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(list->entries[i].dev_id, expected[i]);
    EXPECT_EQ(list->entries[i].valid, 1) << i;
  }
  // The SAS drive was second on input too, but its number and type are read next to its id to show
  // that an entry's fields belong together.
  EXPECT_EQ(list->entries[1].dev_num, 10);
  EXPECT_EQ(list->entries[1].dev_type, OSL_DEV_SCSI);
  EXPECT_EQ(list->extra_added, 0);

  // The second set is installed while the first is still in scope, and the call below must see
  // only this empty one.
  QorTest::VirtualDrives none(R"({"drives": []})");
  // Stale counts are planted so that the zeros checked below must have been written by the call,
  // although it returns an error.
  list->count = 7;
  list->extra_added = 1;
  EXPECT_EQ(qortest::moduleCode(osl_util_drive_list(list.get())), "5/5");
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->extra_added, 0);
}

TEST(OslUtilDriveList, TextsMediaAndLun) {
  // Neither drive names a device number, and the entries are expected in the order the drives are
  // given.
  QorTest::VirtualDrives drives(drivesJson({sata(R"("attach": "sas", "rpm": 1)"),
                                            sas(R"("attach": "nvme", "vendor": "NVMe", "serial": "  NV01  ")")}));
  auto list = emptyList();
  ASSERT_EQ(osl_util_drive_list(list.get()), 0u);
  ASSERT_EQ(list->count, 2);
  const _osl_dev_identity& sat = list->entries[0];
  // Ten characters of model text padded with six blanks to the 16 of an INQUIRY product field.
  EXPECT_STREQ(sat.model, "RQ44THT800      ");
  // The last four of the eight firmware characters: "RT04A010" gives "A010".
  EXPECT_STREQ(sat.fw_rev, "A010");
  EXPECT_STREQ(sat.serial, "Q4TEST0001");
  EXPECT_EQ(sat.media_type, 1u) << "no seek penalty";
  EXPECT_EQ(sat.lun, -1);
  const _osl_dev_identity& nvme = list->entries[1];
  EXPECT_STREQ(nvme.serial, "NV01") << "trimmed";
  EXPECT_EQ(nvme.media_type, 1u);
  EXPECT_EQ(nvme.lun, 0) << "the LUN the OS reports for an NVMe disk";
}

// The decode of the OS bus type and vendor text, row by row, as the list
// shows it: bus, device type, transport, media type.
TEST(OslUtilDriveList, BusDeviceAndTransportDecode) {
  // One simulated drive and the four decoded fields expected for it. The name only labels a
  // failure.
  struct Row {
    const char* name;
    std::string drive;
    osl_bus_type bus;
    osl_dev_type type;
    osl_bus_type transport;
    uint32_t media;
  };
  // On a SAS or SCSI bus the vendor text picks the device type while the transport stays put:
  // "NVMe" gives OSL_DEV_NVME, another vendor OSL_DEV_SCSI, and an empty one OSL_DEV_UNDEF. On the
  // NVMe bus an empty vendor still means NVMe, but a foreign vendor leaves all three fields
  // undefined and the media type at 3.
  const Row rows[] = {
      {"SATA port", sata(R"("attach": "sata")"), OSL_BUS_SATA, OSL_DEV_ATA, OSL_BUS_SATA, 2},
      {"SATA port, vendor ATA", sata(R"("attach": "sat")"), OSL_BUS_SAS, OSL_DEV_ATA, OSL_BUS_SAS, 2},
      {"ATA port", sata(R"("attach": "ata")"), OSL_BUS_SATA, OSL_DEV_ATA, OSL_BUS_ATA, 2},
      {"SAS, vendor ATA", sata(R"("attach": "sas")"), OSL_BUS_SAS, OSL_DEV_ATA, OSL_BUS_SAS, 2},
      {"SAS, vendor NVMe", sas(R"("vendor": "NVMe")"), OSL_BUS_SAS, OSL_DEV_NVME, OSL_BUS_SAS, 2},
      {"SAS, other vendor", sas(R"("vendor": "MAKER")"), OSL_BUS_SAS, OSL_DEV_SCSI, OSL_BUS_SAS, 2},
      {"SAS, no vendor", sas(R"("vendor": "")"), OSL_BUS_SAS, OSL_DEV_UNDEF, OSL_BUS_SAS, 2},
      {"SCSI, vendor ATA", sata(R"("attach": "scsi")"), OSL_BUS_SAS, OSL_DEV_ATA, OSL_BUS_SCSI, 2},
      {"SCSI, vendor NVMe", sas(R"("attach": "scsi", "vendor": "NVMe")"), OSL_BUS_SAS, OSL_DEV_NVME, OSL_BUS_SCSI, 2},
      {"SCSI, other vendor", sas(R"("attach": "scsi")"), OSL_BUS_SAS, OSL_DEV_SCSI, OSL_BUS_SCSI, 2},
      {"USB", sata(R"("attach": "usb")"), OSL_BUS_USB, OSL_DEV_ATA, OSL_BUS_SCSI, 2},
      {"RAID port, ATA drive", sata(R"("attach": "raid")"), OSL_BUS_SAS, OSL_DEV_ATA, OSL_BUS_RAID_DEV, 2},
      {"RAID port, nothing identified", sas(R"("attach": "raid")"), OSL_BUS_RAID, OSL_DEV_UNDEF, OSL_BUS_RAID, 3},
      {"NVMe, vendor NVMe", sas(R"("attach": "nvme", "vendor": "NVMe")"), OSL_BUS_NVME, OSL_DEV_NVME, OSL_BUS_NVME,
       1},
      {"NVMe, no vendor", sas(R"("attach": "nvme", "vendor": "")"), OSL_BUS_NVME, OSL_DEV_NVME, OSL_BUS_NVME, 1},
      {"NVMe, other vendor", sas(R"("attach": "nvme")"), OSL_BUS_UNDEF, OSL_DEV_UNDEF, OSL_BUS_UNDEF, 3},
  };
  // A fresh drive set per row, so entries[0] can only be the drive of that row.
  for (const Row& row : rows) {
    QorTest::VirtualDrives drives(drivesJson({row.drive}));
    auto list = emptyList();
    ASSERT_EQ(osl_util_drive_list(list.get()), 0u) << row.name;
    const _osl_dev_identity& e = list->entries[0];
    EXPECT_EQ(e.bus_type, row.bus) << row.name;
    EXPECT_EQ(e.dev_type, row.type) << row.name;
    EXPECT_EQ(e.transport, row.transport) << row.name;
    EXPECT_EQ(e.media_type, row.media) << row.name;
    // An undecoded bus or type does not withhold a drive: the rows with OSL_DEV_UNDEF are valid as
    // well.
    EXPECT_EQ(e.valid, 1) << row.name;
  }
}

// A drive that is not offered is still listed and counted; only its valid flag is 0. Code that
// walks the list must therefore look at the flag and not rely on count alone.
TEST(OslUtilDriveList, DrivesThatAreNotOffered) {
  struct Row {
    const char* name;
    std::string drive;
    QorHost::OsVersion os;
    uint8_t valid;
  };
  const QorHost::OsVersion win10{10, 0, 19045, 0};
  const QorHost::OsVersion win7{6, 1, 7601, 1};
  const std::string placeholder = R"("attach": "nvme", "vendor": "NVMe", "serial": "0000_0000_0000_0000.")";
  // The refused rows have neighbours that differ in one condition: the OS version, the serial, the
  // bus or the bridge's product id. The doubled backslashes are JSON escapes inside a raw string,
  // so the id the host reports is USB\VID_152D&PID_2338\5.
  const Row rows[] = {
      {"NVMe placeholder serial", sas(placeholder), win10, 0},
      {"NVMe placeholder serial, older OS", sas(placeholder), win7, 1},
      {"NVMe empty serial", sas(R"("attach": "nvme", "vendor": "NVMe", "serial": "")"), win10, 0},
      {"NVMe real serial", sas(R"("attach": "nvme", "vendor": "NVMe", "serial": "0000_0001")"), win10, 1},
      {"SAS placeholder serial", sas(R"("serial": "0000_0000.")"), win10, 1},
      {"USB bridge 152D:2338", sata(R"("attach": "usb", "parent_instance_id": "USB\\VID_152D&PID_2338\\5")"), win10,
       0},
      {"USB, other bridge", sata(R"("attach": "usb", "parent_instance_id": "USB\\VID_152D&PID_0578\\5")"), win10, 1},
  };
  for (const Row& row : rows) {
    QorTest::VirtualDrives drives(drivesJson({row.drive}));
    // The host belongs to this row's drive set, so the version is set anew each time, and before
    // the list call that depends on it.
    drives.host().setOsVersion(row.os);
    auto list = emptyList();
    ASSERT_EQ(osl_util_drive_list(list.get()), 0u) << row.name;
    EXPECT_EQ(list->count, 1) << row.name;
    EXPECT_EQ(list->entries[0].valid, row.valid) << row.name;
  }
}

// The query adds to a list rather than starting one. With count at 3 it writes entries[3] and
// leaves count at 4.
TEST(OslUtilDriveQuery, AppendsTheOpenDisk) {
  QorTest::VirtualDrives drives(drivesJson(
      {kSas, sata(R"("attach": "usb", "parent_instance_id": "USB\\VID_152D&PID_2338\\5", "device_number": 4)")}));
  auto list = emptyList();
  list->count = 3;
  _OSL_PDEV* usb = osl_cmd_open_device("PHYSICALDRIVE4");
  ASSERT_NE(usb, nullptr);
  ASSERT_EQ(osl_util_drive_query(usb, list.get()), 0u);
  ASSERT_EQ(list->count, 4);
  const _osl_dev_identity& e = list->entries[3];
  EXPECT_STREQ(e.dev_id, "PHYSICALDRIVE4");
  EXPECT_EQ(e.bus_type, OSL_BUS_USB);
  EXPECT_EQ(e.valid, 0) << "the bridge is found from the disk's own interface";

  // With count at the capacity there is no slot left, and the call must fail instead of writing
  // past the array.
  list->count = OSL_DEV_INFO_ENTRIES;
  EXPECT_EQ(qortest::moduleCode(osl_util_drive_query(usb, list.get())), "5/7") << "a full list";
  // The handle is overwritten in a copy, so the original can still be closed at the end.
  _OSL_PDEV none = *usb;
  none.handle = OSL_HANDLE_NONE;
  EXPECT_EQ(qortest::moduleCode(osl_util_drive_query(&none, list.get())), "5/1");
  EXPECT_EQ(qortest::moduleCode(osl_util_drive_query(nullptr, list.get())), "5/1");
  osl_cmd_close_device(usb);
}

}  // namespace
