/*
 * Defines the JSON description of the smart command, a parent with three subcommands that report
 * device health data. The info subcommand chooses among several data sources and can cover all
 * supported devices, while attr and errors each take a Standard devid. All three share the same
 * structured and hex output options.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// In info, source defaults to attr, and two switches depend on it: reset is marked for events, and
// trip_check applies to attr or all. With no source given, trip_check therefore applies but reset
// does not. Here the applicable field names a data source, not a device type as in other commands.
// In errors, the all switch matters only for SATA, because SCSI defects are printed in full
// anyway.
extern const char cli_cmd_smart[] = R"json({
"smart": {
  "parent": "1",
  "about": "Displays SMART information",
  "subcommands": [
    {
      "name": "info",
      "about": "Displays SMART attributes, events and statistics information",
      "pos_params": [
        {"type": "Custom", "name": "devid", "p_type": "DEVID", "about": "Specific Device Identifier or 'all' to display SMART info of all supported devices"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "src", "v_name": "source", "p_type": "SMART_SRC", "default": "attr", "about": "SMART data source [attr: SMART attributes, events: Event Log, stats: Statistics Log, all: All]"},
        {"type": "Custom", "name": "r", "v_name": "reset", "applicable": "events", "about": "Reset Event Logs"},
        {"type": "Standard", "name": "smart_enable"},
        {"type": "Custom", "name": "tc", "v_name": "trip_check", "about": "Return error in case of SMART-trip failure on device (Applicable only for source as 'attr'/'all')"},
        {"type": "Standard", "name": "terse"},
        {"type": "Standard", "name": "xml"},
        {"type": "Standard", "name": "json"},
        {"type": "Standard", "name": "hex"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "attr",
      "about": "Displays SMART attributes information (only for SATA)",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "pf", "v_name": "parse_file", "p_type": "FILE", "hidden": "1", "about": "External parser file"},
        {"type": "Standard", "name": "terse"},
        {"type": "Standard", "name": "xml"},
        {"type": "Standard", "name": "json"},
        {"type": "Standard", "name": "hex"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "errors",
      "about": "Displays command errors (for SATA) or LBA defects (for SCSI)",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "a", "v_name": "all", "about": "Display all the available command errors (Applicable only for SATA, for SCSI all LBA defects will be printed always)"},
        {"type": "Standard", "name": "terse"},
        {"type": "Standard", "name": "xml"},
        {"type": "Standard", "name": "json"},
        {"type": "Standard", "name": "hex"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    }
  ]
}
})json";

}  // namespace CliFrontEndNs
