// The maker's-drives-only filter on the guest's disks: the disks the stage
// gave the maker's model and OUI are the maker's, the disk kept foreign is
// refused, and with the filter switched off by the access code in a
// GUID.txt beside the program (the stage writes it and sets
// QH_IT_FILTER_OFF) the foreign disk is accepted too.
#include <gtest/gtest.h>

#include "devlib/qorlib_gendev.h"
#include "tests/integration/guest_disks.h"

namespace QorIntegration {
namespace {

using DezozuDevlib::QorGenDev;

bool filterOff() { return stageSetting("QH_IT_FILTER_OFF") == "1"; }

TEST(GuestFilter, MakerDisksAcceptedForeignDiskRefused) {
  if (guestDisks().empty()) GTEST_SKIP() << "runs only inside the QEMU guest";
  EXPECT_EQ(QorGenDev::checkFilterEnabled(), !filterOff());
  struct Case {
    std::string label;
    std::optional<GuestDisk> disk;
    bool maker;
  };
  const Case kCases[] = {
      {"SCSI-virtio_scsi", guestDisk("SCSI-virtio_scsi"), true},
      {"SCSI-mptsas", guestDisk("SCSI-mptsas"), true},
      {"foreign", foreignDisk(), false},
      {"SATA-ahci", guestDisk("SATA-ahci"), true},
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(c.disk) << c.label;
    qor_status_t status = 0;
    GenDev dev = newGuestDevice(*c.disk, &status);
    ASSERT_TRUE(dev) << c.label << ": status " << std::hex << status;
    EXPECT_EQ(dev->isSupportedDrive(), c.maker || filterOff()) << c.label;
  }
}

}  // namespace
}  // namespace QorIntegration
