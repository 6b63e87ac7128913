/*
 * Defines the feature command as JSON, with subcommands to list the supported features, read one
 * or all of them, and set one. The identifiers that get and set expect are those printed by list,
 * which itself takes no parameters.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// In set, feature stands before value for a reason: features_value_takes, named in that registry
// row, receives the parameters read before a refused one, so it can explain a bad value in terms
// of the chosen feature. The definition itself gives value no min or max.
extern const char cli_cmd_feature[] = R"json({
"feature": {
  "parent": "1",
  "about": "Manages device feature set/get operations",
  "subcommands": [
    {
      "name": "list",
      "about": "Displays features supported by this command set"
    },
    {
      "name": "get",
      "about": "Displays current value of feature",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Custom", "name": "feature", "p_type": "STRING", "about": "Feature id (Single Feature ID or 'all' to list status of all features) [Execute 'feature list' command for feature ID]"}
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
      "about": "Sets feature with new value",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Custom", "name": "feature", "p_type": "STRING", "about": "Feature id [Execute 'feature list' command for feature ID]"},
        {"type": "Custom", "name": "value", "p_type": "DECIMAL", "about": "New value of the feature"}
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
