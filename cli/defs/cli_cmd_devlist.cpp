/*
 * Defines devlist as JSON, a hidden command that takes no positional parameter because it lists
 * the connected devices itself.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// The ch option is marked hidden on its own, apart from the command's own hidden mark.
extern const char cli_cmd_devlist[] = R"json({
"devlist": {
  "parent": "0",
  "hidden": "1",
  "about": "Lists the connected device without any query",
  "opt_params": [
    {"type": "Standard", "name": "terse"},
    {"type": "Standard", "name": "nolog"},
    {"type": "Custom", "name": "ch", "p_type": "STRING", "hidden": "1", "about": "Display data with channel number"}
  ]
}
})json";

}  // namespace CliFrontEndNs
