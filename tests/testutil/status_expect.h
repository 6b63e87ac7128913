// Helpers for tests that look at thrown and returned status words.
#pragma once

#include <cstdint>
#include <string>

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

// "module/code" of any status word ("5/18"), or "0" for success.
inline std::string moduleCode(qor_status_t status) {
  if (status == 0) return "0";
  return std::to_string(qor_status_module_of(status)) + "/" + std::to_string(qor_status_code(status));
}

// Whether text ends with tail (a last-error text ends with its context).
inline bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The source-file id of a status word.
inline unsigned fileIdOf(qor_status_t status) { return unsigned(status >> 48); }

}  // namespace qortest
