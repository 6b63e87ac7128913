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

// ---- Drives behind CSMI ports, as the native queries use them ----------
// Until the CSMI drive listing lands these come from osl_csmi_pending.cpp:
// no CSMI drive, no port, and every request refused with code 83.

// Appends the drives of every CSMI storage port; 0 when one was found,
// else code 5.
qor_status_t osl_csmi_list_ports(_osl_dev_info* list);
// The index of the first storage port that answers the CSMI probe.
qor_status_t osl_csmi_find_port(uint32_t* port);
// Identity of a 'p' (phy) or 'r' (Intel RST NVMe) CSMI device.
qor_status_t osl_csmi_get_phy_identity(const _OSL_PDEV* device, _osl_dev_identity* entry);
qor_status_t osl_csmi_get_raid_identity(const _OSL_PDEV* device, _osl_dev_identity* entry);
// Appends the entry of an open 'r' device.
qor_status_t osl_csmi_drive_query_raid(const _OSL_PDEV* device, _osl_dev_info* list);
// One request to a CSMI device: ATA taskfiles (types 2 and 3) through STP
// pass-through, any other type code 83.
qor_status_t osl_csmi_send_command(const _OSL_PDEV* device, const uint8_t* cdb, uint8_t cdb_len, uint8_t data_in,
                                   void* data, uint32_t data_len, uint8_t* response, uint16_t response_len,
                                   osl_cmd_type type, uint32_t timeout, uint8_t quiet);
