// The two built-in number/name tables and the system-message lookup that the
// status texts use.
#pragma once

#include "osl/qor_status.h"

const qorlib_strnum_map* qorlib_source_file_table();  // 72 rows
const qorlib_strnum_map* qorlib_error_name_table();   // 190 rows

// The host's text for a system error number (at most 256 characters with the
// terminator). Returns 0, or an OS-layer status: code 11 when the system has
// no text for the number, code 6 when size is below 256.
qor_status_t osl_sys_error_message(int error, char* out, int size);
