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
// ("microcode_deferred").
//
// A SAS drive: its accessible capacity as the block descriptor of MODE
// SELECT set it ("block_count"), the logical block length MODE SELECT chose
// for the next format ("pending_block_length", 0: none), its spindle
// stopped by START STOP UNIT ("stopped"), and its microcode as above.
// (Its mode pages are kept apart, page by page.)
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "sim/sim_identity.h"

namespace QordexSim {

class SimDrive;

using SimKeptSettings = std::map<std::string, uint64_t>;

// The drive's settings by name, every one its kind keeps.
SimKeptSettings simCaptureSettings(SimDrive& drive);
// Whether a setting of this name is kept by some drive and the value lies
// within what any drive could hold (the reader's strict check).
bool simKeptSettingReadable(const std::string& name, uint64_t value);
// Whether the drive as described can take every setting given: one of its
// kind, within its own bounds (a capacity up to its native one, a media
// cache's usage only on a drive with one). nativeBlocks: the drive's
// native block count once the record's erasure is applied.
bool simKeptSettingsFit(SimDrive& drive, const SimKeptSettings& settings, uint64_t nativeBlocks);
// Gives the drive the settings; the caller has checked that they fit and
// applied the record's erasure first.
void simApplySettings(SimDrive& drive, const SimKeptSettings& settings);

}  // namespace QordexSim
