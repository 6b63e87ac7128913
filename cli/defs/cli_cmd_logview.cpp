/*
 * Defines the JSON description of logview, a hidden command that decodes a saved log file and so
 * takes no device identifier.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// Decryption before parsing is the default, and no_decrypt turns it off. The accepted models
// appear here only in the help text, not as a checked list.
extern const char cli_cmd_logview[] = R"json({
"logview": {
  "parent": "0",
  "hidden": "1",
  "about": "Decodes the internal log data",
  "pos_params": [
    {"type": "Custom", "name": "infile", "p_type": "FILE", "about": "Input binary log file"},
    {"type": "Custom", "name": "model", "p_type": "MODELNUMBER", "about": "Model Number of the device whose binary log file is provided (RQ41THT/RQ42THT/RQ43THT/RQ44THT/RQ45THT/RQ45TKT/RQ46THT/RQ47THT/RQ43PHT/RQ44PHT/RQ45PHT/RQ45PKT/RQ46PHT/RQ47PHT)"}
  ],
  "opt_params": [
    {"type": "Custom", "name": "od", "v_name": "out_dir", "p_type": "FOLDER", "about": "Output directory for decoded log files."},
    {"type": "Custom", "name": "nd", "v_name": "no_decrypt", "about": "Do not decrypt the internal log data before parsing"}
  ]
}
})json";

}  // namespace CliFrontEndNs
