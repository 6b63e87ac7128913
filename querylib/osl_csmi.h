// CSMI storage ports: the signatures of the CSMI requests, the probe that
// tells a CSMI port from another device, and opening the storage port that a
// CSMI device id names.
#pragma once

#include <cstdint>

#include "osl/osl_dev.h"
#include "osl/qor_status.h"

// Copies the 8-byte signature of a control code; code 19 for a code without one.
qor_status_t osl_csmi_signature(uint32_t control_code, uint8_t signature[8]);

// Sends one CSMI request: fills its SRB_IO_CONTROL header (signature,
// timeout 300 s, control code, Length = size - header) and passes the whole
// buffer in and out of IOCTL_SCSI_MINIPORT. Failures are logged at Error
// with the CSMI return code.
qor_status_t osl_csmi_send_request(const _OSL_PDEV* device, void* buffer, uint32_t size, uint32_t control_code);

// 0 when the device answers the driver-information request (a CSMI port).
qor_status_t osl_csmi_probe(const _OSL_PDEV* device);

// Opens the storage port whose enumeration index is the record's port and
// probes it; on failure the record holds no handle.
qor_status_t osl_csmi_open_port(_OSL_PDEV* device);
