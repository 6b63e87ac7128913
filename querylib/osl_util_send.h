// The native route of a command record: the transport is chosen by the bus
// the device is reached over.
#pragma once

#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// Sends cmd to an open native device: bus 1 through ATA pass-through, buses
// 3 and 11 through SCSI pass-through (buffered when bit 0 of flags is set),
// bus 8 through CSMI.
// A device without an OS handle gives code 1, a bare request on a SCSI bus
// code 83, any other bus code 43 (OS-layer module). The transport's status
// is returned unchanged.
qor_status_t osl_util_send_command(const _OSL_PDEV* device, _osl_dev_cmd* cmd, osl_bus_type bus, osl_cmd_type type);

QORDEX_API_END
