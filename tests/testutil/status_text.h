// Compact views of status words for test expectations.
#pragma once

#include <string>

#include "osl/qor_status.h"

namespace testutil {

// "module/code" of a status word ("5/18"), or "0" for success.
inline std::string moduleCode(qor_status_t status) {
  if (status == 0) return "0";
  return std::to_string(qor_status_module_of(status)) + "/" + std::to_string(qor_status_code(status));
}

// The file id of a status word.
inline unsigned fileIdOf(qor_status_t status) { return unsigned(status >> 48); }

}  // namespace testutil
