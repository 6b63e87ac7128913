#include "common/info/qordex_cmd_ready.h"

#include "cmdlib/cmdlib_devlist.h"
#include "common/qordex_handler_run.h"

#define QOR_STATUS_UNIT "qordex_devlist"

namespace QordexHandlers {

qor_status_t CliCmdDevReady::execute(bool) {
  bool stop = isFlagSet("n", "not_ready");
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&] {
    QordexCmdlib::DezOzuDevReady ready(m_deviceId, stop, 0);
    return ready.execute();
  });
  return m_status;
}

qor_status_t CliCmdDevReady::print(FILE* destination) {
  // The operation is named "Unit start" whichever way the unit went.
  if (m_status == 0) handlers_print_success(destination, m_deviceId, "Unit start", false, true);
  return 0;
}

}  // namespace QordexHandlers
