// READ DEFECT DATA (10) and (12): the same request, one byte apart.
#include "devlib/scsi/qorlib_scsi_cdbs.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {
namespace {

// Builds the two forms of the defect list request. Both constructors pass their own field table to
// the base class and then let setDefectRequest fill the fields the forms share, by names that both
// tables or the base class know. Only the 12-byte form can start in the middle of a list, so it
// adds the descriptor index itself.
constexpr QorScsiCmdTraits kReadDefectData10{0x37, 1, kQorScsiDefaultTimeout, 134};
constexpr QorScsiCmdTraits kReadDefectData12{0xB7, 1, kQorScsiDefaultTimeout, 134};

constexpr QorFieldSpec kReadDefectData10Fields[] = {
    {"REQ_PLIST", 2, 1, qorBit(4)}, {"REQ_GLIST", 2, 1, qorBit(3)}, {"Defect List Format", 2, 1, qorBits(0, 2)}};
// The flags sit in byte 1 here, not in byte 2, because bytes 2 to 5 hold the descriptor index.
constexpr QorFieldSpec kReadDefectData12Fields[] = {{"REQ_PLIST", 1, 1, qorBit(4)},
                                                     {"REQ_GLIST", 1, 1, qorBit(3)},
                                                     {"Defect List Format", 1, 1, qorBits(0, 2)},
                                                     {"Address Descriptor Index", 2, 4, kQorBigEndian}};
static_assert(qorLayoutValid(kReadDefectData10Fields) && qorLayoutValid(kReadDefectData12Fields));

// Defect list format 101b: the physical sector format.
constexpr unsigned kPhysicalSectorFormat = 5;

void setDefectRequest(QorScsiCmd& cdb, int listSelection, uint32_t allocationLength) {
  // Selection 3 sets both bits and the flags byte becomes 0x10 + 0x08 + 0x05 = 0x1D; selection 1
  // gives 0x0D and selection 2 gives 0x15.
  cdb.setValue("REQ_PLIST", listSelection == kQorDefectPrimary || listSelection == kQorDefectBoth);
  cdb.setValue("REQ_GLIST", listSelection == kQorDefectGrown || listSelection == kQorDefectBoth);
  cdb.setValue("Defect List Format", kPhysicalSectorFormat);
  cdb.setValue("Length", allocationLength);
}

}  // namespace

QorScsiCmdReadDefectData10::QorScsiCmdReadDefectData10(osl_bus_type bus, int listSelection, uint16_t allocationLength)
    : QorScsiCmd10(bus, kReadDefectData10, kReadDefectData10Fields) {
  setDefectRequest(*this, listSelection, allocationLength);
}

QorScsiCmdReadDefectData12::QorScsiCmdReadDefectData12(osl_bus_type bus, int listSelection, uint32_t allocationLength,
                                                       uint32_t firstDescriptor)
    : QorScsiCmd12(bus, kReadDefectData12, kReadDefectData12Fields) {
  setDefectRequest(*this, listSelection, allocationLength);
  // The index counts descriptors, not bytes. A first piece of 8192 bytes holds the 8-byte header
  // and 1023 descriptors of 8 bytes, so the next piece starts at 1023.
  setValue("Address Descriptor Index", firstDescriptor);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
