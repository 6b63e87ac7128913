// The administrator check, answered by the host layer.
#include "osl/osl_priv.h"

#include "osl/host/host.h"

int osl_clib_check_admin() {
  try {
    return QorHost::host().isAdministrator() ? 0 : 1;
  } catch (...) {
    return 1;
  }
}
