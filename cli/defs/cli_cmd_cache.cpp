/*
 * Defines the cache command as JSON: one subcommand reports the state of the non-volatile cache
 * and the others change or flush it. Each subcommand name, joined to "cache" by a colon, is a key
 * of the registration table, so a rename has to be made in both places.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// Only status has its own devid entry, because it also takes 'all'; the others use the Standard
// one. The mode of enable and disable is a plain STRING, so "read" and "write" are named in the
// help text and not limited by the type.
extern const char cli_cmd_cache[] = R"json({
"cache": {
  "parent": "1",
  "about": "Manages Non-Volatile cache related operations",
  "subcommands": [
    {
      "name": "status",
      "about": "Displays Non-Volatile cache status",
      "pos_params": [
        {"type": "Custom", "name": "devid", "p_type": "DEVID", "about": "Device Identifier(Single device ID or 'all' to list cache status of all devices)"}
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
      "name": "enable",
      "about": "Enables Non-Volatile cache",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Custom", "name": "mode", "p_type": "STRING", "about": "Cache mode: (read / write)"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "disable",
      "about": "Disables Non-Volatile cache",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Custom", "name": "mode", "p_type": "STRING", "about": "Cache mode: (read / write)"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "flush",
      "about": "Tries to flush the device cache",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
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
