// The on-site NTF configuration file: the configuration text turned into its
// item tree, then read by the suite's configuration reader; its firmware
// table then split into the all-surface write test's entries.
#include <cstddef>
#include <cstdint>

#include "cli/qordex_conf.h"
#include "common/diagnostics/qordex_custom_test_surface.h"
#include "common/analysis/qordex_osntf_config.h"
#include "common/analysis/qordex_osntf_genfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  DezozuDevlib::QorBuffer text;
  if (text.resize(unsigned(size) + 1) != 0) return 0;
  if (size != 0 && text.copyData(data, unsigned(size), 0) != 0) return 0;
  CliOptionMap none;
  QordexHandlers::CliCmdOsNtfGenFile holder(none);  // takes the conversion's status
  CliRootItem root("Tarvello");
  QordexHandlers::OsNtfConfig config;
  if (handlers_apply_conf(holder, root, text) != 0) return 0;
  QordexHandlers::osntf_read_config(root, config);
  QordexHandlers::CliCmdCustomTests::CliCustomTestSurfaceWrite surfaceWrite(
      nullptr, config.fwTable.model, config.fwTable.fwRevision, config.fwTable.fileName, config.obaTest,
      config.obaTestTime);
  return 0;
}
