// The registration table of every command key, and the registry built from
// it each time a handler is created.
#include "cli/cli_registry.h"

#include "cli/qordex_version.h"
#include "common/analysis/qordex_analyze_genfile.h"
#include "common/analysis/qordex_analyze_health.h"
#include "common/analysis/qordex_analyze_smartntf.h"
#include "common/info/qordex_cmd_decodelog.h"
#include "common/info/qordex_cmd_devdump.h"
#include "common/info/qordex_cmd_devlist.h"
#include "common/maintenance/qordex_fwupdate.h"
#include "common/info/qordex_cmd_identify.h"
#include "common/info/qordex_cmd_logs.h"
#include "common/info/qordex_cmd_logview.h"
#include "common/maintenance/qordex_cmd_powerport.h"
#include "common/info/qordex_cmd_query.h"
#include "common/info/qordex_cmd_ready.h"
#include "common/info/qordex_cmd_smart_attr.h"
#include "common/info/qordex_cmd_smart_errors.h"
#include "common/info/qordex_cmd_smart_info.h"
#include "common/diagnostics/qordex_cmd_uncorrect.h"
#include "common/diagnostics/qordex_diagtest_io.h"
#include "common/diagnostics/qordex_diagtest_suites.h"
#include "common/diagnostics/qordex_diagtest_unittest.h"
#include "common/analysis/qordex_diagtest_custom.h"
#include "common/analysis/qordex_diagtest_logdiag.h"
#include "common/diagnostics/qordex_errdup.h"
#include "common/maintenance/qordex_features.h"
#include "common/maintenance/qordex_format.h"
#include "common/maintenance/qordex_maxlba.h"
#include "common/maintenance/qordex_mediacache.h"
#include "common/maintenance/qordex_modeparams.h"
#include "common/analysis/qordex_osntf_genfile.h"
#include "common/analysis/qordex_osntf_run.h"
#include "common/maintenance/qordex_secerase.h"
#include "common/maintenance/qordex_selftest.h"

#define QOR_STATUS_UNIT "cli_backend"

namespace {

// One line of the table before it becomes a CliCmdRegEntry. The last two fields have defaults, so
// a row that needs neither stops after the factory. Fields are filled by position, so their order
// here must match the order used in the rows below.
struct RegistrationRow {
  const char* key;
  CliCmdFactory factory;
  // The default is the CliRunSettings defaults: a single run, no merged result file, acceptsAll
  // false and a limit of 256 drives. A row that needs the next field but no settings of its own
  // writes {} here to keep these values.
  CliRunSettings settings = {};
  // Null means the handler adds nothing to what the parameter's definition says, so code that
  // reads this field has to test it before calling.
  CliValueTakes valueTakes = nullptr;
};

// The values fill CliRunSettings in field order: runKind, resultFormat, acceptsAll, maxDrives.
// Here one handler runs per drive in turn, a merged result file is written because the format is
// not 0, and acceptsAll is set. A new field in the middle of that struct would shift these values.
constexpr CliRunSettings kSequentialXmlAll{CLI_RUN_SEQUENTIAL, 1, true, 256};
// One thread per drive, so the limit of 48 drives also bounds the threads at 48. Result format 0
// means no merged file is written, and acceptsAll stays false.
constexpr CliRunSettings kParallelUpTo48{CLI_RUN_PARALLEL, 0, false, 48};
// Shared by the read, write, lbatest, standard and extended rows of diagtest, so all five explain
// a refused value in the same way.
constexpr CliValueTakes kIoTestValueTakes = QordexHandlers::diagtest_io_value_takes;

// Row order has no effect on lookup, since the registry is a map; if two rows had the same key,
// the later one would replace the earlier. A key must not be null, because it is turned into a
// std::string. A command with subcommands has one row per subcommand, with the two names joined by
// a colon, as in "cache:flush". Two keys may share a handler: maxlba:set and maxlba:restore both
// build CliCmdMaxLbaSet, and the factory passes it just the option map, so nothing in the rows
// tells the handler which key was used.
const RegistrationRow kRegistrationTable[] = {
    {"version", backend_factory<QordexHandlers::CliCmdVersion>},
    {"devlist", backend_factory<QordexHandlers::CliCmdDevList>},
    {"query", backend_factory<QordexHandlers::CliCmdDevQuery>},
    {"ready", backend_factory<QordexHandlers::CliCmdDevReady>},
    {"powerport:status", backend_factory<QordexHandlers::CliCmdPowerPortStatus>},
    {"powerport:on", backend_factory<QordexHandlers::CliCmdPowerPortOn>},
    {"powerport:off", backend_factory<QordexHandlers::CliCmdPowerPortOff>},
    {"firmware:status", backend_factory<QordexHandlers::CliCmdFirmwareInfo>},
    {"firmware:download", backend_factory<QordexHandlers::CliCmdFirmwareDownload>},
    {"firmware:activate", backend_factory<QordexHandlers::CliCmdFirmwareActivate>},
    {"firmware:package", backend_factory<QordexHandlers::CliCmdFirmwarePkg>},
    {"firmware:unpackage", backend_factory<QordexHandlers::CliCmdFirmwareUnpkg>},
    {"firmware:pkginfo", backend_factory<QordexHandlers::CliCmdFirmwarePkgInfo>},
    {"identify", backend_factory<QordexHandlers::CliCmdDevIdentify>},
    {"smart:info", backend_factory<QordexHandlers::CliCmdSmartInfo>},
    {"smart:attr", backend_factory<QordexHandlers::CliCmdSmartAttr>},
    {"smart:errors", backend_factory<QordexHandlers::CliCmdSmartErrors>},
    {"seceraseprop", backend_factory<QordexHandlers::CliCmdSecEraseProperty>},
    {"secerase", backend_factory<QordexHandlers::CliCmdSecErase>},
    {"ststatus", backend_factory<QordexHandlers::CliCmdSanProgress>},
    {"sec:lock", backend_factory<QordexHandlers::CliCmdSecLock>},
    {"sec:unlock", backend_factory<QordexHandlers::CliCmdSecUnlock>},
    {"sanitizestat", backend_factory<QordexHandlers::CliCmdSanitizeStatus>},
    {"format:start", backend_factory<QordexHandlers::CliCmdFormatUnit>},
    {"format:status", backend_factory<QordexHandlers::CliCmdFormatStatus>},
    {"format:fast", backend_factory<QordexHandlers::CliCmdFastFormat>},
    {"cache:status", backend_factory<QordexHandlers::CliCmdCacheStatus>},
    {"cache:enable", backend_factory<QordexHandlers::CliCmdCacheEnable>},
    {"cache:disable", backend_factory<QordexHandlers::CliCmdCacheDisable>},
    {"cache:flush", backend_factory<QordexHandlers::CliCmdCacheFlush>},
    {"feature:list", backend_factory<QordexHandlers::CliCmdFeatureList>},
    {"feature:get", backend_factory<QordexHandlers::CliCmdFeatureGet>},
    {"feature:set", backend_factory<QordexHandlers::CliCmdFeatureSet>, {}, QordexHandlers::features_value_takes},
    {"maxlba:get", backend_factory<QordexHandlers::CliCmdMaxLbaGet>},
    {"maxlba:set", backend_factory<QordexHandlers::CliCmdMaxLbaSet>},
    {"maxlba:restore", backend_factory<QordexHandlers::CliCmdMaxLbaSet>},
    {"logs:directory", backend_factory<QordexHandlers::CliCmdDevLogDir>},
    {"logs:read", backend_factory<QordexHandlers::CliCmdDevLogRead>},
    {"logs:internal", backend_factory<QordexHandlers::CliCmdDevInternalLog>},
    {"logview", backend_factory<QordexHandlers::CliCmdParseInternalLog>},
    {"logs:vendorlog", backend_factory<QordexHandlers::CliCmdDevVendorLog>},
    {"decodelog", backend_factory<QordexHandlers::CliCmdDevDecodeLog>},
    {"mode:directory", backend_factory<QordexHandlers::CliCmdModeDir>},
    {"mode:desc", backend_factory<QordexHandlers::CliCmdModeDesc>},
    {"mode:get", backend_factory<QordexHandlers::CliCmdModeGet>, {}, QordexHandlers::mode_value_takes},
    {"mode:set", backend_factory<QordexHandlers::CliCmdModeSet>, {}, QordexHandlers::mode_value_takes},
    {"mode:setfield", backend_factory<QordexHandlers::CliCmdModeSetField>, {}, QordexHandlers::mode_value_takes},
    {"selftest:short", backend_factory<QordexHandlers::CliCmdSelftestExecShort>},
    {"selftest:long", backend_factory<QordexHandlers::CliCmdSelftestExecExt>},
    {"selftest:abort", backend_factory<QordexHandlers::CliCmdSelftestAbort>},
    {"selftest:status", backend_factory<QordexHandlers::CliCmdSelftestStatus>},
    {"selftest:result", backend_factory<QordexHandlers::CliCmdSelftestResult>},
    {"diagtest:unittest", backend_factory<QordexHandlers::CliCmdDiagUnitTest>},
    {"diagtest:read", backend_factory<QordexHandlers::CliCmdDiagTestRead>, {}, kIoTestValueTakes},
    {"diagtest:write", backend_factory<QordexHandlers::CliCmdDiagTestWrite>, {}, kIoTestValueTakes},
    {"diagtest:lbatest", backend_factory<QordexHandlers::CliCmdDiagTestVerify>, {}, kIoTestValueTakes},
    {"diagtest:errdupgenfile", backend_factory<QordexHandlers::CliCmdErrDupGenFile>},
    {"diagtest:errdup", backend_factory<QordexHandlers::CliCmdErrorDupTest>},
    {"uncorrect:write", backend_factory<QordexHandlers::CliCmdWriteUncorretable>},
    {"uncorrect:recover", backend_factory<QordexHandlers::CliCmdRecoverUncorretable>},
    {"diagtest:quick", backend_factory<QordexHandlers::CliCmdQuickCustomTest>},
    {"diagtest:standard", backend_factory<QordexHandlers::CliCmdStandardCustomTest>, {}, kIoTestValueTakes},
    {"diagtest:extended", backend_factory<QordexHandlers::CliCmdExtendedCustomTest>, {}, kIoTestValueTakes},
    {"diagtest:ntf", backend_factory<QordexHandlers::CliCmdNtfCustomTest>},
    {"diagtest:custom", backend_factory<QordexHandlers::CliCmdDiagtestCustom>},
    {"osntf:genfile", backend_factory<QordexHandlers::CliCmdOsNtfGenFile>},
    {"osntf:run", backend_factory<QordexHandlers::CliCmdOsNtfRun>, kParallelUpTo48},
    {"genfile", backend_factory<QordexHandlers::CliCmdGenFile>},
    {"analyze:drivehealth", backend_factory<QordexHandlers::CliCmdDriveHealthCheck>, kSequentialXmlAll},
    {"analyze:smartntf", backend_factory<QordexHandlers::CliCmdSmartNtf>},
    {"mediacache:usage", backend_factory<QordexHandlers::CliCmdMcUsage>},
    {"mediacache:init", backend_factory<QordexHandlers::CliCmdMcInit>},
    {"mediacache:flush", backend_factory<QordexHandlers::CliCmdMcFlush>},
    {"devdump", backend_factory<QordexHandlers::CliCmdBinDumpCollect>},
    {"binview", backend_factory<QordexHandlers::CliCmdBinDumpExtract>},
    {"logdiag", backend_factory<QordexHandlers::CliCmdLogDiagnostics>},
};

}  // namespace

// The map is a function-local static, so it is built on the first call and is ready even when that
// call comes from another file's static initialization. It starts empty; lookups find nothing
// until backend_register_commands has run. The caller gets the live map by reference, and changes
// to it are seen by the lookups below.
CliCmdRegistry& backend_registry() {
  static CliCmdRegistry registry;
  return registry;
}

void backend_register_commands() {
  CliCmdRegistry& registry = backend_registry();
  // Assigning through operator[] adds a missing key and overwrites a present one. An entry changed
  // under a table key is therefore reset to its row, while keys that are not in the table, such as
  // those added by tests, stay.
  for (const RegistrationRow& row : kRegistrationTable) registry[row.key] = {row.factory, row.settings, row.valueTakes};
}

// Uses find rather than operator[], which would insert an empty entry for an unknown key. The
// pointer refers to the entry inside the map. It survives later insertions and a repeated
// registration, which assigns in place, but not the removal of that entry.
const CliCmdRegEntry* backend_find_entry(const std::string& key) {
  const CliCmdRegistry& registry = backend_registry();
  auto found = registry.find(key);
  return found == registry.end() ? nullptr : &found->second;
}

// Returns a copy of the function pointer, so unlike the entry pointer it remains usable after the
// registry is cleared. A null result can mean a missing key or an entry whose factory was left
// null.
CliCmdFactory backend_find_factory(const std::string& key) {
  const CliCmdRegEntry* entry = backend_find_entry(key);
  return entry == nullptr ? nullptr : entry->factory;
}

// Every pointer obtained from backend_find_entry dangles after this. Registering again brings back
// the table's rows, but keys added by hand are lost.
void backend_clear_registry() { backend_registry().clear(); }
