// The serial-number reads of the drive query's serial pass: one open device,
// its bus (and device type), and a 21-byte text that receives the serial as
// the drive reports it. On failure the text is left as it was.
//
// They belong to the SATA and the SAS device classes: in
// devlib/ata/qorlib_sata_dev.cpp and devlib/scsi/qorlib_scsi_dev_identity.cpp.
#pragma once

#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

constexpr unsigned QORLIB_SERIAL_TEXT_SIZE = 21;

// ATA IDENTIFY DEVICE (5 s), words 10-19 with the bytes of each word
// swapped. The two int arguments are not used (the callers pass 0).
qor_status_t qorlib_sata_read_serial_number(_OSL_PDEV* device, osl_bus_type bus, int, int, char* serial);

// INQUIRY of the Unit Serial Number VPD page (80h, 5 s, quiet): the
// printable characters of the page's serial field.
qor_status_t qorlib_scsi_read_serial_number(_OSL_PDEV* device, osl_bus_type bus, osl_dev_type type, int,
                                            char* serial);

QORDEX_API_END
