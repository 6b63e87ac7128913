/*
 * Defines the JSON description of identify, a single-level command that takes one device.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// Every argument is a Standard reference, so none sets its own type, limits or help here.
extern const char cli_cmd_identify[] = R"json({
"identify": {
  "parent": "0",
  "about": "Displays identify data of device",
  "pos_params": [
    {"type": "Standard", "name": "devid"}
  ],
  "opt_params": [
    {"type": "Standard", "name": "terse"},
    {"type": "Standard", "name": "xml"},
    {"type": "Standard", "name": "json"},
    {"type": "Standard", "name": "hex"},
    {"type": "Standard", "name": "verbose"},
    {"type": "Standard", "name": "log"}
  ]
}
})json";

}  // namespace CliFrontEndNs
