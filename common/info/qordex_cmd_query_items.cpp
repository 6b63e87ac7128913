/*
 * Turns one drive record into the named items of its "Query" object and into the texts that
 * explain why a drive is unidentified or not ready. A single capability table feeds the item
 * builder, the channel placeholder and the callback walk that the log lines use, so names and
 * order agree between them. The builders run their adds through FirstFailure and return the first
 * error. State is tested in a fixed order: locked, then unidentified, then the full identity.
 */
#include "common/info/qordex_cmd_query_items.h"

#include "cli/qordex_common.h"
#include "cli/qordex_handler_helpers.h"

#define QOR_STATUS_UNIT "qordex_devlist"

namespace QordexHandlers {

using DezozuDevlib::_QorDevProperty;

namespace {

// Which drives a capability is shown for: the ATA wording differs from the
// wording for every other command set.
enum CapabilityScope { kAnyDrive, kAtaDrive, kOtherDrive };

// A row pairs a display name with a test on the drive record. The test is a plain function
// pointer, so a lambda used here must not capture anything.
struct Capability {
  const char* name;
  CapabilityScope scope;
  bool (*isSet)(const _QorDevProperty&);
};

// Row order is output order. One flag can have two rows with different names: security_supported
// shows as "Security support" on ATA and as "Secure erase support (Block Erase)" elsewhere. With 8
// common, 4 ATA and 3 other rows, an ATA drive gets 12 entries and any other drive 11.
constexpr Capability kCapabilities[] = {
    {"Smart support", kAnyDrive, [](const _QorDevProperty& p) { return bool(p.smart_supported); }},
    {"Download Firmware support", kAnyDrive, [](const _QorDevProperty& p) { return bool(p.fw_download_supported); }},
    {"Deferred Download Firmware support", kAnyDrive,
     [](const _QorDevProperty& p) { return bool(p.deferred_fw_download_supported); }},
    {"Provision support", kAnyDrive, [](const _QorDevProperty& p) { return bool(p.provision_supported); }},
    {"Write Cache support", kAnyDrive, [](const _QorDevProperty& p) { return bool(p.write_cache_supported); }},
    {"Read Cache support", kAnyDrive, [](const _QorDevProperty& p) { return bool(p.read_cache_supported); }},
    {"Self-Test support", kAnyDrive, [](const _QorDevProperty& p) { return bool(p.self_test_supported); }},
    {"Sense data reporting", kAnyDrive, [](const _QorDevProperty& p) { return bool(p.sense_data_reporting); }},
    {"Security support", kAtaDrive, [](const _QorDevProperty& p) { return bool(p.security_supported); }},
    {"Enhanced secure erase mode support", kAtaDrive,
     [](const _QorDevProperty& p) { return bool(p.enhanced_erase_supported); }},
    {"Download Firmware DMA support", kAtaDrive,
     [](const _QorDevProperty& p) { return bool(p.fw_download_dma_supported); }},
    {"Read Log DMA support", kAtaDrive, [](const _QorDevProperty& p) { return bool(p.read_log_supported); }},
    {"Secure erase support (Block Erase)", kOtherDrive,
     [](const _QorDevProperty& p) { return bool(p.security_supported); }},
    {"Enhanced Secure erase support (Cryptographic Erase)", kOtherDrive,
     [](const _QorDevProperty& p) { return bool(p.enhanced_erase_supported); }},
    {"Read Log support", kOtherDrive, [](const _QorDevProperty& p) { return bool(p.read_log_supported); }},
};

// Keeps the first failing add of a run of adds.
struct FirstFailure {
  qor_status_t status = 0;
  // Adds after a failure are still carried out; of the results 0, 7 and 9, the 7 is kept.
  void operator()(qor_status_t result) {
    if (status == 0) status = result;
  }
};

}  // namespace

std::string query_unidentified_reason(const _QorDevProperty& drive) {
  if (drive.identify_refusal.refusal != DezozuDevlib::QOR_REFUSAL_NONE)
    return DezozuDevlib::qorRefusalText(drive.identify_refusal);
  return common_status_text(drive.identify_status);
}

std::string query_not_ready_reason(const _QorDevProperty& drive) {
  // A property refused for a reason the drive gave says more than the
  // readiness test, which a format or reservation also failed.
  if (drive.identify_refusal.refusal != DezozuDevlib::QOR_REFUSAL_NONE)
    return DezozuDevlib::qorRefusalText(drive.identify_refusal);
  // Tested after the refusal, so a drive with unit_ready set can still be given a reason, and
  // "Ready" may then appear beside a "Reason".
  if (drive.unit_ready != 0) return {};
  return DezozuDevlib::qorUnitNotReadyText(drive.unit_readiness);
}

void query_for_each_capability(const _QorDevProperty& drive, const std::function<void(const char*, bool)>& show) {
  // Any type but ATA, an undefined one included, takes the other wording.
  CapabilityScope own = drive.dev_type == OSL_DEV_ATA ? kAtaDrive : kOtherDrive;
  for (const Capability& capability : kCapabilities)
    if (capability.scope == kAnyDrive || capability.scope == own) show(capability.name, capability.isSet(drive));
}

qor_status_t query_add_items(CliContainerItem& query, const _QorDevProperty& drive, const std::string& channel,
                             bool detail) {
  // The lock outranks identify_status and the detail flag: nothing else from the record is added,
  // not even the channel.
  if (drive.op_locked != 0) return query.addStr(kDeviceLockedText, "Locked");
  FirstFailure add;
  if (drive.identify_status != 0) {
    // Nothing of the drive's own identity is known: only what the host
    // listed it with, and why it could not be identified.
    add(query.addStr(kNotIdentified, "Unit Status"));
    add(query.addStr(query_unidentified_reason(drive), "Reason"));
    add(query.addStr(handlers_bus_type_name(drive.transport), "Transport type"));
    add(query.addStr(handlers_dev_type_name(drive.dev_type), "Dev type"));
    return add.status;
  }
  if (!channel.empty()) add(query.addStr(channel, "Channel Number"));
  add(query.addStr(handlers_field_text(drive.fw_rev), "Firmware Version"));
  add(query.addStr(drive.unit_ready != 0 ? "Ready" : "Not ready", "Unit Status"));
  if (const std::string reason = query_not_ready_reason(drive); !reason.empty()) add(query.addStr(reason, "Reason"));
  add(query.addStr(handlers_field_text(drive.model), "Model Number"));
  add(query.addStr(handlers_field_text(drive.serial), "Serial Number"));
  add(query.addStr(handlers_bus_type_name(drive.transport), "Transport type"));
  add(query.addStr(handlers_dev_type_name(drive.dev_type), "Dev type"));
  // The detail flag alone is not enough: without details_valid the size and capabilities are left
  // out rather than shown as zero or false.
  if (detail && drive.details_valid) {
    // The shift divides by 1024 and rounds down: 131072 gives 128, 1023 gives 0.
    add(query.addHex32(drive.max_xfer_len >> 10, "Max Transfer Size (in KB)"));
    // The lambda holds add by reference, so a failed capability item also counts in the returned
    // status.
    query_for_each_capability(drive, [&](const char* name, bool set) { add(query.addBool(set, name)); });
  }
  if (drive.transport == OSL_BUS_RAID_DEV) add(query.addStr(kRaidNote, "Note"));
  return add.status;
}

qor_status_t query_add_placeholder_items(CliContainerItem& query, const std::string& channel,
                                         const std::string& name) {
  FirstFailure add;
  add(query.addStr(channel, "Channel Number"));
  add(query.addStr("0000", "Firmware Version"));
  add(query.addStr("Not ready", "Unit Status"));
  add(query.addStr(name, "Model Number"));
  add(query.addStr(name, "Serial Number"));
  add(query.addStr("UNKNOWN", "Transport type"));
  add(query.addStr("UNKNOWN", "Dev type"));
  add(query.addHex32(0, "Max Transfer Size (in KB)"));
  // With no drive there is no command set to choose by, so all 15 rows are listed, the ATA and the
  // other wordings alike.
  for (const Capability& capability : kCapabilities) add(query.addBool(false, capability.name));
  return add.status;
}

}  // namespace QordexHandlers
