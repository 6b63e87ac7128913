// The direct pass-through check of native devices.
#include "querylib/osl_util_ready.h"

#include "querylib/osl_scsi.h"

namespace {

constexpr osl_bus_type kScsiClassBuses[] = {OSL_BUS_SAS, OSL_BUS_SCSI, OSL_BUS_RAID_DEV, OSL_BUS_USB};

}  // namespace

bool osl_util_is_unit_ready(const _OSL_PDEV* device, osl_bus_type bus) {
  for (osl_bus_type scsiBus : kScsiClassBuses)
    if (bus == scsiBus) return osl_scsi_direct_works(device);
  return true;
}
