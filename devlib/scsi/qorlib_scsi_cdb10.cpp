// The 10-byte SCSI commands (MODE SENSE and MODE SELECT: qorlib_scsi_cdb_mode.cpp;
// READ DEFECT DATA: qorlib_scsi_cdb_defect.cpp).
#include "devlib/scsi/qorlib_scsi_cdbs.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {
namespace {

// Builds 10-byte CDBs from typed arguments. Each constructor hands the base class a constant
// traits record and, except for READ CAPACITY(10), a table of the command's own bit fields; its
// body then stores the arguments by field name. Names such as "OpAction" that a table here lacks
// have to come from the base class. The field tables are checked at compile time, while argument
// values are not checked here, so callers keep them within their fields.
constexpr unsigned kSanitizeTimeout = 86400;

// The four values are the operation code, 1 for a command that returns data and 0 otherwise, the
// timeout and the error code.
constexpr QorScsiCmdTraits kReadCapacity10{0x25, 1, kQorScsiDefaultTimeout, 120};
constexpr QorScsiCmdTraits kSynchCache10{0x35, 0, kQorScsiDefaultTimeout, 162};
constexpr QorScsiCmdTraits kWriteBuffer{0x3B, 0, kQorScsiDefaultTimeout, 112};
constexpr QorScsiCmdTraits kReadBuffer{0x3C, 1, kQorScsiDefaultTimeout, 111};
constexpr QorScsiCmdTraits kSanitize{0x48, 0, kSanitizeTimeout, 119};
// Shares operation code and error code with kSanitize but not its day-long timeout: leaving the
// failure state overwrites nothing.
constexpr QorScsiCmdTraits kSanitizeExitFailure{0x48, 0, kQorScsiDefaultTimeout, 119};
constexpr QorScsiCmdTraits kLogSelect{0x4C, 0, kQorScsiDefaultTimeout, 116};
constexpr QorScsiCmdTraits kLogSense{0x4D, 1, kQorScsiDefaultTimeout, 114};
constexpr QorScsiCmdTraits kInternalLog{0xFE, 1, kQorScsiDefaultTimeout, 175};

constexpr QorFieldSpec kSynchCacheFields[] = {
    {"SYNC_NV", 1, 1, qorBit(2)}, {"IMMED", 1, 1, qorBit(1)}, {"Group Number", 6, 1, qorBits(0, 4)}};

// WRITE BUFFER and READ BUFFER share this layout. Offset and length are three bytes each, so
// 16777215 is the largest value either can carry.
constexpr QorFieldSpec kBufferFields[] = {
    {"Mode", 1, 1, qorBits(0, 4)}, {"Buffer ID", 2, 1}, {"Buffer Offset", 3, 3}, {"Transfer Length", 6, 3}};
constexpr unsigned kReadBufferDescriptorMode = 3;

constexpr QorFieldSpec kSanitizeFields[] = {
    {"IMMED", 1, 1, qorBit(7)}, {"AUSE", 1, 1, qorBit(5)}, {"Parameter List Length", 7, 2}};
constexpr unsigned kSanitizeExitFailureMode = 0x1F;

constexpr QorFieldSpec kLogSelectFields[] = {
    {"SP", 1, 1, qorBit(0)},     {"PCR", 1, 1, qorBit(1)},
    {"PC", 2, 1, qorBits(6, 7)}, {"Page Code", 2, 1, qorBits(0, 5)},
    {"Subpage Code", 3, 1},      {"Parameter List Length", 7, 2},
};

constexpr QorFieldSpec kLogSenseFields[] = {
    {"SP", 1, 1, qorBit(0)}, {"PC", 2, 1, qorBits(6, 7)}, {"Page Code", 2, 1, qorBits(0, 5)},
    {"Subpage Code", 3, 1},  {"Parameter Pointer", 5, 2}, {"Allocation Length", 7, 2},
};

constexpr QorFieldSpec kInternalLogFields[] = {
    {"Mode", 1, 1, qorBits(0, 6)}, {"Byte Offset", 3, 3}, {"Transfer Length", 6, 3}};

// A table that qorLayoutValid rejects stops the build, so a new table belongs in this list too.
static_assert(qorLayoutValid(kSynchCacheFields) && qorLayoutValid(kBufferFields) && qorLayoutValid(kSanitizeFields) &&
              qorLayoutValid(kLogSelectFields) && qorLayoutValid(kLogSenseFields) &&
              qorLayoutValid(kInternalLogFields));

}  // namespace

// READ CAPACITY(10) has no allocation length, so the operation code is all there is to fill in.
QorScsiCmdReadCapacity10::QorScsiCmdReadCapacity10(osl_bus_type bus) : QorScsiCmd10(bus, kReadCapacity10) {}

QorScsiCmdSynchCache10::QorScsiCmdSynchCache10(osl_bus_type bus, bool syncNv)
    : QorScsiCmd10(bus, kSynchCache10, kSynchCacheFields) {
  setValue("SYNC_NV", syncNv);
}

// The offset comes before the length here, the reverse of QorScsiCmdInternalLog; both are
// uint32_t, so swapped arguments still compile.
QorScsiCmdWriteBuffer::QorScsiCmdWriteBuffer(osl_bus_type bus, uint8_t mode, uint32_t bufferOffset,
                                             uint32_t parameterListLength)
    : QorScsiCmd10(bus, kWriteBuffer, kBufferFields) {
  setValue("Mode", mode);
  setValue("Buffer ID", 0);
  setValue("Buffer Offset", bufferOffset);
  setValue("Transfer Length", parameterListLength);
}

QorScsiCmdReadBuffer::QorScsiCmdReadBuffer(osl_bus_type bus, uint32_t allocationLength)
    : QorScsiCmd10(bus, kReadBuffer, kBufferFields) {
  // Descriptor mode asks for the buffer's size and offset boundary, not for its contents, so a few
  // bytes of allocation length are enough.
  setValue("Mode", kReadBufferDescriptorMode);
  setValue("Transfer Length", allocationLength);
}

QorScsiCmdSanitize::QorScsiCmdSanitize(osl_bus_type bus, uint8_t serviceAction, const QorBuffer& parameterList)
    : QorScsiCmd10(bus, kSanitize, kSanitizeFields) {
  // With IMMED clear the drive answers only when the sanitize has ended, which is why kSanitize
  // carries the long timeout.
  setValue("IMMED", 0);
  setValue("OpAction", serviceAction);
  // AUSE lets a failed sanitize be left through QorScsiCmdSanitizeExitFailure; without it the
  // drive would insist on another sanitize that succeeds.
  setValue("AUSE", 1);
  setValue("Parameter List Length", parameterList.getLength());
}

QorScsiCmdSanitizeExitFailure::QorScsiCmdSanitizeExitFailure(osl_bus_type bus)
    : QorScsiCmd10(bus, kSanitizeExitFailure, kSanitizeFields) {
  setValue("AUSE", 1);
  // The service action fills the low five bits of byte 1 and AUSE is bit 5, so the byte becomes
  // 0x1F + 0x20 = 0x3F.
  setValue("OpAction", kSanitizeExitFailureMode);
}

QorScsiCmdLogSelect::QorScsiCmdLogSelect(osl_bus_type bus, uint8_t pageCode, bool parameterCodeReset,
                                         uint16_t parameterListLength)
    : QorScsiCmd10(bus, kLogSelect, kLogSelectFields) {
  // PCR asks the drive to reset the page's parameters. SCSI wants a parameter list length of 0
  // with it, and the caller has to pass that.
  setValue("PCR", parameterCodeReset);
  setValue("Page Code", pageCode);
  setValue("Parameter List Length", parameterListLength);
}

QorScsiCmdLogSense::QorScsiCmdLogSense(osl_bus_type bus, uint8_t pageCode, uint8_t subpageCode, uint8_t pageControl,
                                       uint16_t allocationLength)
    : QorScsiCmd10(bus, kLogSense, kLogSenseFields) {
  // PC and the page code share byte 2: page control 1 with page 0x0D gives 0x40 + 0x0D = 0x4D.
  setValue("PC", pageControl);
  setValue("Page Code", pageCode);
  setValue("Subpage Code", subpageCode);
  setValue("Allocation Length", allocationLength);
}

QorScsiCmdInternalLog::QorScsiCmdInternalLog(osl_bus_type bus, uint8_t mode, uint32_t transferLength,
                                             uint32_t byteOffset)
    : QorScsiCmd10(bus, kInternalLog, kInternalLogFields) {
  setValue("Mode", mode);
  setValue("Byte Offset", byteOffset);
  setValue("Transfer Length", transferLength);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
