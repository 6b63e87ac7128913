// The maker's media cache behind vendor SCT Feature Control action codes:
// C010h flushes it, C011h reports its usage in the SCT data log (E1h,
// bytes 2-3), C012h initialises it. After each the SCT status (log E0h)
// names the action and its extended status: 0 done, 0010h for an action
// the drive does not have, which it also aborts.
#include "sim/sim_ata_state.h"

namespace QordexSim {
namespace {

constexpr uint8_t kSctStatusLog = 0xE0;
constexpr uint8_t kSctDataLog = 0xE1;
constexpr uint16_t kFlush = 0xC010, kUsage = 0xC011, kInit = 0xC012;
constexpr SimField kCommandAction{0, 2};
// SCT status: format version, extended status code, action code.
constexpr SimField kStatusFormat{0, 2};
constexpr SimField kStatusExtended{14, 2};
constexpr SimField kStatusAction{16, 2};
constexpr uint16_t kUnsupportedAction = 0x0010;
constexpr SimField kUsageWord{2, 2};

}  // namespace

void simSctWriteStatus(SimAtaState& s, uint16_t action, uint16_t extended) {
  Bytes& status = s.logs[kSctStatusLog].data;
  std::fill(status.begin(), status.begin() + kSimLogPage, 0);
  putLe(status, kStatusFormat, 3);
  putLe(status, kStatusExtended, extended);
  putLe(status, kStatusAction, action);
}

std::optional<bool> simSctMediaCache(std::span<const uint8_t> sector, SimAtaState& s) {
  auto action = uint16_t(getLe(sector, kCommandAction));
  if (action != kFlush && action != kUsage && action != kInit) return std::nullopt;
  if (!s.mediaCacheUsage) {
    simSctWriteStatus(s, action, kUnsupportedAction);
    return false;
  }
  if (action == kUsage) {
    Bytes& data = s.logs[kSctDataLog].data;
    std::fill(data.begin(), data.begin() + kSimLogPage, 0);
    putLe(data, kUsageWord, *s.mediaCacheUsage);
  } else {
    s.mediaCacheUsage = 0;  // flushed or initialised: nothing is held
    ++s.mediaCacheActions;
  }
  simSctWriteStatus(s, action, 0);
  return true;
}

}  // namespace QordexSim
