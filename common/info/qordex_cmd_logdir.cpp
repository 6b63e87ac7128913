/*
 * Reads a drive's log directory and shows it as tables, hex text or a structured tree, and holds
 * the base that the log commands share. Execution opens the drive, stores the hex dump of each
 * buffer and builds a tree whose shape depends on the drive type: GPL and SMART lists for ATA, one
 * SCSI list with sub-pages otherwise. Printing uses only what was stored. The plain tables find
 * their rows by the keys the builders wrote, so a key has to change on both sides at once.
 */
#include "cmdlib/cmdlib_devlogs.h"
#include "common/info/qordex_cmd_logs.h"
#include "common/qordex_handler_run.h"
#include "common/qordex_tree_read.h"

#define QOR_STATUS_UNIT "qordex_devlogs"

namespace QordexHandlers {

using DezozuDevlib::_QorDevLogType;
using QordexCmdlib::QorDexLogDir;

namespace {

// Values of an ATA directory entry: the list it came from.
constexpr uint64_t kGplList = 1;
constexpr uint64_t kSmartList = 2;
// A SCSI sub-page code that stands for all sub-pages of the page.
constexpr uint16_t kAllSubPages = 0xFF;

qor_status_t addAtaEntries(QorDexLogDir& dir, CliContainerItem& logDir) {
  CliArrayItem gpl("GPL");
  CliArrayItem smart("SMART");
  for (auto entry = dir.entryBegin(); entry != dir.entryEnd(); ++entry) {
    // Logs without pages are left out of the listing.
    if (entry->page_count == 0) continue;
    // The entry's value picks the list: 1 goes to GPL, 2 to SMART, and an entry with any other
    // value is dropped.
    CliArrayItem* list = entry->value == kGplList ? &gpl : entry->value == kSmartList ? &smart : nullptr;
    if (list == nullptr) continue;
    CliObjectItem row("");
    qor_status_t status = row.addStr(entry->name, "Page Name");
    if (status == 0) status = row.addNum(entry->id, "Log Page", true);
    if (status == 0) status = row.addNum(entry->page_count, "Page Count", true);
    if (status == 0) status = list->addItem(&row);
    if (status != 0) return status;
  }
  // An empty list is not added, so readers of the tree must expect either array to be absent. GPL
  // comes before SMART, which is also the order of the printed tables.
  if (gpl.childCount() > 0)
    if (qor_status_t status = logDir.addItem(&gpl); status != 0) return status;
  if (smart.childCount() > 0) return logDir.addItem(&smart);
  return 0;
}

// A page with several sub-pages, none of them "all", names each one after
// the page with a running number.
qor_status_t addScsiEntries(QorDexLogDir& dir, CliContainerItem& logDir) {
  CliArrayItem scsi("SCSI");
  for (auto entry = dir.entryBegin(); entry != dir.entryEnd(); ++entry) {
    // Only the last sub-page is tested for the "all" code. A page "X" with sub-pages 0, 1, 2 gives
    // "X_1", "X_2", "X_3"; with 0 and 0xFF it gives "X" and "X Subpages". The number is a
    // position, not the sub-page code. A page without sub-pages gives no row.
    bool numbered = entry->sub_ids.size() >= 2 && entry->sub_ids.back() != kAllSubPages;
    unsigned counter = 1;
    for (uint16_t subPage : entry->sub_ids) {
      // snprintf cuts a longer name to 255 characters and still terminates it.
      char name[256];
      if (subPage == kAllSubPages)
        std::snprintf(name, sizeof name, "%s Subpages", entry->name.c_str());
      else if (numbered)
        std::snprintf(name, sizeof name, "%s_%u", entry->name.c_str(), counter++);
      else
        std::snprintf(name, sizeof name, "%s", entry->name.c_str());
      CliObjectItem row("");
      qor_status_t status = row.addStr(name, "Page Name");
      if (status == 0) status = row.addNum(entry->id, "Log Page", true);
      if (status == 0) status = row.addNum(subPage, "Sub Page", true);
      if (status == 0) status = scsi.addItem(&row);
      if (status != 0) return status;
    }
  }
  return scsi.childCount() > 0 ? logDir.addItem(&scsi) : 0;
}

// The "Log directory" object is added even when it holds no list, as happens for a drive that is
// neither ATA nor SCSI. The plain print then shows the heading alone.
qor_status_t buildTree(QorDexLogDir& dir, CliRootItem& root, const std::string& deviceId) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t status = handlers_add_drive_item(root, deviceId, drive); status != 0) return status;
  CliObjectItem logDir("Log directory");
  qor_status_t status = 0;
  if (dir.getDeviceType() == OSL_DEV_ATA)
    status = addAtaEntries(dir, logDir);
  else if (dir.getDeviceType() == OSL_DEV_SCSI)
    status = addScsiEntries(dir, logDir);
  if (status != 0) return status;
  return drive->addItem(&logDir);
}

// Ignores case because the builders store "SCSI", "GPL" and "SMART" while the print code asks in
// lower case. A null item matches nothing.
bool keyIs(const CliItem* item, const char* key) { return item != nullptr && strcasecmp(item->key.c_str(), key) == 0; }

// One plain table: its title, header line, rule and row layout, and the key
// of the number in its third column.
struct TableLayout {
  const char* title;
  const char* header;
  const char* secondHeading;
  const char* thirdHeading;
  const char* thirdKey;
  // Must take a string, an unsigned long long, a string and an unsigned long long, in this order,
  // since printTable passes the same arguments for each layout.
  const char* row;
  // The full table width: 50 + 8 + 8 for "SUB PAGE" makes 66, and 50 + 14 + 10 for "PAGE COUNT"
  // makes 74.
  size_t ruleLength;
};

constexpr TableLayout kScsiTable{"SCSI Log Directory", "%-50s%-8s%s\n", "PAGE", "SUB PAGE", "Sub Page",
                                 "%-50s0x%-02llX%4s0x%-02llX\n", 66};
constexpr TableLayout kGplTable{"GPL Directory", "%-50s%-14s%s\n", "LOG ADDRESS", "PAGE COUNT", "Page Count",
                                "%-50s0x%02llX%10s%llu\n", 74};
// Everything but the title is taken from the GPL layout, so a change there moves both tables.
constexpr TableLayout kSmartTable{"SMART Log Directory", kGplTable.header, kGplTable.secondHeading,
                                  kGplTable.thirdHeading, kGplTable.thirdKey, kGplTable.row, kGplTable.ruleLength};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The formats come from the layout, so the compiler cannot check them against the arguments; the
// warning is switched off for this function only.
void printTable(FILE* out, const CliContainerItem* rows, const TableLayout& layout) {
  std::string rule(layout.ruleLength, '-');
  applog_fprint(out, "%s\n", layout.title);
  applog_fprint(out, layout.header, "PAGE NAME", layout.secondHeading, layout.thirdHeading);
  applog_fprint(out, "%s\n", rule.c_str());
  for (unsigned i = 0; i < rows->childCount(); ++i) {
    const CliContainerItem* row = tree_object_at(rows, i);
    const CliStrItem* name = tree_find_str(row, "Page Name");
    const CliNumItem* page = tree_find_num(row, "Log Page");
    const CliNumItem* third = tree_find_num(row, layout.thirdKey);
    // A row lacking its name or one of its numbers is skipped, not printed in part.
    if (name == nullptr || page == nullptr || third == nullptr) continue;
    // The single blank is padded by the row format to fill the gap between the numbers. For SCSI,
    // "0x" with two digits plus 4 columns makes the 8 of the header.
    applog_fprint(out, layout.row, name->value.c_str(), (unsigned long long)page->value, " ",
                  (unsigned long long)third->value);
  }
  applog_fprint(out, "%s\n\n", rule.c_str());
}
#pragma GCC diagnostic pop

void printPlain(FILE* out, const CliRootItem& root) {
  const CliContainerItem* drives = tree_find_array(&root, "drive");
  for (unsigned i = 0; drives != nullptr && i < drives->childCount(); ++i) {
    const CliContainerItem* drive = tree_object_at(drives, i);
    const CliStrItem* id = tree_find_str(drive, "Physical drive");
    const CliContainerItem* logDir = tree_find_object(drive, "Log directory");
    if (id == nullptr || logDir == nullptr) continue;
    applog_fprint(out, "\nLog Directory: %s\n", id->value.c_str());
    const CliItem* first = logDir->childCount() > 0 ? logDir->childAt(0) : nullptr;
    // A SCSI list in first place is the whole directory, so the other children are not looked at.
    if (first != nullptr && first->type == CLI_ITEM_ARRAY && keyIs(first, "scsi")) {
      printTable(out, static_cast<const CliContainerItem*>(first), kScsiTable);
      continue;
    }
    for (unsigned n = 0; n < logDir->childCount(); ++n) {
      const CliItem* list = logDir->childAt(n);
      // The type test must come before the cast below, which is valid only for a container.
      if (list->type != CLI_ITEM_ARRAY || !(keyIs(list, "gpl") || keyIs(list, "smart"))) continue;
      printTable(out, static_cast<const CliContainerItem*>(list), keyIs(list, "gpl") ? kGplTable : kSmartTable);
    }
  }
}

}  // namespace

// The prefix joins the front of the name: "internal:Internal Log" becomes "logs_internal:Internal
// Log".
CliCmdDevLogs::CliCmdDevLogs(const std::string& name, const CliOptionMap& options)
    : CliCmdPropRead("logs_" + name, options) {}

// Only the exact texts "gpl" and "sl" select a type. Anything else, a missing option included,
// falls back to automatic choice without an error.
_QorDevLogType CliCmdDevLogs::getLogAccessType() const {
  std::string access = getOption("a", "access", "");
  if (access == "gpl") return DezozuDevlib::QOR_LOG_TYPE_ATA_GPL;
  if (access == "sl") return DezozuDevlib::QOR_LOG_TYPE_ATA_SMART;
  return DezozuDevlib::QOR_LOG_TYPE_AUTO;
}

CliCmdDevLogDir::CliCmdDevLogDir(CliOptionMap& options)
    : CliCmdDevLogs("directory:Logs Directory", options), m_root(kHandlersApplicationName) {}

qor_status_t CliCmdDevLogDir::execute(bool) {
  _QorDevLogType access = getLogAccessType();
  bool dma = isFlagSet("m", "dma");
  bool smartEnable = isFlagSet("e", "sme");
  // Emptied before the drive is opened, so a failed read leaves no drives from an earlier run for
  // buildOutput.
  m_root.clear();
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&] {
    QorDexLogDir dir(m_deviceId, access, smartEnable, dma, 0);
    handlers_log_cmd_dev_property(dir);
    qor_status_t status = dir.execute();
    if (status != 0) return status;
    // From here on the id reported by the directory object is used, so the tree and the hex
    // heading name the same drive.
    m_deviceId = dir.getDeviceId();
    m_hexText.clear();
    m_hexText.str("");
    for (auto buffer = dir.bufferBegin(); buffer != dir.bufferEnd(); ++buffer) {
      applog_dump_buffer(**buffer);
      std::stringstream dump;
      (*buffer)->hexDump(dump);
      m_hexText << dump.str() << "\n";
    }
    return buildTree(dir, m_root, m_deviceId);
  });
  return m_status;
}

qor_status_t CliCmdDevLogDir::print(FILE* destination) {
  if (m_status != 0) return 0;
  return handlers_print_tree(m_root, m_outputFormat, destination, QOR_LIB_STATUS(1), [&](int format) -> qor_status_t {
    // The hex form comes from the text saved during the read; every other format arriving here
    // gets the tables drawn from the tree.
    if (format == CLI_OUTPUT_HEX) {
      applog_fprint(destination, "::Log Directory Buffer(s): %s::\n", m_deviceId.c_str());
      applog_fprint(destination, "%s", m_hexText.str().c_str());
    } else {
      printPlain(destination, m_root);
    }
    return 0;
  });
}

qor_status_t CliCmdDevLogDir::buildOutput(CliContainerItem& container) { return m_root.copyChildrenTo(&container); }

}  // namespace QordexHandlers
