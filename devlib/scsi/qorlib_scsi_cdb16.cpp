// The 16-byte SCSI commands.
#include "devlib/scsi/qorlib_scsi_cdbs.h"
#include "osl/qor_status.h"

// Builds 16-byte CDBs for block access, cache flush, buffer reads, capacity and the marking of bad
// blocks. READ, WRITE and VERIFY let the base class lay out the CDB first and then pass themselves
// to setRange, which turns a byte length into a block count. The other constructors store their
// fields directly, except the no-block access, which stores nothing and only chooses between two
// traits records. A constructor that throws leaves no command object to send.
#define QOR_STATUS_UNIT "qorlib_cmd_scsi"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {
namespace {

constexpr QorScsiCmdTraits kRead16{0x88, 1, kQorScsiDefaultTimeout, 135};
constexpr QorScsiCmdTraits kWrite16{0x8A, 0, kQorScsiDefaultTimeout, 136};
constexpr QorScsiCmdTraits kVerify16{0x8F, 0, kQorScsiDefaultTimeout, 137};
// A transfer length of 0 moves no block: no data phase.
constexpr QorScsiCmdTraits kNoBlockRead16{0x88, 0, kQorScsiDefaultTimeout, 135};
// Same code, timeout and error code as kWrite16, whose direction value is 0 already; a record of
// its own keeps the pair with kNoBlockRead16 complete.
constexpr QorScsiCmdTraits kNoBlockWrite16{0x8A, 0, kQorScsiDefaultTimeout, 136};
constexpr QorScsiCmdTraits kSynchCache16{0x91, 0, kQorScsiDefaultTimeout, 162};
constexpr QorScsiCmdTraits kReadBuffer16{0x9B, 1, kQorScsiDefaultTimeout, 111};
constexpr QorScsiCmdTraits kReadCapacity16{0x9E, 1, kQorScsiDefaultTimeout, 120};
// WRITE LONG(16) is used here without data, so 0 stands for no data phase.
constexpr QorScsiCmdTraits kWriteLong16{0x9F, 0, kQorScsiDefaultTimeout, 1};

// 0x9E and 0x9F are shared operation codes, and these service actions select READ CAPACITY(16) and
// WRITE LONG(16) under them.
constexpr unsigned kReadCapacity16Action = 0x10;
constexpr unsigned kWriteLong16Action = 0x11;
constexpr unsigned kReadBufferDataMode = 1;

constexpr QorFieldSpec kRead16Fields[] = {
    {"RDPROTECT", 1, 1, qorBits(5, 7)}, {"DPO", 1, 1, qorBit(4)},      {"FUA", 1, 1, qorBit(3)},
    {"RARC", 1, 1, qorBit(2)},          {"Obsolete", 1, 1, qorBit(1)}, {"Group Number", 14, 1, qorBits(0, 4)},
};
constexpr QorFieldSpec kWrite16Fields[] = {
    {"WRPROTECT", 1, 1, qorBits(5, 7)},
    {"DPO", 1, 1, qorBit(4)},
    {"FUA", 1, 1, qorBit(3)},
    {"Obsolete", 1, 1, qorBit(1)},
    {"Group Number", 14, 1, qorBits(0, 4)},
};
constexpr QorFieldSpec kVerify16Fields[] = {
    {"VRPROTECT", 1, 1, qorBits(5, 7)},
    {"DPO", 1, 1, qorBit(4)},
    {"BYTCHK", 1, 1, qorBit(1)},
    {"Group Number", 14, 1, qorBits(0, 4)},
};
constexpr QorFieldSpec kSynchCache16Fields[] = {
    {"SYNC_NV", 1, 1, qorBit(2)}, {"IMMED", 1, 1, qorBit(1)}, {"Group Number", 14, 1, qorBits(0, 4)}};
// Not the 10-byte layout stretched: the buffer ID moves from byte 2 to byte 14, and the offset
// takes bytes 2 to 9.
constexpr QorFieldSpec kReadBuffer16Fields[] = {
    {"Mode", 1, 1, qorBits(0, 4)}, {"Buffer Offset", 2, 8}, {"Allocation Length", 10, 4}, {"Buffer ID", 14, 1}};
constexpr QorFieldSpec kWriteLong16Fields[] = {
    {"COR_DIS", 1, 1, qorBit(7)},
    {"WR_UNCOR", 1, 1, qorBit(6)},
    {"PBLOCK", 1, 1, qorBit(5)},
    {"Byte Transfer Length", 12, 2},
};

static_assert(qorLayoutValid(kRead16Fields) && qorLayoutValid(kWrite16Fields) && qorLayoutValid(kVerify16Fields) &&
              qorLayoutValid(kSynchCache16Fields) && qorLayoutValid(kReadBuffer16Fields) &&
              qorLayoutValid(kWriteLong16Fields));

// The LBA and the whole blocks in dataLength bytes. A block size of 0 is
// refused: nothing sensible can be sent for it.
void setRange(QorScsiCmd& cdb, uint64_t lba, uint32_t dataLength, uint32_t blockSize) {
  // Has to come before the division below, which would be undefined for 0.
  if (blockSize == 0) throw qor_status_t(QOR_LIB_STATUS(180));
  cdb.setValue("LBA", lba);
  // Integer division drops a partial block: 4096 bytes in blocks of 512 give 8, 1000 bytes give 1,
  // and 511 bytes give 0, a command that moves nothing.
  cdb.setValue("Length", dataLength / blockSize);
}

}  // namespace

QorScsiCmdRead16::QorScsiCmdRead16(osl_bus_type bus, uint64_t lba, uint32_t dataLength, uint32_t blockSize)
    : QorScsiCmd16(bus, kRead16, kRead16Fields) {
  setRange(*this, lba, dataLength, blockSize);
}

QorScsiCmdWrite16::QorScsiCmdWrite16(osl_bus_type bus, uint64_t lba, uint32_t dataLength, uint32_t blockSize)
    : QorScsiCmd16(bus, kWrite16, kWrite16Fields) {
  setRange(*this, lba, dataLength, blockSize);
}

// No field is set, so LBA and length stay as the base class leaves them. The traits have to be the
// no-block ones: kRead16 would announce incoming data that never arrives.
QorScsiCmdNoBlockAccess::QorScsiCmdNoBlockAccess(osl_bus_type bus, bool write)
    : QorScsiCmd16(bus, write ? kNoBlockWrite16 : kNoBlockRead16) {}

// BYTCHK is not set here. dataLength only sizes the range the drive checks on its own medium; no
// data is sent for comparison, which matches the direction value 0.
QorScsiCmdVerify16::QorScsiCmdVerify16(osl_bus_type bus, uint64_t lba, uint32_t dataLength, uint32_t blockSize)
    : QorScsiCmd16(bus, kVerify16, kVerify16Fields) {
  setRange(*this, lba, dataLength, blockSize);
}

QorScsiCmdSynchCache16::QorScsiCmdSynchCache16(osl_bus_type bus, bool syncNv)
    : QorScsiCmd16(bus, kSynchCache16, kSynchCache16Fields) {
  setValue("SYNC_NV", syncNv);
}

QorScsiCmdReadBuffer16::QorScsiCmdReadBuffer16(osl_bus_type bus, uint8_t bufferId, uint64_t bufferOffset,
                                               uint32_t allocationLength)
    : QorScsiCmd16(bus, kReadBuffer16, kReadBuffer16Fields) {
  setValue("Mode", kReadBufferDataMode);
  // The field is eight bytes wide and takes the whole uint64_t, where READ BUFFER(10) stops at
  // three bytes.
  setValue("Buffer Offset", bufferOffset);
  setValue("Allocation Length", allocationLength);
  setValue("Buffer ID", bufferId);
}

QorScsiCmdReadCapacity16::QorScsiCmdReadCapacity16(osl_bus_type bus, uint32_t allocationLength)
    : QorScsiCmd16(bus, kReadCapacity16) {
  setValue("OpAction", kReadCapacity16Action);
  setValue("Length", allocationLength);
}

QorScsiCmdWriteLong16::QorScsiCmdWriteLong16(osl_bus_type bus, uint64_t lba)
    : QorScsiCmd16(bus, kWriteLong16, kWriteLong16Fields) {
  // The drive then reports the block as unreadable until it is written again, so the data at this
  // LBA is lost.
  setValue("WR_UNCOR", 1);
  setValue("OpAction", kWriteLong16Action);
  setValue("LBA", lba);
  // WR_UNCOR needs no data from the host, and the length has to agree with that.
  setValue("Byte Transfer Length", 0);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
