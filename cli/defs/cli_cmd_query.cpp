/*
 * Defines the JSON description of query, a single-level command that reports on one drive or a
 * group of them.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// The devid entry is Custom because it also accepts the words all, sata and sas. Detail and
// verbose are separate switches.
extern const char cli_cmd_query[] = R"json({
"query": {
  "parent": "0",
  "about": "Displays information about all the drives",
  "pos_params": [
    {"type": "Custom", "name": "devid", "p_type": "DEVID", "about": "Device Identifier (Single device ID, all:query all devices, sata:query all SATA devices, sas:query all SAS devices)"}
  ],
  "opt_params": [
    {"type": "Standard", "name": "terse"},
    {"type": "Standard", "name": "xml"},
    {"type": "Standard", "name": "json"},
    {"type": "Custom", "name": "vv", "v_name": "detail", "about": "Display detailed output"},
    {"type": "Standard", "name": "verbose"},
    {"type": "Standard", "name": "log"}
  ]
}
})json";

}  // namespace CliFrontEndNs
