/*
 * Defines the JSON description of logdiag, which works from a log file rather than a device.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// Both arguments are positional, infile before model, and there is no opt_params list.
extern const char cli_cmd_logdiag[] = R"json({
"logdiag": {
  "parent": "0",
  "about": "Performs log diagnostics and produces 64-bit output",
  "pos_params": [
    {"type": "Custom", "name": "infile", "p_type": "FILE", "about": "Input encrypted binary log file"},
    {"type": "Custom", "name": "model", "p_type": "MODELNUMBER", "about": "Model Number of the device whose binary log file is provided (RQ43THT/RQ44THT/RQ45THT)"}
  ]
}
})json";

}  // namespace CliFrontEndNs
