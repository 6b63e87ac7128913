// The native OS layer's queries as a class: holds nothing and forwards each
// member to its osl_util_ function. Exported for library users; the system
// itself goes through QorGenQuery.
#pragma once

#include <cstdint>

#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexQuerylib {

class QorNativeQuery {
 public:
  QorNativeQuery() {}
  ~QorNativeQuery() {}

  static qor_status_t init() { return 0; }
  static qor_status_t deinit() { return 0; }

  uint32_t getMaxTransferSize(_OSL_PDEV* dev, osl_bus_type bus);
  qor_status_t sendCommand(_OSL_PDEV* dev, _osl_dev_cmd* cmd, osl_bus_type bus, osl_cmd_type type);
  qor_status_t driveList(_osl_dev_info* list);
  qor_status_t driveQuery(_OSL_PDEV* dev, _osl_dev_info* list);
  qor_status_t getBusDevtype(_OSL_PDEV* dev, osl_bus_type* bus, osl_dev_type* type, osl_bus_type* transport);
};

}  // namespace QordexQuerylib

QORDEX_API_END
