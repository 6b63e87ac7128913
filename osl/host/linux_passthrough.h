// The pass-through requests of the host layer answered with SG_IO: the SCSI
// pass-through records (buffered and direct) and the ATA pass-through record,
// read from and written back into the caller's request block.
#pragma once

#include <cstdint>

#include "osl/host/linux_sgio.h"

namespace osl_linux {

// The address the port driver reports back in every pass-through record.
struct ScsiAddress {
  uint8_t path_id = 0;
  uint8_t target_id = 0;
  uint8_t lun = 0;
};

// Runs the SCSI_PASS_THROUGH (direct false) or SCSI_PASS_THROUGH_DIRECT
// request that block[0 .. length) holds, and writes the SCSI status, sense,
// sense length, bytes moved and address into it. Returns 0, or an errno
// value: EINVAL for a request whose CDB, sense or data area does not fit its
// block, or the failure of the call.
int scsi_pass_through(const SgIoCall& call, int fd, const ScsiAddress& address, bool direct, uint8_t* block,
                      uint32_t length);

// Runs the ATA_PASS_THROUGH_DIRECT request in block[0 .. length) as a SAT
// ATA PASS-THROUGH(16) and writes the returned registers and the address
// into it. Returns 0 or an errno value as above.
int ata_pass_through(const SgIoCall& call, int fd, const ScsiAddress& address, uint8_t* block, uint32_t length);

}  // namespace osl_linux
