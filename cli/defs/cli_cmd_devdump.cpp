/*
 * Defines devdump as JSON, a command without subcommands that collects the dump log of one device
 * or of all supported ones.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// CSL has no p_type, so unlike od it declares no value type. The delimiter json is needed because
// help texts here contain a parenthesis followed by a quote, which would end a plain raw string.
extern const char cli_cmd_devdump[] = R"json({
"devdump": {
  "parent": "0",
  "about": "Collects device dump log",
  "pos_params": [
    {"type": "Custom", "name": "devid", "p_type": "DEVID", "about": "Specific Device Identifier or 'all' to collect device dump of all supported devices"}
  ],
  "opt_params": [
    {"type": "Custom", "name": "od", "v_name": "out_dir", "p_type": "FOLDER", "about": "Output directory (By default log file will be created in application log directory)"},
    {"type": "Standard", "name": "exclusive"},
    {"type": "Standard", "name": "log"},
    {"type": "Custom", "name": "CSL", "v_name": "cmd_seq_log", "about": "Log mode (CSL:Command Sequence Log)"}
  ]
}
})json";

}  // namespace CliFrontEndNs
