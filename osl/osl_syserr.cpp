// System error numbers and their texts for module-6 status words.
#include "osl/osl_syserr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

#define QOR_STATUS_UNIT "osl_clib"

namespace {

// The whole error number of the module-6 word this thread built last.
struct LastError {
  qor_status_t status = 0;
  unsigned error = 0;
};
thread_local LastError t_lastError;

}  // namespace

void osl_sys_error_record(qor_status_t status, unsigned error) { t_lastError = {status, error}; }

unsigned osl_sys_error_number(qor_status_t status) {
  if (status != 0 && t_lastError.status == status) return t_lastError.error;
  return unsigned(status & 0xFF);
}

unsigned osl_clib_get_last_error() { return unsigned(errno); }

qor_status_t osl_clib_get_sys_msg(unsigned error, char* buffer, unsigned size) {
  char text[256];
  // strerror_r comes in two forms (XSI and GNU); take whichever this C library has.
  auto result = strerror_r(int(error), text, sizeof text);
  const char* found = nullptr;
  if constexpr (std::is_same_v<decltype(result), char*>) {
    found = result;
  } else {
    found = result == 0 ? text : nullptr;
  }
  if (found == nullptr || std::strncmp(found, "Unknown error", 13) == 0) return QOR_OSL_STATUS(11);
  if (buffer == nullptr || size < 256) return QOR_OSL_STATUS(6);
  std::snprintf(buffer, size, "%s", found);
  return 0;
}
