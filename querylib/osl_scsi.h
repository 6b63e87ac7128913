// Native SCSI pass-through: one CDB, its data and its sense through
// IOCTL_SCSI_PASS_THROUGH (buffered) or IOCTL_SCSI_PASS_THROUGH_DIRECT.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osl/host/win_ioctl.h"
#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// The request block: the pass-through header, the sense area, and in the
// buffered form the data from byte 124 on (the allocation is data length +
// 128 bytes). The direct form passes the 128-byte block alone.
union osl_scsi_header {
  QorWin::SCSI_PASS_THROUGH buffered;
  QorWin::SCSI_PASS_THROUGH_DIRECT direct;
};

struct osl_scsi_request {
  osl_scsi_header header;
  uint32_t filler;
  uint8_t sense[64];
  uint8_t data[4];
};
static_assert(sizeof(osl_scsi_request) == 128);
static_assert(offsetof(osl_scsi_request, sense) == 60);
static_assert(offsetof(osl_scsi_request, data) == 124);

constexpr uint32_t OSL_SCSI_REQUEST_SIZE = sizeof(osl_scsi_request);
constexpr uint32_t OSL_SCSI_SENSE_OFFSET = offsetof(osl_scsi_request, sense);
constexpr uint32_t OSL_SCSI_SENSE_SIZE = sizeof(osl_scsi_request::sense);
constexpr uint32_t OSL_SCSI_DATA_OFFSET = offsetof(osl_scsi_request, data);
constexpr uint32_t OSL_SCSI_DEFAULT_TIMEOUT = 86400;  // seconds, for a request timeout of 0

// How a command that reached the drive ended, judged from its SCSI status and
// the sense_len bytes of sense data it returned: GOOD and CONDITION MET
// complete it, and so does CHECK CONDITION with the sense key NO SENSE,
// RECOVERED ERROR or COMPLETED (an ATA PASS-THROUGH with CK_COND ends this
// way); UNIT ATTENTION is told apart so that a transport can retry;
// everything else failed, CHECK CONDITION without readable sense included.
enum class osl_scsi_outcome { success, failure, unit_attention };
osl_scsi_outcome osl_scsi_judge(uint8_t scsi_status, const uint8_t* sense, size_t sense_len);

// Logs the CDB and sends it in the buffered form when buffered is nonzero,
// else in the direct form.
// transferred, when given, receives the data bytes the command moved;
// host_failed, when given, 1 when the host failed the request itself (the
// I/O control call failed: nothing of the drive came back), else 0;
// scsi_status, when given, the SCSI status the target returned (GOOD when
// the host failed the request); unit_attentions, when given, the UNIT
// ATTENTION answers the request was sent again after.
qor_status_t osl_scsi_send(const _OSL_PDEV* device, const uint8_t* cdb, uint8_t cdb_len, uint8_t data_in,
                           void* data, uint32_t data_len, uint8_t* sense, uint16_t sense_len,
                           uint32_t timeout, uint8_t quiet, uint8_t buffered, uint32_t* transferred = nullptr,
                           uint8_t* host_failed = nullptr, uint8_t* scsi_status = nullptr,
                           uint8_t* unit_attentions = nullptr);

qor_status_t osl_scsi_passthru_buffered(const _OSL_PDEV* device, const uint8_t* cdb, uint8_t cdb_len,
                                        uint8_t data_in, void* data, uint32_t data_len, uint8_t* sense,
                                        uint16_t sense_len, uint32_t timeout, uint8_t quiet,
                                        uint32_t* transferred = nullptr, uint8_t* host_failed = nullptr,
                                        uint8_t* scsi_status = nullptr, uint8_t* unit_attentions = nullptr);
qor_status_t osl_scsi_passthru_direct(const _OSL_PDEV* device, const uint8_t* cdb, uint8_t cdb_len,
                                      uint8_t data_in, void* data, uint32_t data_len, uint8_t* sense,
                                      uint16_t sense_len, uint32_t timeout, uint8_t quiet,
                                      uint32_t* transferred = nullptr, uint8_t* host_failed = nullptr,
                                      uint8_t* scsi_status = nullptr, uint8_t* unit_attentions = nullptr);

// Fills the buffered header of a block of data_len + 128 bytes and copies
// data_len bytes of data (when given) to byte 124.
void osl_scsi_init_request(osl_scsi_request* block, uint8_t data_in, uint32_t data_len, const void* data,
                           uint8_t cdb_len, uint32_t timeout);

// TEST UNIT READY in the caller's block, which keeps the address the driver
// reports. 0 when the call succeeds with SCSI status 0, else code 1 or the
// I/O control failure.
qor_status_t osl_scsi_test_unit_ready(const _OSL_PDEV* device, osl_scsi_request* block);
qor_status_t osl_scsi_test_unit_ready_buffered(const _OSL_PDEV* device, osl_scsi_request* block);
bool osl_scsi_direct_works(const _OSL_PDEV* device);

// Path id and LUN of the device, from TEST UNIT READY (direct, then buffered).
qor_status_t osl_scsi_get_address(const _OSL_PDEV* device, uint8_t* path_id, uint8_t* lun);

// Logs the status and sense lines of a completed request at the priority and
// copies the sense to the caller's buffer.
void osl_scsi_log_status(int priority, const osl_scsi_request* block, uint8_t* sense, uint16_t sense_len);

QORDEX_API_END
