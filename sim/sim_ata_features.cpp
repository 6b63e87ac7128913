// The SATA drive's feature settings as the host sees them: the enabled bits
// of IDENTIFY DEVICE follow the ATA state, and SCT Feature Control reads
// and sets the drive's vendor feature (spread spectrum clocking).
#include <algorithm>
#include <iterator>

#include "sim/sim_ata_state.h"
#include "sim/sim_identify_data.h"

namespace QordexSim {
namespace {

// IDENTIFY bits that show a setting of the ATA state.
struct StateBit {
  SimBits bits;
  bool SimAtaState::*flag;
};
constexpr StateBit kStateBits[] = {
    {{170, 0, 1}, &SimAtaState::smartEnabled},        // word 85 bit 0
    {{170, 5, 1}, &SimAtaState::writeCache},          // word 85 bit 5
    {{170, 6, 1}, &SimAtaState::readLookAhead},       // word 85 bit 6
    {{240, 6, 1}, &SimAtaState::senseDataReporting},  // word 120 bit 6
};

// SCT Feature Control: action code 4, then function, feature code, state.
constexpr uint16_t kFeatureControl = 0x0004;
constexpr uint16_t kSetState = 0x0001;
constexpr uint16_t kReturnState = 0x0002;
constexpr uint16_t kSscFeatureCode = 0xE101;

}  // namespace

Bytes simCurrentIdentify(const Bytes& identify, const SimAtaState& s) {
  Bytes d = identify;
  for (const StateBit& b : kStateBits) putBits(d, b.bits, s.*b.flag ? 1 : 0);
  simSeal(d, true);
  return d;
}

void simTakeIdentifyState(const Bytes& identify, SimAtaState& s) {
  for (const StateBit& b : kStateBits) s.*b.flag = getBits(identify, b.bits) != 0;
}

bool simIsSctFeatureControl(std::span<const uint8_t> sector) { return getLe(sector, {0, 2}) == kFeatureControl; }

std::optional<uint16_t> simSctFeatureControl(std::span<const uint8_t> sector, SimAtaState& s) {
  if (!simIsSctFeatureControl(sector) || getLe(sector, {4, 2}) != kSscFeatureCode) return std::nullopt;
  switch (getLe(sector, {2, 2})) {
    case kSetState:
      s.sscState = uint16_t(getLe(sector, {6, 2}));
      return uint16_t(0);
    case kReturnState:
      return s.sscState;
    default:
      return std::nullopt;
  }
}

}  // namespace QordexSim
