// ATA pass-through on Linux: a taskfile request (ATA flags plus the current
// and previous register files) becomes a SAT ATA PASS-THROUGH(16) CDB sent
// with SG_IO, and the registers the drive returned are read back from the
// sense data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osl/host/linux_sgio.h"
#include "osl/host/win_ioctl.h"

namespace osl_linux {

// Register slots of a task file. On return slot 0 holds the error register
// and slot 6 the status register.
enum AtaRegister : uint8_t {
  kAtaFeatures = 0,
  kAtaCount = 1,
  kAtaLbaLow = 2,
  kAtaLbaMid = 3,
  kAtaLbaHigh = 4,
  kAtaDevice = 5,
  kAtaCommand = 6,
  kAtaError = kAtaFeatures,
  kAtaStatus = kAtaCommand,
};

struct AtaTaskFiles {
  uint8_t previous[8] = {};  // the 48-bit extensions (bits 15:8 of each register)
  uint8_t current[8] = {};
};

struct SatCommand {
  uint8_t cdb[16] = {};
  SgDirection direction = SgDirection::None;
  // CK_COND is set: the registers are the command's answer and must come back.
  bool registers_asked = false;
};

// The ATA PASS-THROUGH(16) CDB for one taskfile. ata_flags are the
// ATA_FLAGS_* bits of the request; has_data tells whether a data buffer of
// nonzero length goes with it. A command that has no data phase (CHECK POWER
// MODE, SMART RETURN STATUS, ...) is sent as non-data even when it comes with
// a buffer. CK_COND, which asks for the registers in the sense data also on
// success, is set for non-data commands only: their registers are their
// answer, while some bridges drop or cut the data of a data transfer that
// ends in CHECK CONDITION.
SatCommand sat_build_pass_through(uint16_t ata_flags, const AtaTaskFiles& registers, bool has_data);

// Makes the CDB's COUNT describe a data phase of data_len bytes for a 28-bit
// command that carries its block count's bits 15:8 elsewhere (TRUSTED
// SEND/RECEIVE, DOWNLOAD MICROCODE: in LBA 7:0): when data_len is a whole
// number of blocks past Count 7:0 whose low byte is that register, the CDB
// is extended and COUNT 15:8 filled in. Any other CDB is left as it is.
void sat_describe_transfer(SatCommand* command, uint32_t data_len);

// Whether cdb is an ATA PASS-THROUGH(12) or (16) whose T_LENGTH field says
// that the command moves no data. False for any other CDB.
bool sat_cdb_moves_no_data(const uint8_t* cdb, uint8_t cdb_len);

// The response registers of a completed ATA PASS-THROUGH sent as command,
// read from its sense data by the library's one reading of ATA registers in
// sense data: 0 with out filled; EIO when the translation layer refused it
// without returning registers; QorHost::kAtaRegistersMissing when the
// registers were asked for and none came back; QorHost::kAtaRegistersCut
// when sense data carried only part of them (out then holds that part, the
// rest 0). A data command that ends with GOOD is sent without CK_COND and
// returns no registers: out is all zero (no status bit claimed).
int sat_read_response(const SatCommand& command, const SgResult& result, const uint8_t* sense, AtaTaskFiles* out);

}  // namespace osl_linux
