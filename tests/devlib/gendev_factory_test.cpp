// The device factory on simulated drives: the drive class by command set,
// the probe record closed and the log mask restored on every path.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/qorlib_gendev.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "osl/osl_log.h"
#include "testutil/log_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using qortest::thrownLibCode;

namespace {

// The code newQorDevice throws for the id (-1: none), with the log mask
// set to 3 before and checked to be 7 after.
int factoryCode(QorTest::VirtualDrives& drives, const char* id, bool tolerate = false) {
  qorlib_mask_app_log(3);
  int code = thrownLibCode([&] { delete QorGenDev::newQorDevice(id, 0, tolerate, false); });
  EXPECT_EQ(qorlib_mask_app_log(7), 7) << id;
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
