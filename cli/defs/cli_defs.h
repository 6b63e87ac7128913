// The command definitions compiled into the program: the root text (parameter
// types and standard options) and the command table, one JSON text per command.
#pragma once

#include <cstddef>

namespace CliFrontEndNs {

extern const char cli_root_definition[];

// Entries in command order; empty entries are skipped and "EOL" ends the table.
extern const char* const cli_command_table[];
extern const size_t cli_command_table_size;

extern const char cli_cmd_version[];
extern const char cli_cmd_ready[];
extern const char cli_cmd_devlist[];
extern const char cli_cmd_query[];
extern const char cli_cmd_identify[];
extern const char cli_cmd_firmware[];
extern const char cli_cmd_smart[];
extern const char cli_cmd_secerase[];
extern const char cli_cmd_ststatus[];
extern const char cli_cmd_format[];
extern const char cli_cmd_cache[];
extern const char cli_cmd_feature[];
extern const char cli_cmd_maxlba[];
extern const char cli_cmd_logs[];
extern const char cli_cmd_mode[];
extern const char cli_cmd_selftest[];
extern const char cli_cmd_diagtest[];
extern const char cli_cmd_osntf[];
extern const char cli_cmd_uncorrect[];
extern const char cli_cmd_devdump[];
extern const char cli_cmd_binview[];
extern const char cli_cmd_logview[];
extern const char cli_cmd_decodelog[];
extern const char cli_cmd_mediacache[];
extern const char cli_cmd_logdiag[];
extern const char cli_cmd_genfile[];
extern const char cli_cmd_analyze[];
extern const char cli_cmd_powerport[];

}  // namespace CliFrontEndNs
