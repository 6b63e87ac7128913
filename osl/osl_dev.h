// The OS layer's device records: the open device, the drive list and its
// entries, the request record that carries one command to a drive, and the
// enumerations that classify a drive and a request. Shared by the library and
// the console program, which indexes drive lists directly, so both are built
// from this one declaration.
#pragma once

#include <cstdint>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// How a drive is reached (bus) and what the operator is shown (transport).
enum osl_bus_type : uint32_t {
  OSL_BUS_SATA = 1,       // native ATA pass-through
  OSL_BUS_ATA = 2,        // parallel ATA transport
  OSL_BUS_SAS = 3,        // native SCSI pass-through (SAS, SCSI, SATA behind "ATA     ")
  OSL_BUS_SCSI = 4,       // other SCSI-class transport
  OSL_BUS_RAID = 5,       // RAID port, nothing identified behind it
  OSL_BUS_RAID_DEV = 6,   // RAID port with an identified device
  OSL_BUS_NVME = 7,       // NVMe on PCIe
  OSL_BUS_CSMI = 8,       // behind a controller driver reached through CSMI
  OSL_BUS_BROADCOM = 9,   // behind a Broadcom controller
  OSL_BUS_PMC = 10,       // behind a PMC controller
  OSL_BUS_USB = 11,       // USB disk, native SCSI pass-through
  OSL_BUS_UNDEF = 255,
};

// The command set a drive speaks.
enum osl_dev_type : uint32_t {
  OSL_DEV_ATA = 1,
  OSL_DEV_SCSI = 2,
  OSL_DEV_NVME = 3,
  OSL_DEV_UNDEF = 255,
};

// What a request carries. Values 4 and 5 are not used.
enum osl_cmd_type : uint32_t {
  OSL_CMD_SCSI = 1,     // a SCSI CDB
  OSL_CMD_ATA = 2,      // an interleaved ATA taskfile
  OSL_CMD_ATA_SAT = 3,  // an ATA command wrapped in a SCSI ATA PASS-THROUGH CDB
  OSL_CMD_BARE = 6,     // no command block, only a timeout
};

// Handle values of an open device that name no OS object.
constexpr intptr_t OSL_HANDLE_NONE = -1;
constexpr intptr_t OSL_HANDLE_BROADCOM = -9;  // drive behind a Broadcom controller
constexpr intptr_t OSL_HANDLE_PMC = -10;      // drive behind a PMC controller

// An open device (osl_cmd_open_device / osl_cmd_close_device).
struct _OSL_PDEV {
  intptr_t handle;  // OS handle, OSL_HANDLE_NONE, or a controller sentinel
  uint32_t port;    // CSMI storage-port index or controller number; 0 for native
  int32_t target;   // CSMI phy or RAID target, controller device number; -1 for native
  char type;        // CSMI letter: 'p' phy drive, 'r' NVMe behind Intel RST; else 0
};

// One entry of a drive list.
struct _osl_dev_identity {
  uint16_t dev_num;
  char dev_id[32];
  char fw_rev[9];
  char model[41];
  char reserved[9];
  char serial[21];
  osl_bus_type bus_type;   // the bus the library talks over
  osl_dev_type dev_type;
  osl_bus_type transport;  // the transport shown to the operator
  int16_t lun;
  uint32_t media_type;     // 1 solid state, 2 rotating, 3 undetermined
  uint8_t valid;           // consumers skip entries whose flag is not 1
  uint8_t zoned;           // host-managed zoned block device
  uint8_t channel;         // power-board channel it was found through, else 0
};

constexpr unsigned OSL_DEV_INFO_ENTRIES = 768;

// A drive list. Allocated zero-filled by the caller; producers append at
// index count and then increase count.
struct _osl_dev_info {
  uint16_t count;
  uint8_t extra_added;  // entries beyond the native disks were appended
  _osl_dev_identity entries[OSL_DEV_INFO_ENTRIES];
};

// One request to a drive.
struct _osl_dev_cmd {
  uint8_t* cdb;        // CDB or taskfile
  uint8_t cdb_len;
  uint8_t data_in;     // nonzero: data flows from the drive
  void* data;          // owned by the caller
  uint32_t data_len;
  uint8_t* sense;      // SCSI sense, or the ATA response registers
  uint16_t sense_len;
  uint32_t timeout;    // seconds; 0 asks for the transport's default
  uint8_t quiet;       // log a failure at Info instead of Error
  uint8_t flags;       // bit 0: buffered SCSI pass-through
  // Set by the transport: the data bytes the command moved, less than
  // data_len after a short transfer. Transports that cannot tell leave the
  // value the sender put there.
  uint32_t transferred;
  // Set by the transport: nonzero when the host failed the request itself
  // (the device gone, a timeout, an adapter or driver error), so that none
  // of the drive's answer (status, sense, registers) came back. Transports
  // that cannot tell leave the sender's 0.
  uint8_t host_failed;
  // Set by the SCSI transports: the status the target returned. BUSY and
  // TASK SET FULL come without sense: the target did not run the command
  // and asks to be asked again. Routes without a SCSI status leave 0 (GOOD).
  uint8_t scsi_status;
  // Set by the SCSI transports: the UNIT ATTENTION answers the request got
  // and was sent again after, before the answer it ended with (each is the
  // drive's answer). Routes that send nothing again leave 0.
  uint8_t unit_attentions;
};

constexpr uint8_t OSL_CMD_FLAG_BUFFERED = 0x01;

// Sense key, ASC and ASCQ of the last command.
struct _osl_cmd_sense_code {
  uint8_t key;
  uint8_t asc;
  uint8_t ascq;
};

static_assert(sizeof(osl_bus_type) == 4 && sizeof(osl_dev_type) == 4 && sizeof(osl_cmd_type) == 4);

QORDEX_API_END
