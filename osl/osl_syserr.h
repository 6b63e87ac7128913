// System error numbers and their texts.
//
// A status word keeps only the low 8 bits of an error number (its code
// field). The whole number is kept beside it, in the calling thread's
// last-error record, which _qor_sys_status fills; the message lookup of a
// module-6 word takes the whole number from there when the word is the one
// recorded last, and the code field otherwise.
#pragma once

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// The host's text for a system error number (at most 256 characters with the
// terminator). Status 11 when there is no text for the number, 6 when size is
// below 256.
qor_status_t osl_clib_get_sys_msg(unsigned error, char* buffer, unsigned size);
// The system's last error number (errno).
unsigned osl_clib_get_last_error();

// The last-error record of the calling thread.
void osl_sys_error_record(qor_status_t status, unsigned error);
// The whole error number behind a module-6 status word.
unsigned osl_sys_error_number(qor_status_t status);

QORDEX_API_END
