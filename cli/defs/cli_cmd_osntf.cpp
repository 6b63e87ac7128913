/*
 * Defines the JSON description of the osntf command, whose two subcommands form a sequence:
 * genfile writes a JSON configuration file, and run takes a configuration together with the
 * devices to test.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// In run, devid is a Custom STRING because it may hold a comma-separated list. The limit of 48
// devices is stated only in its help text, with no max field beside it. The customer option of
// genfile is hidden.
extern const char cli_cmd_osntf[] = R"json({
"osntf": {
  "parent": "1",
  "about": "On-site NTF test for SATA and SCSI devices",
  "subcommands": [
    {
      "name": "genfile",
      "about": "Generates configuration file in JSON format for On-site NTF test suit",
      "pos_params": [
        {"type": "Standard", "name": "ntf_type"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "od", "v_name": "out_dir", "p_type": "FOLDER", "about": "Output directory for Json file (By default Json will be created in current working directory)"},
        {"type": "Custom", "name": "c", "v_name": "customer", "p_type": "STRING", "hidden": "1", "about": "Test options that needs to be mounted on ntf_type based on customer"}
      ]
    },
    {
      "name": "run",
      "about": "Runs On-site NTF test suit",
      "pos_params": [
        {"type": "Custom", "name": "devid", "p_type": "STRING", "about": "Single device identifier or multiple device identifiers comma separated list [Max: 48 devid in list]"},
        {"type": "Standard", "name": "conf"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "out_dir", "aboutExt": "(By default output file(s) will be created in current working directory)"},
        {"type": "Standard", "name": "diagtest_write_permit"}
      ]
    }
  ]
}
})json";

}  // namespace CliFrontEndNs
