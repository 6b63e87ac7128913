// Text to unsigned number conversions through the C runtime.
#include "osl/osl_strconv.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>

// Parses with strtoull at 64 bits and narrows afterwards, so the 8-, 16- and 32-bit forms share
// the checks of osl_strtou64 and add a range test of their own. out is assigned last, once the
// checks have passed.
#define QOR_STATUS_UNIT "osl_clib"

namespace {

bool allowedRadix(unsigned radix) { return radix == 0 || radix == 2 || radix == 8 || radix == 10 || radix == 16; }

// The 64-bit conversion and a range check to the width of T. Conversions that
// name themselves print the out-of-range text on the standard output.
template <typename T>
qor_status_t convertNarrow(const char* function, const char* text, unsigned radix, T& out) {
  uint64_t value = 0;
  if (qor_status_t status = osl_strtou64(text, radix, value)) return status;
  // For uint8_t the text "300" parses well as 64 bits and is turned down here, being above 255.
  if (value > std::numeric_limits<T>::max()) {
    if (function != nullptr) std::printf("%s: Number represented by String:%s is out of range \n", function, text);
    return QOR_SYS_STATUS(ERANGE);
  }
  out = T(value);
  return 0;
}

}  // namespace

qor_status_t osl_strtou64(const char* text, unsigned radix, uint64_t& out) {
  if (!allowedRadix(radix)) return QOR_OSL_STATUS(3);
  if (text == nullptr) return QOR_OSL_STATUS(21);
  // strtoull leaves errno alone on success, so a stale ERANGE would make a genuine
  // 18446744073709551615 look like an overflow.
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, int(radix));
  int error = errno;
  if (*end != '\0') return QOR_OSL_STATUS(35);
  if ((error == ERANGE && value == ULLONG_MAX) || (error != 0 && value == 0)) return QOR_SYS_STATUS(unsigned(error));
  // Empty text passes the end check, because end rests on the terminator at once; "abc" has
  // already left with 35.
  if (*text == '\0') return QOR_OSL_STATUS(21);
  out = value;
  return 0;
}

// "0x10" gives 35 even with radix 16: decimal parsing stops at the x.
qor_status_t osl_strtou32(const char* text, unsigned, uint32_t& out) {
  return convertNarrow<uint32_t>(nullptr, text, 10, out);
}

qor_status_t osl_strtou16(const char* text, unsigned radix, uint16_t& out) {
  return convertNarrow<uint16_t>("osl_strtou16", text, radix, out);
}

qor_status_t osl_strtou8(const char* text, unsigned radix, uint8_t& out) {
  return convertNarrow<uint8_t>("osl_strtou8", text, radix, out);
}
