// Reading, setting and restoring the drive's capacity. The library command
// lives only inside execute; the counts it reported stay for printing.
#include "common/maintenance/qordex_maxlba.h"

#include <memory>

#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_maxlba.h"
#include "common/qordex_handler_run.h"
#include "common/qordex_tree_read.h"

// Reads, limits or restores the number of sectors a drive offers. Each execute opens a library
// command on the drive, takes the counts from it and keeps them in members, from which print and
// buildOutput later work out what happened. A change runs in a fixed order: log the current size,
// let the library refuse, ask the operator, then execute. The result is judged by comparing the
// requested, old and new counts, not by a separate flag.
#define QOR_STATUS_UNIT "qordex_maxlba"

namespace QordexHandlers {

using QordexCmdlib::QorDexGetMaxLba;
using QordexCmdlib::QorDexResetMaxLba;
using QordexCmdlib::QorDexSetMaxLba;

namespace {

// The object "Maxlba" in a new drive object of root.
qor_status_t addMaxlbaObject(CliContainerItem& root, const std::string& deviceId, const CliObjectItem& maxlba) {
  // The new drive object is returned through this pointer, which is used only after the call
  // reported 0.
  CliContainerItem* drive = nullptr;
  if (qor_status_t added = handlers_add_drive_item(root, deviceId, drive); added != 0) return added;
  return drive->addItem(&maxlba);
}

}  // namespace

// Counts are stored only after a successful query; a failure leaves m_status nonzero, and the
// output methods then show nothing.
qor_status_t CliCmdMaxLbaGet::execute(bool) {
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexGetMaxLba query(m_deviceId, 0);
    handlers_log_cmd_dev_property(query);
    // Later output uses the name the library reports, which may differ from the one the operator
    // gave.
    m_deviceId = query.getDeviceId();
    qor_status_t status = query.execute();
    if (status != 0) return status;
    m_sectorCount = query.getMaxLba();
    m_sectorSize = query.getSectorSize();
    applog_print_log("Current size [Disk size: %llu sectors] [Sector size: %u bytes]\n",
                     static_cast<unsigned long long>(m_sectorCount), m_sectorSize);
    return 0;
  });
  return m_status;
}

qor_status_t CliCmdMaxLbaGet::buildOutput(CliContainerItem& container) {
  if (m_status != 0) return 0;
  return handlers_build_into(container, QOR_LIB_STATUS(1), [&](CliRootItem& root) -> qor_status_t {
    CliObjectItem maxlba("Maxlba");
    if (qor_status_t added = maxlba.addNum(m_sectorCount, "Sector count", true); added != 0) return added;
    if (qor_status_t added = maxlba.addNum(m_sectorSize, "Sector size", true); added != 0) return added;
    return addMaxlbaObject(root, m_deviceId, maxlba);
  });
}

// Builds the tree first for the plain text too, although that line is printed from the members.
qor_status_t CliCmdMaxLbaGet::print(FILE* stream) {
  if (m_status != 0) return 0;
  CliRootItem root(kHandlersApplicationName);
  if (qor_status_t built = buildOutput(root); built != 0) return built;
  return handlers_print_tree(root, getOutputFormat(), stream, QOR_LIB_STATUS(1), [&](int) -> qor_status_t {
    applog_fprint(stream, "\n%s: No. of user addressable sectors: %llu (Sector size: %u bytes)\n\n",
                  m_deviceId.c_str(), static_cast<unsigned long long>(m_sectorCount), m_sectorSize);
    return 0;
  });
}

// Stores the count as decimal text in the option, so that execute reads a configuration and a
// command line in the same way. A count of 0 in the configuration therefore asks for a restore.
qor_status_t CliCmdMaxLbaSet::applyConfig(CliRootItem& root) {
  const CliNumItem* count = tree_find_num(tree_find_object(&root, "maxlba"), "sector_count");
  if (count == nullptr) {
    m_status = QOR_LIB_STATUS(30);
    return m_status;
  }
  setOption("num_sec", std::to_string(count->value));
  m_status = 0;
  return 0;
}

// The count alone selects the operation: 0 leads to restore, anything else to set. An unreadable
// number ends here, before the drive is opened.
qor_status_t CliCmdMaxLbaSet::execute(bool interactive) {
  if (qor_status_t status = getOptionNum(m_requestedCount, "num_sec", "num_sec", 10, 0, 0, 0); status != 0)
    return m_status = status;
  m_status = m_requestedCount == 0 ? restore(interactive) : set(interactive);
  return m_status;
}

// Prints members, so m_oldCount and m_sectorSize have to be taken from the library command before
// the call.
void CliCmdMaxLbaSet::logCurrentSize() const {
  applog_print_log("Current size [Disk size: %llu sectors] [Sector size: %u bytes]\n",
                   static_cast<unsigned long long>(m_oldCount), m_sectorSize);
}

// checkStart comes before confirm so that the operator is not asked about an operation the drive
// would refuse anyway.
qor_status_t CliCmdMaxLbaSet::restore(bool interactive) {
  return handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexResetMaxLba reset(m_deviceId, 0, isExclusive(true));
    handlers_log_cmd_dev_property(reset);
    m_deviceId = reset.getDeviceId();
    // The capacity is known once the command object exists. It has to be read before execute,
    // because the same getter gives the new capacity afterwards.
    m_oldCount = reset.getMaxLba();
    m_sectorSize = reset.getSectorSize();
    logCurrentSize();
    if (qor_status_t refused = reset.checkStart(); refused != 0) return refused;
    // The 0 tells confirm that this is a restore: there is no size to compare, but the countdown
    // still runs.
    if (qor_status_t confirmed = confirm(interactive, 0); confirmed != 0) return confirmed;
    qor_status_t status = reset.execute();
    if (status == 0) m_newCount = reset.getMaxLba();
    return status;
  });
}

qor_status_t CliCmdMaxLbaSet::set(bool interactive) {
  // A command that changes the medium holds the drive's lock: no second one
  // may start on the drive while it runs.
  bool exclusive = isExclusive(true);
  return handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexSetMaxLba change(m_deviceId, m_requestedCount, exclusive, 0);
    handlers_log_cmd_dev_property(change);
    m_deviceId = change.getDeviceId();
    m_oldCount = change.getMaxLba();
    m_sectorSize = change.getSectorSize();
    logCurrentSize();
    // Nothing is sent to the drive and the command succeeds. m_newCount is not set on this path,
    // which is why print and buildOutput compare the requested count with the old one before they
    // look at the new one.
    if (m_requestedCount == m_oldCount) return 0;
    if (qor_status_t refused = change.checkStart(); refused != 0) return refused;
    if (qor_status_t confirmed = confirm(interactive, m_requestedCount); confirmed != 0) return confirmed;
    // Registered only once the operator has agreed, so an abort can reach the running change. The
    // registration is cleared after execute because change is local to this block.
    setAbortCmd(&change);
    qor_status_t status = change.execute();
    if (status == 0) m_newCount = change.getMaxLba();
    clearAbortCmd();
    // A SAS drive tells its native capacity only by refusing a count past it.
    if (status != 0 && m_requestedCount > m_oldCount)
      common_report_takes("num_sec", common_format("1 to the drive's native capacity (it holds %llu blocks now; 0 "
                                                   "restores its native capacity)",
                                                   static_cast<unsigned long long>(m_oldCount)));
    // The hint about the accepted range is an addition; the drive's own status is still what the
    // caller gets.
    return status;
  });
}

// Returns 0 to go ahead, 64 when the operator declines and 66 when a reduction lacks force. With
// 1000 sectors now and 800 requested, a non-interactive call returns 66 without force and 0 with
// it. A request for 2000 passes without warning or countdown. It relies on m_oldCount being set
// already.
qor_status_t CliCmdMaxLbaSet::confirm(bool interactive, uint64_t count) {
  bool force = isFlagSet("f", "force");
  // Silent drops only this question. The warning about a smaller size and the countdown still
  // come, and a reduction still needs force.
  if (interactive && !isFlagSet("s", "silent")) {
    applog_print_out("This operation will change the disk size\n");
    if (!handlers_confirm(true)) return QOR_LIB_STATUS(64);
  }
  // A count of 0 is a restore, not a reduction to nothing, so it must not enter this comparison.
  if (count != 0 && count < m_oldCount) {
    if (!interactive) return force ? 0 : QOR_LIB_STATUS(66);
    applog_print_out("WARNING: New disk size %llu is less than current size %llu.\n",
                     static_cast<unsigned long long>(count), static_cast<unsigned long long>(m_oldCount));
    if (!force) {
      applog_print_out("         Reducing the disk size may cause data loss.\n");
      applog_print_out("         Use option --force to forcefully reduce the size.\n");
      return QOR_LIB_STATUS(66);
    }
    applog_print_log("Forcing to reduce disk size to %llu sectors\n", static_cast<unsigned long long>(count));
  }
  // A larger capacity loses no data: the change goes to the drive at once,
  // and a count the drive refuses is refused without a countdown first.
  if (interactive && (count == 0 || count < m_oldCount)) handlers_data_loss_countdown(m_deviceId, "Set disk size");
  return 0;
}

// Tells the outcomes apart by the three counts. With an old count of 1000, a request for 2000 and
// a new count of 1500, it says that the capacity changed to the actual one and then names 1500. A
// success line follows in every case, also when nothing changed.
qor_status_t CliCmdMaxLbaSet::print(FILE* stream) {
  if (m_status != 0) return 0;
  const char* operation = "Restore Max LBA";
  if (m_requestedCount != 0) {
    operation = "Set Max LBA";
    if (m_requestedCount == m_oldCount) {
      applog_fprint(stream, "\nRequested size is same as previous capacity of device. Device capacity is unchanged.\n");
      applog_fprint(stream, "\nCapacity of device is'%llu'.\n", static_cast<unsigned long long>(m_requestedCount));
      applog_print_log("New size [Disk size: %llu sectors] [Sector size: %u (unchanged)]\n",
                       static_cast<unsigned long long>(m_oldCount), m_sectorSize);
    } else {
      if (m_requestedCount > m_newCount) {
        applog_fprint(stream, "\nRequested size is more than actual capacity of device. %s",
                      m_newCount == m_oldCount ? "Device capacity is unchanged.\n"
                                               : "Device capacity changed to actual capacity.\n");
        // From here on the member holds the capacity reached, not the one asked for, so that the
        // line below prints the real size.
        m_requestedCount = m_newCount;
      }
      applog_fprint(stream, "\nNew capacity of device is%s'%llu'.\n", m_newCount != m_oldCount ? " changed to " : " ",
                    static_cast<unsigned long long>(m_requestedCount));
      applog_print_log("New size [Disk size: %llu sectors] [Sector size: %u (unchanged)]\n",
                       static_cast<unsigned long long>(m_newCount), m_sectorSize);
    }
  } else if (m_newCount != 0) {
    applog_fprint(stream, "\nNew capacity of device is '%llu'.\n", static_cast<unsigned long long>(m_newCount));
    applog_print_log("\nNew capacity of device is '%llu'.\n", static_cast<unsigned long long>(m_newCount));
  }
  handlers_print_success(stream, m_deviceId, operation, false, true);
  return 0;
}

// Describes the change in words. For a request of 2000 on a drive that had 1000, a new count of
// 1000 gives "Unchanged" and 1500 gives "Changed to default", both with the reason that the
// request was too large. A request that was met keeps "Changed" and an empty reason.
qor_status_t CliCmdMaxLbaSet::buildOutput(CliContainerItem& container) {
  if (m_status != 0) return 0;
  const char* change = "Changed";
  const char* reason = "";
  if (m_requestedCount == 0) {
    bool same = m_newCount == m_oldCount;
    change = same ? "Unchanged" : "Restored";
    reason = same ? "Device capacity is already set to default" : "";
  } else if (m_requestedCount == m_oldCount) {
    change = "Unchanged";
    reason = "Requested size is same as previous capacity of device";
  } else if (m_newCount < m_requestedCount) {
    change = m_newCount == m_oldCount ? "Unchanged" : "Changed to default";
    reason = "Requested size is more than actual capacity of device";
  }
  // When the request equalled the old size no change was run and m_newCount was not filled, so the
  // requested count stands in for it.
  uint64_t newCount = m_requestedCount == m_oldCount ? m_requestedCount : m_newCount;
  return handlers_build_into(container, QOR_LIB_STATUS(1), [&](CliRootItem& root) -> qor_status_t {
    CliObjectItem maxlba("Maxlba");
    if (qor_status_t added = maxlba.addNum(m_oldCount, "Old Sector count", true); added != 0) return added;
    if (qor_status_t added = maxlba.addNum(newCount, "New Sector count", true); added != 0) return added;
    // The sector size goes in as a hexadecimal value here, while the reading command adds it as a
    // plain number.
    if (qor_status_t added = maxlba.addHex32(m_sectorSize, "Sector size"); added != 0) return added;
    if (qor_status_t added = maxlba.addStr(change, "Change status"); added != 0) return added;
    if (qor_status_t added = maxlba.addStr(reason, "Reason"); added != 0) return added;
    return addMaxlbaObject(root, m_deviceId, maxlba);
  });
}

}  // namespace QordexHandlers
