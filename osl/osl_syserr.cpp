// System error texts for module-6 status words.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "osl/qor_tables.h"

#define QOR_STATUS_UNIT "osl_clib"

qor_status_t osl_sys_error_message(int error, char* out, int size) {
  if (out == nullptr || size < 256) return QOR_OSL_STATUS(6);
  char buffer[256];
  // XSI strerror_r; glibc's GNU form is chosen by _GNU_SOURCE, so take whichever we get.
  auto result = strerror_r(error, buffer, sizeof buffer);
  const char* text = nullptr;
  if constexpr (std::is_same_v<decltype(result), char*>) {
    text = result;
  } else {
    text = result == 0 ? buffer : nullptr;
  }
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) return QOR_OSL_STATUS(11);
  std::snprintf(out, size_t(size), "%s", text);
  return 0;
}
