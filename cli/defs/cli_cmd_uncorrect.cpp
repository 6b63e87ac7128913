/*
 * Supplies the JSON definition of uncorrect, a hidden command whose work is split between two
 * subcommands: write marks LBAs as uncorrectable and recover undoes it. Both take the same
 * positional parameters in the same order: devid, lba, count.
 */
#include "cli/defs/cli_defs.h"

namespace CliFrontEndNs {

// The lba and count limits are written out in each subcommand, so a change to one must be made in
// the other, or a range that write accepts could be refused by recover. As it stands, lba 0x100000
// with count 100 fits both, while count 0 or 101 is outside both.
extern const char cli_cmd_uncorrect[] = R"json({
"uncorrect": {
  "parent": "1",
  "alias": "uc",
  "hidden": "1",
  "about": "Performs uncorrectable LBA management",
  "subcommands": [
    {
      "name": "write",
      "alias": "w",
      "about": "Marks LBA as uncorrectable",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Custom", "name": "lba", "p_type": "NUMBER", "min": "0x100000", "max": "0xFA00000", "about": "Starting LBA"},
        {"type": "Custom", "name": "count", "p_type": "NUMBER", "min": "1", "max": "100", "about": "LBA count"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "exclusive", "aboutExt": "(always taken by this command)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    },
    {
      "name": "recover",
      "alias": "r",
      "about": "Recovers uncorrectable LBA",
      "pos_params": [
        {"type": "Standard", "name": "devid"},
        {"type": "Custom", "name": "lba", "p_type": "NUMBER", "min": "0x100000", "max": "0xFA00000", "about": "Starting LBA"},
        {"type": "Custom", "name": "count", "p_type": "NUMBER", "min": "1", "max": "100", "about": "LBA count"}
      ],
      "opt_params": [
        {"type": "Standard", "name": "exclusive", "aboutExt": "(always taken by this command)"},
        {"type": "Standard", "name": "verbose"},
        {"type": "Standard", "name": "log"}
      ]
    }
  ]
}
})json";

}  // namespace CliFrontEndNs
