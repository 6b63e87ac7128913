/*
 * Defines the JSON description of the genfile command, which takes one positional choice of what
 * to generate and has no subcommands. Most of its options carry the hidden mark, leaving the
 * output directory as the one plain option.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// Every entry is Custom, so its value type and help are spelled out here rather than referred to
// by a Standard name. The encrypted entry has no p_type, as with other on/off switches, while
// ntf_type has no help text.
extern const char cli_cmd_genfile[] = R"json({
"genfile": {
  "parent": "0",
  "about": "Generates config file",
  "pos_params": [
    {"type": "Custom", "name": "gen_type", "p_type": "GENFILETYPE", "about": "Generate output file for selected operation "}
  ],
  "opt_params": [
    {"type": "Custom", "name": "od", "v_name": "out_dir", "p_type": "FOLDER", "about": "Output directory for file (By default output file will be created in current working directory)"},
    {"type": "Custom", "name": "c", "v_name": "customer", "p_type": "STRING", "hidden": "1", "about": "Test options that needs to be mounted based on customer"},
    {"type": "Custom", "name": "opfmt", "v_name": "out_fmt", "p_type": "FILEFORMAT", "hidden": "1", "about": "Output format for file (json/xml/bin) By default json file will be created"},
    {"type": "Custom", "name": "infile", "p_type": "FILE", "hidden": "1", "about": "Input file"},
    {"type": "Custom", "name": "encrypted", "hidden": "1", "about": "Output file to be encrypted"},
    {"type": "Custom", "name": "ntf_type", "p_type": "NTF_TYPE", "hidden": "1"},
    {"type": "Custom", "name": "model", "p_type": "MODELNUMBER", "hidden": "1", "about": "Model Number of the device which requires configuration file (RQ43THT/RQ44THT/RQ45THT)"},
    {"type": "Custom", "name": "io_type", "p_type": "STRING", "hidden": "1", "about": "IO type for which config file is needed (read/write/verify)"}
  ]
}
})json";

}  // namespace CliFrontEndNs
