// Command routing of the query layer.
#include "querylib/qor_gen_query.h"

#include "querylib/osl_util_send.h"

#define QOR_STATUS_UNIT "osl_util"

namespace QordexQuerylib {

qor_status_t QorGenQuery::send_command(_OSL_PDEV* dev, _osl_dev_cmd* cmd, osl_bus_type bus, osl_cmd_type type) {
  if (dev != nullptr && (dev->handle == OSL_HANDLE_BROADCOM || dev->handle == OSL_HANDLE_PMC))
    return QOR_OSL_STATUS(43);
  return osl_util_send_command(dev, cmd, bus, type);
}

}  // namespace QordexQuerylib
