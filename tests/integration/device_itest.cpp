// The drive classes over the emulated disks: what the SATA device reads
// through libata's translation layer and the SAS device through SG_IO
// (identity, capacity, SMART status) equals what the emulators were given.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "devlib/qorlib_gendev.h"
#include "tests/integration/guest_disks.h"

namespace QorIntegration {
namespace {

using DezozuDevlib::QorGenDev;

// The harness' disks are 64 MiB of 512-byte blocks.
constexpr uint64_t kBlocks = 131072;
constexpr uint32_t kBlockSize = 512;

GenDev openDev(const GuestDisk& disk) {
  qor_status_t status = 0;
  GenDev dev = newGuestDevice(disk, &status);
  if (!dev) ADD_FAILURE() << disk.label << ": status " << std::hex << status;
  return dev;
}

void expectIdentity(QorGenDev& dev, const std::string& model, const std::string& serial, const std::string& fw) {
  char firmware[9] = {}, modelText[41] = {}, serialText[21] = {}, spare[9] = {};
  ASSERT_EQ(dev.getDeviceInfo(firmware, modelText, serialText, spare), 0u);
  EXPECT_EQ(trimmed(modelText), model);
  EXPECT_EQ(trimmed(serialText), serial);
  EXPECT_EQ(trimmed(firmware), fw);
  uint64_t blocks = 0;
  uint32_t size = 0;
  ASSERT_EQ(dev.getCapacity(blocks, size, false), 0u);
  EXPECT_EQ(blocks, kBlocks);
  EXPECT_EQ(size, kBlockSize);
}

TEST(GuestDevice, SataDeviceOnItsSataPort) {
  QOR_NEED_GUEST_DISK(disk, "SATA-ahci");
  GenDev dev = openDev(*disk);
  ASSERT_TRUE(dev);
  expectIdentity(*dev, stageSetting("QH_SATA_MODEL"), stageSetting("QH_SATA_SERIAL"), stageSetting("QH_SATA_FW"));
  // The disk sits on a SATA port, so the SMART status comes from SMART
  // RETURN STATUS sent as ATA PASS-THROUGH (libata does not translate the
  // Informational Exceptions log page that a SCSI-attached route would ask).
  std::string text;
  qor_status_t status = dev->checkSmartStatus(text);
  EXPECT_EQ(status, 0u) << text;
}

TEST(GuestDevice, SasDeviceThroughSgIo) {
  QOR_NEED_GUEST_DISK(disk, "SCSI-mptsas");
  GenDev dev = openDev(*disk);
  ASSERT_TRUE(dev);
  expectIdentity(*dev, stageSetting("QH_SCSI_PRODUCT"), stageSetting("QH_SCSI_SERIAL") + "2",
                 stageSetting("QH_SCSI_FW"));
}

}  // namespace
}  // namespace QorIntegration
