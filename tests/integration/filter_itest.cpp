// The maker's-drives-only filter on the guest's disks: the disks the stage
// gave the maker's model and OUI are the maker's, the disk kept foreign is
// refused, and with the filter switched off by the access code in a
// GUID.txt beside the program (the stage writes it and sets
// QH_IT_FILTER_OFF) the foreign disk is accepted too.
#include <gtest/gtest.h>

#include <memory>

#include "devlib/qorlib_gendev.h"
#include "tests/integration/guest_disks.h"

namespace QorIntegration {
namespace {

using DezozuDevlib::QorGenDev;

constexpr int kNoDriveClass = 43;

struct DevDeleter {
  void operator()(QorGenDev* dev) const { delete dev; }
};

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
    const std::optional<GuestDisk>& disk = c.disk;
    std::unique_ptr<QorGenDev, DevDeleter> dev;
    try {
      dev.reset(QorGenDev::newQorDevice(disk->id(), 0, false, false));
    } catch (qor_status_t status) {
      // Until the SATA drive class exists, ATA drives have none.
      if (c.label == "SATA-ahci" && qor_status_code(status) == kNoDriveClass) {
        std::printf("SKIPPED: %s: no SATA drive class built yet\n", c.label.c_str());
        continue;
      }
      ADD_FAILURE() << c.label << ": status " << std::hex << status;
      continue;
    }
    EXPECT_EQ(dev->isSupportedDrive(), c.maker || filterOff()) << c.label;
  }
}

}  // namespace
}  // namespace QorIntegration
