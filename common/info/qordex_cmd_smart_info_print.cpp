// The printed forms of smart info: the hex text, or the plain tables read
// back from the result tree (entries under "Errors" are not shown).
#include <string>

#include "cli/qordex_applog.h"
#include "common/info/qordex_cmd_smart_info.h"
#include "common/qordex_handler_run.h"
#include "common/qordex_tree_read.h"

// Turns the finished result tree into output. print hands the tree, the hex text and printPlain to
// handlers_print_tree_or_text together with the wanted format. printPlain walks the drives in
// m_root and calls printKindTable for the attributes, then the events, then the statistics,
// finding each array by its kindName. Nothing is read from a drive here, so execute must have
// filled m_root and m_hexText before.
#define QOR_STATUS_UNIT "qordex_devinfo"

namespace QordexHandlers {

namespace {

const std::string kRule(126, '-');

// One kind's table; withNamespace heads it with the namespace id.
void printKindTable(FILE* destination, const CliContainerItem& items, bool withNamespace, uint64_t namespaceId) {
  if (withNamespace)
    applog_fprint(destination, "\n%s for namespace '0x%08x'\n", items.key.c_str(), unsigned(namespaceId));
  else
    applog_fprint(destination, "\n%s\n", items.key.c_str());
  applog_fprint(destination, "%s\n", kRule.c_str());
  // Counts printed rows, not children, so an array whose entries are all incomplete also ends as
  // "Not available".
  unsigned rows = 0;
  for (unsigned i = 0; i < items.childCount(); ++i) {
    const CliContainerItem* entry = tree_object_at(&items, i);
    const CliStrItem* id = tree_find_str(entry, "id");
    const CliStrItem* field = tree_find_str(entry, "field");
    const CliNumItem* value = tree_find_num(entry, "value");
    if (id == nullptr || field == nullptr || value == nullptr) continue;
    char label[256];
    // Labels are cut to 255 characters. The 85 in the row format only pads: a label longer than
    // that is not shortened by it and moves the value to the right.
    std::snprintf(label, sizeof label, "%s [%s]", field->value.c_str(), id->value.c_str());
    auto number = (unsigned long long)value->value;
    // The value 26 is shown as 26 (0x1A).
    applog_fprint(destination, "%-85s : %llu (0x%llX)\n", label, number, number);
    ++rows;
  }
  if (rows == 0) applog_fprint(destination, "Not available\n");
  applog_fprint(destination, "%s\n", kRule.c_str());
}

}  // namespace

qor_status_t CliCmdSmartInfo::print(FILE* destination) {
  return handlers_print_tree_or_text(m_root, m_outputFormat, destination, QOR_LIB_STATUS(1), m_hexText.str(),
                                     [&] { printPlain(destination); });
}

void CliCmdSmartInfo::printPlain(FILE* destination) {
  const CliContainerItem* drives = tree_find_array(&m_root, "drive");
  for (unsigned i = 0; drives != nullptr && i < drives->childCount(); ++i) {
    const CliContainerItem* drive = tree_object_at(drives, i);
    if (drive == nullptr) continue;
    applog_fprint(destination, "::Device info for %s::\n", tree_text(drive, "Physical Drive").c_str());
    const char* attributes = kindName(kKindAttributes);
    // addKindItems stores the attributes either inside a namespace array or directly under the
    // drive, and each branch covers one of these places. A run without attributes has neither and
    // prints no table.
    if (const CliContainerItem* namespaces = tree_find_array(drive, "namespace"); namespaces != nullptr) {
      for (unsigned n = 0; n < namespaces->childCount(); ++n) {
        const CliContainerItem* entry = tree_object_at(namespaces, n);
        const CliNumItem* nsid = tree_find_num(entry, "nsid");
        const CliContainerItem* items = tree_find_array(entry, attributes);
        if (nsid == nullptr || items == nullptr) continue;
        printKindTable(destination, *items, true, nsid->value);
        applog_fprint(destination, "\n");
      }
    } else if (const CliContainerItem* items = tree_find_array(drive, attributes); items != nullptr) {
      printKindTable(destination, *items, false, 0);
      applog_fprint(destination, "\n");
    }
    if (const CliContainerItem* events = tree_find_array(drive, kindName(kKindEvents)); events != nullptr) {
      printKindTable(destination, *events, false, 0);
      // The warning goes to the error output and not to destination, so a table written to a file
      // does not carry it.
      if (tree_find_str(drive, "Warning") != nullptr)
        applog_print_err("\nWarning: Event log(s) reset failed on device.\n");
      applog_fprint(destination, "\n");
    }
    const CliContainerItem* statistics = tree_find_array(drive, kindName(kKindStatistics));
    // One run stores at most one of the two statistics arrays, so looking for the second only when
    // the first is absent loses nothing.
    if (statistics == nullptr) statistics = tree_find_array(drive, kindName(kKindSsdStatistics));
    if (statistics != nullptr) {
      printKindTable(destination, *statistics, false, 0);
      applog_fprint(destination, "\n");
    }
  }
}

}  // namespace QordexHandlers
