// SMART-parser definition files: the JSON, the model and firmware patterns
// searched in a drive's identity, and the attribute names of the parser the
// matching entry selects, read both as a file and as the built-in fallback.
#include <cstddef>
#include <cstdint>

#include "devlib/qorlib_smartparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  for (bool builtIn : {false, true}) {
    DezozuDevlib::QorSmartNameMap names;
    bool found = false;
    DezozuDevlib::qorlib_smart_parser_parse(names, text, size, "RQ45THT600", "TN03", found, builtIn);
  }
  return 0;
}
