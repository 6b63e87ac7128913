// The smart errors run: the error log or defect lists of one drive, in the
// tree, the hex text and the log.
#include "common/info/qordex_cmd_smart_errors.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "cmdlib/cmdlib_smart.h"
#include "common/qordex_handler_run.h"

// Runs one SMART error query on a drive and keeps the outcome as a result tree, as hex text and,
// on success, as dumps in the log. execute() calls runQuery(), which builds the text and the tree
// whether or not the query worked, so that a failure is shown too. smart_errors_add_items()
// chooses the layout by device type: two defect lists for SCSI, an error log for ATA. It depends
// only on a container and a finished query, not on the command object. The "all" flag extends both
// the hex text and the log of an ATA drive beyond the first record.
#define QOR_STATUS_UNIT "qordex_devinfo"

namespace QordexHandlers {

using DezozuDevlib::_QorSmartErrAta;
using DezozuDevlib::_QorSmartErrCmd;
using QordexCmdlib::QorDexSmartError;

namespace {

constexpr char kErrorKey[] = "SMART errors";
// These two values sort the defects by list_type. A defect with any other value is neither counted
// nor listed.
constexpr uint32_t kPrimaryList = 2;
constexpr uint32_t kGrownList = 1;

struct StateRow {
  unsigned state;
  const char* text;
};
// The numbers have a gap: 5 to 14 are not in the table and are reported as "Reserved", as is
// anything above 15.
constexpr StateRow kStates[] = {
    {0, "Unknown"}, {1, "Sleep"}, {2, "Standby"}, {3, "Active/Idle"}, {4, "Execute SMART offline or self-test"},
    {15, "Vendor specific"},
};

std::string statusMessage(qor_status_t status) {
  char message[256];
  qor_get_status_msg(status, message, sizeof message);
  return message;
}

// The plain printer looks for these same eight keys and skips a command that lacks one, so a key
// renamed here must be renamed in its kCommandKeys too.
qor_status_t addCommand(CliArrayItem& commands, const _QorSmartErrCmd& command, uint32_t number) {
  CliObjectItem entry("");
  qor_status_t added = entry.addHex32(number, "Command number");
  if (added == 0) added = entry.addHex8(command.device_control, "Device Control");
  if (added == 0) added = entry.addHex16(command.feature, "Feature");
  if (added == 0) added = entry.addHex16(command.count, "Count");
  if (added == 0) added = entry.addNum(command.lba, "LBA", true);
  if (added == 0) added = entry.addHex8(command.device, "Device");
  if (added == 0) added = entry.addHex8(command.command, "Command OpCode");
  if (added == 0) added = entry.addHex32(command.timestamp_ms, "Timestamp milliseconds");
  return added == 0 ? commands.addItem(&entry) : added;
}

// Builds the entry from the inside out: the status object, then the command array and its holder,
// each filled completely before it is attached to its parent. The first failed step stops the
// rest, and the entry is not added to the list.
qor_status_t addEntry(CliArrayItem& entries, const _QorSmartErrAta& error, uint32_t counter) {
  CliObjectItem entry("");
  qor_status_t added = entry.addHex32(counter, "Counter");
  CliObjectItem status("ATA status");
  if (added == 0) added = status.addHex8(error.transport, "Transport");
  if (added == 0) added = status.addHex8(error.error, "Error");
  if (added == 0) added = status.addHex16(error.err_count, "Count");
  if (added == 0) added = status.addNum(error.err_lba, "LBA", true);
  if (added == 0) added = status.addHex8(error.err_device, "Device");
  if (added == 0) added = status.addHex8(error.status, "Status");
  if (added == 0) added = status.addStr(smart_errors_device_state_str(error.device_state), "Device state");
  if (added == 0) added = status.addHex16(error.life_hours, "Life timestamp hours");
  if (added == 0) added = entry.addItem(&status);
  CliObjectItem previous("Previous commands");
  CliArrayItem commands("command");
  // The record holds at most five commands, whatever its count says.
  unsigned count = std::min<unsigned>(error.command_count, std::size(error.commands));
  // The limited count is stored, not the record's own: a record claiming 9 commands gives a count
  // of 5 and commands numbered 1 to 5. At most 5 also means the cast to one byte loses nothing.
  if (added == 0) added = previous.addHex8(uint8_t(count), "Count");
  for (unsigned i = 0; added == 0 && i < count; ++i) added = addCommand(commands, error.commands[i], i + 1);
  if (added == 0) added = previous.addItem(&commands);
  if (added == 0) added = entry.addItem(&previous);
  return added == 0 ? entries.addItem(&entry) : added;
}

}  // namespace

// The returned text is a string literal, so callers may keep the pointer and must not free it.
const char* smart_errors_device_state_str(unsigned state) {
  for (const StateRow& row : kStates)
    if (row.state == state) return row.text;
  return "Reserved";
}

CliCmdSmartErrors::CliCmdSmartErrors(CliOptionMap& options)
    : CliCmdPropRead("smart_errors:SMART Errors", options), m_root(kHandlersApplicationName) {}

qor_status_t CliCmdSmartErrors::execute(bool) {
  std::string deviceId = m_deviceId;
  // The tree starts empty on each run, so it holds only the drive queried now.
  m_root.clear();
  qor_status_t status = runQuery(deviceId);
  if (status == 0)
    m_succeeded = true;
  else if (m_status == 0)
    m_status = status;
  return m_succeeded ? 0 : m_status.load();
}

// Ownership passes to runQuery(), which holds the query in a unique_ptr; an override has to return
// an object made with new.
QorDexSmartError* CliCmdSmartErrors::newQuery(const std::string& deviceId) { return new QorDexSmartError(deviceId, 0); }

qor_status_t CliCmdSmartErrors::runQuery(std::string deviceId) {
  // Declared outside the guarded call because the hex text and the tree are built from it
  // afterwards. It stays null when the query could not be created.
  std::unique_ptr<QorDexSmartError> query;
  qor_status_t status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    query.reset(newQuery(deviceId));
    // From here on the id is the one the query reports. The lambda captures by reference, so the
    // hex text and the tree use it as well.
    deviceId = query->getDeviceId();
    handlers_log_dev_property(query->getDevProperty());
    qor_status_t result = query->execute();
    if (result == 0)
      for (auto buffer = query->bufBegin(); buffer != query->bufEnd(); ++buffer) applog_dump_buffer(**buffer);
    return result;
  });
  addHexText(deviceId, status, query.get());
  // The run's answer is the query's; a tree that could not be filled shows
  // what it holds.
  try {
    addErrorItems(deviceId, status, query.get());
  } catch (...) {
  }
  return status;
}

void CliCmdSmartErrors::addHexText(const std::string& deviceId, qor_status_t status, QorDexSmartError* query) {
  m_hexText << "::SMART error information '" << deviceId << "'::\n";
  if (status != 0) {
    m_hexText << "[Error: " << statusMessage(status) << "]\n\n";
    return;
  }
  // A successful query without data still gets the dump of an empty buffer, so its heading does
  // not stand alone.
  if (query == nullptr || query->bufCount() == 0) {
    std::stringstream dump;
    DezozuDevlib::QorBuffer empty;
    empty.hexDump(dump);
    m_hexText << dump.str() << "\n";
    return;
  }
  // The first buffer always; the others only for every entry of an ATA log
  // (a SAS drive's lists are complete in its first).
  bool all = isFlagSet("a", "all") && query->getDeviceType() != OSL_DEV_SCSI;
  for (auto buffer = query->bufBegin(); buffer != query->bufEnd(); ++buffer) {
    std::stringstream dump;
    (*buffer)->hexDump(dump);
    m_hexText << dump.str() << "\n";
    if (!all) break;
  }
}

qor_status_t CliCmdSmartErrors::addErrorItems(const std::string& deviceId, qor_status_t status,
                                              QorDexSmartError* query) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t added = handlers_add_drive_item(m_root, deviceId, drive); added != 0) return added;
  // No "Defect type" is added here after a failure, and the plain printer passes over a drive
  // without one.
  if (status != 0) return handlers_add_error_item(*drive, status, kErrorKey);
  if (query == nullptr) return 0;
  return smart_errors_add_items(*drive, *query, isFlagSet("a", "all"));
}

namespace {

qor_status_t addDefectLists(CliContainerItem& drive, QorDexSmartError& query) {
  if (qor_status_t added = drive.addStr("scsi", "Defect type"); added != 0) return added;
  // The defects are walked twice because each total is placed ahead of its list. List types 2, 2
  // and 1 give a primary total of 2 and a grown total of 1.
  uint64_t primaryCount = 0;
  uint64_t grownCount = 0;
  for (auto entry = query.errBegin(); entry != query.errEnd(); ++entry) {
    if (entry->defect.list_type == kPrimaryList) ++primaryCount;
    if (entry->defect.list_type == kGrownList) ++grownCount;
  }
  // The printer goes through the children of this object in order and uses their keys as headings,
  // so the key texts and the order of adding show in the output.
  CliObjectItem lists("SCSI LBA defect list");
  CliObjectItem primary("Primary defects");
  CliObjectItem grown("Grown defects");
  CliArrayItem primaryLbas("LBA list");
  CliArrayItem grownLbas("LBA list");
  qor_status_t added = primary.addNum(primaryCount, "total", true);
  if (added == 0) added = grown.addNum(grownCount, "total", true);
  for (auto entry = query.errBegin(); added == 0 && entry != query.errEnd(); ++entry) {
    // The numbers have an empty key because the printer reads them by position in the array.
    if (entry->defect.list_type == kPrimaryList) added = primaryLbas.addNum(entry->defect.defect, "", true);
    if (entry->defect.list_type == kGrownList) added = grownLbas.addNum(entry->defect.defect, "", true);
  }
  if (added == 0) added = primary.addItem(&primaryLbas);
  if (added == 0) added = grown.addItem(&grownLbas);
  if (added == 0) added = lists.addItem(&primary);
  if (added == 0) added = lists.addItem(&grown);
  return added == 0 ? drive.addItem(&lists) : added;
}

qor_status_t addErrorLog(CliContainerItem& drive, QorDexSmartError& query, bool all) {
  if (qor_status_t added = drive.addStr("sata", "Defect type"); added != 0) return added;
  CliObjectItem information("Comprehensive error information");
  CliArrayItem entries("Error entry");
  // The total is what the query holds, not what is added below: with 5 errors and all unset it
  // reads 5 beside a single entry.
  qor_status_t added = information.addNum(query.errCount(), "Total", true);
  // The entries the log holds are its latest few; the drive counts every
  // error, and says so where its log does.
  uint64_t deviceErrors = 0;
  // A nonzero result only leaves this item out. It is not copied to added, so the log is still
  // built.
  if (added == 0 && query.getDeviceErrorCount(deviceErrors) == 0)
    added = information.addNum(deviceErrors, kDeviceErrorCountKey, true);
  // Numbers the entries from 1 in the order the query returns them; it is not read from the drive.
  uint32_t counter = 1;
  for (auto entry = query.errBegin(); added == 0 && entry != query.errEnd(); ++entry, ++counter) {
    added = addEntry(entries, entry->ata, counter);
    if (!all) break;
  }
  if (added == 0) added = information.addItem(&entries);
  return added == 0 ? drive.addItem(&information) : added;
}

}  // namespace

// Expects a query that has already succeeded. For a device type that is neither SCSI nor ATA it
// adds nothing and still returns 0, so a caller cannot take 0 as proof that items exist.
qor_status_t smart_errors_add_items(CliContainerItem& holder, QorDexSmartError& query, bool all) {
  switch (query.getDeviceType()) {
    case OSL_DEV_SCSI:
      return addDefectLists(holder, query);
    case OSL_DEV_ATA:
      return addErrorLog(holder, query, all);
    default:
      return 0;
  }
}

}  // namespace QordexHandlers
