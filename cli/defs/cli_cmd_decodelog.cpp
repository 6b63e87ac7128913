/*
 * Defines decodelog as JSON, a command that works on saved log files for a given model and so
 * takes no device identifier.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// The default "." makes the current directory the input. The of option goes with a single input
// file, while od names a directory for the decoded logs.
extern const char cli_cmd_decodelog[] = R"json({
"decodelog": {
  "parent": "0",
  "about": "Analyzes FE log data and judges the drive health",
  "pos_params": [
    {"type": "Custom", "name": "model", "p_type": "MODELNUMBER_DECODELOG", "about": "Model Number of the device whose binary log file is provided (RQ41PH/PN52TK/PN53TK/RQ43PH/RQ44PH)"}
  ],
  "opt_params": [
    {"type": "Custom", "name": "inpath", "v_name": "inpath", "p_type": "PATH", "default": ".", "about": "Input binary log file/directory. By default, current directory will be selected."},
    {"type": "Custom", "name": "of", "v_name": "out_file", "p_type": "STRING", "about": "Output log filename. This option is valid when -inpath is log file."},
    {"type": "Custom", "name": "od", "v_name": "out_dir", "p_type": "FOLDER", "about": "Output directory for decoded log files."}
  ]
}
})json";

}  // namespace CliFrontEndNs
