// Text to unsigned number conversions. On failure out keeps its value.
// Statuses: 3 bad radix, 35 characters after the number (also a text without
// digits), 21 empty text, and a module-6 word with the C runtime's range
// error (34) when the value does not fit.
#pragma once

#include <cstdint>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// radix 0, 2, 8, 10 or 16.
qor_status_t osl_strtou64(const char* text, unsigned radix, uint64_t& out);
// Always decimal: radix is not used.
qor_status_t osl_strtou32(const char* text, unsigned radix, uint32_t& out);
qor_status_t osl_strtou16(const char* text, unsigned radix, uint16_t& out);
qor_status_t osl_strtou8(const char* text, unsigned radix, uint8_t& out);

QORDEX_API_END
