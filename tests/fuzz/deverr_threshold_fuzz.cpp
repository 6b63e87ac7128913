// The error threshold option of the diagnostic suites ("PSC=10,RSC=20"):
// the parser takes any text and either fills the thresholds or refuses it
// with a status.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/diagnostics/qordex_deverr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  QordexHandlers::CliDevErrThresholds thresholds;
  QordexHandlers::deverr_parse_thresholds(std::string(reinterpret_cast<const char*>(data), size), thresholds);
  return 0;
}
