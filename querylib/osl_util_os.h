// Small OS queries of the native layer: partitions on a disk, whether the
// host restarts a stopped disk, the OS feature level, device-name comparison
// and the memory page size.
#pragma once

#include <cstdint>

#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// True when the disk holds partitions: more than one on a GPT disk, any
// numbered entry on an MBR disk. The OS is asked to re-read the disk first
// (250 ms are given to it); a RAW disk or a failing read gives false.
bool osl_util_has_active_partition(const _OSL_PDEV* device);

// Whether the host starts the disk again by itself when one of its own
// commands finds the unit stopped (QorHost::Host::restartsStoppedDisk).
// False for a drive that is no disk of the host (behind a controller
// library or on a CSMI port's phy) and when the host cannot tell.
bool osl_util_host_restarts_unit(const _OSL_PDEV* device);

// 0 when the host has the storage features of Windows 10 (OS version 10.0
// service pack 0 or later), else code 83.
qor_status_t osl_util_check_win10();

// True when two device ids name the same device once mapped to device
// names ("3" is PHYSICALDRIVE3, "2:5" is SCSI2:5), compared ignoring case.
bool osl_util_same_device_name(const char* a, const char* b);

// The OS memory page size in bytes.
uint32_t osl_util_page_size();

QORDEX_API_END
