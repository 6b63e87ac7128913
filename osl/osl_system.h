// Odd services of the host: random numbers and the environment check.
#pragma once

#include <cstdint>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// 64 bits from the random source: the system's cryptographically secure
// generator unless a test has put another source in. The high half is drawn
// first. Code 25 for a null out, code 1 when the generator cannot be read.
qor_status_t osl_clib_rand64(uint64_t* out);

// Seam: the random source. A null function restores the system's. Returns
// the previous source.
typedef qor_status_t (*osl_random_t)(uint64_t* out);
osl_random_t osl_clib_set_random(osl_random_t source);
// 1 when the system is a preinstallation environment; never on this host.
int osl_clib_is_winpe();

QORDEX_API_END
