// The printed forms of smart attr: the hex text, or the plain table read
// back from the result tree.
#include <string>

#include "cli/qordex_applog.h"
#include "common/info/qordex_cmd_smart_attr.h"
#include "common/qordex_handler_run.h"
#include "common/qordex_tree_read.h"

// Prints the results a smart attr run has left in memory, without asking the drive again, so
// execute() has to come first. print() passes the tree, the chosen format and the hex text to a
// shared helper, along with printPlain() as the callback for the plain form. That callback turns
// the attribute array of each drive into a table.
#define QOR_STATUS_UNIT "qordex_devinfo"

namespace QordexHandlers {

namespace {

const std::string kRule(126, '-');
// Heading and rows share this format, so a changed width moves both together.
constexpr char kRowFormat[] = "%-6s%-48s%-12s%-16s%-12s%-17s%-17s\n";

std::string numberText(const CliNumItem& number) {
  char text[64];
  auto value = (unsigned long long)number.value;
  // Decimal first, then hex: 100 becomes 100 [0x64]. The largest 64-bit value needs 20 + 4 + 16 +
  // 1 = 41 characters, well within the buffer.
  std::snprintf(text, sizeof text, "%llu [0x%llX]", value, value);
  return text;
}

}  // namespace

qor_status_t CliCmdSmartAttr::print(FILE* destination) {
  return handlers_print_tree_or_text(m_root, m_outputFormat, destination, QOR_LIB_STATUS(1), m_hexText.str(),
                                     [&] { printPlain(destination); });
}

void CliCmdSmartAttr::printPlain(FILE* destination) {
  const CliContainerItem* drives = tree_find_array(&m_root, "drive");
  for (unsigned i = 0; drives != nullptr && i < drives->childCount(); ++i) {
    const CliContainerItem* drive = tree_object_at(drives, i);
    const CliStrItem* name = tree_find_str(drive, "Physical drive");
    if (name == nullptr) continue;
    applog_fprint(destination, "::SMART attributes for %s::\n", name->value.c_str());
    const CliContainerItem* items = tree_find_array(drive, "SMART attributes");
    if (items == nullptr) continue;
    applog_fprint(destination, "\n");
    applog_fprint(destination, kRowFormat, "ID", "NAME", "FLAG", "RAW VALUE", "VALUE", "WORST VALUE", "THRESHOLD VALUE");
    applog_fprint(destination, "%s\n", kRule.c_str());
    unsigned rows = 0;
    for (unsigned n = 0; n < items->childCount(); ++n) {
      const CliContainerItem* entry = tree_object_at(items, n);
      // The key is stored as "Id" and asked for as "id", so this relies on the tree lookup
      // ignoring case.
      const CliStrItem* id = tree_find_str(entry, "id");
      const CliStrItem* field = tree_find_str(entry, "name");
      const CliNumItem* flag = tree_find_num(entry, "Flag");
      const CliNumItem* raw = tree_find_num(entry, "Raw value");
      const CliNumItem* value = tree_find_num(entry, "Value");
      const CliNumItem* worst = tree_find_num(entry, "Worst value");
      const CliNumItem* threshold = tree_find_num(entry, "Threshold value");
      // A row needs all seven fields, the threshold included; an entry lacking one is left out as
      // a whole.
      if (id == nullptr || field == nullptr || flag == nullptr || raw == nullptr || value == nullptr ||
          worst == nullptr || threshold == nullptr)
        continue;
      char idText[8];
      std::snprintf(idText, sizeof idText, "%s", id->value.c_str());
      applog_fprint(destination, kRowFormat, idText, field->value.c_str(), numberText(*flag).c_str(),
                    numberText(*raw).c_str(), numberText(*value).c_str(), numberText(*worst).c_str(),
                    numberText(*threshold).c_str());
      ++rows;
    }
    // Counts printed rows, not array children, so a list whose entries were all skipped reads the
    // same as an empty one.
    if (rows == 0) applog_fprint(destination, "Not available\n");
    applog_fprint(destination, "%s\n\n", kRule.c_str());
  }
}

}  // namespace QordexHandlers
