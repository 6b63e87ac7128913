// Device ids and open devices: taking an id apart, opening the device it
// names, and closing it again.
#pragma once

#include <cstdint>

#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// Ids of 248 characters or more are never opened.
constexpr unsigned OSL_DEVICE_ID_LIMIT = 248;

// Splits a device id. target is set to -1 first. Controller ids
// ("raid_b<controller>:<device>", "raid_p...") set the record's handle to
// OSL_HANDLE_BROADCOM or OSL_HANDLE_PMC, port and target; CSMI ids
// ("SCSI<port>:<letter><target>") set port, type and target. Every other form
// is a native id (0 with target -1). Only number conversion failures of a CSMI
// target are returned.
qor_status_t osl_cmd_parse_device_name(const char* id, uint32_t* port, int32_t* target, char* type,
                                       _OSL_PDEV* record);

// Opens the device an id names: a controller record (no OS handle), a CSMI
// record with its storage port open, or a native disk "PHYSICALDRIVE<n>"
// (the disk with device number n of the host's enumeration). Null when the
// device cannot be opened; other native texts are never opened.
_OSL_PDEV* osl_cmd_open_device(const char* id);

// Closes the OS handle the record holds (if any) and frees it; null is ignored.
void osl_cmd_close_device(_OSL_PDEV* device);

QORDEX_API_END
