// The native drive list: the disks the OS shows, sorted by device id, then
// the drives behind CSMI ports; and the entry of one open device.
#pragma once

#include <functional>

#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

// A disk interface as the host layer enumerates it (osl/host/host.h, which
// stays inside the library); passed here by address only.
namespace QorHost {
struct DiskInterface;
}

QORDEX_API_BEGIN

// Lists the disks, sorts them by device id ("PHYSICALDRIVE10" before
// "PHYSICALDRIVE2"), then appends the CSMI drives; extra_added tells whether
// any were. Code 5 when the list stays empty.
qor_status_t osl_util_drive_list(_osl_dev_info* list);

// Starts the list afresh with one entry per disk interface that opens.
// Code 5 when no disk was listed.
qor_status_t osl_util_list_disks(_osl_dev_info* list);

// What a caller does with each disk as soon as its entry is made, in the
// thread that made it. While one lasts, the next disk listing the calling
// thread makes (osl_util_list_disks, also inside osl_util_drive_list) hands
// each entry to follow, and returns only when every call has returned. So
// the caller's work on a drive goes on beside the listing of the others and
// their own work, and a drive that is waited for (becoming ready, busy) in
// either holds up only itself. The listing's own order and entries stay as
// they are. follow is called from several threads at once and must not
// throw; a listing it makes itself hands nothing on.
class OslUtilDiskFollowUp {
 public:
  explicit OslUtilDiskFollowUp(std::function<void(const _osl_dev_identity& entry)> follow);
  ~OslUtilDiskFollowUp();
  OslUtilDiskFollowUp(const OslUtilDiskFollowUp&) = delete;
  OslUtilDiskFollowUp& operator=(const OslUtilDiskFollowUp&) = delete;

 private:
  std::function<void(const _osl_dev_identity&)> follow_;
  const std::function<void(const _osl_dev_identity&)>* outer_;
};

// Appends the entry of one open disk. record is its interface, or null
// (then a USB disk's interface is looked up by its device number). Code 19
// when the device number cannot be read, 7 when the list is full.
qor_status_t osl_util_add_disk(_OSL_PDEV* device, _osl_dev_info* list, const QorHost::DiskInterface* record);

// The interface of the disk with device number n (empty when none has it).
// Code 19 when the device number of any disk cannot be read.
qor_status_t osl_util_find_disk_devinfo(uint32_t n, QorHost::DiskInterface* record);

// Appends the entry of an open native disk or CSMI device. Code 1 for a
// device without an OS handle.
qor_status_t osl_util_drive_query(_OSL_PDEV* device, _osl_dev_info* list);

QORDEX_API_END
