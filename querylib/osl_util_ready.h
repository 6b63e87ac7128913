// Whether a native device takes the direct SCSI pass-through.
#pragma once

#include "osl/osl_dev.h"

// For the SCSI-class buses (3, 4, 6, 11): true when TEST UNIT READY in the
// direct form succeeds; for every other bus, true.
bool osl_util_is_unit_ready(const _OSL_PDEV* device, osl_bus_type bus);
