/*
 * Defines the JSON description of ready, a hidden command that changes a device's ready state.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// The not_ready switch reverses the command's effect and is itself marked hidden.
extern const char cli_cmd_ready[] = R"json({
"ready": {
  "parent": "0",
  "hidden": "1",
  "about": "Forces the device in unit ready state",
  "pos_params": [
    {"type": "Standard", "name": "devid"}
  ],
  "opt_params": [
    {"type": "Standard", "name": "verbose"},
    {"type": "Custom", "name": "n", "v_name": "not_ready", "hidden": "1", "about": "Make device not ready instead of ready"},
    {"type": "Standard", "name": "log"}
  ]
}
})json";

}  // namespace CliFrontEndNs
