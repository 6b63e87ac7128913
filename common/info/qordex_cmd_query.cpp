// The query run: the drive list of the library, turned into one "Query"
// object per drive and detail lines in the log file.
#include "common/info/qordex_cmd_query.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_devlist.h"
#include "common/info/qordex_cmd_query_items.h"
#include "common/qordex_handler_run.h"
#include "common/qordex_tree_read.h"
#include "osl/osl_log.h"
#include "osl/osl_text.h"
#include "querylib/osl_util_os.h"

#define QOR_STATUS_UNIT "qordex_devlist"

namespace QordexHandlers {

using DezozuDevlib::_QorDevProperty;

namespace {

const std::string kRule(70, '-');

// The drive filter and device type of the list for the id given; "SATA" and
// "SAS" (any case) list every drive of their kind and turn the handler's id
// into "all".
struct ListFilter {
  std::string deviceId;
  osl_dev_type type;
};
ListFilter listFilter(std::string& deviceId) {
  if (deviceId == "all") return {"", OSL_DEV_UNDEF};
  if (strcasecmp(deviceId.c_str(), "SATA") == 0) {
    deviceId = "all";
    return {"", OSL_DEV_ATA};
  }
  if (strcasecmp(deviceId.c_str(), "SAS") == 0) {
    deviceId = "all";
    return {"", OSL_DEV_SCSI};
  }
  return {deviceId, OSL_DEV_UNDEF};
}

void logLine(const char* label, const std::string& value) {
  applog_print_log("%-55s : %s\n", label, osl_log_safe(value).c_str());
}

}  // namespace

CliCmdDevQuery::CliCmdDevQuery(CliOptionMap& options)
    : CliCmdPropRead("dev_query:Drive Properties", options), m_root(kHandlersApplicationName) {}

qor_status_t CliCmdDevQuery::execute(bool) {
  std::string channel = getOption("ch", "", "");
  bool detail = isFlagSet("vv", "detail");
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    ListFilter filter = listFilter(m_deviceId);
    m_root.clear();
    if (!channel.empty() && m_deviceId.find("DNR") != std::string::npos) return addChannelPlaceholder(channel);

    QordexCmdlib::DezOzuDevList list(filter.deviceId, filter.type, 5);
    qor_status_t status = list.execute();
    // A drive that could not be identified is listed with why, also when
    // it is the one asked for; its status is the run's.
    const bool unidentifiedListed = std::any_of(list.devBegin(), list.devEnd(), [](const _QorDevProperty& record) {
      return record.valid != 0 && record.identify_status != 0;
    });
    if (status != 0 && !unidentifiedListed) return status;
    if (list.devCount() == 0) {
      // No supported drive: the answer says so in the tree as well.
      m_root.addStr(kNoSupportedDevice, "Error");
      return QOR_LIB_STATUS(5);
    }
    // One id reports one drive at most, even when the list names it twice.
    bool single = !m_deviceId.empty() && m_deviceId != "all";
    // A drive listed without being identified fails the run, with its own
    // status, though the others are shown.
    qor_status_t unidentified = 0;
    for (auto record = list.devBegin(); record != list.devEnd(); ++record) {
      if (single && !osl_util_same_device_name(m_deviceId.c_str(), record->dev_id)) continue;
      if (record->valid != 0) {
        if (qor_status_t added = addDrive(*record, channel, detail); added != 0) return added;
        logDrive(*record, channel, !single);
        if (unidentified == 0) unidentified = record->identify_status;
      }
      if (single) break;
    }
    if (m_root.childCount() == 0) return m_root.addStr(kNoSupportedDevice, "Error");
    return unidentified;
  });
  return m_status;
}

qor_status_t CliCmdDevQuery::addDrive(const _QorDevProperty& drive, const std::string& channel, bool detail) {
  CliContainerItem* object = nullptr;
  std::string id = handlers_field_text(drive.dev_id);
  qor_status_t status = channel.empty() ? handlers_add_drive_item(m_root, id, object)
                                        : handlers_add_channel_item(m_root, id, object);
  if (status != 0) return status;
  CliObjectItem query("Query");
  if (status = query_add_items(query, drive, channel, detail); status != 0) return status;
  return object->addItem(&query);
}

qor_status_t CliCmdDevQuery::addChannelPlaceholder(const std::string& channel) {
  char name[8];
  std::snprintf(name, sizeof name, "DNR_%s", channel.c_str());
  CliContainerItem* object = nullptr;
  qor_status_t status = handlers_add_channel_item(m_root, name, object);
  if (status != 0) return status;
  CliObjectItem query("Query");
  if (status = query_add_placeholder_items(query, channel, name); status != 0) return status;
  return object->addItem(&query);
}

void CliCmdDevQuery::logDrive(const _QorDevProperty& drive, const std::string& channel, bool several) {
  const std::string id = osl_log_safe(handlers_field_text(drive.dev_id));
  applog_print_log("%s\n", id.c_str());
  // In a listing of several drives the lines under the header carry the
  // drive's id, as the lines its examination logged do, so that one drive's
  // lines are found by its name alone. A listing of one drive logs as the
  // work it is part of.
  const DezozuDevlib::QorLogDrive logged(several ? id.c_str() : DezozuDevlib::qorlib_thread_log_drive());
  applog_print_log("%s\n", kRule.c_str());
  if (drive.op_locked != 0) {
    applog_print_log("%s\n", kDeviceLockedText);
  } else if (drive.identify_status != 0) {
    logLine("Unit Status", kNotIdentified);
    logLine("Reason", query_unidentified_reason(drive));
    logLine("Transport type", handlers_bus_type_name(drive.transport));
    logLine("Dev type", handlers_dev_type_name(drive.dev_type));
  } else {
    if (!channel.empty()) logLine("Channel Number", channel);
    logLine("Firmware Version", handlers_field_text(drive.fw_rev));
    logLine("Unit Status", drive.unit_ready != 0 ? "Ready" : "Not ready");
    if (const std::string reason = query_not_ready_reason(drive); !reason.empty()) logLine("Reason", reason);
    logLine("Model Number", handlers_field_text(drive.model));
    logLine("Serial Number", handlers_field_text(drive.serial));
    logLine("Transport type", handlers_bus_type_name(drive.transport));
    logLine("Max Transfer Size (in KB)", std::to_string(drive.max_xfer_len >> 10));
    logLine("Dev type", handlers_dev_type_name(drive.dev_type));
    if (drive.details_valid)
      query_for_each_capability(drive, [](const char* name, bool set) { logLine(name, set ? "Yes" : "No"); });
  }
  applog_print_log("%s\n", kRule.c_str());
  if (drive.op_locked == 0 && drive.transport == OSL_BUS_RAID_DEV) applog_print_log("* %s\n", kRaidNote);
  applog_print_log("\n");
}

qor_status_t CliCmdDevQuery::buildOutput(CliContainerItem& container) { return m_root.copyChildrenTo(&container); }

qor_status_t CliCmdDevQuery::print(FILE* destination) {
  bool detail = isFlagSet("vv", "detail");
  if (m_status != 0) {
    // A host without a supported drive is told so in the plain forms, and
    // the drives are shown when one of them could not be identified; the
    // document of a failed run in the structured ones comes from the back
    // end, built from this tree.
    if (!isPlainOutput()) return 0;
    if (m_root.findChild("Error") != nullptr) applog_fprint(destination, "%s\n", kNoSupportedDevice);
    if (tree_find_array(&m_root, "drive") == nullptr) return 0;
    if (detail)
      printDetail(destination);
    else
      printTable(destination);
    return 0;
  }
  return handlers_print_tree(m_root, m_outputFormat, destination, QOR_LIB_STATUS(1), [&](int) -> qor_status_t {
    unsigned shown = detail ? printDetail(destination) : printTable(destination);
    return shown == 0 ? QOR_LIB_STATUS(5) : 0;
  });
}

}  // namespace QordexHandlers
