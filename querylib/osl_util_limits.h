// Per-device limits of the native layer: how much data one command may move,
// and whether the unit is ready.
#pragma once

#include <cstdint>

#include "osl/osl_dev.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// Bytes one command may move: the smallest of the adapter's maximum transfer
// length, its physical pages less one times the page size, and 1 MiB (16 KiB
// on a SCSI-class bus where the direct pass-through form does not work).
// 262144 when the adapter does not tell.
uint32_t osl_util_get_max_transfer(const _OSL_PDEV* device, osl_bus_type bus);

// On a SCSI-class bus (3, 4, 6, 11): whether TEST UNIT READY succeeds in the
// direct form. Any other bus counts as ready.
bool osl_util_is_unit_ready(const _OSL_PDEV* device, osl_bus_type bus);

QORDEX_API_END
