// The firmware status of one drive: running revision, active slot, the slot
// that becomes active after the next reset, and every slot's revision. The
// result tree is the one source of the structured forms and the plain table;
// its JSON keys are what the activation reads back from a configuration.
#include "cli/qordex_applog.h"
#include "cmdlib/cmdlib_fwupdate.h"
#include "common/maintenance/qordex_fwupdate.h"
#include "common/qordex_handler_run.h"
#include "common/qordex_tree_read.h"

// Asks a drive for its firmware slots and turns the answer into a log entry, a result tree and a
// hex dump. CliCmdFirmwareInfo::execute does all the talking to the drive and stores the tree in
// m_root and the dump in m_hexText. The output methods only read these two, so they need an
// earlier execute. The function that fills the tree and the one that prints the table share no
// data but the tree, and they have to agree on its labels.
#define QOR_STATUS_UNIT "qordex_fwupdate"

namespace QordexHandlers {

using namespace DezozuDevlib;
using QordexCmdlib::QorDexFwInfo;

namespace {

// Writes to the log only. The readable part comes from info, the dump straight from the query's
// raw buffers, so the query must have been executed already.
void logSlotInfo(QorDexFwInfo& query, const _QorFwInfo& info) {
  // The named string keeps the pointer in id valid until the last use at the end of the function.
  const std::string deviceId = query.getDeviceId();
  const char* id = deviceId.c_str();
  applog_print_log("\nFirmware slot information on '%s'::\n\n", id);
  applog_print_log("Current firmware revision : %s\n\n", info.revision.c_str());
  applog_print_log("\n%-8s%-10s%s\n", "SLOT", "FW-VER", "READ-ONLY");
  for (const _QorFwSlot& slot : info.slots)
    applog_print_log("%-8u%-10s%s\n", unsigned(slot.slot), slot.revision.c_str(), slot.read_only ? "Yes" : "No");
  applog_print_log("\nCurrent active slot        : %u\n", unsigned(info.current_slot));
  // Slot 0 stands for no pending slot. Unlike the tree, the log names the next slot even when it
  // equals the current one.
  if (info.next_slot != 0)
    applog_print_log("Slot active after reset    : %u\n", unsigned(info.next_slot));
  else
    applog_print_log("Slot active after reset    : None\n");
  applog_print_log("\nHex-dump of firmware slot information on '%s'::\n\n", id);
  for (auto buffer = query.bufBegin(); buffer != query.bufEnd(); ++buffer) {
    applog_dump_buffer(**buffer);
    applog_print_log("\n");
  }
}

}  // namespace

// Builds from the inside out: entries go into the slot array, the array into the firmware object
// and that into the drive. Each step runs only while status is 0, so a child that was not
// completely filled is not attached. Exceptions are turned into a returned status.
qor_status_t fwupdate_add_status_items(CliContainerItem& root, const std::string& deviceId, const _QorFwInfo& info) {
  try {
    CliContainerItem* drive = nullptr;
    if (qor_status_t status = handlers_add_drive_item(root, deviceId, drive); status != 0) return status;
    CliObjectItem firmware("Firmware status");
    qor_status_t status = firmware.addStr(info.revision, "Current FW rev");
    if (status == 0) status = firmware.addNum(info.current_slot, "Current active slot");
    // The item is present only when a reset would change the slot. With slot 1 active, a next slot
    // of 2 is added, while 0 or 1 is left out. fwupdate_print_slot_table takes the mere presence
    // of the item as a pending activation.
    if (status == 0 && info.next_slot != 0 && info.next_slot != info.current_slot)
      status = firmware.addNum(info.next_slot, "Slot active after reset");
    CliArrayItem slots("Slot");
    for (const _QorFwSlot& slot : info.slots) {
      if (status != 0) break;
      // The entries are elements of an array and so have no name of their own.
      CliObjectItem entry("");
      status = entry.addNum(slot.slot, "Slot no");
      if (status == 0) status = entry.addStr(slot.revision, "FW rev no");
      if (status == 0) status = entry.addBool(slot.read_only != 0, "Read only");
      if (status == 0) status = slots.addItem(&entry);
    }
    if (status == 0) status = firmware.addItem(&slots);
    if (status == 0) status = drive->addItem(&firmware);
    return status;
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

// Prints one block for each drive found in the tree. The values are looked up by label, so a label
// changed in fwupdate_add_status_items has to be changed here too, or the drive or row is silently
// left out.
void fwupdate_print_slot_table(FILE* destination, const CliContainerItem& root) {
  const CliContainerItem* drives = tree_find_array(&root, "drive");
  for (unsigned i = 0; drives != nullptr && i < drives->childCount(); ++i) {
    const CliContainerItem* drive = tree_object_at(drives, i);
    const CliStrItem* id = tree_find_str(drive, "Physical Drive");
    const CliContainerItem* status = tree_find_object(drive, "Firmware status");
    const CliStrItem* revision = tree_find_str(status, "Current FW rev");
    const CliNumItem* active = tree_find_num(status, "Current active slot");
    // These three values are required, and a drive without one of them is skipped. A missing slot
    // array only costs the table.
    if (id == nullptr || revision == nullptr || active == nullptr) continue;
    applog_fprint(destination, "\nFirmware slot information on '%s'::\n\n", id->value.c_str());
    applog_fprint(destination, "Current firmware version : %s\n\n", revision->value.c_str());
    if (const CliContainerItem* slots = tree_find_array(status, "Slot")) {
      applog_fprint(destination, "%-8s%-10s%s\n", "SLOT", "FW-VER", "READ-ONLY");
      applog_fprint(destination, "---------------------------\n");
      for (unsigned n = 0; n < slots->childCount(); ++n) {
        const CliContainerItem* slot = tree_object_at(slots, n);
        const CliNumItem* number = tree_find_num(slot, "Slot no");
        const CliStrItem* slotRevision = tree_find_str(slot, "FW rev no");
        const CliBoolItem* readOnly = tree_find_bool(slot, "Read only");
        if (number == nullptr || slotRevision == nullptr || readOnly == nullptr) continue;
        applog_fprint(destination, "%-8llu%-10s%s\n", (unsigned long long)number->value, slotRevision->value.c_str(),
                      readOnly->value ? "Yes" : "No");
      }
    }
    applog_fprint(destination, "\nCurrent active slot        : %llu\n\n", (unsigned long long)active->value);
    if (const CliNumItem* pending = tree_find_num(status, "Slot active after reset"))
      applog_fprint(destination, "Firmware activation is pending on slot %llu. Reboot is required.\n",
                    (unsigned long long)pending->value);
    applog_fprint(destination, "\n");
  }
}

CliCmdFirmwareInfo::CliCmdFirmwareInfo(const CliOptionMap& options)
    : CliCmdPropRead("firmware_info:Firmware Status", options), m_root(kHandlersApplicationName) {}

// Can be called again on the same object: the tree and its status are reset first, so the drives
// of an earlier run do not pile up in m_root.
qor_status_t CliCmdFirmwareInfo::execute(bool) {
  m_root.clear();
  m_outputStatus = 0;
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexFwInfo query(m_deviceId, 0);
    handlers_log_cmd_dev_property(query);
    qor_status_t status = query.execute();
    if (status != 0) return status;
    // A plain copy of the answer, shared by the log and the tree. It is needed only until the tree
    // is built.
    _QorFwInfo info;
    info.revision = query.currFwRev();
    info.current_slot = query.currSlot();
    info.next_slot = query.nextSlot();
    info.slots.assign(query.slotBegin(), query.slotEnd());
    logSlotInfo(query, info);
    // Empties the text of an earlier run; otherwise the new dump would be appended to it.
    m_hexText.str("");
    // Each buffer is dumped into a stream of its own, so format flags set during a dump do not
    // carry over to m_hexText.
    for (auto buffer = query.bufBegin(); buffer != query.bufEnd(); ++buffer) {
      std::stringstream dump;
      (*buffer)->hexDump(dump);
      m_hexText << dump.str() << "\n";
    }
    // A tree that could not be built is no failure of the query: execute still returns 0, and
    // print reports the problem through m_outputStatus.
    m_outputStatus = fwupdate_add_status_items(m_root, query.getDeviceId(), info);
    return 0;
  });
  return m_status;
}

// After a failed query this returns 0 and prints nothing, since m_outputStatus is still 0; after a
// failed tree it returns the tree's status.
qor_status_t CliCmdFirmwareInfo::print(FILE* destination) {
  if (m_status != 0 || m_outputStatus != 0) return m_outputStatus;
  std::string hex = "\nHex-dump of firmware slot information on '" + m_deviceId + "'::\n\n" + m_hexText.str();
  return handlers_print_tree_or_text(m_root, m_outputFormat, destination, QOR_LIB_STATUS(1), hex,
                                     [&] { fwupdate_print_slot_table(destination, m_root); });
}

// Copies the stored tree, so the drive is not asked again.
qor_status_t CliCmdFirmwareInfo::buildOutput(CliContainerItem& container) { return m_root.copyChildrenTo(&container); }

}  // namespace QordexHandlers
