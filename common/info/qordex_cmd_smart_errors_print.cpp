// The printed forms of smart errors: the hex text, or the plain defect
// lists and error log read back from the result tree.
#include <string>

#include "cli/qordex_applog.h"
#include "common/info/qordex_cmd_smart_errors.h"
#include "common/qordex_handler_run.h"
#include "common/qordex_tree_read.h"

// Prints the stored results of a smart errors run from its tree or hex text, with no access to the
// drive. print() leaves the choice of form to a shared helper and supplies printPlain() for the
// plain one, which picks the defect list or the error log printer by each drive's "Defect type".
// The error log printer takes just an information object, so it can also be called without a
// command object. The keys used here must match those the tree was built with, since a record that
// lacks a needed field is skipped, not printed in part.
#define QOR_STATUS_UNIT "qordex_devinfo"

namespace QordexHandlers {

namespace {

const std::string kListRule(67, '-');
const std::string kEntryRule(61, '-');
// An LBA takes 16 digits and a space, so four make 4 x 17 = 68 columns with the last one blank,
// which matches the rule of 67.
constexpr unsigned kLbasPerLine = 4;

// The numbers keyed keys of object, all of them or none.
template <size_t N>
bool numbersOf(const CliContainerItem* object, const char* const (&keys)[N], unsigned long long (&values)[N]) {
  // N comes from both arrays, so a key list and a value array of different lengths do not compile.
  // When a key is missing, the values before it have already been written, so the caller must not
  // use the array after false.
  for (size_t i = 0; i < N; ++i) {
    const CliNumItem* number = tree_find_num(object, keys[i]);
    if (number == nullptr) return false;
    values[i] = number->value;
  }
  return true;
}

void printDefectLists(FILE* out, const std::string& deviceId, const CliContainerItem& lists) {
  applog_fprint(out, "::SCSI LBA defect list '%s'::\n", deviceId.c_str());
  for (unsigned g = 0; g < lists.childCount(); ++g) {
    const CliContainerItem* group = tree_object_at(&lists, g);
    const CliNumItem* total = tree_find_num(group, "total");
    // Stored as "LBA list", so the lookup has to ignore case for this to be found.
    const CliContainerItem* lbas = tree_find_array(group, "LBA List");
    if (total == nullptr || lbas == nullptr) continue;
    applog_fprint(out, "\n%s\n", kListRule.c_str());
    applog_fprint(out, "Total %s : %u\n", group->key.c_str(), unsigned(total->value));
    applog_fprint(out, "%s\n", kListRule.c_str());
    // Counts printed numbers instead of using the index, so a skipped item does not shorten a
    // line.
    unsigned printed = 0;
    for (unsigned i = 0; i < lbas->childCount(); ++i) {
      const CliItem* lba = lbas->childAt(i);
      if (lba->type != CLI_ITEM_NUM) continue;
      applog_fprint(out, "%016llx ", (unsigned long long)static_cast<const CliNumItem*>(lba)->value);
      if (++printed % kLbasPerLine == 0) applog_fprint(out, "\n");
    }
    // Ends a line that is not full: after 6 numbers 6 % 4 is 2 and a break is still due, while
    // after 8 the loop has already written it.
    if (printed % kLbasPerLine != 0) applog_fprint(out, "\n");
    applog_fprint(out, "\n");
  }
}

// The order fixes the indexes used when printing, v[0] for the transport up to v[6] for the hours.
// The device state is text, so it is not in this list and is fetched separately.
constexpr const char* kStatusKeys[] = {"Transport", "Error", "Count", "LBA", "Device", "Status", "Life timestamp hours"};
// Here too the position is the index, from v[0] for the command number to v[7] for the timestamp;
// a key put in the middle would shift the values under the wrong labels.
constexpr const char* kCommandKeys[] = {"Command number", "Device Control", "Feature", "Count", "LBA",
                                        "Device",         "Command OpCode", "Timestamp milliseconds"};

// The entry's preceding commands; false when none was printed.
bool printCommands(FILE* out, const CliContainerItem* previous) {
  const CliContainerItem* commands = tree_find_array(previous, "Command");
  // Turns true only when a complete command was printed, so a list of unusable entries counts as
  // none and the caller prints its "Unknown" line.
  bool printed = false;
  for (unsigned i = 0; commands != nullptr && i < commands->childCount(); ++i) {
    unsigned long long v[std::size(kCommandKeys)];
    if (!numbersOf(tree_object_at(commands, i), kCommandKeys, v)) continue;
    applog_fprint(out, "    Previous command %llu\n", v[0]);
    applog_fprint(out, "        Device Control            : 0x%llx\n", v[1]);
    applog_fprint(out, "        Feature                   : 0x%llx\n", v[2]);
    applog_fprint(out, "        Count                     : 0x%llx\n", v[3]);
    applog_fprint(out, "        LBA                       : 0x%llx\n", v[4]);
    applog_fprint(out, "        Device                    : 0x%llx\n", v[5]);
    applog_fprint(out, "        Command (OpCode)          : 0x%llx\n", v[6]);
    applog_fprint(out, "        Timestamp (milliseconds)  : %llu\n", v[7]);
    printed = true;
  }
  return printed;
}

}  // namespace

void smart_errors_print_error_log(FILE* out, const std::string& deviceId, const CliContainerItem& information) {
  applog_fprint(out, "::Comprehensive error information '%s'::\n", deviceId.c_str());
  // The total acts as the gate for the rest: without it, only the heading and the closing blank
  // line appear.
  if (const CliNumItem* total = tree_find_num(&information, "total"); total != nullptr) {
    applog_fprint(out, "Total                             : %llu\n", (unsigned long long)total->value);
    // This count is optional in the tree, so its absence drops one line and not the log.
    if (const CliNumItem* counted = tree_find_num(&information, kDeviceErrorCountKey); counted != nullptr)
      applog_fprint(out, "Device error count                : %llu\n", (unsigned long long)counted->value);
    const CliContainerItem* entries = tree_find_array(&information, "Error entry");
    for (unsigned i = 0; entries != nullptr && i < entries->childCount(); ++i) {
      const CliContainerItem* entry = tree_object_at(entries, i);
      const CliNumItem* counter = tree_find_num(entry, "Counter");
      const CliContainerItem* status = tree_find_object(entry, "ATA status");
      const CliStrItem* state = tree_find_str(status, "Device state");
      unsigned long long v[std::size(kStatusKeys)];
      // numbersOf() fills v, so v may be read only past this test. An entry without a counter, a
      // state or any of the seven numbers is skipped along with its commands.
      if (counter == nullptr || state == nullptr || !numbersOf(status, kStatusKeys, v)) continue;
      applog_fprint(out, "%s\n", kEntryRule.c_str());
      applog_fprint(out, "Error counter %llu\n", (unsigned long long)counter->value);
      applog_fprint(out, "    ATA Status\n");
      applog_fprint(out, "        Transport                 : 0x%llx\n", v[0]);
      applog_fprint(out, "        Error                     : 0x%llx\n", v[1]);
      applog_fprint(out, "        Count                     : 0x%llx\n", v[2]);
      applog_fprint(out, "        LBA                       : 0x%llx\n", v[3]);
      applog_fprint(out, "        Device                    : 0x%llx\n", v[4]);
      applog_fprint(out, "        Status                    : 0x%llx\n", v[5]);
      applog_fprint(out, "        Device State              : %s\n", state->value.c_str());
      applog_fprint(out, "        Life timestamp (Hours)    : %llu\n", v[6]);
      if (!printCommands(out, tree_find_object(entry, "Previous commands")))
        applog_fprint(out, "    Last command- Unknown\n");
    }
  }
  applog_fprint(out, "\n");
}

qor_status_t CliCmdSmartErrors::print(FILE* destination) {
  return handlers_print_tree_or_text(m_root, m_outputFormat, destination, QOR_LIB_STATUS(1), m_hexText.str(),
                                     [&] { printPlain(destination); });
}

void CliCmdSmartErrors::printPlain(FILE* destination) {
  const CliContainerItem* drives = tree_find_array(&m_root, "drive");
  for (unsigned i = 0; drives != nullptr && i < drives->childCount(); ++i) {
    const CliContainerItem* drive = tree_object_at(drives, i);
    const CliStrItem* name = tree_find_str(drive, "Physical drive");
    const CliStrItem* type = tree_find_str(drive, "Defect type");
    // A drive whose query failed has no defect type from this command and so prints nothing in the
    // plain form.
    if (name == nullptr || type == nullptr) continue;
    // The comparison is exact, so it depends on the lower-case "scsi" and "sata" written when the
    // tree was built. Any other text prints nothing.
    if (type->value == "scsi") {
      if (const CliContainerItem* lists = tree_find_object(drive, "SCSI LBA defect list"); lists != nullptr)
        printDefectLists(destination, name->value, *lists);
    } else if (type->value == "sata") {
      if (const CliContainerItem* log = tree_find_object(drive, "Comprehensive error information"); log != nullptr)
        smart_errors_print_error_log(destination, name->value, *log);
    }
  }
}

}  // namespace QordexHandlers
