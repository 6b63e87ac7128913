// The administrator check made at start-up. The host layer answers it (on
// Linux: effective user id 0 stands for the Administrators group); tests
// install a host of their own to choose the answer.
#pragma once

#include <string>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// 0 when the process has administrator rights, 1 otherwise.
int osl_clib_check_admin();

// 0 when the drives of this process can be reached through the host layer;
// otherwise the status of the setting that failed (the simulated-drive
// description, say), reason then saying what is wrong with it.
qor_status_t osl_host_status(std::string* reason);

QORDEX_API_END
