// Sense data as a simulated drive returns it: fixed (70h) or descriptor
// (72h) format, optionally with the ATA Status Return descriptor of SAT.
#pragma once

#include "sim/sim_types.h"

namespace QordexSim {

// Additional sense codes the drives use.
struct SimAsc {
  uint8_t asc;
  uint8_t ascq;
};
constexpr SimAsc kAscNone{0x00, 0x00};
constexpr SimAsc kAscAtaInfoAvailable{0x00, 0x1D};
constexpr SimAsc kAscInvalidOpcode{0x20, 0x00};
constexpr SimAsc kAscLbaOutOfRange{0x21, 0x00};
constexpr SimAsc kAscInvalidFieldInCdb{0x24, 0x00};
constexpr SimAsc kAscSavingNotSupported{0x39, 0x00};
constexpr SimAsc kAscPowerOnReset{0x29, 0x00};
constexpr SimAsc kAscCommandSequenceError{0x2C, 0x00};
constexpr SimAsc kAscUnrecoveredReadError{0x11, 0x04};
constexpr SimAsc kAscUnrecoveredRead{0x11, 0x00};
constexpr SimAsc kAscWriteError{0x0C, 0x00};
constexpr SimAsc kAscParameterListLength{0x1A, 0x00};
constexpr SimAsc kAscInvalidFieldInParameterList{0x26, 0x00};
constexpr SimAsc kAscInitCommandRequired{0x04, 0x02};
constexpr SimAsc kAscFormatInProgress{0x04, 0x04};
constexpr SimAsc kAscSanitizeInProgress{0x04, 0x1B};
constexpr SimAsc kAscSelfTestInProgress{0x04, 0x09};
constexpr SimAsc kAscSelfTestFailed{0x3E, 0x03};
constexpr SimAsc kAscDefectListNotFound{0x1C, 0x00};
constexpr SimAsc kAscNoAccessRights{0x20, 0x02};
constexpr SimAsc kAscInsufficientResources{0x55, 0x03};

Bytes simSense(uint8_t key, SimAsc code, bool descriptor);

// Sense with the INFORMATION field (an LBA): fixed format with the VALID bit
// (when it fits in 32 bits), descriptor format with an Information
// descriptor (00h).
Bytes simSenseWithInfo(uint8_t key, SimAsc code, uint64_t info, bool descriptor);

// Sense with a progress indication (a fraction of 65536): the sense-key
// specific bytes of fixed format, or a sense key specific descriptor (02h).
Bytes simSenseWithProgress(uint8_t key, SimAsc code, uint16_t progress, bool descriptor);

// Descriptor sense carrying the ATA Status Return descriptor (09h) with the
// returned registers.
Bytes simSenseWithAtaReturn(uint8_t key, SimAsc code, const SimAtaRegisters& regs, bool ext48);

// Fixed-format sense carrying the registers as SAT places them there: Error,
// Status, Device and COUNT 7:0 in the INFORMATION field (VALID set), LBA 23:0
// in the command-specific information with flags for the bits that did not
// fit.
Bytes simFixedSenseWithAtaReturn(uint8_t key, SimAsc code, const SimAtaRegisters& regs, bool ext48);

// A CHECK CONDITION outcome with the given sense.
SimScsiOutcome simCheckCondition(Bytes sense);

}  // namespace QordexSim
