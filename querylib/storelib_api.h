// Broadcom StoreLib as this library sees it: the one entry point of each of
// its two libraries and the records that travel through it. StoreLib is an
// outside component that is loaded at run time through the host layer (never
// linked), so the records are declared here from their published layouts,
// with their sizes and offsets checked below. Only the fields the library
// fills or reads are named; every other byte is sent as 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// The command record handed to the entry point.
struct _SL_LIB_CMD_PARAM_T {
  uint8_t cmdType;
  uint8_t cmd;
  uint8_t reserved1[2];
  uint32_t ctrlId;
  uint16_t pdDeviceId;  // physical-drive information only
  uint8_t reserved2[18];
  uint32_t dataSize;  // bytes of the data block
  void* pData;
};
static_assert(offsetof(_SL_LIB_CMD_PARAM_T, cmdType) == 0 && offsetof(_SL_LIB_CMD_PARAM_T, cmd) == 1);
static_assert(offsetof(_SL_LIB_CMD_PARAM_T, ctrlId) == 4 && offsetof(_SL_LIB_CMD_PARAM_T, pdDeviceId) == 8);
static_assert(offsetof(_SL_LIB_CMD_PARAM_T, dataSize) == 28 && offsetof(_SL_LIB_CMD_PARAM_T, pData) == 32);

// The entry point (ordinal 1 of the Windows libraries): 0 is success, any
// other value the library's error number.
using SL_ENTRY_POINT = uint32_t (*)(_SL_LIB_CMD_PARAM_T* command);

// The libraries by the names the host layer loads them with ("name.dll" is
// "libname.so" on Linux), and the exported name of their entry point, which
// has no ordinal on this host.
constexpr const char SL_LIBRARY_STORELIB[] = "storelib.dll";
constexpr const char SL_LIBRARY_STORELIBIR3[] = "storelibir-3.dll";
constexpr const char SL_ENTRY_POINT_NAME[] = "storelib_process_command";

// The commands the library issues: command type and command.
struct SL_COMMAND {
  uint8_t cmdType;
  uint8_t cmd;
};
constexpr SL_COMMAND SL_LIB_INIT{0, 0};
constexpr SL_COMMAND SL_LIB_SHUTDOWN{0, 9};
constexpr SL_COMMAND SL_LIB_CTRL_LIST{0, 3};
constexpr SL_COMMAND SL_CTRL_INFO{1, 0};
constexpr SL_COMMAND SL_CTRL_PD_LIST{1, 4};
constexpr SL_COMMAND SL_PD_INFO{2, 0};
constexpr SL_COMMAND SL_PASSTHRU_SCSI{6, 0};
constexpr SL_COMMAND SL_PASSTHRU_STP{6, 2};
constexpr uint8_t SL_CMD_TYPE_PASSTHRU = 6;

// A command record for a controller with its data block; every other field 0.
inline _SL_LIB_CMD_PARAM_T sl_command(SL_COMMAND command, uint32_t ctrlId, void* data, uint32_t size) {
  _SL_LIB_CMD_PARAM_T record{};
  record.cmdType = command.cmdType;
  record.cmd = command.cmd;
  record.ctrlId = ctrlId;
  record.dataSize = size;
  record.pData = data;
  return record;
}

// The data block of the library commands (initialise, list controllers).
constexpr unsigned SL_MAX_CONTROLLERS = 64;
struct _SL_CTRL_LIST_T {
  uint16_t count;
  uint8_t reserved[2];
  uint32_t ctrlId[SL_MAX_CONTROLLERS];
};
static_assert(sizeof(_SL_CTRL_LIST_T) == 260 && offsetof(_SL_CTRL_LIST_T, ctrlId) == 4);
constexpr uint32_t SL_LIB_BLOCK_SIZE = sizeof(_SL_CTRL_LIST_T);

// Controller information; the transfer limit is counted in 512-byte blocks.
struct _MR_CTRL_INFO {
  uint8_t reserved1[1468];
  uint32_t maxTransferBlocks;
  uint8_t reserved2[912];
};
static_assert(sizeof(_MR_CTRL_INFO) == 2384 && offsetof(_MR_CTRL_INFO, maxTransferBlocks) == 1468);

// A controller's physical drives.
struct _MR_PD_ADDRESS {
  uint16_t deviceId;
  uint8_t reserved1[4];
  uint8_t scsiDevType;  // SCSI peripheral device type
  uint8_t reserved2[17];
};
static_assert(sizeof(_MR_PD_ADDRESS) == 24 && offsetof(_MR_PD_ADDRESS, scsiDevType) == 6);

constexpr unsigned SL_MAX_PDS = 256;
struct _MR_PD_LIST {
  uint32_t size;
  uint32_t count;
  _MR_PD_ADDRESS addr[SL_MAX_PDS];
};
static_assert(sizeof(_MR_PD_LIST) == 6152 && offsetof(_MR_PD_LIST, count) == 4 &&
              offsetof(_MR_PD_LIST, addr) == 8);

// One physical drive. inquiryData is the drive's standard INQUIRY data, whose
// vendor-specific bytes 36-55 hold the serial number.
struct _MR_PD_INFO {
  uint8_t reserved1[4];
  uint8_t inquiryData[96];
  uint8_t reserved2[65];
  uint8_t scsiDevType;
  uint8_t reserved3[204];
  uint8_t mediaType;  // non-zero: solid state
  uint8_t reserved4[30];
  uint8_t interfaceType;  // 2 SAS, 3 SATA
  uint8_t reserved5[110];
};
static_assert(sizeof(_MR_PD_INFO) == 512 && offsetof(_MR_PD_INFO, inquiryData) == 4);
static_assert(offsetof(_MR_PD_INFO, scsiDevType) == 165 && offsetof(_MR_PD_INFO, mediaType) == 370 &&
              offsetof(_MR_PD_INFO, interfaceType) == 401);
constexpr uint8_t SL_INTERFACE_SAS = 2;
constexpr uint8_t SL_INTERFACE_SATA = 3;

// SCSI pass-through; the data follows the header.
struct _SL_SCSI_PASSTHRU_T {
  uint16_t targetId;
  uint16_t marker;  // always 1
  uint8_t dir;      // SL_DIR_*
  uint8_t reserved1[3];
  uint16_t timeout;
  uint8_t scsiStatus;  // returned
  uint8_t cdbLength;
  uint8_t cdb[16];
  uint8_t sense[32];  // returned
  uint32_t dataLength;
};
static_assert(sizeof(_SL_SCSI_PASSTHRU_T) == 64);
static_assert(offsetof(_SL_SCSI_PASSTHRU_T, marker) == 2 && offsetof(_SL_SCSI_PASSTHRU_T, dir) == 4 &&
              offsetof(_SL_SCSI_PASSTHRU_T, timeout) == 8 && offsetof(_SL_SCSI_PASSTHRU_T, scsiStatus) == 10 &&
              offsetof(_SL_SCSI_PASSTHRU_T, cdbLength) == 11 && offsetof(_SL_SCSI_PASSTHRU_T, cdb) == 12 &&
              offsetof(_SL_SCSI_PASSTHRU_T, sense) == 28 && offsetof(_SL_SCSI_PASSTHRU_T, dataLength) == 60);

// SATA (STP) pass-through of one Register Host-to-Device FIS; the data
// follows the header (at 40 + fisLength).
struct _SL_STP_PASSTHRU_T {
  uint8_t targetId;
  uint8_t dir;  // SL_DIR_*
  uint16_t timeout;
  uint32_t protocol;  // SL_STP_PROTOCOL_*
  uint8_t fis[20];
  uint8_t reserved[4];
  uint32_t fisLength;
  uint32_t dataLength;
  uint8_t rspFis[20];  // returned
};
static_assert(sizeof(_SL_STP_PASSTHRU_T) == 60);
static_assert(offsetof(_SL_STP_PASSTHRU_T, dir) == 1 && offsetof(_SL_STP_PASSTHRU_T, timeout) == 2 &&
              offsetof(_SL_STP_PASSTHRU_T, protocol) == 4 && offsetof(_SL_STP_PASSTHRU_T, fis) == 8 &&
              offsetof(_SL_STP_PASSTHRU_T, fisLength) == 32 && offsetof(_SL_STP_PASSTHRU_T, dataLength) == 36 &&
              offsetof(_SL_STP_PASSTHRU_T, rspFis) == 40);
constexpr uint32_t SL_STP_FIS_LENGTH = 20;

// Data directions of both pass-through records.
constexpr uint8_t SL_DIR_NONE = 0;
constexpr uint8_t SL_DIR_WRITE = 1;  // to the drive
constexpr uint8_t SL_DIR_READ = 2;   // from the drive

// Protocols of the STP record.
constexpr uint32_t SL_STP_PROTOCOL_NON_DATA = 4;
constexpr uint32_t SL_STP_PROTOCOL_PIO_IN = 17;
constexpr uint32_t SL_STP_PROTOCOL_PIO_OUT = 18;
constexpr uint32_t SL_STP_PROTOCOL_DMA = 32;
constexpr uint32_t SL_STP_PROTOCOL_SAT1 = 512;  // the SAT protocol value 1, passed on as it is

QORDEX_API_END
