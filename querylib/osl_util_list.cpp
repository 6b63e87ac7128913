// The native drive list.
#include "querylib/osl_util_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "devlib/qorlib_drive_event_hold.h"
#include "osl/host/host.h"
#include "osl/host/win_ioctl.h"
#include "osl/osl_log.h"
#include "osl/osl_thread.h"
#include "querylib/osl_csmi.h"
#include "querylib/osl_scsi.h"
#include "querylib/osl_util_identity.h"
#include "querylib/osl_util_query.h"

#define QOR_STATUS_UNIT "osl_util"

namespace {

// At most 257 disk interfaces (indexes 0 to 256) are looked at; the list
// keeps the first 256 entries for disks.
constexpr size_t kLastInterface = 256;
constexpr size_t kDiskEntries = 256;

// The follow-up the calling thread's next disk listing hands its entries to.
thread_local const std::function<void(const _osl_dev_identity&)>* t_followUp = nullptr;

// Opens each disk interface in enumeration order and hands the open device
// to visit; stops when visit returns false.
template <typename Visit>
void forEachDisk(Visit visit) {
  QorHost::Host& host = QorHost::host();
  std::vector<QorHost::DiskInterface> disks = host.diskInterfaces();
  for (size_t i = 0; i < disks.size() && i <= kLastInterface; ++i) {
    uint32_t os_error = 0;
    QorHost::Handle handle = host.open(disks[i].path.c_str(), &os_error);
    if (handle == QorHost::kNoHandle) continue;
    _OSL_PDEV device{handle, 0, -1, 0};
    bool more = visit(device, disks[i]);
    host.close(handle);
    if (!more) return;
  }
}

qor_status_t appendEntry(_osl_dev_info* list, const _osl_dev_identity& entry) {
  if (list->count >= OSL_DEV_INFO_ENTRIES) return QOR_OSL_STATUS(7);
  list->entries[list->count++] = entry;
  return 0;
}

}  // namespace

qor_status_t osl_util_find_disk_devinfo(uint32_t n, QorHost::DiskInterface* record) {
  qor_status_t status = 0;
  forEachDisk([&](const _OSL_PDEV& device, const QorHost::DiskInterface& disk) {
    uint32_t number = 0;
    if (osl_util_get_device_number(&device, &number) != 0)
      status = QOR_OSL_STATUS(19);
    else if (number == n)
      *record = disk;
    return true;
  });
  return status;
}

namespace {

// The entry of the open disk device (record: its interface, when known).
qor_status_t diskEntry(_OSL_PDEV* device, const QorHost::DiskInterface* record, _osl_dev_identity& entry) {
  uint32_t number = 0;
  if (qor_status_t status = osl_util_get_device_number(device, &number)) return status;
  uint8_t buffer[OSL_UTIL_DESCRIPTOR_SIZE];
  if (qor_status_t status = osl_util_query_device(device, buffer)) return status;
  const osl_util_device_desc desc = osl_util_parse_device_desc(buffer, sizeof buffer);
  QorHost::DiskInterface found;
  if (record == nullptr && desc.bus_type == QorWin::BusTypeUsb) {
    if (qor_status_t status = osl_util_find_disk_devinfo(number, &found)) return status;
    record = &found;
  }
  osl_util_fill_identity(device, number, desc, &entry, record);
  entry.lun = -1;
  uint8_t lun = 0;
  if (entry.dev_type == OSL_DEV_NVME && osl_scsi_get_address(device, nullptr, &lun) == 0) entry.lun = lun;
  return 0;
}

}  // namespace

OslUtilDiskFollowUp::OslUtilDiskFollowUp(std::function<void(const _osl_dev_identity& entry)> follow)
    : follow_(std::move(follow)), outer_(t_followUp) {
  t_followUp = &follow_;
}

OslUtilDiskFollowUp::~OslUtilDiskFollowUp() { t_followUp = outer_; }

qor_status_t osl_util_add_disk(_OSL_PDEV* device, _osl_dev_info* list, const QorHost::DiskInterface* record) {
  _osl_dev_identity entry{};
  if (qor_status_t status = diskEntry(device, record, entry)) return status;
  return appendEntry(list, entry);
}

qor_status_t osl_util_list_disks(_osl_dev_info* list) {
  if (list == nullptr) return QOR_OSL_STATUS(3);
  list->count = 0;
  for (size_t i = 0; i < kDiskEntries; ++i) list->entries[i].valid = 0;
  // The disks are opened and asked in turn, and one whose drive is becoming
  // ready has the rest asked in another thread while it is waited for
  // (osl_thread_run_each): it holds up only its own entry, and the caller's
  // follow-up of it. The entries, and what the drives did to their probes,
  // come in the order the host enumerates the disks. A follow-up serves
  // this one listing: one that the follow-up itself makes hands nothing on.
  const std::function<void(const _osl_dev_identity&)>* const followUp = std::exchange(t_followUp, nullptr);
  QorHost::Host& host = QorHost::host();
  std::vector<QorHost::DiskInterface> disks = host.diskInterfaces();
  if (disks.size() > kLastInterface + 1) disks.resize(kLastInterface + 1);
  struct Found {
    bool listed = false;
    _osl_dev_identity entry{};
    DezozuDevlib::QorHeldDriveEvents events;  // what the drive did to its probes
  };
  std::vector<Found> found(disks.size());
  auto identify = [&](size_t at) {
    {
      const DezozuDevlib::QorDriveEventHold holding(found[at].events);
      uint32_t os_error = 0;
      QorHost::Handle handle = host.open(disks[at].path.c_str(), &os_error);
      if (handle == QorHost::kNoHandle) return;
      _OSL_PDEV device{handle, 0, -1, 0};
      // The disks are asked side by side: what is logged of each names it.
      char name[OSL_DEVICE_NAME_SIZE];
      const DezozuDevlib::QorLogDrive logged(osl_util_get_native_id(&device, name) == 0 ? name : nullptr);
      found[at].listed = diskEntry(&device, &disks[at], found[at].entry) == 0;
      host.close(handle);
    }
    if (found[at].listed && followUp != nullptr) (*followUp)(found[at].entry);
  };
  osl_thread_run_each(disks.size(), identify);
  for (Found& disk : found) {
    disk.events.report();
    if (disk.listed) appendEntry(list, disk.entry);
  }
  return list->count != 0 ? 0 : QOR_OSL_STATUS(5);
}

qor_status_t osl_util_drive_list(_osl_dev_info* list) {
  if (list == nullptr) return QOR_OSL_STATUS(3);
  osl_util_list_disks(list);
  const uint16_t disks = list->count;
  list->extra_added = 0;
  std::stable_sort(list->entries, list->entries + disks, [](const _osl_dev_identity& a, const _osl_dev_identity& b) {
    return std::strcmp(a.dev_id, b.dev_id) < 0;
  });
  osl_csmi_list_ports(list);
  if (list->count > disks) list->extra_added = 1;
  return list->count != 0 ? 0 : QOR_OSL_STATUS(5);
}

qor_status_t osl_util_drive_query(_OSL_PDEV* device, _osl_dev_info* list) {
  if (device == nullptr || device->handle == OSL_HANDLE_NONE) return QOR_OSL_STATUS(1);
  if (list == nullptr) return QOR_OSL_STATUS(3);
  if (osl_csmi_probe(device) != 0) return osl_util_add_disk(device, list, nullptr);
  if (device->type == 'r') return osl_csmi_drive_query_raid(device, list);
  if (device->type == 'p') {
    _osl_dev_identity entry{};
    entry.dev_type = OSL_DEV_UNDEF;
    if (qor_status_t status = osl_csmi_get_phy_identity(device, &entry)) return status;
    return appendEntry(list, entry);
  }
  return 0;
}
