// Checks of the pass-through request records that both host backends answer.
// A buffered SCSI pass-through names its sense area and its data area by
// offsets into its own block, and the device writes into both: every backend
// runs these checks before it touches the block, so that no offset or length,
// however large, lets a write land outside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osl/host/win_ioctl.h"

namespace QorWin {

// Whether size bytes at offset lie inside a block of block_length bytes and
// behind its record_size-byte header. Safe for any values (no overflow).
bool area_inside_block(uint64_t offset, uint64_t size, size_t record_size, size_t block_length);

// Whether the request in a block of block_length bytes has a CDB of 1 to 16
// bytes and its sense area (when it has one) inside the block behind the
// record; the buffered form's data area too (the direct form's lies in the
// caller's buffer).
bool scsi_request_fits(const SCSI_PASS_THROUGH& request, size_t block_length);
bool scsi_request_fits(const SCSI_PASS_THROUGH_DIRECT& request, size_t block_length);

}  // namespace QorWin
