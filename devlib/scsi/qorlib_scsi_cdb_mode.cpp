// MODE SENSE and MODE SELECT in their 6- and 10-byte forms, which carry the
// same fields at different places.
#include "devlib/scsi/qorlib_scsi_cdbs.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {
namespace {

// Builds the mode page commands. Each constructor passes the field table of its form to the base
// class, and one helper per command then fills the fields by name, so the byte positions matter
// only in the tables. This works because both forms name their shared fields alike: a field
// renamed in one table has to be renamed in the other and in the helper. The forms of one command
// also share an error code.
constexpr QorScsiCmdTraits kModeSelect6{0x15, 0, kQorScsiDefaultTimeout, 115};
constexpr QorScsiCmdTraits kModeSense6{0x1A, 1, kQorScsiDefaultTimeout, 113};
constexpr QorScsiCmdTraits kModeSelect10{0x55, 0, kQorScsiDefaultTimeout, 115};
constexpr QorScsiCmdTraits kModeSense10{0x5A, 1, kQorScsiDefaultTimeout, 113};

// The length is one byte at offset 4 here and two bytes at offset 7 in the 10-byte form, so a list
// of more than 255 bytes needs MODE SELECT(10).
constexpr QorFieldSpec kModeSelect6Fields[] = {
    {"PF", 1, 1, qorBit(4)}, {"SP", 1, 1, qorBit(0)}, {"Parameter List Length", 4, 1}};
constexpr QorFieldSpec kModeSelect10Fields[] = {
    {"PF", 1, 1, qorBit(4)}, {"SP", 1, 1, qorBit(0)}, {"Parameter List Length", 7, 2}};
constexpr QorFieldSpec kModeSense6Fields[] = {
    {"DBD", 1, 1, qorBit(3)}, {"PC", 2, 1, qorBits(6, 7)}, {"Page Code", 2, 1, qorBits(0, 5)},
    {"Subpage Code", 3, 1},   {"Allocation Length", 4, 1},
};
// LLBAA: long block descriptors are welcome whenever descriptors are.
constexpr QorFieldSpec kModeSense10Fields[] = {
    {"LLBAA", 1, 1, qorBit(4)},         {"DBD", 1, 1, qorBit(3)}, {"PC", 2, 1, qorBits(6, 7)},
    {"Page Code", 2, 1, qorBits(0, 5)}, {"Subpage Code", 3, 1},   {"Allocation Length", 7, 2},
};
static_assert(qorLayoutValid(kModeSelect6Fields) && qorLayoutValid(kModeSelect10Fields) &&
              qorLayoutValid(kModeSense6Fields) && qorLayoutValid(kModeSense10Fields));

void setModeSelect(QorScsiCmd& cdb, bool savePages, unsigned parameterListLength) {
  // PF tells the drive that the parameter list is made of standard mode pages.
  cdb.setValue("PF", 1);
  // With SP the drive also stores the pages, so they outlast a power cycle; otherwise only the
  // current values change.
  cdb.setValue("SP", savePages);
  cdb.setValue("Parameter List Length", parameterListLength);
}

void setModeSense(QorScsiCmd& cdb, uint8_t pageCode, uint8_t subpageCode, bool withBlockDescriptors,
                  uint8_t pageControl, unsigned allocationLength) {
  // DBD disables block descriptors, so the argument is inverted. With descriptors, the pages start
  // further into the answer, and the caller has to skip by the descriptor length in its header.
  cdb.setValue("DBD", !withBlockDescriptors);
  // PC and page code share byte 2: page control 2 (default values) with page 0x08 gives 0x80 +
  // 0x08 = 0x88.
  cdb.setValue("PC", pageControl);
  cdb.setValue("Page Code", pageCode);
  cdb.setValue("Subpage Code", subpageCode);
  cdb.setValue("Allocation Length", allocationLength);
}

}  // namespace

QorScsiCmdModeSelect6::QorScsiCmdModeSelect6(osl_bus_type bus, bool savePages, uint8_t parameterListLength)
    : QorScsiCmd6(bus, kModeSelect6, kModeSelect6Fields) {
  setModeSelect(*this, savePages, parameterListLength);
}

QorScsiCmdModeSelect10::QorScsiCmdModeSelect10(osl_bus_type bus, bool savePages, uint16_t parameterListLength)
    : QorScsiCmd10(bus, kModeSelect10, kModeSelect10Fields) {
  setModeSelect(*this, savePages, parameterListLength);
}

// allocationLength is one byte, so the answer is cut at 255 bytes; a longer page needs the 10-byte
// form.
QorScsiCmdModeSense6::QorScsiCmdModeSense6(osl_bus_type bus, uint8_t pageCode, uint8_t subpageCode,
                                           bool withBlockDescriptors, uint8_t pageControl, uint8_t allocationLength)
    : QorScsiCmd6(bus, kModeSense6, kModeSense6Fields) {
  setModeSense(*this, pageCode, subpageCode, withBlockDescriptors, pageControl, allocationLength);
}

QorScsiCmdModeSense10::QorScsiCmdModeSense10(osl_bus_type bus, uint8_t pageCode, uint8_t subpageCode,
                                             bool withBlockDescriptors, uint8_t pageControl, uint16_t allocationLength)
    : QorScsiCmd10(bus, kModeSense10, kModeSense10Fields) {
  setModeSense(*this, pageCode, subpageCode, withBlockDescriptors, pageControl, allocationLength);
  // Set here and not in setModeSense, because the MODE SENSE(6) table has no such field. With
  // LLBAA the drive may return 16-byte descriptors instead of 8-byte ones, so a caller that asks
  // for descriptors has to check which came.
  setValue("LLBAA", withBlockDescriptors);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
