// The settings a simulated drive keeps between runs of the program, as a
// drive that stays powered keeps them: each by name, a number, in the
// "settings" object of the drive's record (sim_kept_record.h), where runs
// that change one drive at once merge them setting by setting.
//
// A SATA drive: the SET FEATURES settings ("write_cache",
// "read_look_ahead", "write_read_verify", "sense_data_reporting",
// "power_up_in_standby", "statistics_notification", "apm_level"), SMART
// ENABLE/DISABLE OPERATIONS ("smart_enabled"), the spread spectrum clocking
// state SCT Feature Control set ("ssc"), its power mode as CHECK POWER MODE
// answers it ("power_mode"), the accessible capacity SET ACCESSIBLE MAX
// ADDRESS or the overlay set ("accessible_max", its last LBA) and its
// freeze ("accessible_max_frozen"), the media cache's usage once flushed
// ("media_cache_usage"), and its microcode: new microcode running
// ("microcode_activated") or saved for a later activation
// ("microcode_deferred"), its PHY event counters reset by a read of their
// log ("phy_events_reset"), and its security: the enabled, locked and
// frozen bits and the master password capability where word 128 places
// them ("security_status"), the password attempts left
// ("security_attempts_left") and digests of its passwords, never the
// passwords ("security_user_digest", "security_master_digest").
//
// A SAS drive: its accessible capacity as the block descriptor of MODE
// SELECT set it ("block_count"), the logical block length MODE SELECT chose
// for the next format ("pending_block_length", 0: none), its spindle
// stopped by START STOP UNIT ("stopped"), its microcode as above, and the
// counter pages LOG SELECT reset ("log_pages_reset", bit n for page n, bit 0
// for all) with the host reads and verifications it had failed when its
// Read and Verify Error Counter pages were reset ("read_failures_at_reset",
// "verify_failures_at_reset"; a record written before verifications were
// counted apart holds every failure in the first).
// (Its mode pages are kept apart, page by page.)
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "sim/sim_identity.h"

namespace QordexSim {

class SimDrive;

// The names of the settings kept, in the order a record lists them; a name
// the drives of both kinds keep ("microcode_activated") is one.
inline constexpr std::string_view kSimKeptSettingNames[] = {
    "accessible_max", "accessible_max_frozen", "apm_level", "block_count", "log_pages_reset",
    "media_cache_usage", "microcode_activated", "microcode_deferred", "pending_block_length",
    "phy_events_reset", "power_mode", "power_up_in_standby", "read_failures_at_reset", "read_look_ahead",
    "security_attempts_left", "security_master_digest", "security_status", "security_user_digest",
    "sense_data_reporting", "smart_enabled", "ssc", "statistics_notification", "stopped",
    "verify_failures_at_reset", "write_cache", "write_read_verify",
};

// A drive's settings, one slot a name (kSimKeptSettingNames): taken from
// the drive after every command, so held without allocating.
struct SimKeptSettings {
  std::array<std::optional<uint64_t>, std::size(kSimKeptSettingNames)> values;
  bool operator==(const SimKeptSettings&) const = default;
};

// The drive's settings, every one its kind keeps.
SimKeptSettings simCaptureSettings(SimDrive& drive);
// Takes the setting of this name as the reader does, strictly: false for a
// name no drive keeps or a value past what any drive holds.
bool simReadKeptSetting(std::string_view name, uint64_t value, SimKeptSettings& settings);
// Whether the drive as described can take every setting given: one of its
// kind, within its own bounds (a capacity up to its native one, a media
// cache's usage only on a drive with one). nativeBlocks: the drive's
// native block count once the record's erasure is applied.
bool simKeptSettingsFit(SimDrive& drive, const SimKeptSettings& settings, uint64_t nativeBlocks);
// Gives the drive the settings; the caller has checked that they fit and
// applied the record's erasure first.
void simApplySettings(SimDrive& drive, const SimKeptSettings& settings);

}  // namespace QordexSim
