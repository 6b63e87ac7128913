// The 10-byte SCSI commands.
#include "devlib/scsi/qorlib_scsi_cdbs.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {
namespace {

constexpr unsigned kSanitizeTimeout = 86400;

constexpr QorScsiCmdTraits kReadCapacity10{0x25, 1, kQorScsiDefaultTimeout, 120};
constexpr QorScsiCmdTraits kSynchCache10{0x35, 0, kQorScsiDefaultTimeout, 162};
constexpr QorScsiCmdTraits kReadDefectData10{0x37, 1, kQorScsiDefaultTimeout, 134};
constexpr QorScsiCmdTraits kWriteBuffer{0x3B, 0, kQorScsiDefaultTimeout, 112};
constexpr QorScsiCmdTraits kReadBuffer{0x3C, 1, kQorScsiDefaultTimeout, 111};
constexpr QorScsiCmdTraits kSanitize{0x48, 0, kSanitizeTimeout, 119};
constexpr QorScsiCmdTraits kSanitizeExitFailure{0x48, 0, kQorScsiDefaultTimeout, 119};
constexpr QorScsiCmdTraits kLogSelect{0x4C, 0, kQorScsiDefaultTimeout, 116};
constexpr QorScsiCmdTraits kLogSense{0x4D, 1, kQorScsiDefaultTimeout, 114};
constexpr QorScsiCmdTraits kModeSelect10{0x55, 0, kQorScsiDefaultTimeout, 115};
constexpr QorScsiCmdTraits kModeSense10{0x5A, 1, kQorScsiDefaultTimeout, 113};
constexpr QorScsiCmdTraits kInternalLog{0xFE, 1, kQorScsiDefaultTimeout, 175};

constexpr QorFieldSpec kSynchCacheFields[] = {
    {"SYNC_NV", 1, 1, qorBit(2)}, {"IMMED", 1, 1, qorBit(1)}, {"Group Number", 6, 1, qorBits(0, 4)}};

constexpr QorFieldSpec kReadDefectData10Fields[] = {
    {"REQ_PLIST", 2, 1, qorBit(4)}, {"REQ_GLIST", 2, 1, qorBit(3)}, {"Defect List Format", 2, 1, qorBits(0, 2)}};
constexpr unsigned kDefectListFormat = 5;  // bytes from index format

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

constexpr QorFieldSpec kModeSelect10Fields[] = {
    {"PF", 1, 1, qorBit(4)}, {"SP", 1, 1, qorBit(0)}, {"Parameter List Length", 7, 2}};

constexpr QorFieldSpec kModeSense10Fields[] = {
    {"LLBAA", 1, 1, qorBit(4)},         {"DBD", 1, 1, qorBit(3)}, {"PC", 2, 1, qorBits(6, 7)},
    {"Page Code", 2, 1, qorBits(0, 5)}, {"Subpage Code", 3, 1},   {"Allocation Length", 7, 2},
};

constexpr QorFieldSpec kInternalLogFields[] = {
    {"Mode", 1, 1, qorBits(0, 6)}, {"Byte Offset", 3, 3}, {"Transfer Length", 6, 3}};

static_assert(qorLayoutValid(kSynchCacheFields) && qorLayoutValid(kReadDefectData10Fields) &&
              qorLayoutValid(kBufferFields) && qorLayoutValid(kSanitizeFields) && qorLayoutValid(kLogSelectFields) &&
              qorLayoutValid(kLogSenseFields) && qorLayoutValid(kModeSelect10Fields) &&
              qorLayoutValid(kModeSense10Fields) && qorLayoutValid(kInternalLogFields));

}  // namespace

QorScsiCmdReadCapacity10::QorScsiCmdReadCapacity10(osl_bus_type bus) : QorScsiCmd10(bus, kReadCapacity10) {}

QorScsiCmdSynchCache10::QorScsiCmdSynchCache10(osl_bus_type bus, bool syncNv)
    : QorScsiCmd10(bus, kSynchCache10, kSynchCacheFields) {
  setValue("SYNC_NV", syncNv);
}

QorScsiCmdReadDefectData10::QorScsiCmdReadDefectData10(osl_bus_type bus, int listSelection, uint16_t allocationLength)
    : QorScsiCmd10(bus, kReadDefectData10, kReadDefectData10Fields) {
  setValue("REQ_PLIST", listSelection == kQorDefectPrimary || listSelection == kQorDefectBoth);
  setValue("REQ_GLIST", listSelection == kQorDefectGrown || listSelection == kQorDefectBoth);
  setValue("Defect List Format", kDefectListFormat);
  setValue("Length", allocationLength);
}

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
  setValue("Mode", kReadBufferDescriptorMode);
  setValue("Transfer Length", allocationLength);
}

QorScsiCmdSanitize::QorScsiCmdSanitize(osl_bus_type bus, uint8_t serviceAction, const QorBuffer& parameterList)
    : QorScsiCmd10(bus, kSanitize, kSanitizeFields) {
  setValue("IMMED", 0);
  setValue("OpAction", serviceAction);
  setValue("AUSE", 1);
  setValue("Parameter List Length", parameterList.getLength());
}

QorScsiCmdSanitizeExitFailure::QorScsiCmdSanitizeExitFailure(osl_bus_type bus)
    : QorScsiCmd10(bus, kSanitizeExitFailure, kSanitizeFields) {
  setValue("AUSE", 1);
  setValue("OpAction", kSanitizeExitFailureMode);
}

QorScsiCmdLogSelect::QorScsiCmdLogSelect(osl_bus_type bus, uint8_t pageCode, bool parameterCodeReset,
                                         uint16_t parameterListLength)
    : QorScsiCmd10(bus, kLogSelect, kLogSelectFields) {
  setValue("PCR", parameterCodeReset);
  setValue("Page Code", pageCode);
  setValue("Parameter List Length", parameterListLength);
}

QorScsiCmdLogSense::QorScsiCmdLogSense(osl_bus_type bus, uint8_t pageCode, uint8_t subpageCode, uint8_t pageControl,
                                       uint16_t allocationLength)
    : QorScsiCmd10(bus, kLogSense, kLogSenseFields) {
  setValue("PC", pageControl);
  setValue("Page Code", pageCode);
  setValue("Subpage Code", subpageCode);
  setValue("Allocation Length", allocationLength);
}

QorScsiCmdModeSelect10::QorScsiCmdModeSelect10(osl_bus_type bus, bool savePages, uint16_t parameterListLength)
    : QorScsiCmd10(bus, kModeSelect10, kModeSelect10Fields) {
  setValue("PF", 1);
  setValue("SP", savePages);
  setValue("Parameter List Length", parameterListLength);
}

QorScsiCmdModeSense10::QorScsiCmdModeSense10(osl_bus_type bus, uint8_t pageCode, uint8_t subpageCode,
                                             bool withBlockDescriptors, uint8_t pageControl, uint16_t allocationLength)
    : QorScsiCmd10(bus, kModeSense10, kModeSense10Fields) {
  setValue("DBD", !withBlockDescriptors);
  setValue("LLBAA", withBlockDescriptors);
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
