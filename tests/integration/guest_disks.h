// The disks of the integration guest, as its start-up script lists them in
// /qh/disks ("LABEL /dev/sdX /dev/sgN DRIVER VENDOR MODEL"), and the
// identities the stage gave the emulated disks (QH_* variables). Every check
// of this program runs only where that list exists, that is inside the
// throw-away guest, so no host disk is ever opened.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devlib/qorlib_gendev.h"
#include "osl/osl_dev.h"

namespace QorIntegration {

struct GuestDisk {
  std::string label;   // "SATA-ahci", "SCSI-virtio_scsi", "SCSI-mptsas", "scsi_debug"
  std::string block;   // "sda"
  std::string model;   // INQUIRY product as sysfs has it
  unsigned number = 0; // PHYSICALDRIVEn
  std::string id() const { return "PHYSICALDRIVE" + std::to_string(number); }
};

// The guest's disk list; empty outside the guest.
const std::vector<GuestDisk>& guestDisks();
std::optional<GuestDisk> guestDisk(const std::string& label);
// The disk the stage keeps foreign (a second disk on the SAS HBA with
// another company's product and OUI), found by its product.
std::optional<GuestDisk> foreignDisk();

// A variable the stage sets; fallback when it is unset.
std::string stageSetting(const char* name, const char* fallback = "");

// An open device for the scope of a check, with its bus and device type.
struct OpenGuestDisk {
  explicit OpenGuestDisk(const GuestDisk& disk);
  ~OpenGuestDisk();
  OpenGuestDisk(const OpenGuestDisk&) = delete;
  OpenGuestDisk& operator=(const OpenGuestDisk&) = delete;
  _OSL_PDEV* dev = nullptr;
  osl_bus_type bus = OSL_BUS_UNDEF;
  osl_dev_type type = OSL_DEV_UNDEF;
  osl_bus_type transport = OSL_BUS_UNDEF;
};

// The drive object the device factory builds for a disk; null, with the
// status word it threw in *status, when it builds none.
struct GenDevDeleter {
  void operator()(DezozuDevlib::QorGenDev* dev) const { delete dev; }
};
using GenDev = std::unique_ptr<DezozuDevlib::QorGenDev, GenDevDeleter>;
GenDev newGuestDevice(const GuestDisk& disk, qor_status_t* status);

// A fixed-width text without its leading and trailing blanks.
std::string trimmed(const char* text);

// The first bytes of a buffer as hex dump lines, for failure messages.
std::string hexBytes(const unsigned char* data, unsigned length, unsigned limit = 32);

}  // namespace QorIntegration

// Skips a check outside the guest, or when the guest lacks the disk.
#define QOR_NEED_GUEST_DISK(var, label)                                                      \
  if (QorIntegration::guestDisks().empty()) GTEST_SKIP() << "runs only inside the QEMU guest"; \
  std::optional<QorIntegration::GuestDisk> var = QorIntegration::guestDisk(label);            \
  ASSERT_TRUE(var.has_value()) << "the guest has no " << label << " disk"
