// Commands to drives behind Broadcom controllers: SCSI CDBs in the SCSI
// pass-through record, ATA commands as a Register Host-to-Device FIS in the
// SATA (STP) pass-through record, and the reports of both.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "osl/osl_log.h"
#include "querylib/osl_scsi.h"
#include "querylib/osl_util_ioctl.h"
#include "querylib/qor_bstore_query.h"

#define QOR_STATUS_UNIT "osl_util"

namespace QordexQuerylib {
namespace {

constexpr uint8_t kAtaPassThrough16 = 0x85;
constexpr uint8_t kAtaPassThrough16Length = 16;
constexpr uint8_t kFisRegisterH2D = 0x27;
constexpr uint8_t kFisCommandBit = 0x80;
constexpr uint8_t kFisStatusByte = 2;
constexpr uint8_t kAtaStatusErr = 0x01;
// The data length the STP record announces for a command without data.
constexpr uint32_t kStpNoDataLength = 512;

// Where each byte of the FIS comes from in an ATA PASS-THROUGH(16) CDB; FIS
// bytes 14 and 16-19 stay 0.
struct FisFromCdb {
  uint8_t fis;
  uint8_t cdb;
};
constexpr FisFromCdb kFisFromCdb[] = {
    {2, 14},   // command
    {3, 4},    // features 7:0
    {4, 8},    // LBA 7:0
    {5, 10},   // LBA 15:8
    {6, 12},   // LBA 23:16
    {7, 13},   // device
    {8, 7},    // LBA 31:24
    {9, 9},    // LBA 39:32
    {10, 11},  // LBA 47:40
    {11, 3},   // features 15:8
    {12, 6},   // count 7:0
    {13, 5},   // count 15:8
    {15, 15},  // control
};

// STP protocol by the SAT protocol field (CDB byte 1, bits 1-4); any other
// value is sent as non-data.
struct ProtocolFromSat {
  uint8_t sat;
  uint32_t stp;
};
constexpr ProtocolFromSat kProtocolFromSat[] = {
    {1, SL_STP_PROTOCOL_SAT1},        {3, SL_STP_PROTOCOL_NON_DATA}, {4, SL_STP_PROTOCOL_PIO_IN},
    {5, SL_STP_PROTOCOL_PIO_OUT},     {6, SL_STP_PROTOCOL_DMA},
};

// Commands of a bare FIS that move their data by DMA: READ DMA EXT, WRITE DMA
// EXT, READ LOG DMA EXT, WRITE LOG DMA EXT, DOWNLOAD MICROCODE DMA.
constexpr uint8_t kDmaCommands[] = {0x25, 0x35, 0x47, 0x57, 0x93};

uint32_t stpProtocol(const uint8_t* cdb) {
  const uint8_t sat = (cdb[1] >> 1) & 0x0F;
  for (const ProtocolFromSat& row : kProtocolFromSat)
    if (row.sat == sat) return row.stp;
  return SL_STP_PROTOCOL_NON_DATA;
}

// The records carry a 16-bit time-out: longer ones are held at its largest
// value rather than wrapped to a short one.
uint16_t recordTimeout(uint32_t timeout) { return uint16_t(std::min<uint32_t>(timeout, UINT16_MAX)); }

int reportPriority(qor_status_t status, uint8_t quiet) {
  if (status == 0) return OSL_LOG_INFO;
  return quiet ? OSL_LOG_WARNING : OSL_LOG_ERROR;
}

// The status of a pass-through: the library's result first, then whether
// the drive rejected the command. The library carries a rejected command
// without complaint, but the caller judges by status, so a rejection must not
// read as success.
qor_status_t passThroughStatus(const char* kind, const _OSL_PDEV* dev, uint32_t result, bool rejected) {
  if (result != 0) {
    osl_log_print(OSL_LOG_DEBUG, "Debug: %s Passthrough failed on (Controller:%u, Device:%u) [Return=%u(%X)]\n", kind,
                  dev->port, unsigned(dev->target), result, result);
    return QOR_OSL_STATUS(1);
  }
  return rejected ? QOR_OSL_STATUS(1) : 0;
}

qor_status_t refuseCommand(const uint8_t* cdb, uint8_t cdb_len) {
  osl_log_print(OSL_LOG_ERROR, "Error: Invalid CDB len or OpCode [CdbLen:%u][OpCode:%02X].\n", cdb_len,
                cdb_len != 0 ? cdb[0] : 0);
  return QOR_OSL_STATUS(107);
}

}  // namespace

qor_status_t QorBStoreQuery::storelibSendScsiCommand(_OSL_PDEV* dev, uint8_t* cdb, uint8_t cdb_len, uint8_t dir,
                                                     void* data, uint32_t data_len, uint8_t* sense,
                                                     uint16_t sense_len, uint32_t timeout, uint8_t quiet) {
  constexpr uint32_t kHeader = sizeof(_SL_SCSI_PASSTHRU_T);
  if (cdb_len == 0 || cdb_len > sizeof(_SL_SCSI_PASSTHRU_T::cdb)) return refuseCommand(cdb, cdb_len);
  if (!deviceIdFits(dev, UINT16_MAX)) return QOR_OSL_STATUS(3);
  Block block = allocBlock(data_len <= UINT32_MAX - kHeader ? size_t(data_len) + kHeader : SIZE_MAX);
  if (!block) return QOR_OSL_STATUS(8);
  auto* record = reinterpret_cast<_SL_SCSI_PASSTHRU_T*>(block.get());
  uint8_t* payload = block.get() + kHeader;
  const bool has_data = data != nullptr && data_len != 0;

  record->targetId = uint16_t(dev->target);
  record->marker = 1;
  record->dir = dir ? SL_DIR_READ : SL_DIR_WRITE;
  record->timeout = recordTimeout(timeout);
  record->cdbLength = cdb_len;
  std::memcpy(record->cdb, cdb, cdb_len);
  record->dataLength = data_len;
  if (!dir && has_data) std::memcpy(payload, data, data_len);
  osl_util_log_cdb(cdb, cdb_len);

  _SL_LIB_CMD_PARAM_T command = sl_command(SL_PASSTHRU_SCSI, dev->port, record, data_len + kHeader);
  const uint32_t result = processStoreLibCmd(&command);
  const qor_status_t status = passThroughStatus(
      "SCSI", dev, result, osl_scsi_judge(record->scsiStatus, record->sense, sizeof record->sense) !=
                                    osl_scsi_outcome::success);
  if (status == 0 && dir && has_data) std::memcpy(data, payload, data_len);
  storelibLogScsiStatus(reportPriority(status, quiet), record, sense, sense_len);
  return status;
}

qor_status_t QorBStoreQuery::storelibSendSataCommand(_OSL_PDEV* dev, uint8_t* cdb, uint8_t cdb_len, uint8_t dir,
                                                     void* data, uint32_t data_len, uint8_t* sense,
                                                     uint16_t sense_len, uint32_t timeout, uint8_t quiet) {
  constexpr uint32_t kHeader = sizeof(_SL_STP_PASSTHRU_T);
  const bool pass_through = cdb_len == kAtaPassThrough16Length && cdb[0] == kAtaPassThrough16;
  const bool fis = cdb_len == SL_STP_FIS_LENGTH && cdb[0] == kFisRegisterH2D;
  if (!pass_through && !fis) return refuseCommand(cdb, cdb_len);
  if (!deviceIdFits(dev, UINT8_MAX)) return QOR_OSL_STATUS(3);
  const bool has_data = data != nullptr && data_len != 0;
  const uint32_t length = has_data ? data_len : kStpNoDataLength;
  Block block = allocBlock(length <= UINT32_MAX - kHeader ? size_t(length) + kHeader : SIZE_MAX);
  if (!block) return QOR_OSL_STATUS(8);
  auto* record = reinterpret_cast<_SL_STP_PASSTHRU_T*>(block.get());
  uint8_t* payload = block.get() + offsetof(_SL_STP_PASSTHRU_T, rspFis) + SL_STP_FIS_LENGTH;

  storelibFillSataCommand(record, dev, cdb, cdb_len, dir, has_data, length, timeout);
  if (!dir && has_data) std::memcpy(payload, data, data_len);

  _SL_LIB_CMD_PARAM_T command = sl_command(SL_PASSTHRU_STP, dev->port, record, length + kHeader);
  const uint32_t result = processStoreLibCmd(&command);
  // ERR in the returned status register: the drive ended the command with an
  // error, which the caller finds in the response FIS.
  const qor_status_t status =
      passThroughStatus("SATA", dev, result, (record->rspFis[kFisStatusByte] & kAtaStatusErr) != 0);
  if (status == 0 && dir && has_data) std::memcpy(data, payload, data_len);
  storelibLogSataStatus(reportPriority(status, quiet), result, record, sense, sense_len);
  return status;
}

void QorBStoreQuery::storelibFillSataCommand(_SL_STP_PASSTHRU_T* record, const _OSL_PDEV* dev, const uint8_t* cdb,
                                             uint8_t cdb_len, uint8_t dir, bool has_data, uint32_t length,
                                             uint32_t timeout) {
  uint8_t* fis = record->fis;
  uint32_t protocol = 0;
  if (cdb_len == SL_STP_FIS_LENGTH) {
    std::memcpy(fis, cdb, SL_STP_FIS_LENGTH);
    const uint8_t* end = std::end(kDmaCommands);
    if (std::find(std::begin(kDmaCommands), end, fis[kFisStatusByte]) != end) protocol = SL_STP_PROTOCOL_DMA;
    else protocol = dir ? SL_STP_PROTOCOL_PIO_IN : SL_STP_PROTOCOL_PIO_OUT;
  } else {
    fis[0] = kFisRegisterH2D;
    fis[1] = kFisCommandBit;
    for (const FisFromCdb& row : kFisFromCdb) fis[row.fis] = cdb[row.cdb];
    protocol = stpProtocol(cdb);
  }
  osl_util_log_cdb(fis, SL_STP_FIS_LENGTH);
  record->protocol = protocol;
  record->dir = !has_data ? SL_DIR_NONE : dir ? SL_DIR_READ : SL_DIR_WRITE;
  record->targetId = uint8_t(dev->target);
  record->dataLength = length;
  record->timeout = recordTimeout(timeout);
  record->fisLength = SL_STP_FIS_LENGTH;
}

void QorBStoreQuery::storelibLogScsiStatus(int priority, const _SL_SCSI_PASSTHRU_T* record, uint8_t* sense,
                                           uint16_t sense_len) {
  std::memset(sense, 0, sense_len);
  std::memcpy(sense, record->sense, std::min<size_t>(sense_len, sizeof record->sense));
  osl_util_log_at(priority, "SCSI Status: %02x\n", record->scsiStatus);
  osl_util_log_at(priority, "Sense Buffer: %s\n", osl_util_hex_bytes(record->sense, sizeof record->sense).c_str());
  osl_util_log_line_end(priority);
}

void QorBStoreQuery::storelibLogSataStatus(int priority, uint32_t result, const _SL_STP_PASSTHRU_T* record,
                                           uint8_t* sense, uint16_t sense_len) {
  std::memset(sense, 0, sense_len);
  std::memcpy(sense, record->rspFis, std::min<size_t>(sense_len, sizeof record->rspFis));
  osl_util_log_at(priority, "Return code: %X\n", result);
  osl_util_log_at(priority, "Response FIS: %s\n",
                  osl_util_hex_bytes(record->rspFis, sizeof record->rspFis).c_str());
  osl_util_log_line_end(priority);
}

}  // namespace QordexQuerylib
