/*
 * Defines binview as JSON, a hidden command without subcommands that turns a binary dump log into
 * a text file.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

extern const char cli_cmd_binview[] = R"json({
"binview": {
  "parent": "0",
  "hidden": "1",
  "about": "Extracts data from dump log file",
  "pos_params": [
    {"type": "Custom", "name": "infile", "p_type": "FILE", "about": "Input binary log file"},
    {"type": "Custom", "name": "outfile", "p_type": "STRING", "about": "Output text file"}
  ]
}
})json";

}  // namespace CliFrontEndNs
