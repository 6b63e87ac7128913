/*
 * Defines the diagtest command as JSON, from single read, write and LBA checks up to composed test
 * sequences. Each subcommand lists its positional parameters first and then its options; Standard
 * entries refer to a shared parameter by name, while Custom ones spell out type, limits and text
 * in place. The subcommand name joined to "diagtest" by a colon is the registry key that selects
 * the handler. The subcommands that take both start_lba and lba_count are the ones whose registry
 * rows name diagtest_io_value_takes, so a change to those parameters concerns that function too.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// Numbers and limits are written as strings, and 0 often has its own meaning. For errdup, to
// defaults to 300 seconds, 0 means no timeout and the top is 4294967295, the largest unsigned
// 32-bit value. In ntf, c set to 0 skips the sequential read, r set to 0 skips the random read and
// dst set to 0 runs no self test; left alone they give 25 percent, 10 minutes and the short test.
// Exclusive access is opt-in for read, but quick, standard and extended offer no_exclusive
// instead. Standard and extended have identical parameter lists, so keep them in step.
extern const char cli_cmd_diagtest[] = R"json({
"diagtest": {
  "parent": "1",
  "about": "Performs device diagnostic test via IO",
  "subcommands": [
    {
      "name": "unittest",
      "about": "Performs start stop unit test",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "c", "v_name": "cycle", "p_type": "DECIMAL", "default": "1", "min": "1", "max": "100", "about": "Number of test cycles"},
        {"type": "Standard", "name": "exclusive"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "logdir"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "read",
      "about": "Performs device diagnostic test via read IO operation",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Standard", "name": "io_test_type"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "ver", "v_name": "verify", "about": "Verify read data against given pattern (Applicable only for sequential IO, ignored for random IO)"},
        {"type": "Standard", "name": "data_pattern"},
        {"type": "Standard", "name": "block_size"},
        {"type": "Standard", "name": "start_lba"},
        {"type": "Standard", "name": "lba_count"},
        {"type": "Standard", "name": "duration"},
        {"type": "Standard", "name": "silent"},
        {"type": "Standard", "name": "exclusive"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "logdir"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "write",
      "about": "Performs device diagnostic test via write IO operation",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Standard", "name": "io_test_type"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "ver", "v_name": "verify", "about": "Verify read data against given pattern (Applicable only for sequential IO, ignored for random IO)"},
        {"type": "Standard", "name": "data_pattern"},
        {"type": "Standard", "name": "block_size"},
        {"type": "Standard", "name": "start_lba"},
        {"type": "Standard", "name": "lba_count"},
        {"type": "Standard", "name": "duration"},
        {"type": "Custom", "name": "f", "v_name": "force", "about": "Ignore data loss possibility and perform write operation"},
        {"type": "Standard", "name": "silent"},
        {"type": "Standard", "name": "exclusive", "aboutExt": "(always taken by this command)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "logdir"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "lbatest",
      "about": "Performs device diagnostic test via LBA verification",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Standard", "name": "io_test_type"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "block_size"},
        {"type": "Standard", "name": "start_lba"},
        {"type": "Standard", "name": "lba_count"},
        {"type": "Standard", "name": "duration"},
        {"type": "Standard", "name": "silent"},
        {"type": "Standard", "name": "exclusive"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "logdir"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "errdupgenfile",
      "hidden": "1",
      "about": "Generates configuration file to set maximum LBA count limit for error duplication test",
      "pos_params": [
        {"type": "Custom", "name": "lv", "v_name": "limit_val", "p_type": "NUMBER", "min": "0x0", "about": "Max defective LBA threshold"}
      ]
    },
    {
      "name": "errdup",
      "about": "Performs error duplication test",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "w", "v_name": "rewrite", "about": "Perform write and verify on defective LBA"},
        {"type": "Custom", "name": "to", "v_name": "timeout", "p_type": "NUMBER", "default": "300", "min": "0", "max": "4294967295", "about": "Timeout for command in seconds (0 implies 'NO TIMEOUT', Default value is 300)"},
        {"type": "Standard", "name": "exclusive", "aboutExt": "(always taken by this command)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "logdir"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "quick",
      "about": "Performs quick device diagnostic test",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "out_dir", "aboutExt": "(By default output file(s) will be created in current working directory)"},
        {"type": "Standard", "name": "no_exclusive"},
        {"type": "Standard", "name": "diagtest_threshold"},
        {"type": "Standard", "name": "logdir"},
        {"type": "Standard", "name": "xml"},
        {"type": "Standard", "name": "json"},
        {"type": "Standard", "name": "verbose"}
      ]
    },
    {
      "name": "standard",
      "about": "Performs standard device diagnostic test",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "out_dir", "aboutExt": "(By default output file(s) will be created in current working directory)"},
        {"type": "Standard", "name": "diagtest_write_permit"},
        {"type": "Standard", "name": "no_exclusive"},
        {"type": "Standard", "name": "start_lba"},
        {"type": "Standard", "name": "lba_count"},
        {"type": "Standard", "name": "diagtest_threshold"},
        {"type": "Standard", "name": "logdir"},
        {"type": "Standard", "name": "silent"},
        {"type": "Standard", "name": "xml"},
        {"type": "Standard", "name": "json"},
        {"type": "Standard", "name": "verbose"}
      ]
    },
    {
      "name": "extended",
      "about": "Performs extended device diagnostic test",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "out_dir", "aboutExt": "(By default output file(s) will be created in current working directory)"},
        {"type": "Standard", "name": "diagtest_write_permit"},
        {"type": "Standard", "name": "no_exclusive"},
        {"type": "Standard", "name": "start_lba"},
        {"type": "Standard", "name": "lba_count"},
        {"type": "Standard", "name": "diagtest_threshold"},
        {"type": "Standard", "name": "logdir"},
        {"type": "Standard", "name": "silent"},
        {"type": "Standard", "name": "xml"},
        {"type": "Standard", "name": "json"},
        {"type": "Standard", "name": "verbose"}
      ]
    },
    {
      "name": "ntf",
      "about": "Performs NTF diagnostic test",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "dst", "v_name": "self_test", "p_type": "NUMBER", "default": "1", "min": "0", "max": "2", "about": "Self Test Type (0:none , 1:short, 2:long)(Default - 1:short)"},
        {"type": "Custom", "name": "c", "v_name": "count", "p_type": "LBA_RANGE", "default": "25", "min": "0", "max": "100", "about": "LBA range in percentage. If '0' then sequential read will not run. (default is 25)"},
        {"type": "Custom", "name": "r", "v_name": "dur", "p_type": "DECIMAL", "default": "10", "min": "0", "max": "30", "about": "Random read duration in minutes. If '0' then random read will not run. (default: 10)"},
        {"type": "Custom", "name": "slc", "v_name": "log_check", "about": "Run Self test log check, if not provided then log check will be skipped"},
        {"type": "Custom", "name": "noattr", "v_name": "noattr", "about": "Skip SMART attribute check"},
        {"type": "Custom", "name": "noerr", "v_name": "noerr", "about": "Skip SMART error log check"},
        {"type": "Standard", "name": "start_lba"},
        {"type": "Standard", "name": "logdir"},
        {"type": "Standard", "name": "verbose"}
      ]
    },
    {
      "name": "custom",
      "about": "Performs custom test sequence and produce 64-bit result",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "exclusive", "aboutExt": "(the error duplication step always takes it, the other steps never)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "logdir"},
        {"type": "Standard", "name": "log"}
      ]
    }
  ]
}
})json";

}  // namespace CliFrontEndNs
