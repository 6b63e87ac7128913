/*
 * Defines the JSON description of powerport, a hidden command that reads or switches port power by
 * channel number instead of by device.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// The same channel entry is repeated in all three subcommands, so its limits must be changed in
// each. They run from 0x1 to 0x18, which is 1 to 24 in decimal, and a range such as 0x1-0xA names
// ten channels.
extern const char cli_cmd_powerport[] = R"json({
"powerport": {
  "parent": "0",
  "hidden": "1",
  "about": "Communicate with power board",
  "subcommands": [
    {
      "name": "status",
      "about": "Port power status",
      "pos_params": [
        {"type": "Custom", "name": "ch", "v_name": "channel", "p_type": "RANGE_LIST", "default": "0", "min": "0x1", "max": "0x18", "about": "channel number in decimal or hexadecimal (prefix with 0x) or Multiple channels range (e.g. 0x1-0xA)"}
      ]
    },
    {
      "name": "on",
      "about": "Port power on",
      "pos_params": [
        {"type": "Custom", "name": "ch", "v_name": "channel", "p_type": "RANGE_LIST", "default": "0", "min": "0x1", "max": "0x18", "about": "channel number in decimal or hexadecimal (prefix with 0x) or Multiple channels range (e.g. 0x1-0xA)"}
      ]
    },
    {
      "name": "off",
      "about": "Port power off",
      "pos_params": [
        {"type": "Custom", "name": "ch", "v_name": "channel", "p_type": "RANGE_LIST", "default": "0", "min": "0x1", "max": "0x18", "about": "channel number in decimal or hexadecimal (prefix with 0x) or Multiple channels range (e.g. 0x1-0xA)"}
      ]
    }
  ]
}
})json";

}  // namespace CliFrontEndNs
