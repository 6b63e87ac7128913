// The drive-health threshold file: the configuration text turned into its
// item tree, then read by the health check's threshold reader.
#include <cstddef>
#include <cstdint>

#include "cli/qordex_conf.h"
#include "common/analysis/qordex_analyze_health.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  DezozuDevlib::QorBuffer text;
  if (text.resize(unsigned(size) + 1) != 0) return 0;
  if (size != 0 && text.copyData(data, unsigned(size), 0) != 0) return 0;
  CliOptionMap options{{"devid", "0"}};
  QordexHandlers::CliCmdDriveHealthCheck check(options);
  CliRootItem root("Tarvello");
  if (handlers_apply_conf(check, root, text) == 0) check.applyConfig(root);
  return 0;
}
