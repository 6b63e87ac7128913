// ATA commands to a SATA drive on a CSMI phy by STP pass-through: the
// interleaved taskfile becomes a host-to-device register FIS, and the
// device-to-host register FIS that the driver returns becomes the response.
#include <cstring>
#include <memory>

#include "osl/osl_alloc.h"
#include "osl/osl_log.h"
#include "querylib/osl_csmi.h"
#include "querylib/osl_sata.h"
#include "querylib/osl_util_ioctl.h"

#define QOR_STATUS_UNIT "osl_csmi"

namespace {

using QorWin::CSMI_SAS_STP_PASSTHRU_BUFFER;

constexpr size_t kRequestSize = sizeof(CSMI_SAS_STP_PASSTHRU_BUFFER);
constexpr size_t kDataOffset = offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, bDataBuffer);

constexpr uint8_t kFisRegisterHostToDevice = 0x27;
constexpr uint8_t kFisRegisterDeviceToHost = 0x34;
constexpr uint8_t kFisCommandBit = 0x80;
constexpr unsigned kFisType = 0;
constexpr unsigned kFisFlags = 1;

// Taskfile byte of register k, and of its 48-bit extension.
constexpr unsigned cur(osl_ata_register k) { return 2 * k; }
constexpr unsigned ext(osl_ata_register k) { return 2 * k + 1; }

struct FisByte {
  unsigned fis;
  unsigned taskfile;
};

// The command FIS from the taskfile; the bytes not named here stay zero.
constexpr FisByte kCommandFis[] = {
    {2, cur(OSL_ATA_REG_COMMAND)},   {3, cur(OSL_ATA_REG_FEATURES)}, {4, cur(OSL_ATA_REG_LBA_LOW)},
    {5, cur(OSL_ATA_REG_LBA_MID)},   {6, cur(OSL_ATA_REG_LBA_HIGH)}, {7, cur(OSL_ATA_REG_DEVICE)},
    {8, ext(OSL_ATA_REG_LBA_LOW)},   {9, ext(OSL_ATA_REG_LBA_MID)},  {10, ext(OSL_ATA_REG_LBA_HIGH)},
    {11, ext(OSL_ATA_REG_FEATURES)}, {12, cur(OSL_ATA_REG_COUNT)},   {13, ext(OSL_ATA_REG_COUNT)},
};

// The status FIS: where each register sits.
enum StatusFis : unsigned {
  kStatus = 2,
  kError = 3,
  kLbaLow = 4,
  kLbaMid = 5,
  kLbaHigh = 6,
  kDevice = 7,
  kLbaLowExt = 8,
  kLbaMidExt = 9,
  kLbaHighExt = 10,
  kReserved = 11,
  kCount = 12,
  kCountExt = 13,
};

// The response in taskfile order, from the status FIS; the extension of the
// device register has no place in the FIS and reads as zero.
constexpr unsigned kNone = ~0u;
constexpr unsigned kResponseFromFis[OSL_CSMI_ATA_RESPONSE_SIZE] = {
    kError,  kReserved,   kCount,   kCountExt,   kLbaLow, kLbaLowExt, kLbaMid,
    kLbaMidExt, kLbaHigh, kLbaHighExt, kDevice, kNone,   kStatus,
};

}  // namespace

qor_status_t osl_csmi_send_command(const _OSL_PDEV* device, const uint8_t* cdb, uint8_t cdb_len, uint8_t data_in,
                                   void* data, uint32_t data_len, uint8_t* response, uint16_t response_len,
                                   osl_cmd_type type, uint32_t timeout, uint8_t quiet) {
  if (type != OSL_CMD_ATA && type != OSL_CMD_ATA_SAT) return QOR_OSL_STATUS(83);
  return osl_csmi_stp_passthru(device, cdb, cdb_len, data_in, data, data_len, response, response_len, timeout,
                               quiet);
}

qor_status_t osl_csmi_get_stp_address(const _OSL_PDEV* device, QorWin::CSMI_SAS_STP_PASSTHRU* parameters) {
  if (device == nullptr || parameters == nullptr) return QOR_OSL_STATUS(35);
  QorWin::CSMI_SAS_PHY_INFO_BUFFER info;
  unsigned phys = 0;
  if (qor_status_t status = osl_csmi_read_phy_info(device, &info, &phys)) return status;
  if (device->target < 0 || unsigned(device->target) >= phys) return QOR_OSL_STATUS(43);
  const QorWin::CSMI_SAS_PHY_ENTITY& phy = info.Information.Phy[device->target];
  parameters->bPhyIdentifier = phy.Identify.bPhyIdentifier;
  parameters->bPortIdentifier = phy.bPortIdentifier;
  std::memcpy(parameters->bDestinationSASAddress, phy.Attached.bSASAddress,
              sizeof parameters->bDestinationSASAddress);
  return 0;
}

qor_status_t osl_csmi_stp_passthru(const _OSL_PDEV* device, const uint8_t* taskfile, uint8_t taskfile_len,
                                   uint8_t data_in, void* data, uint32_t data_len, uint8_t* response,
                                   uint16_t response_len, uint32_t timeout, uint8_t quiet) {
  if (taskfile == nullptr || taskfile_len == 0) return QOR_OSL_STATUS(83);
  if (taskfile_len < OSL_ATA_MIN_BLOCK || taskfile_len > OSL_ATA_TASKFILE_SIZE) return QOR_OSL_STATUS(6);
  if (data == nullptr && data_len != 0) return QOR_OSL_STATUS(3);
  osl_util_log_cdb(taskfile, taskfile_len);
  if (data_len > UINT32_MAX - kRequestSize) return QOR_OSL_STATUS(8);
  const uint32_t size = uint32_t(kRequestSize + data_len);
  std::unique_ptr<uint8_t, OslAllocFree> buffer(static_cast<uint8_t*>(osl_alloc_zeroed(size)));
  if (!buffer) return QOR_OSL_STATUS(8);
  auto* request = reinterpret_cast<CSMI_SAS_STP_PASSTHRU_BUFFER*>(buffer.get());

  QorWin::CSMI_SAS_STP_PASSTHRU& parameters = request->Parameters;
  if (qor_status_t status = osl_csmi_get_stp_address(device, &parameters)) return status;
  parameters.bConnectionRate = 0;  // negotiated
  parameters.uDataLength = data_len;
  if (data_in) {
    parameters.uFlags = QorWin::CSMI_SAS_STP_READ | QorWin::CSMI_SAS_STP_PIO;
  } else {
    parameters.uFlags = QorWin::CSMI_SAS_STP_WRITE | QorWin::CSMI_SAS_STP_PIO;
    if (data_len != 0) std::memcpy(buffer.get() + kDataOffset, data, data_len);
  }
  parameters.bCommandFIS[kFisType] = kFisRegisterHostToDevice;
  parameters.bCommandFIS[kFisFlags] = kFisCommandBit;
  for (const FisByte& b : kCommandFis) parameters.bCommandFIS[b.fis] = taskfile[b.taskfile];

  uint32_t os_error = 0;
  uint32_t return_code = 0;
  qor_status_t status = osl_csmi_ioctl(device, buffer.get(), size, QorWin::CC_CSMI_SAS_STP_PASSTHRU, timeout,
                                       &os_error, &return_code);
  if (status == 0 && return_code != 0) status = QOR_OSL_STATUS(1);
  // A port's success says only that the request travelled. Without the
  // drive's register FIS (a status area left zero) the drive gave no answer,
  // and zeros must not read as the registers of a command that completed.
  const bool unanswered = status == 0 && request->Status.bStatusFIS[kFisType] != kFisRegisterDeviceToHost;
  if (unanswered) status = QOR_OSL_STATUS(1);
  if (status == 0 && data_in && data_len != 0) std::memcpy(data, buffer.get() + kDataOffset, data_len);
  const int priority = status != 0 && !quiet ? OSL_LOG_ERROR : OSL_LOG_INFO;
  if (os_error != 0) osl_csmi_log_failure(!quiet, os_error, return_code);
  if (unanswered) osl_util_log_at(priority, "ATA output registers missing\n");
  osl_csmi_log_ata_response(priority, request->Status.bStatusFIS, response, response_len);
  return status;
}

void osl_csmi_log_ata_response(int priority, const uint8_t status_fis[20], uint8_t* response, uint16_t response_len) {
  const uint8_t* f = status_fis;
  if (response != nullptr) {
    for (unsigned i = 0; i < OSL_CSMI_ATA_RESPONSE_SIZE && i < response_len; ++i)
      response[i] = kResponseFromFis[i] == kNone ? 0 : f[kResponseFromFis[i]];
  }
  const unsigned count = unsigned(f[kCountExt]) << 8 | f[kCount];
  unsigned long long lba = 0;
  for (unsigned k : {kLbaHighExt, kLbaMidExt, kLbaLowExt, kLbaHigh, kLbaMid, kLbaLow}) lba = lba << 8 | f[k];
  osl_util_log_at(priority,
                  "ATA Response [Error : 0x%02x] [Count : 0x%04x] [LBA : 0x%012llx] [Device : 0x%02x] "
                  "[Status : 0x%02x]\n\n",
                  f[kError], count, lba, f[kDevice], f[kStatus]);
}
