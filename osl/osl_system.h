// Odd services of the host: random numbers and the environment check.
#pragma once

#include <cstdint>

#include "osl/qor_status.h"

// 64 bits from the system's cryptographically secure generator; returns 0.
qor_status_t osl_clib_rand64(uint64_t* out);
// 1 when the system is a preinstallation environment; never on this host.
int osl_clib_is_winpe();
