/*
 * Supplies the JSON definition of ststatus, a hidden command with one positional devid; its
 * Standard parameters give only names, their details being in the root text.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

extern const char cli_cmd_ststatus[] = R"json({
"ststatus": {
  "parent": "0",
  "hidden": "1",
  "about": "Reads sanitize progress status",
  "pos_params": [
    {"type": "Standard", "name": "devid"}
  ],
  "opt_params": [
    {"type": "Standard", "name": "terse"},
    {"type": "Standard", "name": "xml"},
    {"type": "Standard", "name": "json"},
    {"type": "Standard", "name": "verbose"},
    {"type": "Standard", "name": "log"}
  ]
}
})json";

}  // namespace CliFrontEndNs
