// The states of a drive that refuse every command which writes, erases or
// resizes its medium (_QorRefusingStates) are declared with the run's record
// of what its drives showed, which keeps them: qorlib_drive_record.h.
#pragma once

#include "devlib/qorlib_drive_record.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN
QORDEX_API_END
