// The "Query" object of one drive and the capability table behind it,
// shared by the query run, its log lines and its channel placeholder.
#pragma once

#include <functional>
#include <string>

#include "cli/cli_item.h"
#include "devlib/qorlib_devrecords.h"

namespace QordexHandlers {

inline constexpr char kNoSupportedDevice[] = "No supported device found";
inline constexpr char kDeviceLockedText[] = "Device locked by other instance for exclusive operation";
inline constexpr char kRaidNote[] = "RAID is configured in non-RAID mode";
inline constexpr char kNotIdentified[] = "Not identified";

// Why a drive could not be identified: the reason the drive gave for
// refusing, when it refused, else the message of its status.
std::string query_unidentified_reason(const DezozuDevlib::_QorDevProperty& drive);

// Why an identified drive is not ready: the reason it gave for refusing a
// property, else what its readiness test found (in standby, stopped,
// becoming ready, a sanitize with its progress...); empty for a drive that
// is ready.
std::string query_not_ready_reason(const DezozuDevlib::_QorDevProperty& drive);

// The drive's "Query" items: "Locked" alone for a drive another instance
// holds; for a drive that could not be identified, "Unit Status" "Not
// identified", the "Reason" (query_unidentified_reason) and the transport and
// device type the host gave; otherwise identity, readiness (with its
// "Reason" when not ready, query_not_ready_reason) and transport, with the
// detail flag the transfer size and capabilities (when the drive reported
// them), and the RAID note for a device behind a RAID port in non-RAID
// mode.
qor_status_t query_add_items(CliContainerItem& query, const DezozuDevlib::_QorDevProperty& drive,
                             const std::string& channel, bool detail);
// The items of a channel without a drive: name for model and serial, every
// capability false.
qor_status_t query_add_placeholder_items(CliContainerItem& query, const std::string& channel,
                                         const std::string& name);

// Calls show(name, set) for each capability that applies to the drive's
// command set, in the order the items list them.
void query_for_each_capability(const DezozuDevlib::_QorDevProperty& drive,
                               const std::function<void(const char*, bool)>& show);

}  // namespace QordexHandlers
