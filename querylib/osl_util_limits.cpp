// Per-device limits of the native layer.
#include "querylib/osl_util_limits.h"

#include <algorithm>
#include <cstring>

#include "osl/host/win_ioctl.h"
#include "querylib/osl_scsi.h"
#include "querylib/osl_util_os.h"
#include "querylib/osl_util_query.h"

namespace {

constexpr uint32_t kUnknownAdapterLimit = 262144;
constexpr uint32_t kDirectLimit = 1048576;
constexpr uint32_t kBufferedLimit = 16384;

bool scsiClassBus(osl_bus_type bus) {
  return bus == OSL_BUS_SAS || bus == OSL_BUS_SCSI || bus == OSL_BUS_RAID_DEV || bus == OSL_BUS_USB;
}

}  // namespace

uint32_t osl_util_get_max_transfer(const _OSL_PDEV* device, osl_bus_type bus) {
  if (device == nullptr || device->handle == OSL_HANDLE_NONE) return kUnknownAdapterLimit;
  uint8_t buffer[OSL_UTIL_DESCRIPTOR_SIZE];
  if (osl_util_query_adapter(device, buffer) != 0) return kUnknownAdapterLimit;
  QorWin::STORAGE_ADAPTER_DESCRIPTOR adapter;
  std::memcpy(&adapter, buffer, sizeof adapter);
  // One physical page is kept for a buffer that does not start on a page
  // boundary, so an adapter needs two pages to move anything.
  if (adapter.MaximumTransferLength == 0 || adapter.MaximumPhysicalPages < 2) return kUnknownAdapterLimit;

  uint32_t cap = kDirectLimit;
  if (scsiClassBus(bus) && !osl_scsi_direct_works(device)) cap = kBufferedLimit;
  const uint64_t pages = uint64_t(adapter.MaximumPhysicalPages - 1) * osl_util_page_size();
  return uint32_t(std::min<uint64_t>({cap, adapter.MaximumTransferLength, pages}));
}

bool osl_util_is_unit_ready(const _OSL_PDEV* device, osl_bus_type bus) {
  if (!scsiClassBus(bus)) return true;
  osl_scsi_request block;
  return osl_scsi_test_unit_ready(device, &block) == 0;
}
