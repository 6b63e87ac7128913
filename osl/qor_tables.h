// The two built-in number/name tables.
#pragma once

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

const qorlib_strnum_map* qorlib_source_file_table();  // 72 rows
const qorlib_strnum_map* qorlib_error_name_table();   // 190 rows

QORDEX_API_END
