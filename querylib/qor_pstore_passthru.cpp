// SCSI commands to drives behind PMC controllers through the drive object's
// SCSI pass-through, and their report.
#include <algorithm>
#include <cstring>
#include <new>

#include "osl/osl_log.h"
#include "querylib/osl_scsi.h"
#include "querylib/osl_util_ioctl.h"
#include "querylib/qor_pstore_query.h"

#define QOR_STATUS_UNIT "osl_util"

namespace QordexQuerylib {
namespace {

constexpr uint32_t kSenseSize = 64;
constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kAtaPassThrough16 = 0x85;
constexpr uint8_t kCkCondByte = 2;
constexpr uint8_t kCkCondBit = 0x20;
// The SDK's return for a command that ended with CHECK CONDITION.
constexpr int32_t kReturnCheckCondition = -10;

// An ATA PASS-THROUGH(16) with CK_COND asks for the ATA registers in sense
// data, so its CHECK CONDITION is the expected ending, but only when the
// sense says the command completed, as the native route judges it (NO
// SENSE, RECOVERED ERROR, COMPLETED): a translator that refuses the command
// answers CHECK CONDITION too, with ILLEGAL REQUEST and no registers.
bool returnsRegisters(const uint8_t* cdb, uint8_t cdb_len, const arcSDK::Ret& ret, const arcSDK::Buffer& sense) {
  return cdb_len > kCkCondByte && cdb[0] == kAtaPassThrough16 && (cdb[kCkCondByte] & kCkCondBit) != 0 &&
         ret.getReturn() == kReturnCheckCondition &&
         osl_scsi_judge(kCheckCondition, sense.getData(), sense.getSize()) == osl_scsi_outcome::success;
}

// Copies a buffer of the SDK into the caller's: at most its length, the rest
// cleared.
void copyOut(const arcSDK::Buffer& from, void* to, uint32_t length) {
  const uint32_t n = std::min(from.getSize(), length);
  if (n != 0) std::memcpy(to, from.getData(), n);
  std::memset(static_cast<uint8_t*>(to) + n, 0, length - n);
}

}  // namespace

qor_status_t QorPStoreQuery::pstorelibScsiCommand(_OSL_PDEV* dev, uint8_t* cdb, uint8_t cdb_len, uint8_t dir,
                                                  void* data, uint32_t data_len, uint8_t* sense,
                                                  uint16_t sense_len, uint32_t, uint8_t quiet) {
  arcSDK::HardDrive* drive = nullptr;
  if (qor_status_t status = pstorelibGetHardDrive(dev, &drive)) return status;
  const bool has_data = data != nullptr && data_len != 0;
  arcSDK::Buffer cdbBuffer;
  arcSDK::Buffer senseBuffer;
  arcSDK::Buffer dataBuffer;
  if (!cdbBuffer.Alloc(cdb_len, true) || !senseBuffer.Alloc(kSenseSize, true) ||
      (has_data && !dataBuffer.Alloc(data_len, true))) {
    osl_log_print(OSL_LOG_ERROR, "Error: Memory allocation failed\n");
    return QOR_OSL_STATUS(8);
  }
  cdbBuffer.Clear();
  if (cdb_len != 0) std::memcpy(cdbBuffer.getData(), cdb, cdb_len);
  senseBuffer.Clear();
  if (has_data) {
    dataBuffer.Clear();
    if (!dir) std::memcpy(dataBuffer.getData(), data, data_len);
  }
  const arcSDK::EnumDirection direction =
      !has_data ? arcSDK::DIRECTION_NO_DATA : dir ? arcSDK::DIRECTION_READ : arcSDK::DIRECTION_WRITE;

  qor_status_t status = 0;
  int priority = OSL_LOG_INFO;
  try {
    arcSDK::SCSICommand command(cdbBuffer, direction);
    if (direction == arcSDK::DIRECTION_WRITE) {
      command.setSenseData(senseBuffer);
      command.getWriteData() = dataBuffer;
    } else if (direction == arcSDK::DIRECTION_READ) {
      command.setSenseData(senseBuffer);
      command.getReadData() = dataBuffer;
    }
    osl_util_log_cdb(cdb, cdb_len);
    const arcSDK::Ret ret = drive->sendSCSICommand(command);

    const bool rejected = ret.getReturn() != 0 || ret.getSCSIStatus() == kCheckCondition;
    if (rejected && !returnsRegisters(cdb, cdb_len, ret, command.getSenseData())) {
      status = QOR_OSL_STATUS(1);
      priority = quiet ? OSL_LOG_WARNING : OSL_LOG_ERROR;
    } else if (direction == arcSDK::DIRECTION_READ) {
      // Data read only counts when the command itself succeeded; otherwise
      // the caller gets the cleared buffer.
      copyOut(ret.getReturn() == 0 ? command.getReadData() : dataBuffer, data, data_len);
    }
    if (ret.getIOCTLReturn() != 0) osl_util_log_ioctl_failure(priority, ret.getIOCTLReturn());
    pstorelibLogScsiStatus(priority, dev, ret.getSCSIStatus(), command.getSenseData(), sense, sense_len);
  } catch (const std::bad_alloc&) {
    osl_log_print(OSL_LOG_ERROR, "Error: Memory allocation failed\n");
    return QOR_OSL_STATUS(8);
  }
  return status;
}

void QorPStoreQuery::pstorelibLogScsiStatus(int priority, const _OSL_PDEV* dev, uint8_t scsiStatus,
                                            const arcSDK::Buffer& senseBuffer, uint8_t* sense, uint16_t sense_len) {
  std::memset(sense, 0, sense_len);
  const uint32_t n = std::min<uint32_t>(senseBuffer.getSize(), sense_len);
  if (n != 0) std::memcpy(sense, senseBuffer.getData(), n);
  const uint32_t shown = std::min(senseBuffer.getSize(), kSenseSize);
  osl_util_log_at(priority, "SCSI Status: [Adapter: %u] [Channel: %u] [Device: %u] [Status: %02x]\n",
                  adapterOf(dev->port), channelOf(dev->port), unsigned(dev->target), scsiStatus);
  osl_util_log_at(priority, "Sense Buffer: %s\n", osl_util_hex_bytes(senseBuffer.getData(), shown).c_str());
  osl_util_log_line_end(priority);
}

}  // namespace QordexQuerylib
