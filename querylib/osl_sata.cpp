// Native ATA pass-through. The taskfile is split into the current and
// previous register arrays of the request, the returned status register
// decides the outcome, and the returned registers go back to the caller in the
// same interleaved layout.
#include "querylib/osl_sata.h"

#include <cstring>

#include "devlib/qorlib_drive_judge.h"
#include "osl/host/host.h"
#include "osl/osl_log.h"
#include "querylib/osl_util_ioctl.h"

#define QOR_STATUS_UNIT "osl_sata"

namespace {

using QorWin::ATA_PASS_THROUGH_DIRECT;

constexpr uint8_t kStatusErr = 0x01;
constexpr unsigned kRegisters = OSL_ATA_TASKFILE_SIZE / 2;

uint16_t ataFlags(uint8_t data_in, const void* data, uint32_t data_len, bool ext) {
  uint16_t flags = QorWin::ATA_FLAGS_DRDY_REQUIRED | QorWin::ATA_FLAGS_NO_MULTIPLE;
  if (data_in) {
    if (data_len != 0 && data != nullptr) flags |= QorWin::ATA_FLAGS_DATA_IN;
  } else {
    flags |= QorWin::ATA_FLAGS_DATA_OUT;
  }
  if (ext) flags |= QorWin::ATA_FLAGS_48BIT_COMMAND;
  return flags;
}

}  // namespace

qor_status_t osl_sata_passthru(const _OSL_PDEV* device, const uint8_t* cdb, uint8_t cdb_len, uint8_t data_in,
                               void* data, uint32_t data_len, uint8_t* response, uint16_t response_len,
                               uint32_t timeout, uint8_t quiet, uint32_t* transferred, uint8_t* host_failed,
                               uint8_t* scsi_status) {
  if (cdb == nullptr || cdb_len == 0) return QOR_OSL_STATUS(83);
  if (cdb_len < OSL_ATA_MIN_BLOCK || cdb_len > OSL_ATA_TASKFILE_SIZE) return QOR_OSL_STATUS(6);
  if (response == nullptr || response_len < OSL_ATA_TASKFILE_SIZE) return QOR_OSL_STATUS(6);
  if (data == nullptr && data_len != 0) return QOR_OSL_STATUS(3);

  osl_util_log_cdb(cdb, cdb_len);
  if (data_in && data != nullptr) std::memset(data, 0, data_len);

  ATA_PASS_THROUGH_DIRECT request;
  std::memset(&request, 0, sizeof request);
  request.Length = sizeof request;
  request.AtaFlags = ataFlags(data_in, data, data_len, cdb[OSL_ATA_48BIT_MARKER] != 0);
  request.DataTransferLength = data_len;
  request.TimeOutValue = timeout != 0 ? timeout : OSL_ATA_DEFAULT_TIMEOUT;
  request.DataBuffer = data;
  osl_log_print(OSL_LOG_INFO, "Info: ATA Flags: %04x; Transfer Length: %u\n", request.AtaFlags, data_len);
  for (unsigned i = 0; i < cdb_len; ++i) {
    if (i % 2 == 0) request.CurrentTaskFile[i / 2] = cdb[i];
    else request.PreviousTaskFile[i / 2] = cdb[i];
  }

  uint32_t os_error = 0;
  qor_status_t status = osl_util_ioctl(device, QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT, &request, sizeof request,
                                       &request, sizeof request, &os_error);
  const bool call_failed = status != 0;
  if (status == 0 && (request.CurrentTaskFile[OSL_ATA_REG_COMMAND] & kStatusErr) != 0)
    status = QOR_OSL_STATUS(1);
  int priority = status != 0 && !quiet ? OSL_LOG_ERROR : OSL_LOG_INFO;
  // A target's status without registers is the target's answer, as the
  // SCSI route hands it on; a busy target is asked again, which is no error.
  const bool target_status = os_error == QorHost::kAtaTargetStatus;
  if (target_status && priority == OSL_LOG_ERROR && DezozuDevlib::qorScsiStatusBusy(request.ReservedAsUchar))
    priority = OSL_LOG_NOTICE;
  if (os_error != 0 && !target_status) osl_util_log_ioctl_failure(priority, os_error);
  // Registers that did not come back are never read as an answer. Missing
  // ones are a failure of their own kind, which the caller can tell from the
  // drive's refusal; cut ones fail the command as the SAT route does.
  if (os_error == QorHost::kAtaRegistersMissing) {
    osl_util_log_at(priority, "ATA output registers missing\n");
    status = QOR_SYS_STATUS(os_error);
  } else if (os_error == QorHost::kAtaRegistersCut) {
    osl_util_log_at(priority, "ATA registers incomplete in the sense data, descriptor format needed\n");
  } else if (target_status) {
    osl_util_log_at(priority, "SCSI status %02Xh without ATA registers\n", request.ReservedAsUchar);
  }
  // After a failed call the request still holds the registers it was sent
  // with, which are no answer; only a cut answer brought the drive's status
  // and error back.
  if (host_failed != nullptr)
    *host_failed = call_failed && os_error != QorHost::kAtaRegistersCut && !target_status ? 1 : 0;
  if (scsi_status != nullptr) *scsi_status = target_status ? request.ReservedAsUchar : 0;
  osl_sata_log_response(priority, &request, response);
  if (transferred != nullptr) *transferred = status == 0 ? request.DataTransferLength : 0;
  return status;
}

void osl_sata_log_response(int priority, const ATA_PASS_THROUGH_DIRECT* request, uint8_t* response) {
  for (unsigned k = 0; k < kRegisters; ++k) {
    response[2 * k] = request->CurrentTaskFile[k];
    response[2 * k + 1] = request->PreviousTaskFile[k];
  }
  osl_util_log_at(priority, "[%u:%u:%u] ATA Status: %u\n", request->PathId, request->TargetId, request->Lun,
                  request->CurrentTaskFile[OSL_ATA_REG_COMMAND]);
  osl_sata_log_registers(priority, request);
}

void osl_sata_log_registers(int priority, const ATA_PASS_THROUGH_DIRECT* request) {
  const uint8_t* cur = request->CurrentTaskFile;
  const uint8_t* prev = request->PreviousTaskFile;
  bool ext = (request->AtaFlags & QorWin::ATA_FLAGS_48BIT_COMMAND) != 0;
  unsigned count = cur[OSL_ATA_REG_COUNT];
  unsigned long long lba = cur[OSL_ATA_REG_LBA_LOW] | (cur[OSL_ATA_REG_LBA_MID] << 8) |
                           (unsigned(cur[OSL_ATA_REG_LBA_HIGH]) << 16);
  if (ext) {
    count |= unsigned(prev[OSL_ATA_REG_COUNT]) << 8;
    lba |= (static_cast<unsigned long long>(prev[OSL_ATA_REG_LBA_LOW]) << 24) |
           (static_cast<unsigned long long>(prev[OSL_ATA_REG_LBA_MID]) << 32) |
           (static_cast<unsigned long long>(prev[OSL_ATA_REG_LBA_HIGH]) << 40);
  }
  osl_util_log_at(priority,
                  "ATA Response [Error : 0x%02x] [Count : 0x%04x] [LBA : 0x%012llx] [Device : 0x%02x] "
                  "[Status : 0x%02x]\n",
                  cur[OSL_ATA_REG_FEATURES], count, lba, cur[OSL_ATA_REG_DEVICE], cur[OSL_ATA_REG_COMMAND]);
  osl_log_print(priority >= 1 && priority <= 6 ? priority : OSL_LOG_DEBUG, "\n");
}
