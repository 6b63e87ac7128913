// The native disk entry of an NVMe drive behind Intel RST, for a port that
// reports no RAID set.
#include "querylib/osl_csmi.h"

#define QOR_STATUS_UNIT "osl_csmi"

// Until the native disk listing is in place no native entry is found, so the
// identity query of such a drive ends with code 43.
qor_status_t osl_csmi_find_native_entry(const _OSL_PDEV* device, _osl_dev_identity* entry) {
  if (device == nullptr || entry == nullptr) return QOR_OSL_STATUS(35);
  return 0;
}
