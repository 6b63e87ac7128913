// The device factory on simulated drives: the drive class by command set,
// the probe record closed and the log mask restored on every path.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/qorlib_gendev.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "osl/osl_log.h"
#include "querylib/osl_util_list.h"
#include "testutil/log_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using qortest::thrownLibCode;

namespace {

// The code newQorDevice throws for the id (-1: none), with the log mask
// set to 3 before and checked to be 3 again after.
int factoryCode(QorTest::VirtualDrives& drives, const char* id, bool tolerate = false) {
  qorlib_mask_app_log(3);
  int code = thrownLibCode([&] { delete QorGenDev::newQorDevice(id, 0, tolerate, false); });
  EXPECT_EQ(qorlib_mask_app_log(7), 3) << id;
  EXPECT_EQ(drives.host().openHandles(), 0u) << id;
  return code;
}

std::unique_ptr<QorGenDev> newDevice(const char* id, bool tolerate = false) {
  return std::unique_ptr<QorGenDev>(QorGenDev::newQorDevice(id, 0, tolerate, false));
}

}  // namespace

TEST(DeviceFactory, RefusedDevices) {
  QorTest::VirtualDrives nvme(QorTest::sasDriveJson(R"("attach": "nvme")"));
  EXPECT_EQ(factoryCode(nvme, "PHYSICALDRIVE0"), 43);  // device type 3
  EXPECT_EQ(factoryCode(nvme, "PHYSICALDRIVE4"), 13);  // no such drive
}

TEST(DeviceFactory, AtaDriveBecomesASataDevice) {
  for (const char* attach : {R"("attach": "sata")", R"("attach": "sas")"}) {
    QorTest::VirtualDrives drives(QorTest::sataDriveJson(attach));
    std::unique_ptr<QorGenDev> device = newDevice("PHYSICALDRIVE0");
    ASSERT_NE(dynamic_cast<DezozuDevlibSata::QorSataDev*>(device.get()), nullptr) << attach;
    EXPECT_EQ(device->getDeviceType(), OSL_DEV_ATA) << attach;
    device.reset();
    EXPECT_EQ(drives.host().openHandles(), 0u) << attach;
  }
  // A drive that rejects IDENTIFY DEVICE: the drive class's status (37),
  // unless the factory is asked to tolerate it.
  QorTest::VirtualDrives failing(
      QorTest::sataDriveJson(R"("faults": [{"type": "ata_error", "ata_command": "0xEC", "error": 4}])"));
  EXPECT_EQ(factoryCode(failing, "PHYSICALDRIVE0"), 37);
  EXPECT_NE(dynamic_cast<DezozuDevlibSata::QorSataDev*>(newDevice("PHYSICALDRIVE0", true).get()), nullptr);
}

// The ATA Information page scsi_debug fills, as the emulated disk returned
// its first 60 bytes (the rest is zero up to the length its header gives):
// a device signature at byte 36, although the target refuses ATA
// PASS-THROUGH as an unknown operation code.
constexpr char kScsiDebugAtaInformation[] =
    "00 89 02 38 00 00 00 00 6c 69 6e 75 78 20 20 20 53 41 54 20 73 63 73 69 5f 64 65 62 75 67 20 20"
    " 31 32 33 34 34 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 ec 00 00 00";

// Such a target is a SCSI device, listed and built as one, and the
// pass-through is tried once for the listing and the open together; the
// same page on a target whose pass-through fails in another way keeps the
// ATA claim.
TEST(DeviceFactory, AtaInformationWithoutPassThroughIsScsi) {
  const std::string page = std::string(R"("ata_information_page": ")") + kScsiDebugAtaInformation + "\"";
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(page));
  auto list = std::make_unique<_osl_dev_info>();
  ASSERT_EQ(osl_util_drive_list(list.get()), 0u);
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(list->entries[0].dev_type, OSL_DEV_SCSI);
  std::unique_ptr<QorGenDev> device = newDevice("PHYSICALDRIVE0");
  ASSERT_NE(dynamic_cast<DezozuDevlibScsi::QorScsiDev*>(device.get()), nullptr);
  size_t passThroughs = 0;
  for (const auto& command : drives.commands(0)) passThroughs += command.opcode() == 0x85;
  EXPECT_EQ(passThroughs, 1u);

  QorTest::VirtualDrives aborting(
      QorTest::sasDriveJson(page + ", " + QorTest::checkConditionFault(0x85, 0x0B, 0x00, 0x00, "fixed")));
  auto claimed = std::make_unique<_osl_dev_info>();
  ASSERT_EQ(osl_util_drive_list(claimed.get()), 0u);
  EXPECT_EQ(claimed->entries[0].dev_type, OSL_DEV_ATA);
}

TEST(DeviceFactory, SasDriveBecomesAScsiDevice) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorTest::LogCapture log;
  std::unique_ptr<QorGenDev> device = newDevice("PHYSICALDRIVE0");
  ASSERT_NE(dynamic_cast<DezozuDevlibScsi::QorScsiDev*>(device.get()), nullptr);
  EXPECT_EQ(device->getDeviceType(), OSL_DEV_SCSI);
  EXPECT_EQ(device->getBusType(), OSL_BUS_SAS);
  // The probe's messages are held back; the device's own open is not.
  std::string text = log.text();
  size_t first = text.find("Info: Opening Physical drive: PHYSICALDRIVE0");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("Info: Opening Physical drive", first + 1), std::string::npos);

  // The slots of the device answer through the base.
  uint32_t sectorSize = 0;
  EXPECT_EQ(device->getSectorSize(sectorSize), 0u);
  EXPECT_EQ(sectorSize, 512u);
  bool ready = false;
  EXPECT_EQ(device->isUnitReady(ready), 0u);
  EXPECT_TRUE(ready);
  uint8_t perPhysical = 0;
  EXPECT_EQ(device->getLogicalPerPhysical(perPhysical), 0u);
  EXPECT_EQ(perPhysical, 8u);
  EXPECT_TRUE(device->isSupportedDrive());

  device.reset();  // slot 0 closes the drive
  EXPECT_EQ(drives.host().openHandles(), 0u);
}

TEST(DeviceFactory, DriveRejectingInquiry) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(QorTest::checkConditionFault(0x12, 5, 0x24, 0)));
  EXPECT_EQ(factoryCode(drives, "PHYSICALDRIVE0"), 109);  // the drive class's status, unchanged
  std::unique_ptr<QorGenDev> device = newDevice("PHYSICALDRIVE0", true);
  ASSERT_NE(dynamic_cast<DezozuDevlibScsi::QorScsiDev*>(device.get()), nullptr);
}
