/*
 * Passes each query on to the native osl_util_ layer with its arguments unchanged and unchecked
 * and hands the result back as it comes, so limits, status values and the handling of a null
 * device or list are settled by the called functions.
 */
#include "querylib/qor_native_query.h"

#include "querylib/osl_util_identity.h"
#include "querylib/osl_util_limits.h"
#include "querylib/osl_util_list.h"
#include "querylib/osl_util_send.h"

namespace QordexQuerylib {

uint32_t QorNativeQuery::getMaxTransferSize(_OSL_PDEV* dev, osl_bus_type bus) {
  return osl_util_get_max_transfer(dev, bus);
}

qor_status_t QorNativeQuery::sendCommand(_OSL_PDEV* dev, _osl_dev_cmd* cmd, osl_bus_type bus, osl_cmd_type type) {
  return osl_util_send_command(dev, cmd, bus, type);
}

qor_status_t QorNativeQuery::driveList(_osl_dev_info* list) { return osl_util_drive_list(list); }

qor_status_t QorNativeQuery::driveQuery(_OSL_PDEV* dev, _osl_dev_info* list) {
  return osl_util_drive_query(dev, list);
}

qor_status_t QorNativeQuery::getBusDevtype(_OSL_PDEV* dev, osl_bus_type* bus, osl_dev_type* type,
                                           osl_bus_type* transport) {
  return osl_util_get_bus_dev_type(dev, bus, type, transport);
}

}  // namespace QordexQuerylib
