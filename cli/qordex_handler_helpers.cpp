// Free helpers of the handler layer.
#include "cli/qordex_handler_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "cli/cli_cmdlib_link.h"
#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "cli/cli_formatter.h"
#include "osl/osl_file.h"
#include "osl/osl_text.h"
#include "osl/osl_time.h"

// Supports command handlers before, during and after a drive operation. Before it, these functions
// ask for consent or count down, parse lists of number ranges and log the drive's properties. For
// results, they find or create entries in an output item tree, with lookups that check an item's
// type before casting it. Afterwards they report success or the last error and write a tree to a
// file. The prompt and the countdown share one atomic counter, which handlers_awaiting_start
// reads; the tree functions that add entries return a status code even where an item call throws.
#define QOR_STATUS_UNIT "qordex_handlers"

namespace {

constexpr unsigned kAnswerSize = 100;
constexpr unsigned kCountdownSeconds = 10;
constexpr uint64_t kRangeMaximum = 0xFFFF;

// While a destructive command asks for consent or counts down, nothing of
// its operation has reached the drive: a termination signal then says so.
std::atomic<int> g_awaitingStart{0};
// Holds the count for one scope, so every return path of the prompt gives it back. A counter,
// unlike a flag, allows waits to overlap: with two under way, the end of one leaves 1 and
// handlers_awaiting_start stays true. Copying is barred because a copy would decrement without
// having incremented.
struct AwaitingStart {
  AwaitingStart() { ++g_awaitingStart; }
  ~AwaitingStart() { --g_awaitingStart; }
  AwaitingStart(const AwaitingStart&) = delete;
  AwaitingStart& operator=(const AwaitingStart&) = delete;
};

// Names by number; numbers missing from a table are "UNKNOWN".
struct TypeName {
  unsigned type;
  const char* name;
};
constexpr TypeName kMediaTypeNames[] = {{1, "SSD"}, {2, "HDD"}};
constexpr TypeName kDevTypeNames[] = {{1, "ATA"}, {2, "SCSI"}};
constexpr TypeName kBusTypeNames[] = {
    {1, "ATA"},  {2, "ATA"},  {3, "SCSI"}, {4, "SCSI"},  {5, "RAID"}, {6, "SCSI"},
    {7, "PCIe"}, {8, "CSMI"}, {9, "RAID"}, {10, "RAID"}, {11, "USB"},
};

template <size_t N>
std::string nameOf(const TypeName (&table)[N], unsigned type) {
  for (const TypeName& row : table)
    if (row.type == type) return row.name;
  return "UNKNOWN";
}

std::string trimmedAnswer(const char* line) {
  return osl_trimmed(line, " \t\r\n\v\f");
}

// Base 0 takes both notations, so "16" and "0x10" give the same value. The upper bound of 0xFFFF
// makes the narrowing cast lossless. A refusal is already reported by common_str_to_num when
// optionName is not empty, so callers just pass the status on; value is then unchanged.
qor_status_t convertRangeValue(const std::string& text, uint32_t& value, const std::string& optionName) {
  uint64_t number = 0;
  qor_status_t status = common_str_to_num(text, number, 0, optionName, kRangeMaximum, 0);
  if (status == 0) value = uint32_t(number);
  return status;
}

// Adds a copy of entry to the array arrayName of tree, making the array when
// it is missing, and hands out the added copy.
qor_status_t addToArray(CliContainerItem& tree, const char* arrayName, const CliObjectItem& entry,
                        CliContainerItem*& out) {
  try {
    CliItem* found = tree.findChild(arrayName);
    if (found == nullptr) {
      CliArrayItem array(arrayName);
      // The entry goes in before the array joins the tree: the tree holds a copy, so a later
      // addition to the local array would not reach it.
      if (qor_status_t status = array.addItem(&entry); status != 0) return status;
      if (qor_status_t status = tree.addItem(&array); status != 0) return status;
      // Looks the array up again to get the tree's own copy; the local one ends with this block.
      found = tree.findChild(arrayName);
      if (found == nullptr) return QOR_LIB_STATUS(1);
    } else {
      if (found->type != CLI_ITEM_ARRAY) return QOR_LIB_STATUS(25);
      if (qor_status_t status = static_cast<CliContainerItem*>(found)->addItem(&entry); status != 0) return status;
    }
    auto* array = static_cast<CliContainerItem*>(found);
    // Relies on addItem appending: with three entries there before, childCount is now 4 and index
    // 3 is the new one. The pointer refers to the item inside the tree, so it must not outlive the
    // tree.
    out = static_cast<CliContainerItem*>(array->childAt(array->childCount() - 1));
    return 0;
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

qor_status_t addPhysicalDriveEntry(CliContainerItem& tree, const char* arrayName, const std::string& text,
                                   CliContainerItem*& out) {
  CliObjectItem entry("");
  if (qor_status_t status = entry.addStr(text, "Physical Drive"); status != 0) return status;
  return addToArray(tree, arrayName, entry, out);
}

// Gives null both for a missing item and for one of another type, so callers need a single check.
// The type test is what makes the downcast valid.
CliContainerItem* asContainer(CliItem* item, int type) {
  return item != nullptr && item->type == type ? static_cast<CliContainerItem*>(item) : nullptr;
}

}  // namespace

bool handlers_awaiting_start() { return g_awaitingStart.load() > 0; }

bool handlers_confirm(bool defaultYes, bool onStandardError) {
  AwaitingStart awaiting;
  auto* print = onStandardError ? applog_print_err : applog_print_out;
  // Only an operator at a terminal can mean the default by pressing Enter.
  // A script's empty line, the end of its input, a closed standard input and
  // a failed read are no answer, and no answer never consents.
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  // Only text that is not recognised asks again. The match is exact apart from surrounding blanks:
  // " y " consents, while "yes" is invalid input and brings the question back.
  for (;;) {
    print("%s [%s] ", "Do you want to continue?", defaultYes ? "Y/n" : "y/N");
    char line[kAnswerSize] = {};
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
      print("\n");
      return false;
    }
    std::string answer = trimmedAnswer(line);
    if (answer.empty()) return terminal && defaultYes;
    if (answer == "y" || answer == "Y") return true;
    if (answer == "n" || answer == "N") return false;
    print("Invalid input! Try again.\n");
  }
}

// Returns nothing, since there is no cancelled result: cancelling means that a signal ends the
// process during the wait. A caller that gets control back goes on with the operation.
void handlers_data_loss_countdown(const std::string& deviceId, const std::string& operation, bool onStandardError) {
  AwaitingStart awaiting;
  auto* print = onStandardError ? applog_print_err : applog_print_out;
  print("\n");
  print("WARNING: OPERATION '%s' MAY CAUSE DATA LOSS on '%s'.\n", operation.c_str(), deviceId.c_str());
  print("Application will wait for '%u seconds' before starting '%s' on device.\n", kCountdownSeconds,
        operation.c_str());
  print(
      "User can cancel the operation in this time frame either by pressing 'CTRL + C' or by sending TERM signal "
      "to process.\n");
  for (unsigned second = 0; second < kCountdownSeconds; ++second) {
    print(".");
    osl_clib_msleep(1000);
  }
  print("\n");
  print("Continuing the operation...\n");
}

// Parses every item into a list of its own first, so a refused item leaves the caller's list
// untouched. An empty item is refused, as in "1,,3", and so is a missing end, as in "5-" or "-5".
// An empty text succeeds and adds nothing.
qor_status_t handlers_parse_range_list(const std::string& text, CliRangeList& list, const std::string& optionName) {
  CliRangeList parsed;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // After a final comma start equals the text's size and the loop ends, so "1,2," is taken like
    // "1,2".
    start = comma == std::string::npos ? text.size() : comma + 1;
    size_t dash = item.find('-');
    CliRange range;
    if (qor_status_t status = convertRangeValue(item.substr(0, dash), range.first, optionName); status != 0)
      return status;
    // A single value becomes a range of one, so "7" is kept as 7 to 7.
    range.second = range.first;
    if (dash != std::string::npos) {
      if (qor_status_t status = convertRangeValue(item.substr(dash + 1), range.second, optionName); status != 0)
        return status;
    }
    // A range written with its larger value first names no value: it is
    // refused rather than sent on with its first value only.
    if (range.first > range.second) {
      common_report_arg_error(QOR_LIB_STATUS(35), optionName, item,
                              "values " + common_range_text(0, kRangeMaximum) +
                                  ", or ranges first-last with first at most last, separated by commas");
      return QOR_LIB_STATUS(35);
    }
    parsed.push_back(range);
  }

  // Sorting by first value lets the pass below compare each range with one number only. The sort
  // is stable, so ranges with the same start keep their typed order: "3,3-9" gives 3 and 4-9,
  // while "3-9,3" gives 3-9 alone.
  std::stable_sort(parsed.begin(), parsed.end(),
                   [](const CliRange& a, const CliRange& b) { return a.first < b.first; });
  // Each value keeps to the first range that holds it.
  int64_t covered = -1;  // the last value held by a kept range
  // For "5-10,1-7,6" the sorted order is 1-7, 5-10, 6. The first is kept and covered becomes 7;
  // 5-10 is trimmed to 8-10 and covered becomes 10; 6 lies within that and is dropped. Touching
  // ranges are not joined. Starting at -1, in a signed 64-bit type, lets a range that begins at 0
  // through.
  for (CliRange range : parsed) {
    if (int64_t(range.second) <= covered) continue;
    if (int64_t(range.first) <= covered) range.first = uint32_t(covered + 1);
    covered = range.second;
    list.push_back(range);
  }
  // The new ranges are already in order; this sort matters when the caller's list held ranges
  // before the call. Those are put in order with the new ones but not checked for overlap with
  // them.
  std::stable_sort(list.begin(), list.end(), [](const CliRange& a, const CliRange& b) { return a.first < b.first; });
  return 0;
}

std::string handlers_media_type_name(unsigned type) { return nameOf(kMediaTypeNames, type); }
std::string handlers_dev_type_name(unsigned type) { return nameOf(kDevTypeNames, type); }
std::string handlers_bus_type_name(unsigned type) { return nameOf(kBusTypeNames, type); }

void handlers_log_dev_property(const DezozuDevlib::_QorDevProperty& p) {
  const std::string rule(70, '-');
  // Passes each value through osl_log_safe here, so a row added through line or flag cannot skip
  // that step for text the drive supplied.
  auto line = [](const char* label, const std::string& value) {
    applog_print_verbose("%-55s : %s\n", label, osl_log_safe(value).c_str());
  };
  auto flag = [&](const char* label, bool set) { line(label, set ? "Yes" : "No"); };
  applog_print_verbose("Device property before command execution [%s]\n",
                       osl_log_safe(handlers_field_text(p.dev_id)).c_str());
  applog_print_verbose("%s\n", rule.c_str());
  line("Firmware Version", handlers_field_text(p.fw_rev));
  line("Unit Status", p.unit_ready != 0 ? "Ready" : "Not ready");
  line("Model Number", handlers_field_text(p.model));
  line("Serial Number", handlers_field_text(p.serial));
  line("Bus type", handlers_bus_type_name(p.bus_type));
  line("Device type", handlers_dev_type_name(p.dev_type));
  line("Transport type", handlers_bus_type_name(p.transport));
  flag("SMART support", p.smart_supported);
  flag("SMART enabled", p.smart_enabled);
  flag("Write Cache support", p.write_cache_supported);
  flag("Write Cache enabled", p.write_cache_enabled);
  flag("Read Cache support", p.read_cache_supported);
  flag("Read Cache enabled", p.read_cache_enabled);
  // Other device types get no security rows at all, rather than rows reading "No".
  if (p.dev_type == OSL_DEV_ATA) {
    flag("Security enabled", p.security_enabled);
    flag("Security locked", p.security_locked);
    flag("Security frozen", p.security_frozen);
  }
  flag("Host-managed", p.zoned != 0);
  applog_print_verbose("%s\n\n", rule.c_str());
}

qor_status_t handlers_add_drive_item(CliContainerItem& tree, const std::string& deviceId, CliContainerItem*& out) {
  return addPhysicalDriveEntry(tree, "drive", deviceId, out);
}

qor_status_t handlers_add_channel_item(CliContainerItem& tree, const std::string& text, CliContainerItem*& out) {
  return addPhysicalDriveEntry(tree, "Channel", text, out);
}

// Unlike the drive and channel entries, this one starts empty, without a "Physical Drive" member;
// the caller fills it through out.
qor_status_t handlers_add_non_drive_item(CliContainerItem& tree, CliContainerItem*& out) {
  return addToArray(tree, "non-drive", CliObjectItem(""), out);
}

// Without a device the message becomes the tree's single "Error" string; with one it goes into the
// object "Errors" under the device's name. The first message wins: a second for the same place
// returns code 20 and changes nothing. Code 25 means that "Errors" exists but is not an object. A
// status of 0 adds nothing and is a success.
qor_status_t handlers_add_error_item(CliContainerItem& tree, qor_status_t status, const std::string& deviceId) {
  if (status == 0) return 0;
  char message[256];
  qor_get_status_msg(status, message, sizeof message);
  try {
    if (deviceId.empty()) {
      if (tree.findChild("Error") != nullptr) return QOR_LIB_STATUS(20);
      return tree.addStr(message, "Error");
    }
    CliItem* errors = tree.findChild("Errors");
    if (errors == nullptr) {
      CliObjectItem empty("Errors");
      if (qor_status_t added = tree.addItem(&empty); added != 0) return added;
      errors = tree.findChild("Errors");
    }
    CliContainerItem* object = asContainer(errors, CLI_ITEM_OBJECT);
    if (object == nullptr) return QOR_LIB_STATUS(25);
    if (object->findChild(deviceId) != nullptr) return QOR_LIB_STATUS(20);
    return object->addStr(message, deviceId);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

CliContainerItem* handlers_get_first_drive_item(CliContainerItem* tree) {
  if (tree == nullptr) return nullptr;
  CliContainerItem* holder = tree;
  // Accepts a tree with the drives under "data" as well as one that holds them directly. Once
  // "data" exists it decides: if it is not an object the result is null, with no second look at
  // the top level.
  if (CliItem* data = tree->findChild("data"); data != nullptr) {
    holder = asContainer(data, CLI_ITEM_OBJECT);
    if (holder == nullptr) return nullptr;
  }
  CliContainerItem* drives = asContainer(holder->findChild("drive"), CLI_ITEM_ARRAY);
  if (drives == nullptr) return nullptr;
  return asContainer(drives->childAt(0), CLI_ITEM_OBJECT);
}

void handlers_log_last_error(const std::string& deviceId) {
  std::string text = osl_log_safe(cli_cmdlib_link().lastError());
  if (text.empty()) return;
  if (deviceId.empty())
    applog_print_verbose("Error description: %s.\n", text.c_str());
  else
    applog_print_verbose("[%s] Error description: %s.\n", deviceId.c_str(), text.c_str());
}

// The log gets the line in every case; toDestination governs only the second copy, which goes to
// standard output when destination is null.
void handlers_print_success(FILE* destination, const std::string& deviceId, const std::string& operation,
                            bool started, bool toDestination) {
  const char* word = started ? "started" : "command completed";
  applog_print_log("\n%s: %s %s successfully.\n\n", deviceId.c_str(), operation.c_str(), word);
  if (!toDestination) return;
  if (destination != nullptr)
    applog_fprint(destination, "\n%s: %s %s successfully.\n\n", deviceId.c_str(), operation.c_str(), word);
  else
    applog_print_out("\n%s: %s %s successfully.\n\n", deviceId.c_str(), operation.c_str(), word);
}

// Only builds the name and creates nothing. The time counts whole seconds, so two calls with the
// same arguments within one second give the same path; uniqueness is left to the step that creates
// the file.
std::string handlers_generated_file_path(const std::string& outDir, const std::string& kind,
                                         const std::string& extension) {
  std::string name = "QORDEX_" + kind + "_" + std::to_string(uint32_t(osl_clib_time(nullptr))) + "." + extension;
  return outDir.empty() ? name : outDir + "/" + name;
}

// The path goes to osl_file_create_unique first and is read again for the removal and the finish,
// so both act on the name it holds after creation.
qor_status_t handlers_write_tree_file(CliRootItem& root, int format, std::string& path) {
  FILE* stream = osl_file_create_unique(path, OSL_FILE_WRITE_TEXT);
  if (stream == nullptr) return QOR_LIB_STATUS(16);
  qor_status_t status = 0;
  // Exceptions are caught here so that the stream is still closed and the file removed when
  // formatting fails.
  try {
    CliFormatterOutput(format).print(root, stream);
  } catch (qor_status_t thrown) {
    status = thrown;
  } catch (...) {
    status = QOR_LIB_STATUS(1);
  }
  // Removes the partial output, and returns the formatting failure rather than the result of the
  // clean-up.
  if (status != 0) {
    osl_file_close(stream);
    osl_file_remove(path.c_str());
    return status;
  }
  // The finishing step's status is the function's result, so a tree that was formatted without
  // error can still end in a failure here.
  return osl_file_finish(stream, path.c_str());
}
