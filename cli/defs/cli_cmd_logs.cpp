/*
 * Defines the JSON description of the logs command, a parent with four subcommands that read logs
 * from a device. The first two address logs by page, while internal and vendorlog choose a log
 * through a mode code with its own p_type. Output choices differ to match: directory offers the
 * structured formats, read and internal can pair a console hex dump with a binary file, and
 * vendorlog has no dump switches because it writes to a file. The text is constant data, and the
 * argument limits live inside it as strings, so a wrong limit or a missing comma still compiles.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// In read, page is one number from 0x0 to 0xFF, while subpage accepts a list or range up to 0xFFFF
// and defaults to 0; for example, 0x1-0xA covers ten pages, 1 to 10. In internal, offset and count
// change unit with the device: a count of 8 means eight pages on SATA but eight bytes on SAS, and
// the default 0 asks for everything from the offset onward. By their help texts, logsize makes the
// other arguments ignored, and nohex has an effect only together with bin_dump. Keep these texts
// in step with the behaviour they promise.
extern const char cli_cmd_logs[] = R"json({
"logs": {
  "parent": "1",
  "about": "Reads log pages and prints the Hex dump",
  "subcommands": [
    {
      "name": "directory",
      "about": "Prints Log directory info",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "log_access"},
        {"type": "Custom", "name": "m", "v_name": "dma", "applicable": "GPL directory on SATA", "about": "Use DMA mode to read log if available"},
        {"type": "Standard", "name": "smart_enable"},
        {"type": "Standard", "name": "terse"},
        {"type": "Standard", "name": "xml"},
        {"type": "Standard", "name": "json"},
        {"type": "Standard", "name": "hex"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "read",
      "about": "Reads Specific page(s) of log address and prints the Hex dump",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Custom", "name": "page", "p_type": "NUMBER", "min": "0x0", "max": "0xFF", "about": "Log page in decimal format or hexadecimal (prefix with 0x)"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "sp", "v_name": "subpage", "p_type": "RANGE_LIST", "default": "0", "min": "0x0", "max": "0xFFFF", "applicable": "SATA and SCSI", "about": "Single log page in decimal or hexadecimal (prefix with 0x) or Multiple log pages as comma separated list (e.g. 0x1,0x2,0x5) or range (e.g. 0x1-0xA)"},
        {"type": "Standard", "name": "log_access"},
        {"type": "Custom", "name": "m", "v_name": "dma", "applicable": "GPL on SATA", "about": "Use DMA mode to read log if available"},
        {"type": "Standard", "name": "smart_enable"},
        {"type": "Custom", "name": "nohex", "v_name": "nohex", "about": "Do not print hex-dump of log content on console (ignored if -bin/--bin_dump option is not provided)"},
        {"type": "Standard", "name": "bin_dump"},
        {"type": "Standard", "name": "out_dir", "aboutExt": "(By default binary log file(s) will be created in current working directory)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "internal",
      "about": "Reads internal log page(s) and prints the Hex dump",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Custom", "name": "mode", "p_type": "INTERNAL_LOG_TYPE", "about": "Internal log mode (DS:SAS Drive status, WLL:SAS Extended drive history, DCS: SAS device current state, DI:SAS drive internal, CMD:SAS command, EDD:SAS controller internal info, TLL: SAS Time Line log info, II: SAS Inside Information log, RI:SAS Request Internal log all modes, A1:SATA Internal log area1, A2:SATA Internal log area2, A3:SATA Internal log area3)"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "ls", "v_name": "logsize", "about": "Print log size (in term of page count for SATA/in term of bytes for SAS) instead of log buffer (All other valid arguments will be ignored)"},
        {"type": "Custom", "name": "o", "v_name": "offset", "p_type": "DECIMAL", "default": "0", "about": "Offset value (in term of page start for SATA/in term of bytes for SAS) from the head of the data to receive"},
        {"type": "Custom", "name": "c", "v_name": "count", "p_type": "DECIMAL", "default": "0", "about": "Count (in term of pages for SATA/in term of bytes for SAS) to be transmitted from device (0 means complete log from offset will be transmitted)"},
        {"type": "Custom", "name": "dec", "v_name": "decrypt", "hidden": "1", "applicable": "SATA", "about": "Decrypt the internal log data after reading from device"},
        {"type": "Custom", "name": "nohex", "v_name": "nohex", "about": "Do not print hex-dump of log content on console (ignored if -bin/--bin_dump option is not provided)"},
        {"type": "Standard", "name": "bin_dump"},
        {"type": "Standard", "name": "out_dir", "aboutExt": "(By default binary log file(s) will be created in current working directory)"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "vendorlog",
      "about": "Dumps vendor specific log page(s) in a binary file",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Custom", "name": "mode", "p_type": "VENDOR_LOG_TYPE", "about": "Log mode (CSL:Command Sequence Log, MFM:FIR Dump Log)"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "out_dir", "aboutExt": "(By default binary log file(s) will be created in current working directory)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    }
  ]
}
})json";

}  // namespace CliFrontEndNs
