/*
 * Moves a drive's settings in and out of a record through one table, whose rows pair a name and a
 * drive kind with a reader, a writer and bounds. Capture runs the rows' readers on a live drive
 * and stores each value in the slot its name has in kSimKeptSettingNames. The way back has three
 * steps: a value is first checked by name and maximum with no drive at hand, then against one
 * drive without changing it, and only then written. The writers check nothing themselves, so the
 * fit check must come before the apply. A name that both kinds use shares one slot, so finding its
 * row takes the kind as well.
 */
#include "sim/sim_kept_settings.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"
#include "sim/sim_sata_drive.h"

namespace QordexSim {
namespace {

// The cast is unchecked, so the drive must be a SATA one. The table's functions meet this because
// a row is run only after its kind was matched with the drive's.
SimAtaState& ata(SimDrive& drive) { return static_cast<SimSataDrive&>(drive).ataState(); }

// One kept setting: the drives of which kind keep it, the largest value any
// drive holds, and how it is read from and given to a drive. present: null
// when every drive of the kind has it; fits: null when every value up to max
// fits (nativeBlocks: the native block count the record leaves).
struct Row {
  const char* name;
  SimDriveKind kind;
  // Inclusive, and the only bound that can be tested before the drive is known.
  uint64_t max;
  uint64_t (*get)(SimDrive&);
  // Narrows without checking: 256 given to "apm_level" would be stored as 0, so the value must
  // have passed max and fits first.
  void (*set)(SimDrive&, uint64_t);
  bool (*present)(SimDrive&) = nullptr;
  bool (*fits)(SimDrive&, uint64_t value, uint64_t nativeBlocks) = nullptr;
};

// The flag is a template argument because a lambda that captured it could not become the plain
// function pointer a Row holds. The maximum of 1 makes the reader refuse 2 rather than take it as
// true.
template <bool SimAtaState::*Flag>
constexpr Row ataFlag(const char* name) {
  return {name, SimDriveKind::Sata, 1, [](SimDrive& d) -> uint64_t { return ata(d).*Flag; },
          [](SimDrive& d, uint64_t v) { ata(d).*Flag = v != 0; }};
}

// A SATA drive's security flags in one number, where word 128 places them:
// bit 1 enabled, 2 locked, 3 frozen, 8 master password capability maximum.
constexpr uint64_t kSecurityEnabled = 1u << 1, kSecurityLocked = 1u << 2, kSecurityFrozen = 1u << 3,
                   kSecurityMasterMaximum = 1u << 8;
// 2 + 4 + 8 + 256 = 0x10E. As a maximum alone it would let undefined bits through (0x10 is
// smaller), so the row's fits tests the mask too.
constexpr uint64_t kSecurityFlags = kSecurityEnabled | kSecurityLocked | kSecurityFrozen | kSecurityMasterMaximum;

// A drive with security enabled and locked but nothing else gives 2 | 4 = 6.
uint64_t securityFlags(SimDrive& d) {
  const auto& sec = ata(d).security;
  return (sec.enabled ? kSecurityEnabled : 0) | (sec.locked ? kSecurityLocked : 0) |
         (sec.frozen ? kSecurityFrozen : 0) | (sec.masterCapabilityMaximum ? kSecurityMasterMaximum : 0);
}

// Assigns all four flags, so a bit that is 0 clears its flag rather than leaving it as it was.
void setSecurityFlags(SimDrive& d, uint64_t v) {
  auto& sec = ata(d).security;
  sec.enabled = (v & kSecurityEnabled) != 0;
  sec.locked = (v & kSecurityLocked) != 0;
  sec.frozen = (v & kSecurityFrozen) != 0;
  sec.masterCapabilityMaximum = (v & kSecurityMasterMaximum) != 0;
}

constexpr Row kRows[] = {
    ataFlag<&SimAtaState::writeCache>("write_cache"),
    ataFlag<&SimAtaState::readLookAhead>("read_look_ahead"),
    ataFlag<&SimAtaState::writeReadVerify>("write_read_verify"),
    ataFlag<&SimAtaState::senseDataReporting>("sense_data_reporting"),
    ataFlag<&SimAtaState::powerUpInStandby>("power_up_in_standby"),
    ataFlag<&SimAtaState::statisticsNotification>("statistics_notification"),
    ataFlag<&SimAtaState::smartEnabled>("smart_enabled"),
    ataFlag<&SimAtaState::accessibleMaxFrozen>("accessible_max_frozen"),
    {"apm_level", SimDriveKind::Sata, 0xFF, [](SimDrive& d) -> uint64_t { return ata(d).apmLevel; },
     [](SimDrive& d, uint64_t v) { ata(d).apmLevel = uint8_t(v); }},
    {"ssc", SimDriveKind::Sata, 0xFFFF, [](SimDrive& d) -> uint64_t { return ata(d).sscState; },
     [](SimDrive& d, uint64_t v) { ata(d).sscState = uint16_t(v); }},
    {"power_mode", SimDriveKind::Sata, 0xFF, [](SimDrive& d) -> uint64_t { return ata(d).powerMode; },
     [](SimDrive& d, uint64_t v) { ata(d).powerMode = uint8_t(v); }},
    {"accessible_max", SimDriveKind::Sata, UINT64_MAX, [](SimDrive& d) -> uint64_t { return ata(d).accessibleMax; },
     [](SimDrive& d, uint64_t v) { ata(d).accessibleMax = v; }, nullptr,
     [](SimDrive& d, uint64_t v, uint64_t) { return v <= ata(d).nativeMax; }},
    {"media_cache_usage", SimDriveKind::Sata, 0xFFFF,
     [](SimDrive& d) -> uint64_t { return ata(d).mediaCacheUsage.value_or(0); },
     [](SimDrive& d, uint64_t v) { ata(d).mediaCacheUsage = uint16_t(v); },
     [](SimDrive& d) { return ata(d).mediaCacheUsage.has_value(); }},
    {"microcode_activated", SimDriveKind::Sata, 1,
     [](SimDrive& d) -> uint64_t { return !ata(d).microcode.runningRevision.empty(); },
     [](SimDrive& d, uint64_t v) {
       // Only the fact of activation is kept, not the revision's text: the text comes from the
       // drive's own nextRevision, and an empty one stands for no activation.
       auto& mc = ata(d).microcode;
       mc.runningRevision = v != 0 ? mc.nextRevision : "";
     }},
    {"microcode_deferred", SimDriveKind::Sata, 1, [](SimDrive& d) -> uint64_t { return ata(d).microcode.deferred; },
     [](SimDrive& d, uint64_t v) { ata(d).microcode.deferred = v != 0; }},
    {"phy_events_reset", SimDriveKind::Sata, 1, [](SimDrive& d) -> uint64_t { return ata(d).phyEventsReset; },
     [](SimDrive& d, uint64_t v) {
       // Works one way: 0 leaves the counters as they are.
       if (v != 0) simPhyEventReadDone(ata(d), true);
     }},
    {"security_status", SimDriveKind::Sata, kSecurityFlags, securityFlags, setSecurityFlags, nullptr,
     [](SimDrive&, uint64_t v, uint64_t) { return (v & ~kSecurityFlags) == 0; }},
    {"security_attempts_left", SimDriveKind::Sata, kSimPasswordAttempts,
     [](SimDrive& d) -> uint64_t { return ata(d).security.attemptsLeft; },
     [](SimDrive& d, uint64_t v) { ata(d).security.attemptsLeft = unsigned(v); }},
    {"security_user_digest", SimDriveKind::Sata, UINT64_MAX,
     [](SimDrive& d) -> uint64_t { return ata(d).security.user; },
     [](SimDrive& d, uint64_t v) { ata(d).security.user = v; }},
    {"security_master_digest", SimDriveKind::Sata, UINT64_MAX,
     [](SimDrive& d) -> uint64_t { return ata(d).security.master; },
     [](SimDrive& d, uint64_t v) { ata(d).security.master = v; }},

    {"block_count", SimDriveKind::Sas, UINT64_MAX, [](SimDrive& d) -> uint64_t { return d.media().blockCount(); },
     [](SimDrive& d, uint64_t v) { d.media().setBlockCount(v); }, nullptr,
     [](SimDrive&, uint64_t v, uint64_t nativeBlocks) { return v != 0 && v <= nativeBlocks; }},
    {"pending_block_length", SimDriveKind::Sas, UINT32_MAX,
     [](SimDrive& d) -> uint64_t { return simSas(d).pendingBlockLength().value_or(0); },
     [](SimDrive& d, uint64_t v) {
       // 0 must empty the optional rather than be stored in it, to mirror the getter, which
       // reports an empty one as 0.
       if (v == 0)
         simSas(d).pendingBlockLength().reset();
       else
         simSas(d).pendingBlockLength() = uint32_t(v);
     },
     nullptr, [](SimDrive&, uint64_t v, uint64_t) { return v == 0 || simFormattableLength(v); }},
    {"stopped", SimDriveKind::Sas, 1, [](SimDrive& d) -> uint64_t { return simSas(d).stopped(); },
     [](SimDrive& d, uint64_t v) { simSas(d).setStopped(v != 0); }},
    {"microcode_activated", SimDriveKind::Sas, 1,
     [](SimDrive& d) -> uint64_t { return d.inquiryRevision() != d.identity().firmware; },
     [](SimDrive& d, uint64_t v) {
       // Works one way as well: 0 does not take an activation back.
       if (v != 0) simSas(d).activateMicrocode();
     }},
    {"microcode_deferred", SimDriveKind::Sas, 1,
     [](SimDrive& d) -> uint64_t { return simSas(d).microcode().deferredSaved; },
     [](SimDrive& d, uint64_t v) { simSas(d).microcode().deferredSaved = v != 0; }},
    {"log_pages_reset", SimDriveKind::Sas, UINT64_MAX,
     [](SimDrive& d) -> uint64_t { return simSas(d).logResets().pages; },
     [](SimDrive& d, uint64_t v) {
       // The mask is stored besides being acted on, because the getter reads it from here at the
       // next capture.
       simSas(d).logResets().pages = v;
       // One code for each bit of the value: 0x0C resets pages 2 and 3. The bound of 64 also keeps
       // the shift within the width of a uint64_t.
       for (uint8_t code = 0; code < 64; ++code)
         if ((v >> code & 1) != 0) simSas(d).logPages().reset(code);
     }},
    {"read_failures_at_reset", SimDriveKind::Sas, UINT64_MAX,
     [](SimDrive& d) -> uint64_t { return simSas(d).logResets().readsBefore; },
     [](SimDrive& d, uint64_t v) { simSas(d).logResets().readsBefore = v; }},
    {"verify_failures_at_reset", SimDriveKind::Sas, UINT64_MAX,
     [](SimDrive& d) -> uint64_t { return simSas(d).logResets().verifiesBefore; },
     [](SimDrive& d, uint64_t v) { simSas(d).logResets().verifiesBefore = v; }},
};

// An unknown name gives the number of names, one past the last slot, so a caller must test for it
// before indexing.
constexpr size_t slotOf(std::string_view name) {
  for (size_t slot = 0; slot < std::size(kSimKeptSettingNames); ++slot)
    if (kSimKeptSettingNames[slot] == name) return slot;
  return std::size(kSimKeptSettingNames);
}

// Each row's slot, found once at compile time: the settings are taken
// after every command.
constexpr auto kRowSlots = [] {
  // Both "microcode_activated" rows get slot 6. The check below covers rows without a name in the
  // list, not the reverse: a listed name without a row compiles, and the reader then refuses it.
  std::array<size_t, std::size(kRows)> slots{};
  for (size_t i = 0; i < std::size(kRows); ++i) slots[i] = slotOf(kRows[i].name);
  return slots;
}();

// Every row's name has its slot.
static_assert(std::none_of(kRowSlots.begin(), kRowSlots.end(),
                           [](size_t slot) { return slot == std::size(kSimKeptSettingNames); }));

// The row of the setting in slot for a drive of kind.
const Row* rowOf(size_t slot, SimDriveKind kind) {
  // Null when drives of this kind do not keep the setting, as for "ssc" on a SAS drive.
  for (size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].kind == kind && kRowSlots[i] == slot) return &kRows[i];
  return nullptr;
}

// The kind is compared first because present may cast the drive to the row's kind.
bool has(const Row& row, SimDrive& drive) {
  return row.kind == drive.kind() && (row.present == nullptr || row.present(drive));
}

}  // namespace

// A setting the drive lacks leaves its slot empty, which is not the same as 0: a SATA drive
// without a media cache usage has no value there, and the fit check and the apply pass over it.
SimKeptSettings simCaptureSettings(SimDrive& drive) {
  SimKeptSettings settings;
  for (size_t i = 0; i < std::size(kRows); ++i)
    if (has(kRows[i], drive)) settings.values[kRowSlots[i]] = kRows[i].get(drive);
  return settings;
}

bool simReadKeptSetting(std::string_view name, uint64_t value, SimKeptSettings& settings) {
  const size_t slot = slotOf(name);
  if (slot == std::size(kSimKeptSettingNames)) return false;
  // The drive's kind is unknown here, so a row of either kind may admit the value. "apm_level"
  // takes 255 and refuses 256; a refused value leaves settings untouched.
  if (std::none_of(std::begin(kRows), std::end(kRows), [&](const Row& r) { return name == r.name && value <= r.max; }))
    return false;
  settings.values[slot] = value;
  return true;
}

// One misfit refuses the whole set, and nothing is written to the drive. Capacity is judged by
// nativeBlocks rather than by the drive's present state: with 1000, a "block_count" of 1000 fits,
// while 0 and 1001 do not.
bool simKeptSettingsFit(SimDrive& drive, const SimKeptSettings& settings, uint64_t nativeBlocks) {
  for (size_t slot = 0; slot < settings.values.size(); ++slot) {
    if (!settings.values[slot]) continue;
    const uint64_t value = *settings.values[slot];
    const Row* row = rowOf(slot, drive.kind());
    // The order matters: the row must exist and belong to this drive before its fits may be called
    // on it.
    if (row == nullptr || !has(*row, drive) || value > row->max ||
        (row->fits != nullptr && !row->fits(drive, value, nativeBlocks)))
      return false;
  }
  return true;
}

// Writes in slot order, not table order. A value without a row for this kind is skipped silently,
// and present is not asked: without the fit check, a drive with no media cache usage would be
// given one.
void simApplySettings(SimDrive& drive, const SimKeptSettings& settings) {
  for (size_t slot = 0; slot < settings.values.size(); ++slot)
    if (const Row* row = settings.values[slot] ? rowOf(slot, drive.kind()) : nullptr)
      row->set(drive, *settings.values[slot]);
}

}  // namespace QordexSim
