// The administrator check, answered by the host layer.
#include "osl/osl_priv.h"

#include "osl/host/host.h"

#define QOR_STATUS_UNIT "osl_clib"

int osl_clib_check_admin() {
  try {
    return QorHost::host().isAdministrator() ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

qor_status_t osl_host_status(std::string* reason) {
  try {
    return QorHost::backendFailure(reason);
  } catch (...) {
    return QOR_OSL_STATUS(1);
  }
}
