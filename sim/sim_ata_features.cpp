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
    {{168, 5, 1}, &SimAtaState::gpl},                 // word 84 bit 5
    {{174, 5, 1}, &SimAtaState::gpl},                 // word 87 bit 5
};

// Words that show the accessible capacity and the running firmware.
constexpr SimField kCapacity28{120, 4};  // words 60-61
constexpr SimField kCapacity48{200, 8};  // words 100-103
constexpr SimField kFirmware{46, 8};     // words 23-26

// Security: enabled in word 85 bit 1, and the security status of word 128
// (its supported and enhanced-erase bits stay as described).
constexpr SimBits kSecurityEnabled85{170, 1, 1};
constexpr struct {
  SimBits enabled{256, 1, 1};
  SimBits locked{256, 2, 1};
  SimBits frozen{256, 3, 1};
  SimBits countExpired{256, 4, 1};
  SimBits levelMaximum{257, 0, 1};  // bit 8: master password capability maximum
} kSecurityStatus;

// SCT Feature Control: action code 4, then function, feature code, state.
constexpr uint16_t kFeatureControl = 0x0004;
constexpr uint16_t kSetState = 0x0001;
constexpr uint16_t kReturnState = 0x0002;
constexpr uint16_t kSscFeatureCode = 0xE101;

}  // namespace

Bytes simCurrentIdentify(const Bytes& identify, const SimAtaState& s) {
  Bytes d = identify;
  for (const StateBit& b : kStateBits) putBits(d, b.bits, s.*b.flag ? 1 : 0);
  // Once the host clipped the capacity, the words show what it may address.
  if (s.accessibleMax != s.nativeMax) {
    uint64_t sectors = s.accessibleMax + 1;
    putLe(d, kCapacity28, std::min<uint64_t>(sectors, 0x0FFFFFFF));
    putLe(d, kCapacity48, sectors);
  }
  const auto& sec = s.security;
  putBits(d, kSecurityEnabled85, sec.enabled ? 1 : 0);
  putBits(d, kSecurityStatus.enabled, sec.enabled ? 1 : 0);
  putBits(d, kSecurityStatus.locked, sec.locked ? 1 : 0);
  putBits(d, kSecurityStatus.frozen, sec.frozen ? 1 : 0);
  putBits(d, kSecurityStatus.countExpired, sec.attemptsLeft == 0 ? 1 : 0);
  putBits(d, kSecurityStatus.levelMaximum, sec.masterCapabilityMaximum ? 1 : 0);
  if (!s.microcode.runningRevision.empty()) putAtaText(d, kFirmware, s.microcode.runningRevision);
  simSeal(d, true);
  return d;
}

void simTakeIdentifyState(const Bytes& identify, SimAtaState& s) {
  for (const StateBit& b : kStateBits) s.*b.flag = getBits(identify, b.bits) != 0;
  // A description may start the drive with security set up (word 128).
  s.security.enabled = getBits(identify, kSecurityStatus.enabled) != 0;
  s.security.locked = getBits(identify, kSecurityStatus.locked) != 0;
  s.security.frozen = getBits(identify, kSecurityStatus.frozen) != 0;
  s.security.masterCapabilityMaximum = getBits(identify, kSecurityStatus.levelMaximum) != 0;
}

uint64_t simPasswordDigest(std::span<const uint8_t> password) {
  uint64_t digest = 0xCBF29CE484222325ull;
  for (uint8_t byte : password) digest = (digest ^ byte) * 0x100000001B3ull;
  return digest;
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
