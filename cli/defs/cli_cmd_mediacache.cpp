/*
 * Defines the JSON description of the mediacache command, which can also be named by its alias mc.
 * One subcommand reports usage, and the other two act on the cache and therefore offer exclusive.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// The force switch belongs to init alone, because its help warns that cached data is lost; flush
// has no such switch. Here exclusive carries no aboutExt note, unlike format start and maxlba set,
// where it is described as always taken.
extern const char cli_cmd_mediacache[] = R"json({
"mediacache": {
  "parent": "1",
  "alias": "mc",
  "about": "Performs media cache management commands",
  "subcommands": [
    {
      "name": "usage",
      "about": "Displays media cache usage status",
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
      "name": "init",
      "about": "Performs media cache initialization operation",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "f", "v_name": "force", "about": "Initialize forcefully (will loose all the data in media cache)"},
        {"type": "Standard", "name": "exclusive"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "flush",
      "about": "Performs media cache force flush operation",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "exclusive"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    }
  ]
}
})json";

}  // namespace CliFrontEndNs
