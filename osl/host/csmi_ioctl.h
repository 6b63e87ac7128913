// The CSMI requests carried by IOCTL_SCSI_MINIPORT: control codes, and the
// request buffers from their published layouts (each begins with the
// SRB_IO_CONTROL header). Sizes and offsets are pinned by static_asserts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osl/host/win_ioctl.h"

namespace QorWin {

// The code of a request travels in its SRB_IO_CONTROL header, while the device call itself carries
// IOCTL_SCSI_MINIPORT. The Linux backend has no route for that call and refuses it with
// kNoSuchRequest before it reads the buffer.
constexpr uint32_t CC_CSMI_SAS_GET_DRIVER_INFO = 1;
constexpr uint32_t CC_CSMI_SAS_GET_CNTLR_CONFIG = 2;
constexpr uint32_t CC_CSMI_SAS_GET_CNTLR_STATUS = 3;
constexpr uint32_t CC_CSMI_SAS_GET_RAID_INFO = 10;
constexpr uint32_t CC_CSMI_SAS_GET_RAID_CONFIG = 11;
constexpr uint32_t CC_CSMI_SAS_GET_PHY_INFO = 20;
constexpr uint32_t CC_CSMI_SAS_STP_PASSTHRU = 25;
constexpr uint32_t CC_CSMI_SAS_GET_SATA_SIGNATURE = 27;
constexpr uint32_t CC_CSMI_SAS_GET_SCSI_ADDRESS = 30;
constexpr uint32_t CC_CSMI_SAS_PHY_CONTROL = 60;

constexpr uint32_t CSMI_SAS_TIMEOUT = 300;  // seconds

// Return codes of the IOCTL header.
constexpr uint32_t CSMI_SAS_STATUS_SUCCESS = 0;
// The driver reports these in the header's ReturnCode, apart from the result of the device call: a
// call can succeed while the header holds a failure, so both need checking.
constexpr uint32_t CSMI_SAS_STATUS_FAILED = 1;
constexpr uint32_t CSMI_SAS_STATUS_BAD_CNTL_CODE = 2;
constexpr uint32_t CSMI_SAS_STATUS_INVALID_PARAMETER = 3;
constexpr uint32_t CSMI_SAS_RAID_SET_OUT_OF_RANGE = 1000;
constexpr uint32_t CSMI_SAS_PHY_DOES_NOT_EXIST = 2002;
constexpr uint32_t CSMI_SAS_NO_SATA_DEVICE = 2009;

// Attached device types and target protocols of a phy.
constexpr uint8_t CSMI_SAS_NO_DEVICE_ATTACHED = 0x00;
constexpr uint8_t CSMI_SAS_END_DEVICE = 0x10;
// The protocols are separate bits and can be combined, so test them with a mask: SATA with STP
// reads 0x05, which equals neither constant.
constexpr uint8_t CSMI_SAS_PROTOCOL_SATA = 0x01;
constexpr uint8_t CSMI_SAS_PROTOCOL_SMP = 0x02;
constexpr uint8_t CSMI_SAS_PROTOCOL_STP = 0x04;
constexpr uint8_t CSMI_SAS_PROTOCOL_SSP = 0x08;

// STP pass-through flags.
constexpr uint32_t CSMI_SAS_STP_READ = 0x01;
constexpr uint32_t CSMI_SAS_STP_WRITE = 0x02;
// Combined with a direction bit: a PIO read is 0x10 | 0x01 = 0x11.
constexpr uint32_t CSMI_SAS_STP_PIO = 0x10;

struct CSMI_SAS_DRIVER_INFO {
  uint8_t szName[81];
  uint8_t szDescription[81];
  uint16_t usMajorRevision;
  uint16_t usMinorRevision;
  uint16_t usBuildRevision;
  uint16_t usReleaseRevision;
  uint16_t usCSMIMajorRevision;
  uint16_t usCSMIMinorRevision;
};
static_assert(sizeof(CSMI_SAS_DRIVER_INFO) == 174);

struct CSMI_SAS_DRIVER_INFO_BUFFER {
  SRB_IO_CONTROL IoctlHeader;
  CSMI_SAS_DRIVER_INFO Information;
};
// 28 header bytes and 174 of information make 202, which the header's 4-byte alignment rounds up
// to 204. The size less the header is therefore 176, not 174.
static_assert(sizeof(CSMI_SAS_DRIVER_INFO_BUFFER) == 204);

struct CSMI_SAS_RAID_INFO {
  uint32_t uNumRaidSets;
  uint32_t uMaxDrivesPerSet;
  uint8_t bReserved[92];
};
struct CSMI_SAS_RAID_INFO_BUFFER {
  SRB_IO_CONTROL IoctlHeader;
  CSMI_SAS_RAID_INFO Information;
};
static_assert(sizeof(CSMI_SAS_RAID_INFO) == 100);
static_assert(sizeof(CSMI_SAS_RAID_INFO_BUFFER) == 128);

struct CSMI_SAS_RAID_DRIVES {
  uint8_t bModel[40];
  uint8_t bFirmware[8];
  uint8_t bSerialNumber[40];
  uint8_t bSASAddress[8];
  uint8_t bSASLun[8];
  uint8_t bDriveStatus;
  uint8_t bDriveUsage;
  uint8_t bReserved[30];
};
static_assert(sizeof(CSMI_SAS_RAID_DRIVES) == 136);
static_assert(offsetof(CSMI_SAS_RAID_DRIVES, bSASAddress) == 88);
static_assert(offsetof(CSMI_SAS_RAID_DRIVES, bDriveStatus) == 104);

// bDriveCount entries follow from Drives on.
struct CSMI_SAS_RAID_CONFIG {
  uint32_t uRaidSetIndex;
  uint32_t uCapacity;
  uint32_t uStripeSize;
  uint8_t bRaidType;
  uint8_t bStatus;
  uint8_t bInformation;
  // Says how many entries of Drives are filled, and can reach 255 whatever the size of the buffer,
  // so a reader must also keep within the length it allocated.
  uint8_t bDriveCount;
  uint8_t bReserved[20];
  // Declared with one entry, but the buffer must be allocated for as many as are wanted: with the
  // header, n drives take 64 + 136 * n bytes, so four need 608.
  CSMI_SAS_RAID_DRIVES Drives[1];
};
static_assert(offsetof(CSMI_SAS_RAID_CONFIG, bDriveCount) == 15);
static_assert(offsetof(CSMI_SAS_RAID_CONFIG, Drives) == 36);

struct CSMI_SAS_RAID_CONFIG_BUFFER {
  SRB_IO_CONTROL IoctlHeader;
  CSMI_SAS_RAID_CONFIG Configuration;
};
static_assert(offsetof(CSMI_SAS_RAID_CONFIG_BUFFER, Configuration) == 28);
static_assert(offsetof(CSMI_SAS_RAID_CONFIG_BUFFER, Configuration.Drives) == 64);

struct CSMI_SAS_IDENTIFY {
  uint8_t bDeviceType;
  uint8_t bRestricted;
  uint8_t bInitiatorPortProtocol;
  uint8_t bTargetPortProtocol;
  uint8_t bRestricted2[8];
  uint8_t bSASAddress[8];
  uint8_t bPhyIdentifier;
  uint8_t bSignalClass;
  uint8_t bReserved[6];
};
static_assert(sizeof(CSMI_SAS_IDENTIFY) == 28);
static_assert(offsetof(CSMI_SAS_IDENTIFY, bSASAddress) == 12);
static_assert(offsetof(CSMI_SAS_IDENTIFY, bPhyIdentifier) == 20);

// Identify describes the phy itself and Attached the device at the other end of its link; eight
// bytes of port and link state lie between them, hence 28 + 8 + 28 = 64.
struct CSMI_SAS_PHY_ENTITY {
  CSMI_SAS_IDENTIFY Identify;
  uint8_t bPortIdentifier;
  uint8_t bNegotiatedLinkRate;
  uint8_t bMinimumLinkRate;
  uint8_t bMaximumLinkRate;
  uint8_t bPhyChangeCount;
  uint8_t bAutoDiscover;
  uint8_t bPhyFeatures;
  uint8_t bReserved;
  CSMI_SAS_IDENTIFY Attached;
};
static_assert(sizeof(CSMI_SAS_PHY_ENTITY) == 64);
static_assert(offsetof(CSMI_SAS_PHY_ENTITY, bPortIdentifier) == 28);
static_assert(offsetof(CSMI_SAS_PHY_ENTITY, Attached) == 36);

struct CSMI_SAS_PHY_INFO {
  uint8_t bNumberOfPhys;
  uint8_t bReserved[3];
  // The array has a fixed 32 entries, giving 4 + 32 * 64 = 2052 bytes, however many phys
  // bNumberOfPhys reports; a loop over that count must stop at 32.
  CSMI_SAS_PHY_ENTITY Phy[32];
};
struct CSMI_SAS_PHY_INFO_BUFFER {
  SRB_IO_CONTROL IoctlHeader;
  CSMI_SAS_PHY_INFO Information;
};
static_assert(sizeof(CSMI_SAS_PHY_INFO) == 2052);
static_assert(sizeof(CSMI_SAS_PHY_INFO_BUFFER) == 2080);

struct CSMI_SAS_STP_PASSTHRU {
  uint8_t bPhyIdentifier;
  uint8_t bPortIdentifier;
  uint8_t bConnectionRate;
  uint8_t bReserved;
  uint8_t bDestinationSASAddress[8];
  uint8_t bReserved2[4];
  // Twenty bytes hold one Register Host to Device FIS, which is five 32-bit words.
  uint8_t bCommandFIS[20];
  uint32_t uFlags;
  uint32_t uDataLength;
};
static_assert(sizeof(CSMI_SAS_STP_PASSTHRU) == 44);
static_assert(offsetof(CSMI_SAS_STP_PASSTHRU, bCommandFIS) == 16);
static_assert(offsetof(CSMI_SAS_STP_PASSTHRU, uFlags) == 36);

struct CSMI_SAS_STP_PASSTHRU_STATUS {
  uint8_t bConnectionStatus;
  uint8_t bReserved[3];
  uint8_t bStatusFIS[20];
  uint32_t uSCR[16];
  uint32_t uDataBytes;
};
static_assert(sizeof(CSMI_SAS_STP_PASSTHRU_STATUS) == 92);

// The data follows the record at bDataBuffer; the request is allocated as
// sizeof + data length and its Length is that minus the header.
struct CSMI_SAS_STP_PASSTHRU_BUFFER {
  SRB_IO_CONTROL IoctlHeader;
  CSMI_SAS_STP_PASSTHRU Parameters;
  CSMI_SAS_STP_PASSTHRU_STATUS Status;
  uint8_t bDataBuffer[1];
};
static_assert(offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, Parameters) == 28);
static_assert(offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, Status) == 72);
static_assert(offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, bDataBuffer) == 164);
// One data byte at offset 164 makes 165, padded to 168, so data starts before sizeof. For 512 data
// bytes the allocation is 680 and Length 652; the data ends at 676, leaving four spare bytes.
// Locate the data by the offset of bDataBuffer, since adding sizeof would skip its first four
// bytes.
static_assert(sizeof(CSMI_SAS_STP_PASSTHRU_BUFFER) == 168);

}  // namespace QorWin
