/*
 * Defines the JSON description of the maxlba command, a parent whose subcommands read, change and
 * restore the user-addressable size of a device. Only get offers structured output; the two that
 * alter the device offer silent instead.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// The num_sec value is a count, not a last address: since LBAs start at 0, a value of 1000 covers
// LBAs 0 to 999. Its minimum of 1 rules out zero, and no maximum is given. The force switch exists
// only on set, where shrinking may lose data.
extern const char cli_cmd_maxlba[] = R"json({
"maxlba": {
  "parent": "1",
  "about": "Manages maximum user accessible space on device",
  "subcommands": [
    {
      "name": "get",
      "about": "Displays total number of user addressable space",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "terse"},
        {"type": "Standard", "name": "xml"},
        {"type": "Standard", "name": "json"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "set",
      "about": "Sets new value to total number of user addressable space",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Custom", "name": "num_sec", "p_type": "DECIMAL", "min": "1", "about": "User addressable space in terms of LBA count"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "f", "v_name": "force", "about": "Forcibly reduce the disk size (this may cause data loss)"},
        {"type": "Standard", "name": "silent"},
        {"type": "Standard", "name": "exclusive", "aboutExt": "(always taken by this command)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "restore",
      "about": "Restores total number of user addressable space",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "silent"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    }
  ]
}
})json";

}  // namespace CliFrontEndNs
