// Helpers for tests that look at thrown and returned status words.
#pragma once

#include <cstdint>

#include "osl/qor_status.h"

namespace qortest {

// The code of the library status word that fn throws; -1 when it throws
// nothing, -2 for anything that is not a library status word.
template <class F>
int thrownLibCode(F&& fn) {
  try {
    fn();
  } catch (qor_status_t status) {
    return qor_status_module_of(status) == QOR_MODULE_QORLIB ? qor_status_code(status) : -2;
  } catch (...) {
    return -2;
  }
  return -1;
}

// The code of a returned library status word (0 for success, -2 when the
// word is not a library status).
inline int libCode(qor_status_t status) {
  if (status == 0) return 0;
  return qor_status_module_of(status) == QOR_MODULE_QORLIB ? qor_status_code(status) : -2;
}

}  // namespace qortest
