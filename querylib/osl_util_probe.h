// Probes of an open native disk: what sits behind an OS RAID port, and
// whether a device on a SCSI-class bus is an ATA drive behind a translation
// layer.
#pragma once

#include "osl/osl_dev.h"
#include "osl/qor_status.h"
#include "querylib/osl_util_query.h"

// Walks the device identifiers of a disk on an OS RAID port and sets the
// transport and device type it finds: an Intel RST NVMe drive (transport 8,
// type 3, the path id stored in the record's target), an ATA drive
// (transport 6, type 1), a SCSI target (6, 2), or by the vendor text an ATA
// or NVMe device (6, 1 or 6, 3). Code 8 when the identifier buffer cannot be
// allocated; a failing identifier query is returned.
qor_status_t osl_util_probe_raid_port(_OSL_PDEV* device, const osl_util_device_desc& desc, osl_bus_type* transport,
                                      osl_dev_type* type);

// Sets type to 1 when the device answers like an ATA drive behind SCSI
// translation: its ATA Information VPD page carries a device signature, or
// its standard INQUIRY data names the vendor "ATA", and it does not refuse
// ATA PASS-THROUGH as an unknown operation code (tried once per device and
// process). All three commands are quiet.
void osl_util_probe_ata(const _OSL_PDEV* device, osl_dev_type* type);
