/*
 * Defines the firmware command as JSON, covering both work on a device and work on package files.
 * On the device side, status reports, download sends an image or package, and activate completes a
 * download whose activation was deferred with df. On the file side, package wraps an image with
 * its version, required action and data loss mark, pkginfo prints that header and unpackage
 * extracts the image again. The file side takes paths instead of a devid. Each subcommand name
 * after "firmware:" is also a registry key, so the two must agree.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// Short option names belong to their subcommand: m selects DMA mode in download, where it is
// marked for SATA, but gives the model number in package. The download devid is a STRING since it
// may be a list or "all"; its registry row keeps the single-run default, so the list is not spread
// over one handler per drive as it is for analyze:drivehealth. In package, user data beyond 8
// bytes is dropped, not refused: "ABCDEFGHIJ" is kept as "ABCDEFGH". Without out_dir, package and
// unpackage write beside their input file, and of must be a bare file name.
extern const char cli_cmd_firmware[] = R"json({
"firmware": {
  "parent": "1",
  "about": "Manages device firmware",
  "subcommands": [
    {
      "name": "status",
      "about": "Displays firmware status on device",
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
      "name": "download",
      "about": "Downloads/activates new firmware to device",
      "pos_params": [
        {"type": "Custom", "name": "devid", "p_type": "STRING", "about": "Single device identifier or multiple device identifiers comma separated list [Max: 255 devid in list] or all"},
        {"type": "Custom", "name": "image_path", "p_type": "FILE", "about": "Firmware image/package file path"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "model_name"},
        {"type": "Custom", "name": "n", "v_name": "noDataSafety", "about": "Force firmware download even if there is a possibility of user data loss"},
        {"type": "Standard", "name": "silent"},
        {"type": "Custom", "name": "m", "v_name": "dma", "applicable": "SATA", "about": "Use DMA mode to download firmware if available"},
        {"type": "Custom", "name": "df", "v_name": "defer", "about": "Deferred activation of the downloaded firmware"},
        {"type": "Standard", "name": "exclusive", "aboutExt": "(always taken by this command)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "activate",
      "about": "Activates the downloaded firmware",
      "pos_params": [
        {"type": "Standard", "name": "devid"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "silent"},
        {"type": "Standard", "name": "exclusive", "aboutExt": "(always taken by this command)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "package",
      "about": "Creates package file for firmware image file",
      "pos_params": [
        {"type": "Custom", "name": "image_path", "p_type": "FILE", "about": "Firmware image file path"},
        {"type": "Custom", "name": "fw_version", "p_type": "FW_VER_STR", "about": "Firmware version string [Max: 8 char]"},
        {"type": "Custom", "name": "action", "p_type": "ACTION", "about": "Action required after firmware download (0:No operation, 1:Reboot, 2:Power down, 3:Power cycle, 4:Full power down, 5:Full power cycle)"},
        {"type": "Custom", "name": "data_loss", "p_type": "YESNO", "about": "Can Firmware download cause data loss (Y/N)"}
      ],
      "opt_params": [
        {"type": "Custom", "name": "m", "v_name": "model", "p_type": "MODEL_NUM", "about": "Device model number [Max: 40 char]"},
        {"type": "Custom", "name": "r", "v_name": "pkg_date", "p_type": "DATE", "about": "Package release date in format DDMMYYYY"},
        {"type": "Custom", "name": "u", "v_name": "usr_data", "p_type": "STRING", "about": "User data [Max: 8 bytes. First 8 bytes will be accepted and rest of the data will be ignored]"},
        {"type": "Standard", "name": "out_dir", "aboutExt": "(if not provided then a new file will be saved in same directory as of firmware image file)"},
        {"type": "Custom", "name": "of", "v_name": "out_file", "p_type": "STRING", "about": "Output file name (do not include path)"}
      ]
    },
    {
      "name": "unpackage",
      "about": "Extracts firmware image file from package file",
      "pos_params": [
        {"type": "Custom", "name": "package_path", "p_type": "FILE", "about": "Package file path"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "out_dir", "aboutExt": "(if not provided then a new file will be saved in same directory as of package file)"},
        {"type": "Custom", "name": "of", "v_name": "out_file", "p_type": "STRING", "about": "Output file name (do not include path)"}
      ]
    },
    {
      "name": "pkginfo",
      "about": "Prints package header information",
      "pos_params": [
        {"type": "Custom", "name": "package_path", "p_type": "FILE", "about": "Package file path"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "terse"},
        {"type": "Standard", "name": "xml"},
        {"type": "Standard", "name": "json"}
      ]
    }
  ]
}
})json";

}  // namespace CliFrontEndNs
