/*
 * Defines the help text and parameters of the analyze command as JSON, with a hidden drive health
 * check and a SMART check as its subcommands.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// The drivehealth devid is a STRING because it may hold a comma separated list; its registry row
// runs one handler per drive in sequence. The smartntf devid is the Standard one, and its row
// keeps the single-run default.
extern const char cli_cmd_analyze[] = R"json({
"analyze": {
  "parent": "1",
  "about": "Analyzes specified parameter of drive",
  "subcommands": [
    {
      "name": "drivehealth",
      "hidden": "1",
      "about": "Analyzes drive health and provides judgement",
      "pos_params": [
        {"type": "Custom", "name": "devid", "p_type": "STRING", "about": "Single device identifier or multiple device identifiers comma separated list"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "conf"},
        {"type": "Standard", "name": "exclusive"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Custom", "name": "od", "v_name": "out_dir", "p_type": "FOLDER", "about": "Output directory for Xml file (By default Xml file will be created in current working directory)"}
      ]
    },
    {
      "name": "smartntf",
      "about": "Analyzes specific smart parameters and provides judgement",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "verbose"}
      ]
    }
  ]
}
})json";

}  // namespace CliFrontEndNs
