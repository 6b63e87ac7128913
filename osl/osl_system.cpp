// Random numbers and the environment check.
#include "osl/osl_system.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>

#include "osl/host/host.h"

// Draws random numbers through a replaceable function pointer and asks the host layer about the
// environment. The pointer is atomic, so it can be swapped while other threads draw.
#define QOR_STATUS_UNIT "osl_clib"

namespace {

bool secureRandom32(uint32_t* value) {
  for (;;) {
    // A call interrupted by a signal, or one that delivered fewer than four bytes, is repeated for
    // the whole value.
    ssize_t got = getrandom(value, sizeof *value, 0);
    if (got == ssize_t(sizeof *value)) return true;
    if (got < 0 && errno != EINTR) return false;
  }
}

// A generator that cannot be read gives a status rather than a made-up number.
qor_status_t systemRandom(uint64_t* out) {
  uint32_t high = 0;
  uint32_t low = 0;
  // Both halves must succeed before *out is written, so a failure leaves it unchanged.
  if (!secureRandom32(&high) || !secureRandom32(&low)) return QOR_OSL_STATUS(1);
  *out = uint64_t(high) << 32 | low;
  return 0;
}

std::atomic<osl_random_t> g_random{systemRandom};

}  // namespace

osl_random_t osl_clib_set_random(osl_random_t source) { return g_random.exchange(source ? source : systemRandom); }

qor_status_t osl_clib_rand64(uint64_t* out) {
  if (out == nullptr) return QOR_OSL_STATUS(25);
  return g_random.load()(out);
}

int osl_clib_is_winpe() {
  try {
    return QorHost::host().registryKeyExists("Software\\Microsoft\\Windows NT\\CurrentVersion\\WinPE") ? 1 : 0;
  } catch (...) {
    // A host query that throws counts as "no"; the exception stays inside.
    return 0;
  }
}
