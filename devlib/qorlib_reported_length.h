// Lengths that a drive reports for data still to come ("so many bytes
// follow"): they size the buffer of the second read, so they are checked
// against what the command can return before anything is allocated.
#pragma once

#include <cstdint>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// The whole length to read: header plus the reported length. When that
// exceeds limit (the most the command can return: its allocation length
// field, or the transfer limit of the path) the answer is refused with
// code 6 ("Invalid buffer length") and logged; length is then left alone.
qor_status_t qorlib_reported_length(uint64_t reported, unsigned header, uint64_t limit, unsigned& length);

}  // namespace DezozuDevlib

QORDEX_API_END
