/*
 * Defines the JSON description of secerase, a single-level command that offers a normal, an
 * enhanced and a sanitize way to erase a device.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// The password limits of 2 to 32 characters stand only in the help text, not in min or max fields.
// The password applies to SATA, while enhanced and sanitize carry no such mark.
extern const char cli_cmd_secerase[] = R"json({
"secerase": {
  "parent": "0",
  "about": "Performs secure erase",
  "pos_params": [
    {"type": "Standard", "name": "devid"}
  ],
  "opt_params": [
    {"type": "Custom", "name": "pwd", "v_name": "password", "p_type": "ATA_SEC_PASS", "default": "#VORLANE", "default_env": "QORDEX_SECURE_ERASE_PASSWORD", "no_trim": "1", "applicable": "SATA", "about": "Security password [Min:2 chars, Max:32 chars] "},
    {"type": "Custom", "name": "enh", "v_name": "enhanced", "about": "Use enhanced/cryptographic erase mode (by default normal/block erase mode is used)"},
    {"type": "Custom", "name": "st", "v_name": "sanitize", "p_type": "SANITIZATION_TYPE", "about": "Use sanitize operation mode (block:block erase, crypto: Crypto scramble, write: Overwrite, clear: Error-clear)"},
    {"type": "Standard", "name": "silent"},
    {"type": "Standard", "name": "no_exclusive"},
    {"type": "Standard", "name": "verbose"},
    {"type": "Standard", "name": "log"}
  ]
}
})json";

}  // namespace CliFrontEndNs
