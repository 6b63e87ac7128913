// The plain tables of the mode reads, printed from their result trees: the
// page directory, and a page's header and parameter rows (or its hex dump
// when the page has no named parameters).
#include "cli/qordex_applog.h"
#include "common/maintenance/qordex_modeparams.h"
#include "common/qordex_tree_read.h"

namespace QordexHandlers {

namespace {

// Turns the stored result trees of the mode reads into fixed-width text tables. Both printers walk
// the root's "drive" array and fetch items by the key strings used when the tree was built. A row
// that lacks an expected item is skipped without a message, so a key renamed on one side makes
// rows disappear. Numbers pass through numberOf, whose cast matches the %llu of the formats. A
// page without parameter rows falls back to the hex text that execute left in m_hexText.
unsigned long long numberOf(const CliNumItem* item) { return (unsigned long long)item->value; }

// A value column of a parameter: its number, or the text that stands for a
// column the drive did not give; null when the row has neither.
const char* columnText(const CliContainerItem* values, const char* key, std::string& text) {
  if (const CliNumItem* number = tree_find_num(values, key)) {
    text = std::to_string(numberOf(number));
    return text.c_str();
  }
  const CliStrItem* missing = tree_find_str(values, key);
  return missing != nullptr ? missing->value.c_str() : nullptr;
}

}  // namespace

void CliCmdModeDir::printPlain(FILE* out) const {
  const CliContainerItem* drives = tree_find_array(&m_root, "drive");
  // A tree without a "drive" array ends the loop at once, and nothing is printed.
  for (unsigned d = 0; drives != nullptr && d < drives->childCount(); ++d) {
    const CliContainerItem* drive = tree_object_at(drives, d);
    const CliStrItem* id = tree_find_str(drive, "Physical drive");
    if (id == nullptr) continue;
    applog_fprint(out, "\n::[%s]:Mode directory::\n", id->value.c_str());
    // The rule below is 76 dashes long: 60 for the name, 8 for the page and 8 for the word
    // "Sub-Page".
    applog_fprint(out, "%-60s%-8s%s\n", "Page name", "Page", "Sub-Page");
    applog_fprint(out, "%s\n", std::string(76, '-').c_str());
    const CliContainerItem* entries = tree_find_array(drive, "Mode directory");
    unsigned printed = 0;
    for (unsigned e = 0; entries != nullptr && e < entries->childCount(); ++e) {
      const CliContainerItem* entry = tree_object_at(entries, e);
      const CliNumItem* page = tree_find_num(entry, "Page");
      const CliNumItem* subPage = tree_find_num(entry, "Subpage");
      const CliStrItem* name = tree_find_str(entry, "Name");
      if (page == nullptr || subPage == nullptr || name == nullptr) continue;
      char pageText[8], subPageText[8];
      // The masks bound the text: a page takes two hex digits (28 gives "0x1C") and a subpage at
      // most four, so "0xFFFF" and its terminator fit the 8 bytes.
      std::snprintf(pageText, sizeof pageText, "0x%02llX", numberOf(page) & 0xFF);
      std::snprintf(subPageText, sizeof subPageText, "0x%02llX", numberOf(subPage) & 0xFFFF);
      applog_fprint(out, "%-60s%-8s%s\n", name->value.c_str(), pageText, subPageText);
      ++printed;
    }
    if (printed != 0) applog_fprint(out, "\n");
  }
}

void CliCmdModeData::printPlain(FILE* out) const {
  const CliContainerItem* drives = tree_find_array(&m_root, "drive");
  for (unsigned d = 0; drives != nullptr && d < drives->childCount(); ++d) {
    const CliContainerItem* drive = tree_object_at(drives, d);
    const CliStrItem* id = tree_find_str(drive, "Physical drive");
    const CliContainerItem* data = tree_find_object(drive, "Mode data");
    const CliStrItem* name = tree_find_str(data, "Name");
    if (id == nullptr || name == nullptr) continue;
    const CliContainerItem* header = tree_find_array(data, "Header");
    const CliContainerItem* parameters = tree_find_array(data, "Parameter");
    const bool hasHeader = header != nullptr && header->childCount() != 0;
    const bool hasParameters = parameters != nullptr && parameters->childCount() != 0;
    // The column headings are printed once for both kinds of rows, and left out when only the hex
    // dump follows.
    if (hasHeader || hasParameters) {
      applog_fprint(out, "\n::[%s]:%s::\n", id->value.c_str(), name->value.c_str());
      applog_fprint(out, "%-82s|%-21s%-25s|\n", "", "", "Values");
      applog_fprint(out, "%-70s%-12s|%-12s%-12s%-12s%-10s| %s\n", "Parameter", "Key name", "Current", "Default",
                    "Saved", "Changeable", "Max value");
      applog_fprint(out, "%s\n", std::string(140, '-').c_str());
    }
    for (unsigned h = 0; hasHeader && h < header->childCount(); ++h) {
      const CliContainerItem* row = tree_object_at(header, h);
      const CliStrItem* key = tree_find_str(row, "Key");
      const CliStrItem* param = tree_find_str(row, "Param");
      const CliNumItem* value = tree_find_num(row, "Value");
      if (key == nullptr || param == nullptr || value == nullptr || tree_find_bool(row, "Changeable") == nullptr)
        continue;
      // "Header:" and its 63 columns make up the 70 of the "Parameter" heading, and the 13 after
      // them cover the 12 of "Key name" plus the bar. The fixed texts stand for columns a
      // read-only item does not have.
      applog_fprint(out, "Header:%-63s%-13s%-12llu%-12s%-12s%-12s%s\n", param->value.c_str(), key->value.c_str(),
                    numberOf(value), "-", "-", "No", "NA");
    }
    // The continue matters: parameters may be null here, and the loop below dereferences it
    // without a test.
    if (!hasParameters) {
      applog_fprint(out, "\n%s: Parsing mode page data for '%s' is not available. Printing hex-dump\n",
                    id->value.c_str(), name->value.c_str());
      applog_fprint(out, "%s", m_hexText.str().c_str());
      continue;
    }
    for (unsigned p = 0; p < parameters->childCount(); ++p) {
      const CliContainerItem* row = tree_object_at(parameters, p);
      const CliStrItem* key = tree_find_str(row, "Key");
      const CliStrItem* param = tree_find_str(row, "Param");
      const CliNumItem* max = tree_find_num(row, "Max");
      const CliContainerItem* values = tree_find_object(row, "Values");
      const CliNumItem* current = tree_find_num(values, "Current value");
      // These strings own the text that defaults and saved may point to, so they have to stay in
      // scope until the row is printed.
      std::string defaultText, savedText;
      const char* defaults = columnText(values, "Default value", defaultText);
      const char* saved = columnText(values, "Saved value", savedText);
      const CliBoolItem* changeable = tree_find_bool(values, "Changeable");
      // "Changeable" is a bool when the drive gave that column and a string when it did not; the
      // row is dropped only if both are missing.
      const CliStrItem* changeableMissing = tree_find_str(values, "Changeable");
      if (key == nullptr || param == nullptr || max == nullptr || current == nullptr || defaults == nullptr ||
          saved == nullptr || (changeable == nullptr && changeableMissing == nullptr))
        continue;
      bool isChangeable = changeable != nullptr && changeable->value;
      // A field that cannot be changed has 0 stored as its "Max", which would read like a real
      // limit, so "NA" is shown instead.
      std::string maxText = isChangeable ? std::to_string(max->value) : "NA";
      // The null test comes first because isChangeable is also false for a column the drive did
      // not give, which must show its own text and not "No".
      const char* changeableColumn =
          changeable == nullptr ? changeableMissing->value.c_str() : isChangeable ? "Yes" : "No";
      applog_fprint(out, "Parameter:%-60s%-13s%-12llu%-12s%-12s%-12s%s\n", param->value.c_str(),
                    key->value.c_str(), numberOf(current), defaults, saved, changeableColumn, maxText.c_str());
    }
    applog_fprint(out, "\n");
  }
}

}  // namespace QordexHandlers
