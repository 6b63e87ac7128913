// The plain forms of the query: the drive table and the detailed listing,
// both read back from the result tree.
#include <strings.h>

#include <string>

#include "cli/qordex_applog.h"
#include "common/info/qordex_cmd_query.h"
#include "common/info/qordex_cmd_query_items.h"
#include "common/qordex_tree_read.h"

namespace QordexHandlers {

namespace {

// Prints the finished query tree in two plain layouts: a table with one row for a drive, and a
// listing with one line for an item. Both only read m_root, so the query has to have filled it
// first. The table asks for fixed fields by key, while the listing walks the stored items in
// order, so a newly added item appears in the listing by itself but needs its own column in the
// table. In both, the RAID note is shown as an asterisk on the transport type and a footnote.
const std::string kTableRule(126, '-');
const std::string kDetailRule(70, '-');

bool hasRaidNote(const CliContainerItem* query) { return tree_text(query, "Note") == kRaidNote; }

}  // namespace

unsigned CliCmdDevQuery::printTable(FILE* destination) {
  const CliContainerItem* drives = tree_find_array(&m_root, "drive");
  if (drives == nullptr) {
    applog_fprint(destination, "%s\n", kNoSupportedDevice);
    return 0;
  }
  applog_fprint(destination, "\n%-18s%-12s%-10s%-40s%-31s%-10s%-10s", "PHYSICAL-DRIVE", "UNIT-STATUS", "FW-VER", "MODEL-NUMBER",
                "SERIAL-NUMBER", "TRANSPORT", "DEV-TYPE");
  applog_fprint(destination, "\n%s", kTableRule.c_str());
  // Set once for the whole table, so several marked drives share one footnote under the last row.
  bool marked = false;
  for (unsigned i = 0; i < drives->childCount(); ++i) {
    const CliContainerItem* drive = tree_object_at(drives, i);
    if (drive == nullptr) continue;
    std::string name = tree_text(drive, "Physical drive");
    const CliContainerItem* query = tree_find_object(drive, "Query");
    std::string transport = tree_text(query, "Transport type");
    if (hasRaidNote(query)) {
      transport += "*";
      marked = true;
    }
    // Tested before the unit status, because a locked drive gets a short row of name and fixed
    // text in place of the columns.
    if (tree_find_typed(query, "Locked", CLI_ITEM_STR) != nullptr) {
      applog_fprint(destination, "\n%-18s%s\n", name.c_str(), kDeviceLockedText);
      continue;
    }
    if (tree_text(query, "Unit status") == kNotIdentified) {
      // The reason spans the identity columns; transport and type stay in
      // theirs.
      std::string reason = std::string(kNotIdentified) + ": " + tree_text(query, "Reason");
      // The reason takes the width of the four columns it replaces, 12 + 10 + 40 + 31 = 93, which
      // keeps transport and type under their headings.
      applog_fprint(destination, "\n%-18s%-93s%-10s%-10s\n", name.c_str(), reason.c_str(), transport.c_str(),
                    tree_text(query, "Dev type").c_str());
      continue;
    }
    applog_fprint(destination, "\n%-18s%-12s%-10s%-40s%-31s%-10s%-10s\n", name.c_str(),
                  tree_text(query, "Unit status").c_str(), tree_text(query, "Firmware Version").c_str(),
                  tree_text(query, "Model Number").c_str(), tree_text(query, "Serial number").c_str(),
                  transport.c_str(), tree_text(query, "Dev type").c_str());
  }
  if (marked) applog_fprint(destination, "\n* %s\n", kRaidNote);
  applog_fprint(destination, "\n");
  // This counts the children of the root, not the rows printed.
  return m_root.childCount();
}

unsigned CliCmdDevQuery::printDetail(FILE* destination) {
  const CliItem* first = m_root.childAt(0);
  // The container test must come before the cast below, which is valid only for a container item.
  if (first == nullptr || first->key == "Error" || !first->isContainer()) {
    applog_fprint(destination, "%s\n", kNoSupportedDevice);
    return 0;
  }
  const auto* drives = static_cast<const CliContainerItem*>(first);
  for (unsigned i = 0; i < drives->childCount(); ++i) {
    const CliContainerItem* drive = tree_object_at(drives, i);
    if (drive == nullptr) continue;
    if (const CliStrItem* name = tree_find_str(drive, "Physical drive"); name != nullptr) {
      applog_fprint(destination, "%s\n%s\n", name->getValue().c_str(), kDetailRule.c_str());
      const CliContainerItem* query = tree_find_object(drive, "Query");
      // Kept for each drive here, so the footnote follows the drive it belongs to.
      bool marked = false;
      // The locked text replaces the whole item list, and marked stays false, so no footnote
      // follows.
      if (const CliStrItem* locked = tree_find_str(query, "Locked"); locked != nullptr) {
        applog_fprint(destination, "%s.\n", locked->getValue().c_str());
      } else if (query != nullptr) {
        marked = hasRaidNote(query);
        for (unsigned c = 0; c < query->childCount(); ++c) {
          const CliItem* item = query->childAt(c);
          if (strcasecmp(item->key.c_str(), "Note") == 0) continue;
          const char* label = item->key.c_str();
          // The type tag decides which cast is valid. An item of another type, such as a nested
          // container, matches no branch and prints nothing.
          if (item->type == CLI_ITEM_NUM) {
            applog_fprint(destination, "%-55s : %llu\n", label,
                          (unsigned long long)static_cast<const CliNumItem*>(item)->value);
          } else if (item->type == CLI_ITEM_BOOL) {
            applog_fprint(destination, "%-55s : %s\n", label,
                          static_cast<const CliBoolItem*>(item)->value ? "Yes" : "No");
          } else if (item->type == CLI_ITEM_STR) {
            std::string text = static_cast<const CliStrItem*>(item)->getValue();
            // The asterisk goes on a local copy, so the tree keeps the bare transport type for
            // other output forms.
            if (marked && strcasecmp(label, "Transport type") == 0) text += "*";
            applog_fprint(destination, "%-55s : %s\n", label, text.c_str());
          }
        }
      }
      applog_fprint(destination, "%s\n", kDetailRule.c_str());
      if (marked) applog_fprint(destination, "* %s\n", kRaidNote);
    }
    applog_fprint(destination, "\n");
  }
  return m_root.childCount();
}

}  // namespace QordexHandlers
