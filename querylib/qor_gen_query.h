// The query layer's front: every command for an open device goes through
// QorGenQuery::send_command, which routes it by the device record's handle
// (a drive behind a controller library) or, for native devices, by bus.
#pragma once

#include "osl/osl_dev.h"
#include "osl/qor_status.h"

namespace QordexQuerylib {

class QorGenQuery {
 public:
  // Sends one command record. Native devices take the route of their bus
  // (osl_util_send_command); drives behind a controller library go to it
  // (QorBStoreQuery, QorPStoreQuery), which refuses them with code 2 while it
  // is not initialised. The route's status is returned unchanged.
  static qor_status_t send_command(_OSL_PDEV* dev, _osl_dev_cmd* cmd, osl_bus_type bus, osl_cmd_type type);
};

}  // namespace QordexQuerylib
