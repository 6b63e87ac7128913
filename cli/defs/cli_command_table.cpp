/*
 * Gathers the command definitions into one ordered table of pointers and publishes its length,
 * which counts the empty entries and the end mark too.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// The header's extern declaration gives this const array external linkage; without that include it
// would be local to this file.
const char* const cli_command_table[] = {
    cli_cmd_version,   cli_cmd_ready,    cli_cmd_devlist,  cli_cmd_query,    cli_cmd_identify,
    cli_cmd_firmware,  cli_cmd_smart,    cli_cmd_secerase, cli_cmd_ststatus, cli_cmd_format,
    "",                "",               "",               cli_cmd_cache,    cli_cmd_feature,
    cli_cmd_maxlba,    cli_cmd_logs,     cli_cmd_mode,     cli_cmd_selftest, cli_cmd_diagtest,
    cli_cmd_osntf,     "",               cli_cmd_uncorrect, cli_cmd_devdump, cli_cmd_binview,
    cli_cmd_logview,   cli_cmd_decodelog, cli_cmd_mediacache, "",            "",
    cli_cmd_logdiag,   cli_cmd_genfile,  cli_cmd_analyze,  cli_cmd_powerport, "EOL",
};
const size_t cli_command_table_size = sizeof(cli_command_table) / sizeof(cli_command_table[0]);
// 28 commands, 6 empty entries and "EOL" make 35; adding or dropping an entry stops the build
// until this number follows.
static_assert(sizeof(cli_command_table) / sizeof(cli_command_table[0]) == 35);

}  // namespace CliFrontEndNs
