// Identity of a native disk: which bus the library talks over, which command
// set the drive speaks, what transport the operator is shown, its texts and
// media type, and whether the list offers it at all.
#pragma once

#include "osl/osl_dev.h"
#include "osl/qor_status.h"
#include "querylib/osl_util_query.h"

#include "osl/qordex_export.h"

// A disk interface as the host layer enumerates it (osl/host/host.h, which
// stays inside the library); passed here by address only.
namespace QorHost {
struct DiskInterface;
}

QORDEX_API_BEGIN

// Fills one list entry of the open disk with device number n from its device
// descriptor. record is the disk's interface as enumerated (its parent
// instance id tells a USB disk), or null.
void osl_util_fill_identity(_OSL_PDEV* device, uint32_t n, const osl_util_device_desc& desc,
                            _osl_dev_identity* entry, const QorHost::DiskInterface* record);

// Bus, device type and transport from the descriptor's storage bus type and
// vendor text (a disk on an OS RAID port is probed). All three start at 255.
void osl_util_decode_bus_type(_OSL_PDEV* device, const osl_util_device_desc& desc, osl_bus_type* bus,
                              osl_dev_type* type, osl_bus_type* transport);

// The same three for an open device, a CSMI device included. Code 43 for a
// device without an OS handle or a CSMI type letter other than 'p' and 'r'.
qor_status_t osl_util_get_bus_dev_type(_OSL_PDEV* device, osl_bus_type* bus, osl_dev_type* type,
                                       osl_bus_type* transport);

QORDEX_API_END
