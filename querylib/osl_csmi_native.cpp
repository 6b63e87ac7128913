// The native disk entry of an NVMe drive behind Intel RST, for a port that
// reports no RAID set.
#include <memory>

#include "osl/osl_alloc.h"
#include "querylib/osl_csmi.h"
#include "querylib/osl_util_list.h"

#define QOR_STATUS_UNIT "osl_csmi"

qor_status_t osl_csmi_find_native_entry(const _OSL_PDEV* device, _osl_dev_identity* entry) {
  if (device == nullptr || entry == nullptr) return QOR_OSL_STATUS(35);
  std::unique_ptr<_osl_dev_info, OslAllocFree> list(
      static_cast<_osl_dev_info*>(osl_alloc_zeroed(sizeof(_osl_dev_info))));
  if (!list) return QOR_OSL_STATUS(8);
  osl_util_list_disks(list.get());
  for (uint16_t i = 0; i < list->count; ++i) {
    const _osl_dev_identity& disk = list->entries[i];
    if (disk.bus_type == OSL_BUS_CSMI && disk.dev_type == OSL_DEV_NVME && disk.dev_num == device->target) {
      *entry = disk;
      break;
    }
  }
  return 0;
}
