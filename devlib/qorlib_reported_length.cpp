/*
 * Adds the header to the length a drive reports and gives out the sum only when it stays within
 * the caller's limit.
 */
#include "devlib/qorlib_reported_length.h"

#include "osl/osl_log.h"

#define QOR_STATUS_UNIT "qorlib_buffer"

namespace DezozuDevlib {

namespace {
constexpr unsigned short kInvalidBufferLength = 6;
}  // namespace

// With header 8 and limit 512, a reported 504 gives 512; 505 is refused, as 8 exceeds 512 - 505 =
// 7.
qor_status_t qorlib_reported_length(uint64_t reported, unsigned header, uint64_t limit, unsigned& length) {
  // Compared before the sum, which a length near 2^64 would wrap.
  if (reported > limit || header > limit - reported) {
    osl_log_print(OSL_LOG_ERROR, "Error: The drive reports %llu bytes to follow, more than the command can return (%llu)\n",
                  static_cast<unsigned long long>(reported), static_cast<unsigned long long>(limit));
    return QOR_LIB_STATUS(kInvalidBufferLength);
  }
  length = unsigned(reported + header);
  return 0;
}

}  // namespace DezozuDevlib
