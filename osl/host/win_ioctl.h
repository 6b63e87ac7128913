// The Windows I/O control codes and request records that the host layer's
// ioctl() carries. Declared here from their published x86-64 layouts; the
// static_asserts pin every size and offset the device code relies on, so a
// record handed to a backend reads the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QorWin {

// DataBufferOffset and the DataBuffer pointers take eight bytes and set the alignment of their
// records; with 4-byte pointers the offsets asserted below would shift.
static_assert(sizeof(void*) == 8, "the request records are laid out for 64-bit hosts");

// CTL_CODE(device type, function, method, access).
constexpr uint32_t ctlCode(uint32_t device_type, uint32_t function, uint32_t method, uint32_t access) {
  // For IOCTL_SCSI_PASS_THROUGH: 0x04 << 16 = 0x40000, 3 << 14 = 0xC000 and 0x401 << 2 = 0x1004,
  // together 0x4D004. The method takes the low two bits, so METHOD_BUFFERED adds nothing.
  return (device_type << 16) | (access << 14) | (function << 2) | method;
}
constexpr uint32_t FILE_DEVICE_CONTROLLER = 0x04;
constexpr uint32_t FILE_DEVICE_DISK = 0x07;
constexpr uint32_t FILE_DEVICE_MASS_STORAGE = 0x2D;
constexpr uint32_t METHOD_BUFFERED = 0;
constexpr uint32_t FILE_ANY_ACCESS = 0;
// Read (1) and write (2) access combined: the handle must have been opened for both.
constexpr uint32_t FILE_READ_WRITE_ACCESS = 3;

constexpr uint32_t IOCTL_SCSI_PASS_THROUGH =
    ctlCode(FILE_DEVICE_CONTROLLER, 0x401, METHOD_BUFFERED, FILE_READ_WRITE_ACCESS);
constexpr uint32_t IOCTL_SCSI_MINIPORT =
    ctlCode(FILE_DEVICE_CONTROLLER, 0x402, METHOD_BUFFERED, FILE_READ_WRITE_ACCESS);
constexpr uint32_t IOCTL_SCSI_PASS_THROUGH_DIRECT =
    ctlCode(FILE_DEVICE_CONTROLLER, 0x405, METHOD_BUFFERED, FILE_READ_WRITE_ACCESS);
constexpr uint32_t IOCTL_ATA_PASS_THROUGH_DIRECT =
    ctlCode(FILE_DEVICE_CONTROLLER, 0x40C, METHOD_BUFFERED, FILE_READ_WRITE_ACCESS);
constexpr uint32_t IOCTL_STORAGE_GET_DEVICE_NUMBER =
    ctlCode(FILE_DEVICE_MASS_STORAGE, 0x420, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr uint32_t IOCTL_STORAGE_QUERY_PROPERTY =
    ctlCode(FILE_DEVICE_MASS_STORAGE, 0x500, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr uint32_t IOCTL_DISK_GET_DRIVE_LAYOUT_EX =
    ctlCode(FILE_DEVICE_DISK, 0x14, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr uint32_t IOCTL_DISK_UPDATE_PROPERTIES =
    ctlCode(FILE_DEVICE_DISK, 0x50, METHOD_BUFFERED, FILE_ANY_ACCESS);

// Checks the composed codes against their literal values, so a slip in ctlCode or in one of its
// arguments stops the build.
static_assert(IOCTL_SCSI_PASS_THROUGH == 0x0004D004);
static_assert(IOCTL_SCSI_MINIPORT == 0x0004D008);
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x0004D014);
static_assert(IOCTL_ATA_PASS_THROUGH_DIRECT == 0x0004D030);
static_assert(IOCTL_STORAGE_GET_DEVICE_NUMBER == 0x002D1080);
static_assert(IOCTL_STORAGE_QUERY_PROPERTY == 0x002D1400);
static_assert(IOCTL_DISK_GET_DRIVE_LAYOUT_EX == 0x00070050);
static_assert(IOCTL_DISK_UPDATE_PROPERTIES == 0x00070140);

// ---- SCSI pass-through ----------------------------------------------------

constexpr uint8_t SCSI_IOCTL_DATA_OUT = 0;
// Directions are seen from the host: IN moves data from the device to the caller, OUT from the
// caller to the device.
constexpr uint8_t SCSI_IOCTL_DATA_IN = 1;
// For commands that move no data.
constexpr uint8_t SCSI_IOCTL_DATA_UNSPECIFIED = 2;

// Buffered form: the data travels inside the request at DataBufferOffset and
// the sense at SenseInfoOffset, both counted from the start of the record.
struct SCSI_PASS_THROUGH {
  // Size of this record, 56, without the sense and data areas that follow it.
  uint16_t Length;
  // Output: the status byte with which the device completed the command.
  uint8_t ScsiStatus;
  uint8_t PathId;
  uint8_t TargetId;
  uint8_t Lun;
  // Bytes of Cdb in use; scsi_request_fits accepts 1 to 16.
  uint8_t CdbLength;
  // Size of the sense area; 0 means there is none, and SenseInfoOffset is then not checked.
  uint8_t SenseInfoLength;
  // One of the SCSI_IOCTL_DATA_* values. Three padding bytes follow, which puts DataTransferLength
  // at 12.
  uint8_t DataIn;
  // With 0, scsi_request_fits does not look at DataBufferOffset.
  uint32_t DataTransferLength;
  // In seconds.
  uint32_t TimeOutValue;
  // Pointer-sized, hence aligned to 8: the fields before it end at 20 and it starts at 24.
  uintptr_t DataBufferOffset;
  uint32_t SenseInfoOffset;
  uint8_t Cdb[16];
};
// Cdb ends at 36 + 16 = 52; the 8-byte alignment rounds the size up to 56. Areas behind the record
// start at 56 or later, not at 52.
static_assert(sizeof(SCSI_PASS_THROUGH) == 56);
static_assert(offsetof(SCSI_PASS_THROUGH, ScsiStatus) == 2);
static_assert(offsetof(SCSI_PASS_THROUGH, PathId) == 3);
static_assert(offsetof(SCSI_PASS_THROUGH, Lun) == 5);
static_assert(offsetof(SCSI_PASS_THROUGH, CdbLength) == 6);
static_assert(offsetof(SCSI_PASS_THROUGH, SenseInfoLength) == 7);
static_assert(offsetof(SCSI_PASS_THROUGH, DataIn) == 8);
static_assert(offsetof(SCSI_PASS_THROUGH, DataTransferLength) == 12);
static_assert(offsetof(SCSI_PASS_THROUGH, TimeOutValue) == 16);
static_assert(offsetof(SCSI_PASS_THROUGH, DataBufferOffset) == 24);
static_assert(offsetof(SCSI_PASS_THROUGH, SenseInfoOffset) == 32);
static_assert(offsetof(SCSI_PASS_THROUGH, Cdb) == 36);

// Direct form: the driver uses the caller's DataBuffer in place; the sense is
// still inside the request at SenseInfoOffset.
struct SCSI_PASS_THROUGH_DIRECT {
  uint16_t Length;
  uint8_t ScsiStatus;
  uint8_t PathId;
  uint8_t TargetId;
  uint8_t Lun;
  uint8_t CdbLength;
  uint8_t SenseInfoLength;
  uint8_t DataIn;
  uint32_t DataTransferLength;
  uint32_t TimeOutValue;
  // Takes the place of DataBufferOffset at 24. It is an address in the caller's memory, so it
  // cannot be checked against the request block.
  void* DataBuffer;
  uint32_t SenseInfoOffset;
  uint8_t Cdb[16];
};
// The same size as the buffered form, which request_checks.cpp relies on for its single record
// size.
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 56);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == 16);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 24);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 32);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 36);

// ---- ATA pass-through -----------------------------------------------------

constexpr uint16_t ATA_FLAGS_DRDY_REQUIRED = 0x01;
constexpr uint16_t ATA_FLAGS_DATA_IN = 0x02;
constexpr uint16_t ATA_FLAGS_DATA_OUT = 0x04;
// Marks a command that uses PreviousTaskFile as well as CurrentTaskFile.
constexpr uint16_t ATA_FLAGS_48BIT_COMMAND = 0x08;
// The flags are single bits to be combined: a 48-bit DMA read carries 0x02 | 0x08 | 0x10 = 0x1A.
constexpr uint16_t ATA_FLAGS_USE_DMA = 0x10;
constexpr uint16_t ATA_FLAGS_NO_MULTIPLE = 0x20;

// Task file registers by index: 0 features/error, 1 sector count, 2 LBA low,
// 3 LBA mid, 4 LBA high, 5 device, 6 command/status, 7 reserved. Previous
// holds the 48-bit extension of each register.
struct ATA_PASS_THROUGH_DIRECT {
  uint16_t Length;
  uint16_t AtaFlags;
  uint8_t PathId;
  uint8_t TargetId;
  uint8_t Lun;
  uint8_t ReservedAsUchar;
  uint32_t DataTransferLength;
  uint32_t TimeOutValue;
  // Ends at 20; four padding bytes then align DataBuffer to 24.
  uint32_t ReservedAsUlong;
  void* DataBuffer;
  // High bytes of a 48-bit command: a sector count of 0x0100 is 1 in PreviousTaskFile[1] and 0 in
  // CurrentTaskFile[1].
  uint8_t PreviousTaskFile[8];
  // Carries the command in and the resulting registers out, so index 6 is the command before the
  // call and the status after it.
  uint8_t CurrentTaskFile[8];
};
static_assert(sizeof(ATA_PASS_THROUGH_DIRECT) == 48);
static_assert(offsetof(ATA_PASS_THROUGH_DIRECT, AtaFlags) == 2);
static_assert(offsetof(ATA_PASS_THROUGH_DIRECT, PathId) == 4);
static_assert(offsetof(ATA_PASS_THROUGH_DIRECT, DataTransferLength) == 8);
static_assert(offsetof(ATA_PASS_THROUGH_DIRECT, TimeOutValue) == 12);
static_assert(offsetof(ATA_PASS_THROUGH_DIRECT, DataBuffer) == 24);
static_assert(offsetof(ATA_PASS_THROUGH_DIRECT, PreviousTaskFile) == 32);
static_assert(offsetof(ATA_PASS_THROUGH_DIRECT, CurrentTaskFile) == 40);

// ---- Storage queries ------------------------------------------------------

struct STORAGE_DEVICE_NUMBER {
  // A FILE_DEVICE_* value, such as FILE_DEVICE_DISK.
  uint32_t DeviceType;
  uint32_t DeviceNumber;
  uint32_t PartitionNumber;
};
static_assert(sizeof(STORAGE_DEVICE_NUMBER) == 12);
static_assert(offsetof(STORAGE_DEVICE_NUMBER, DeviceNumber) == 4);

// STORAGE_PROPERTY_ID values used by the system.
constexpr uint32_t StorageDeviceProperty = 0;
constexpr uint32_t StorageAdapterProperty = 1;
constexpr uint32_t StorageDeviceIdProperty = 2;
constexpr uint32_t StorageDeviceSeekPenaltyProperty = 7;
// STORAGE_QUERY_TYPE
constexpr uint32_t PropertyStandardQuery = 0;
// Asks only whether the property is supported; no descriptor is returned.
constexpr uint32_t PropertyExistsQuery = 1;

struct STORAGE_PROPERTY_QUERY {
  uint32_t PropertyId;
  uint32_t QueryType;
  // The array of one marks where variable-length data starts. It begins at 8, while sizeof is 12
  // because of tail padding, so sizes are to be counted from the offset.
  uint8_t AdditionalParameters[1];
};
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12);
static_assert(offsetof(STORAGE_PROPERTY_QUERY, QueryType) == 4);
static_assert(offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters) == 8);

// STORAGE_BUS_TYPE
enum STORAGE_BUS_TYPE : uint32_t {
  // The values match the kStorageBus* constants of linux_sysfs.h (SCSI 1, USB 7, SAS 10, SATA 11);
  // the two sets have to stay in step.
  BusTypeUnknown = 0,
  BusTypeScsi = 1,
  BusTypeAtapi = 2,
  BusTypeAta = 3,
  BusType1394 = 4,
  BusTypeSsa = 5,
  BusTypeFibre = 6,
  BusTypeUsb = 7,
  BusTypeRAID = 8,
  BusTypeiScsi = 9,
  BusTypeSas = 10,
  BusTypeSata = 11,
  BusTypeSd = 12,
  BusTypeMmc = 13,
  BusTypeVirtual = 14,
  BusTypeFileBackedVirtual = 15,
  BusTypeSpaces = 16,
  BusTypeNvme = 17,
};

// Texts follow the record; an offset of 0 means the text is absent.
struct STORAGE_DEVICE_DESCRIPTOR {
  uint32_t Version;
  // Counts the whole descriptor with the texts behind it, so a caller can learn from a short first
  // read how large a buffer it needs.
  uint32_t Size;
  uint8_t DeviceType;  // SCSI peripheral device type
  uint8_t DeviceTypeModifier;
  uint8_t RemovableMedia;
  uint8_t CommandQueueing;
  // This and the next three offsets count bytes from the start of the descriptor and lead to
  // NUL-terminated texts.
  uint32_t VendorIdOffset;
  uint32_t ProductIdOffset;
  uint32_t ProductRevisionOffset;
  uint32_t SerialNumberOffset;
  uint32_t BusType;  // STORAGE_BUS_TYPE
  uint32_t RawPropertiesLength;
  uint8_t RawDeviceProperties[1];
};
// RawDeviceProperties starts at 36 and the record is padded to 40, so variable data may begin
// before sizeof.
static_assert(sizeof(STORAGE_DEVICE_DESCRIPTOR) == 40);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, DeviceType) == 8);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset) == 12);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset) == 16);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset) == 20);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset) == 24);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) == 28);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, RawPropertiesLength) == 32);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties) == 36);

struct STORAGE_ADAPTER_DESCRIPTOR {
  uint32_t Version;
  uint32_t Size;
  uint32_t MaximumTransferLength;
  uint32_t MaximumPhysicalPages;
  // A mask, not a size: 0 allows any buffer address, 3 asks for a multiple of 4.
  uint32_t AlignmentMask;
  uint8_t AdapterUsesPio;
  uint8_t AdapterScansDown;
  uint8_t CommandQueueing;
  uint8_t AcceleratedTransfer;
  // One byte here, but four bytes in STORAGE_DEVICE_DESCRIPTOR. It sits at 24, and a padding byte
  // brings BusMajorVersion to 26.
  uint8_t BusType;
  uint16_t BusMajorVersion;
  uint16_t BusMinorVersion;
  uint8_t SrbType;
  uint8_t AddressType;
};
static_assert(sizeof(STORAGE_ADAPTER_DESCRIPTOR) == 32);
static_assert(offsetof(STORAGE_ADAPTER_DESCRIPTOR, MaximumTransferLength) == 8);
static_assert(offsetof(STORAGE_ADAPTER_DESCRIPTOR, MaximumPhysicalPages) == 12);
static_assert(offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusType) == 24);
static_assert(offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusMajorVersion) == 26);
static_assert(offsetof(STORAGE_ADAPTER_DESCRIPTOR, SrbType) == 30);

// STORAGE_IDENTIFIER_CODE_SET, STORAGE_IDENTIFIER_TYPE, STORAGE_ASSOCIATION_TYPE
constexpr uint32_t StorageIdCodeSetBinary = 1;
// The code sets, like the types and associations below, are numbered as in VPD page 83h, so the
// fields of a SysfsDesignator use the same values.
constexpr uint32_t StorageIdCodeSetAscii = 2;
constexpr uint32_t StorageIdCodeSetUtf8 = 3;
constexpr uint32_t StorageIdTypeVendorSpecific = 0;
constexpr uint32_t StorageIdTypeVendorId = 1;
constexpr uint32_t StorageIdTypeEUI64 = 2;
// Type 3 is what the SCSI standard calls NAA, the usual form of a disk's world wide name.
constexpr uint32_t StorageIdTypeFCPHName = 3;
constexpr uint32_t StorageIdTypePortRelative = 4;
// The list jumps from 4 to 8, yet a page 83h descriptor can carry types in between; code that
// tests types has to expect values without a name here.
constexpr uint32_t StorageIdTypeScsiNameString = 8;
constexpr uint32_t StorageIdAssocDevice = 0;
constexpr uint32_t StorageIdAssocPort = 1;
constexpr uint32_t StorageIdAssocTarget = 2;

// Identifiers follow each other; each NextOffset counts from its own start.
struct STORAGE_IDENTIFIER {
  uint32_t CodeSet;
  uint32_t Type;
  // Counts the bytes of Identifier alone, without the 16 bytes before it.
  uint16_t IdentifierSize;
  // The step to the next identifier, padding included: with 8 identifier bytes it is at least 16 +
  // 8 = 24.
  uint16_t NextOffset;
  uint32_t Association;
  uint8_t Identifier[1];
};
// 17 bytes of fields padded to 20. Identifier data starts at 16, so adding sizeof to reach it
// would skip four bytes.
static_assert(sizeof(STORAGE_IDENTIFIER) == 20);
static_assert(offsetof(STORAGE_IDENTIFIER, IdentifierSize) == 8);
static_assert(offsetof(STORAGE_IDENTIFIER, NextOffset) == 10);
static_assert(offsetof(STORAGE_IDENTIFIER, Association) == 12);
static_assert(offsetof(STORAGE_IDENTIFIER, Identifier) == 16);

struct STORAGE_DEVICE_ID_DESCRIPTOR {
  uint32_t Version;
  uint32_t Size;
  // Bounds the walk over Identifiers, which holds STORAGE_IDENTIFIER records of varying size and
  // cannot be indexed as an array.
  uint32_t NumberOfIdentifiers;
  uint8_t Identifiers[1];
};
static_assert(sizeof(STORAGE_DEVICE_ID_DESCRIPTOR) == 16);
static_assert(offsetof(STORAGE_DEVICE_ID_DESCRIPTOR, NumberOfIdentifiers) == 8);
static_assert(offsetof(STORAGE_DEVICE_ID_DESCRIPTOR, Identifiers) == 12);

struct DEVICE_SEEK_PENALTY_DESCRIPTOR {
  uint32_t Version;
  uint32_t Size;
  // Nonzero for a disk that has to move heads, zero for one without seek cost, such as an SSD.
  uint8_t IncursSeekPenalty;
};
static_assert(sizeof(DEVICE_SEEK_PENALTY_DESCRIPTOR) == 12);
static_assert(offsetof(DEVICE_SEEK_PENALTY_DESCRIPTOR, IncursSeekPenalty) == 8);

// ---- Drive layout ---------------------------------------------------------

struct GUID {
  // Data1 to Data3 are integers in host byte order, while Data4 is a plain byte sequence. On
  // little-endian hosts the first eight bytes in memory thus differ in order from the printed
  // form.
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

// PARTITION_STYLE
constexpr uint32_t PARTITION_STYLE_MBR = 0;
constexpr uint32_t PARTITION_STYLE_GPT = 1;
// A disk with neither an MBR nor a GPT partition table.
constexpr uint32_t PARTITION_STYLE_RAW = 2;

struct PARTITION_INFORMATION_MBR {
  uint8_t PartitionType;
  uint8_t BootIndicator;
  uint8_t RecognizedPartition;
  // Starts at 4 after one padding byte; with the 16-byte PartitionId at 8 the record comes to 24.
  uint32_t HiddenSectors;
  GUID PartitionId;
};
static_assert(sizeof(PARTITION_INFORMATION_MBR) == 24);

struct PARTITION_INFORMATION_GPT {
  GUID PartitionType;
  GUID PartitionId;
  uint64_t Attributes;
  // char16_t keeps each unit at two bytes on every host; wchar_t has four on Linux and would break
  // the size of 112.
  char16_t Name[36];
};
static_assert(sizeof(PARTITION_INFORMATION_GPT) == 112);

struct PARTITION_INFORMATION_EX {
  // Tells which member of the union below is valid.
  uint32_t PartitionStyle;
  // In bytes, unlike the 512-byte sectors of SysfsPartition: start sector 2048 corresponds to
  // 1048576.
  int64_t StartingOffset;
  int64_t PartitionLength;
  uint32_t PartitionNumber;
  uint8_t RewritePartition;
  uint8_t IsServicePartition;
  // The fields before it end at 30. The union starts at 32, aligned for the 64-bit Attributes, and
  // is as large as its GPT member, so an entry takes 32 + 112 = 144 bytes in either style.
  union {
    PARTITION_INFORMATION_MBR Mbr;
    PARTITION_INFORMATION_GPT Gpt;
  };
};
static_assert(sizeof(PARTITION_INFORMATION_EX) == 144);
static_assert(offsetof(PARTITION_INFORMATION_EX, StartingOffset) == 8);
static_assert(offsetof(PARTITION_INFORMATION_EX, PartitionNumber) == 24);
static_assert(offsetof(PARTITION_INFORMATION_EX, Mbr) == 32);

struct DRIVE_LAYOUT_INFORMATION_MBR {
  uint32_t Signature;
  uint32_t CheckSum;
};
struct DRIVE_LAYOUT_INFORMATION_GPT {
  GUID DiskId;
  int64_t StartingUsableOffset;
  int64_t UsableLength;
  // Ends at 36; tail padding makes the record 40 bytes, which places PartitionEntry at 8 + 40 =
  // 48.
  uint32_t MaxPartitionCount;
};
static_assert(sizeof(DRIVE_LAYOUT_INFORMATION_GPT) == 40);

// PartitionCount entries follow from PartitionEntry on.
struct DRIVE_LAYOUT_INFORMATION_EX {
  uint32_t PartitionStyle;
  // Number of entries in use. The layout takes 48 + 144 * PartitionCount bytes, so 480 for three
  // partitions.
  uint32_t PartitionCount;
  union {
    DRIVE_LAYOUT_INFORMATION_MBR Mbr;
    DRIVE_LAYOUT_INFORMATION_GPT Gpt;
  };
  // Declared with one entry, so sizeof (192) already includes the first; adding PartitionCount
  // full entries to it would count one too many.
  PARTITION_INFORMATION_EX PartitionEntry[1];
};
static_assert(sizeof(DRIVE_LAYOUT_INFORMATION_EX) == 192);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount) == 4);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, Mbr) == 8);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) == 48);

// ---- SCSI miniport (carries CSMI) -----------------------------------------

// The header of every IOCTL_SCSI_MINIPORT request; Length counts the bytes
// after it.
struct SRB_IO_CONTROL {
  // Size of this header, 28; the request's own data begins there.
  uint32_t HeaderLength;
  // Eight bytes that name the driver interface addressed. A text of full length leaves no room for
  // a NUL, so compare it by length.
  uint8_t Signature[8];
  uint32_t Timeout;
  uint32_t ControlCode;
  // Output of the miniport driver, apart from the success of the ioctl itself; both need checking.
  uint32_t ReturnCode;
  // The complete request is therefore 28 + Length bytes.
  uint32_t Length;
};
static_assert(sizeof(SRB_IO_CONTROL) == 28);
static_assert(offsetof(SRB_IO_CONTROL, Signature) == 4);
static_assert(offsetof(SRB_IO_CONTROL, Timeout) == 12);
static_assert(offsetof(SRB_IO_CONTROL, ControlCode) == 16);
static_assert(offsetof(SRB_IO_CONTROL, ReturnCode) == 20);
static_assert(offsetof(SRB_IO_CONTROL, Length) == 24);

}  // namespace QorWin
