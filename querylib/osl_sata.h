// Native ATA pass-through: one ATA command as a taskfile through
// IOCTL_ATA_PASS_THROUGH_DIRECT, the caller's data buffer used in place.
#pragma once

#include <cstdint>

#include "osl/host/win_ioctl.h"
#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// The interleaved taskfile of a request's command block and of the response:
// byte 2k is register k as written (or returned), byte 2k+1 its 48-bit
// extension. A nonzero extension of the command register marks a 48-bit
// command.
enum osl_ata_register : unsigned {
  OSL_ATA_REG_FEATURES = 0,  // error on return
  OSL_ATA_REG_COUNT = 1,
  OSL_ATA_REG_LBA_LOW = 2,
  OSL_ATA_REG_LBA_MID = 3,
  OSL_ATA_REG_LBA_HIGH = 4,
  OSL_ATA_REG_DEVICE = 5,
  OSL_ATA_REG_COMMAND = 6,  // status on return
  OSL_ATA_REG_RESERVED = 7,
};
constexpr unsigned OSL_ATA_TASKFILE_SIZE = 16;
constexpr unsigned OSL_ATA_48BIT_MARKER = 2 * OSL_ATA_REG_COMMAND + 1;
// A command block must reach the 48-bit marker.
constexpr unsigned OSL_ATA_MIN_BLOCK = OSL_ATA_48BIT_MARKER + 1;
constexpr uint32_t OSL_ATA_DEFAULT_TIMEOUT = 86400;  // seconds, for a request timeout of 0

// Sends one ATA command. The response (at least 16 bytes) receives the
// returned registers in the taskfile layout. A request without a command
// block is refused with code 83, a block shorter than 14 or longer than 16
// bytes or a response shorter than 16 bytes with code 6, before anything is
// sent.
// transferred, when given, receives the data bytes the command moved;
// host_failed, when given, 1 when the host failed the request itself (the
// I/O control call failed, and no part of the drive's registers came back),
// else 0. scsi_status, when given, the SCSI status the target answered
// without registers (BUSY, RESERVATION CONFLICT...), GOOD otherwise.
qor_status_t osl_sata_passthru(const _OSL_PDEV* device, const uint8_t* cdb, uint8_t cdb_len, uint8_t data_in,
                               void* data, uint32_t data_len, uint8_t* response, uint16_t response_len,
                               uint32_t timeout, uint8_t quiet, uint32_t* transferred = nullptr,
                               uint8_t* host_failed = nullptr, uint8_t* scsi_status = nullptr);

// Copies the 16 returned register bytes to response and logs the status line
// and the register line at the priority.
void osl_sata_log_response(int priority, const QorWin::ATA_PASS_THROUGH_DIRECT* request, uint8_t* response);
void osl_sata_log_registers(int priority, const QorWin::ATA_PASS_THROUGH_DIRECT* request);

QORDEX_API_END
