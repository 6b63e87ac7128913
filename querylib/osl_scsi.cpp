// Native SCSI pass-through. One CDB with its data and sense goes to the host
// layer as one I/O control call; the outcome is judged from the SCSI status
// and the sense key, and every command leaves a trace of its CDB, status and
// sense in the library log.
#include "querylib/osl_scsi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "devlib/qorlib_cmd_effect.h"
#include "devlib/qorlib_drive_judge.h"
#include "devlib/qorlib_drive_record.h"
#include "devlib/scsi/qorlib_scsi_sense.h"
#include "osl/osl_log.h"
#include "querylib/osl_util_ioctl.h"
#include "querylib/osl_util_query.h"

#define QOR_STATUS_UNIT "osl_scsi"

using DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiSenseCode;

namespace {

using QorWin::SCSI_IOCTL_DATA_IN;
using QorWin::SCSI_IOCTL_DATA_OUT;
using QorWin::SCSI_IOCTL_DATA_UNSPECIFIED;

constexpr uint8_t kMaxCdbLength = 16;
constexpr uint32_t kTestUnitReadyTimeout = 10;

// SCSI status values that complete a command with its data.
constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusConditionMet = 0x04;

// Sense keys under CHECK CONDITION: NO SENSE, RECOVERED ERROR and COMPLETED
// complete the command (an ATA PASS-THROUGH with CK_COND ends this way and
// carries its data); UNIT ATTENTION is retried once; every other key fails.
constexpr uint8_t kSenseKeyUnitAttention = 0x6;
constexpr bool kSenseKeyCompletes[16] = {true,  true,  false, false, false, false, false, false,
                                         false, false, false, false, false, false, false, true};

qor_status_t checkRequest(const uint8_t* cdb, uint8_t cdb_len, const void* data, uint32_t data_len) {
  if (cdb == nullptr || cdb_len == 0) return QOR_OSL_STATUS(83);  // a bare request
  if (cdb_len > kMaxCdbLength) return QOR_OSL_STATUS(6);
  if (data == nullptr && data_len != 0) return QOR_OSL_STATUS(3);
  return 0;
}

// A UNIT ATTENTION the request got is the drive's answer, which it is sent
// again after: the run's record of the drive is told (it ends a busy spell),
// and the request's record says how many it got.
// Which drive it is is asked of the host only where the record holds
// anything an answer may end.
void noteUnitAttention(const _OSL_PDEV* device, const osl_scsi_request* block) {
  char name[OSL_DEVICE_NAME_SIZE];
  const bool named = DezozuDevlib::qorDriveRecordHolds() && osl_util_get_native_id(device, name) == 0;
  const QorWin::SCSI_PASS_THROUGH& h = block->header.buffered;
  DezozuDevlib::qorNoteUnitAttention(named ? name : nullptr, DezozuDevlib::qorScsiCommandInfo(h.Cdb, h.CdbLength));
}

// Sends a prepared request and judges it. A UNIT ATTENTION is logged at
// Info, noted (noteUnitAttention), and the request prepared and sent once
// more; the last attempt's outcome is logged at Info, or at Error for a
// failure unless quiet, and its sense is handed to the caller; unit_attentions, when given, gets how many UNIT
// ATTENTION answers it was sent again after. host_failed, when given, tells whether the I/O
// control call itself failed, so that nothing of the drive came back;
// scsi_status, when given, receives the target's status (BUSY and TASK SET
// FULL are answers that come without sense).
template <typename Prepare>
qor_status_t exchange(const _OSL_PDEV* device, uint32_t code, osl_scsi_request* block, uint32_t size,
                      Prepare prepare, uint8_t quiet, uint8_t* sense, uint16_t sense_len, uint32_t* transferred,
                      uint8_t* host_failed, uint8_t* scsi_status, uint8_t* unit_attentions) {
  for (int attempt = 0;; ++attempt) {
    if (unit_attentions != nullptr) *unit_attentions = uint8_t(attempt);
    prepare();
    uint32_t os_error = 0;
    qor_status_t status = osl_util_ioctl(device, code, block, size, block, size, &os_error);
    if (host_failed != nullptr) *host_failed = status != 0 ? 1 : 0;
    if (scsi_status != nullptr) *scsi_status = status != 0 ? kStatusGood : block->header.buffered.ScsiStatus;
    osl_scsi_outcome outcome =
        status != 0 ? osl_scsi_outcome::failure : osl_scsi_judge(block->header.buffered.ScsiStatus, block->sense,
                                      std::min<uint32_t>(block->header.buffered.SenseInfoLength, OSL_SCSI_SENSE_SIZE));
    if (outcome == osl_scsi_outcome::unit_attention && attempt == 0) {
      osl_scsi_log_status(OSL_LOG_INFO, block, sense, sense_len);
      noteUnitAttention(device, block);
      continue;
    }
    int priority = OSL_LOG_INFO;
    if (outcome != osl_scsi_outcome::success) {
      if (status == 0) status = QOR_OSL_STATUS(1);
      // A busy target did not run the command and is asked again: a notice,
      // no error, unless it stays busy.
      const bool busy = os_error == 0 && DezozuDevlib::qorScsiStatusBusy(block->header.buffered.ScsiStatus);
      if (!quiet) priority = busy ? OSL_LOG_NOTICE : OSL_LOG_ERROR;
    }
    if (os_error != 0) osl_util_log_ioctl_failure(priority, os_error);
    osl_scsi_log_status(priority, block, sense, sense_len);
    // Both header forms carry the bytes moved in DataTransferLength.
    if (transferred != nullptr) *transferred = status == 0 ? block->header.buffered.DataTransferLength : 0;
    return status;
  }
}

void fillCdb(osl_scsi_request* block, const uint8_t* cdb, uint8_t cdb_len) {
  std::memcpy(block->header.buffered.Cdb, cdb, cdb_len);
}

// The fields both header forms share; the sense area is the block's own.
template <typename Header>
void fillHeader(Header& h, uint8_t direction, uint32_t data_len, uint8_t cdb_len, uint32_t timeout) {
  h.Length = sizeof h;
  h.CdbLength = cdb_len;
  h.SenseInfoLength = OSL_SCSI_SENSE_SIZE;
  h.DataIn = direction;
  h.DataTransferLength = data_len;
  h.TimeOutValue = timeout;
  h.SenseInfoOffset = OSL_SCSI_SENSE_OFFSET;
}

uint8_t direction(uint8_t data_in) { return data_in ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT; }
uint32_t timeoutOrDefault(uint32_t timeout) { return timeout != 0 ? timeout : OSL_SCSI_DEFAULT_TIMEOUT; }

void initDirect(osl_scsi_request* block, uint8_t direction, void* data, uint32_t data_len, uint8_t cdb_len,
                uint32_t timeout) {
  std::memset(block, 0, sizeof *block);
  fillHeader(block->header.direct, direction, data_len, cdb_len, timeout);
  block->header.direct.DataBuffer = data;
}

void fillTestUnitReady(osl_scsi_request* block, bool buffered) {
  if (buffered) {
    std::memset(block, 0, sizeof *block);
    fillHeader(block->header.buffered, SCSI_IOCTL_DATA_UNSPECIFIED, 0, 6, kTestUnitReadyTimeout);
    block->header.buffered.DataBufferOffset = OSL_SCSI_DATA_OFFSET;
  } else {
    initDirect(block, SCSI_IOCTL_DATA_UNSPECIFIED, nullptr, 0, 6, kTestUnitReadyTimeout);
  }
}

qor_status_t testUnitReady(const _OSL_PDEV* device, osl_scsi_request* block, bool buffered) {
  if (block == nullptr) return QOR_OSL_STATUS(3);
  fillTestUnitReady(block, buffered);
  uint32_t code = buffered ? QorWin::IOCTL_SCSI_PASS_THROUGH : QorWin::IOCTL_SCSI_PASS_THROUGH_DIRECT;
  qor_status_t status = osl_util_ioctl(device, code, block, sizeof *block, block, sizeof *block, nullptr);
  if (status != 0) return status;
  return block->header.buffered.ScsiStatus == kStatusGood ? 0 : QOR_OSL_STATUS(1);
}

}  // namespace

// BUSY, RESERVATION CONFLICT, TASK SET FULL, ACA ACTIVE and TASK ABORTED did
// not run the command: they are failures, with whatever sense came back kept.
osl_scsi_outcome osl_scsi_judge(uint8_t scsi_status, const uint8_t* sense, size_t sense_len) {
  if (scsi_status == kStatusGood || scsi_status == kStatusConditionMet) return osl_scsi_outcome::success;
  if (scsi_status != kStatusCheckCondition) return osl_scsi_outcome::failure;
  // CHECK CONDITION whose sense is missing, cut short or of no known format
  // says nothing of how the command ended: a zero-filled sense area must not
  // read as NO SENSE. The sense is kept for the caller all the same.
  _osl_cmd_sense_code code{};
  if (!qorScsiSenseCode(sense, sense_len, code)) return osl_scsi_outcome::failure;
  uint8_t key = code.key & 0x0F;
  if (key == kSenseKeyUnitAttention) return osl_scsi_outcome::unit_attention;
  return kSenseKeyCompletes[key] ? osl_scsi_outcome::success : osl_scsi_outcome::failure;
}

void osl_scsi_init_request(osl_scsi_request* block, uint8_t data_in, uint32_t data_len, const void* data,
                           uint8_t cdb_len, uint32_t timeout) {
  std::memset(block, 0, sizeof *block);
  fillHeader(block->header.buffered, direction(data_in), data_len, cdb_len, timeoutOrDefault(timeout));
  block->header.buffered.DataBufferOffset = OSL_SCSI_DATA_OFFSET;
  uint8_t* payload = reinterpret_cast<uint8_t*>(block) + OSL_SCSI_DATA_OFFSET;
  if (data != nullptr) std::memcpy(payload, data, data_len);
  else std::memset(payload, 0, data_len);
}

qor_status_t osl_scsi_passthru_buffered(const _OSL_PDEV* device, const uint8_t* cdb, uint8_t cdb_len,
                                        uint8_t data_in, void* data, uint32_t data_len, uint8_t* sense,
                                        uint16_t sense_len, uint32_t timeout, uint8_t quiet,
                                        uint32_t* transferred, uint8_t* host_failed, uint8_t* scsi_status,
                                        uint8_t* unit_attentions) {
  if (qor_status_t bad = checkRequest(cdb, cdb_len, data, data_len)) return bad;
  if (data_in && data != nullptr) std::memset(data, 0, data_len);
  if (data_len > UINT32_MAX - OSL_SCSI_REQUEST_SIZE) return QOR_OSL_STATUS(8);
  const uint32_t size = data_len + OSL_SCSI_REQUEST_SIZE;
  std::unique_ptr<void, decltype(&std::free)> memory(std::calloc(1, size), &std::free);
  if (!memory) return QOR_OSL_STATUS(8);
  auto* block = static_cast<osl_scsi_request*>(memory.get());

  auto prepare = [&] {
    osl_scsi_init_request(block, data_in, data_len, data, cdb_len, timeout);
    fillCdb(block, cdb, cdb_len);
  };
  qor_status_t status =
      exchange(device, QorWin::IOCTL_SCSI_PASS_THROUGH, block, size, prepare, quiet, sense, sense_len, transferred,
               host_failed, scsi_status, unit_attentions);
  if (status == 0 && data_in && data != nullptr)
    std::memcpy(data, reinterpret_cast<uint8_t*>(block) + OSL_SCSI_DATA_OFFSET, data_len);
  return status;
}

qor_status_t osl_scsi_passthru_direct(const _OSL_PDEV* device, const uint8_t* cdb, uint8_t cdb_len,
                                      uint8_t data_in, void* data, uint32_t data_len, uint8_t* sense,
                                      uint16_t sense_len, uint32_t timeout, uint8_t quiet,
                                      uint32_t* transferred, uint8_t* host_failed, uint8_t* scsi_status,
                                      uint8_t* unit_attentions) {
  if (qor_status_t bad = checkRequest(cdb, cdb_len, data, data_len)) return bad;
  osl_scsi_request block;
  auto prepare = [&] {
    initDirect(&block, direction(data_in), data, data_len, cdb_len, timeoutOrDefault(timeout));
    fillCdb(&block, cdb, cdb_len);
  };
  uint32_t moved = 0;
  qor_status_t status = exchange(device, QorWin::IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block, prepare,
                                 quiet, sense, sense_len, &moved, host_failed, scsi_status, unit_attentions);
  // Bytes the drive did not send read as zeros, never as what the buffer
  // held before: those past what the command moved (all of them after a
  // failure) are cleared afterwards. Clearing the whole buffer first would
  // cost a pass over every transfer's bytes.
  if (data_in && data != nullptr) {
    moved = std::min(moved, data_len);
    std::memset(static_cast<uint8_t*>(data) + moved, 0, data_len - moved);
  }
  if (transferred != nullptr) *transferred = moved;
  return status;
}

qor_status_t osl_scsi_send(const _OSL_PDEV* device, const uint8_t* cdb, uint8_t cdb_len, uint8_t data_in,
                           void* data, uint32_t data_len, uint8_t* sense, uint16_t sense_len,
                           uint32_t timeout, uint8_t quiet, uint8_t buffered, uint32_t* transferred,
                           uint8_t* host_failed, uint8_t* scsi_status, uint8_t* unit_attentions) {
  osl_util_log_cdb(cdb, cdb_len);
  if (buffered)
    return osl_scsi_passthru_buffered(device, cdb, cdb_len, data_in, data, data_len, sense, sense_len,
                                      timeout, quiet, transferred, host_failed, scsi_status, unit_attentions);
  return osl_scsi_passthru_direct(device, cdb, cdb_len, data_in, data, data_len, sense, sense_len, timeout,
                                  quiet, transferred, host_failed, scsi_status, unit_attentions);
}

void osl_scsi_log_status(int priority, const osl_scsi_request* block, uint8_t* sense, uint16_t sense_len) {
  if (sense != nullptr) std::memset(sense, 0, sense_len);
  const QorWin::SCSI_PASS_THROUGH& h = block->header.buffered;
  // Three characters per byte of the 64-byte sense area and the terminator.
  char text[OSL_SCSI_SENSE_SIZE * 3 + 1] = "No sense buffer available";
  if (h.SenseInfoLength != 0) {
    if (sense != nullptr)
      std::memcpy(sense, block->sense, std::min<uint32_t>(sense_len, OSL_SCSI_SENSE_SIZE));
    unsigned shown = std::min<unsigned>(h.SenseInfoLength, OSL_SCSI_SENSE_SIZE);
    for (unsigned i = 0; i < shown; ++i)
      std::snprintf(text + i * 3, sizeof text - i * 3, "%02x ", block->sense[i]);
  }
  osl_util_log_at(priority, "[%u:%u:%u] SCSI Status : %d\n", h.PathId, h.TargetId, h.Lun, h.ScsiStatus);
  osl_util_log_at(priority, "Sense Buffer: %s\n", text);
  osl_util_log_line_end(priority);
}

qor_status_t osl_scsi_test_unit_ready(const _OSL_PDEV* device, osl_scsi_request* block) {
  return testUnitReady(device, block, false);
}

qor_status_t osl_scsi_test_unit_ready_buffered(const _OSL_PDEV* device, osl_scsi_request* block) {
  return testUnitReady(device, block, true);
}

bool osl_scsi_direct_works(const _OSL_PDEV* device) {
  osl_scsi_request block;
  return osl_scsi_test_unit_ready(device, &block) == 0;
}

qor_status_t osl_scsi_get_address(const _OSL_PDEV* device, uint8_t* path_id, uint8_t* lun) {
  osl_scsi_request block;
  qor_status_t status = osl_scsi_test_unit_ready(device, &block);
  if (status != 0) status = osl_scsi_test_unit_ready_buffered(device, &block);
  if (status != 0) return status;
  if (path_id != nullptr) *path_id = block.header.buffered.PathId;
  if (lun != nullptr) *lun = block.header.buffered.Lun;
  return 0;
}
