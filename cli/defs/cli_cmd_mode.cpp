/*
 * Defines the JSON description of the mode command, a parent with five subcommands for SCSI mode
 * parameters. Three of them read: directory lists, desc shows block descriptors, and get shows the
 * values of a page. The other two write, either by parameter name through set or by raw byte
 * position through setfield. The reading subcommands share the terse, xml, json and hex outputs,
 * whereas the writing ones offer just a sub-page, verbose and log. All of it is constant text, so
 * the limits on page numbers are strings for the reader of the JSON to apply.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// The page and subpage entries are repeated in get, set and setfield, so a change to their 0x0 to
// 0xFF range must be made in each copy. Sub-page defaults to 0 when not given. For set, all
// changes travel in one comma-separated string: KEY1=1,KEY2=0x100 gives KEY1 the value 1 and KEY2
// the value 256. For setfield, the order is devid, page, offset, mask, value, and the last three
// declare no min or max. The raw string literal lets the quotes in the help text stand without
// escapes.
extern const char cli_cmd_mode[] = R"json({
"mode": {
  "parent": "1",
  "about": "Manages SCSI mode parameters",
  "subcommands": [
    {
      "name": "directory",
      "about": "Prints mode directory",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "terse"},
        {"type": "Standard", "name": "xml"},
        {"type": "Standard", "name": "json"},
        {"type": "Standard", "name": "hex"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "desc",
      "about": "Prints mode block descriptor values",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "hdr", "v_name": "header", "about": "Print mode data header along with mode data descriptor"},
        {"type": "Standard", "name": "terse"},
        {"type": "Standard", "name": "xml"},
        {"type": "Standard", "name": "json"},
        {"type": "Standard", "name": "hex"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "get",
      "about": "Prints mode parameter values",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Custom", "name": "page", "p_type": "NUMBER", "min": "0x0", "max": "0xFF", "about": "Mode page in decimal format or hexadecimal (prefix with 0x)"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "sp", "v_name": "subpage", "p_type": "RANGENUMBER_LIST", "default": "0", "min": "0x0", "max": "0xFF", "about": "Mode sub-page in decimal or hexadecimal (prefix with 0x)"},
        {"type": "Custom", "name": "hdr", "v_name": "header", "about": "Print mode data header along with mode data parameters"},
        {"type": "Standard", "name": "terse"},
        {"type": "Standard", "name": "xml"},
        {"type": "Standard", "name": "json"},
        {"type": "Standard", "name": "hex"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "set",
      "about": "Changes mode parameter values",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Custom", "name": "page", "p_type": "NUMBER", "min": "0x0", "max": "0xFF", "about": "Mode page in decimal format or hexadecimal (prefix with 0x)"},
        {"type": "Custom", "name": "params", "p_type": "STRING", "about": "Comma separated mode parameter values in format <KEY>=<VALUE> where <KEY> is the 'Key name' of parameter and <VALUE> is the value in decimal or hexadecimal format within given range from 0 to its Max as supported (e.g. KEY1=1,KEY2=0x100)"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "sp", "v_name": "subpage", "p_type": "RANGENUMBER_LIST", "default": "0", "min": "0x0", "max": "0xFF", "about": "Mode sub-page in decimal or hexadecimal (prefix with 0x)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "setfield",
      "about": "Changes mode parameter values at a given offset",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Custom", "name": "page", "p_type": "NUMBER", "min": "0x0", "max": "0xFF", "about": "Mode page in decimal format or hexadecimal (prefix with 0x)"},
        {"type": "Custom", "name": "offset", "p_type": "NUMBER", "about": "Mode page byte offset in decimal format or hexadecimal (prefix with 0x)"},
        {"type": "Custom", "name": "mask", "p_type": "NUMBER", "about": "Mask in decimal format or hexadecimal (prefix with 0x)"},
        {"type": "Custom", "name": "value", "p_type": "NUMBER", "about": "Value to be set in decimal format or hexadecimal (prefix with 0x)"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "sp", "v_name": "subpage", "p_type": "RANGENUMBER_LIST", "default": "0", "min": "0x0", "max": "0xFF", "about": "Mode sub-page in decimal or hexadecimal (prefix with 0x)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    }
  ]
}
})json";

}  // namespace CliFrontEndNs
