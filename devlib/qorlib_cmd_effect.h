// What a command does to the drive, which decides what may be done again
// when it fails: a command that only reads is asked once more, and its
// command set settles it; a media command (read, write, verify) is settled
// by the test that sends it, which knows what repeating it means; any other
// command changes the drive and is never sent again blindly. The same tables
// give each command its standard name, so that what the drive did to a
// command is told with the command's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

enum _QorCmdEffect : uint8_t {
  QOR_CMD_READS = 0,    // identify, inquiry, log, SMART and mode reads, status queries
  QOR_CMD_MEDIA = 1,    // READ, WRITE, VERIFY of blocks
  QOR_CMD_CHANGES = 2,  // anything else: settings, format, sanitize, firmware, security...
};

// One command as the tables know it.
struct _QorCmdInfo {
  _QorCmdEffect effect = QOR_CMD_CHANGES;
  // The command asks the drive for its state (TEST UNIT READY, REQUEST
  // SENSE, CHECK POWER MODE, SANITIZE STATUS): a NOT READY or a sanitize
  // under way is its answer, not a refusal.
  bool asksState = false;
  bool ata = false;             // an ATA command (also one carried by an ATA PASS-THROUGH CDB)
  // A media command that writes its blocks (the others read or verify them).
  bool writes = false;
  uint8_t code = 0;             // its operation code or ATA command code
  const char* name = nullptr;   // its standard name; null for a command the tables do not hold
};

// A SCSI CDB by its operation code (and service action); an ATA
// PASS-THROUGH(12/16) CDB by the ATA command it carries.
_QorCmdInfo qorScsiCommandInfo(const uint8_t* cdb, size_t length);
// An ATA command by its command code, Feature and Count.
_QorCmdInfo qorAtaCommandInfo(uint8_t command, uint16_t feature, uint16_t count);
inline _QorCmdEffect qorScsiCommandEffect(const uint8_t* cdb, size_t length) {
  return qorScsiCommandInfo(cdb, length).effect;
}
inline _QorCmdEffect qorAtaCommandEffect(uint8_t command, uint16_t feature, uint16_t count) {
  return qorAtaCommandInfo(command, feature, count).effect;
}
// Whether the command only reads the drive: a command of QOR_CMD_READS, or a
// media command that reads or verifies its blocks. A reservation may let
// such commands through and refuse the others (Write Exclusive).
inline bool qorCommandOnlyReads(const _QorCmdInfo& info) {
  return info.effect == QOR_CMD_READS || (info.effect == QOR_CMD_MEDIA && !info.writes);
}
// The command as a user reads it: "IDENTIFY DEVICE (ECh)", "INQUIRY (12h)",
// or "ATA command 4Bh" / "SCSI command C1h" for one without a name here.
std::string qorCommandText(const _QorCmdInfo& info);

}  // namespace DezozuDevlib

QORDEX_API_END
