/*
 * Describes the format command to the command-line front end as JSON text: a parent command whose
 * work is split into three device subcommands. It is constant data with no logic, so a change to
 * an argument here is a change to text that the compiler does not check as JSON.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// Without extern here or on an earlier declaration, a const array at namespace scope would have
// internal linkage and could not be linked from other source files. Polling is marked as SCSI in
// start but carries no such mark in status, and fast takes devid before sector_size.
extern const char cli_cmd_format[] = R"json({
"format": {
  "parent": "1",
  "about": "Performs device format",
  "subcommands": [
    {
      "name": "start",
      "about": "Starts device format operation(Applicable only for SCSI)",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "p", "v_name": "poll", "applicable": "SCSI", "about": "Keep polling for the progress after starting format operation on device"},
        {"type": "Standard", "name": "silent"},
        {"type": "Standard", "name": "exclusive", "aboutExt": "(always taken by this command)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "status",
      "about": "Displays format command progress status on device (only for SCSI)",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "p", "v_name": "poll", "about": "Display current status of format and keeps on polling for the progress (if format is running)"},
        {"type": "Standard", "name": "terse"},
        {"type": "Standard", "name": "xml"},
        {"type": "Standard", "name": "json"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "fast",
      "about": "Changes device sector format(Applicable only for SCSI)",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Standard", "name": "sector_size"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    }
  ]
}
})json";

}  // namespace CliFrontEndNs
