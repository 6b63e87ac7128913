/*
 * Defines the JSON description of the selftest command, a parent whose subcommands follow the life
 * of a SMART self-test. A test is started with short or long, stopped with abort, followed with
 * status and read back with result. Starting a test and reading its outcome can be separate calls,
 * or one call when poll is given, since polling prints the result at the end. The text is constant
 * data, and the rules that tie one option to another are written only in the help strings.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// The option lists of short and long are identical, so edit both together. Their terse, xml and
// json entries are Custom rather than Standard because the help differs: they format the final
// result and are ignored without poll. For example, short with json alone prints no JSON result,
// while short with poll and json does. In status and result the same formats are Standard and do
// not depend on poll. The force switch covers the case where another self-test is already running,
// and result shows only the last test unless all is given.
extern const char cli_cmd_selftest[] = R"json({
"selftest": {
  "parent": "1",
  "about": "Executes SMART self-test on device",
  "subcommands": [
    {
      "name": "short",
      "about": "Executes short self-test on device",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "f", "v_name": "force", "about": "Force to execute the test even if other self-test is already running on device"},
        {"type": "Standard", "name": "silent"},
        {"type": "Custom", "name": "p", "v_name": "poll", "about": "Keep polling for the progress after starting self-test on device and prints the result at the end"},
        {"type": "Custom", "name": "t", "v_name": "terse", "about": "Display final self-test result in terse output (ignored if --poll is not selected)"},
        {"type": "Custom", "name": "xml", "v_name": "xml", "about": "Display final self-test result in XML output (ignored if --poll is not selected)"},
        {"type": "Custom", "name": "j", "v_name": "json", "about": "Display final self-test result in JSon output (ignored if --poll is not selected)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "long",
      "about": "Executes extended self-test on device",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "f", "v_name": "force", "about": "Force to execute the test even if other self-test is already running on device"},
        {"type": "Standard", "name": "silent"},
        {"type": "Custom", "name": "p", "v_name": "poll", "about": "Keep polling for the progress after starting self-test on device and prints the result at the end"},
        {"type": "Custom", "name": "t", "v_name": "terse", "about": "Display final self-test result in terse output (ignored if --poll is not selected)"},
        {"type": "Custom", "name": "xml", "v_name": "xml", "about": "Display final self-test result in XML output (ignored if --poll is not selected)"},
        {"type": "Custom", "name": "j", "v_name": "json", "about": "Display final self-test result in JSon output (ignored if --poll is not selected)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "abort",
      "about": "Aborts active self-test on device",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "status",
      "about": "Prints the SMART self-test status",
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
      "name": "result",
      "about": "Prints the SMART self-test result",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "a", "v_name": "all", "about": "Display all the available self-test results (By default only last self-test result will be displayed)"},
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
