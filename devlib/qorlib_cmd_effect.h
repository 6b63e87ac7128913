// What a command does to the drive, which decides what may be done again
// when it fails: a command that only reads is asked once more, and its
// command set settles it; a media command (read, write, verify) is settled
// by the test that sends it, which knows what repeating it means; any other
// command changes the drive and is never sent again blindly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

enum _QorCmdEffect : uint8_t {
  QOR_CMD_READS = 0,    // identify, inquiry, log, SMART and mode reads, status queries
  QOR_CMD_MEDIA = 1,    // READ, WRITE, VERIFY of blocks
  QOR_CMD_CHANGES = 2,  // anything else: settings, format, sanitize, firmware, security...
};

// A SCSI CDB by its operation code (and service action); an ATA
// PASS-THROUGH(12/16) CDB by the ATA command it carries.
_QorCmdEffect qorScsiCommandEffect(const uint8_t* cdb, size_t length);
// An ATA command by its command code, Feature and Count.
_QorCmdEffect qorAtaCommandEffect(uint8_t command, uint16_t feature, uint16_t count);

}  // namespace DezozuDevlib

QORDEX_API_END
