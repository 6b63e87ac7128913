/*
 * Supplies the JSON definition of version, which needs no devid and declares its own option a
 * beside the standard nolog.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

extern const char cli_cmd_version[] = R"json({
"version": {
  "parent": "0",
  "about": "Displays current product version",
  "opt_params": [
    {"type": "Custom", "name": "a", "v_name": "about", "about": "Display version detail and supported features"},
    {"type": "Standard", "name": "nolog"}
  ]
}
})json";

}  // namespace CliFrontEndNs
