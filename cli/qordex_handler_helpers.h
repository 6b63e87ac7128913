// Free helpers of the handler layer: the confirmation of destructive
// operations and their countdown, range lists, the names of bus, device and
// media types, the common entries of result trees ("drive", "Channel",
// "non-drive", "Errors"), the library's last error and the success line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_item.h"
#include "devlib/qorlib_devrecords.h"
#include "osl/qor_status.h"

// One range of a range list: first and last value, both included.
using CliRange = std::pair<uint32_t, uint32_t>;
using CliRangeList = std::vector<CliRange>;

// "Do you want to continue? [y/N] " (or [Y/n]) until the answer is y or n in
// either case, or an empty line, which gives the default only when standard
// input is a terminal (no otherwise). The end of input, a closed standard
// input and a read error answer no. A command whose standard output carries
// a JSON or XML document asks on standard error.
bool handlers_confirm(bool defaultYes, bool onStandardError = false);
// Whether a command is asking for consent or counting down before its
// destructive operation (handlers_confirm, handlers_data_loss_countdown):
// nothing of that operation has been sent to the drive yet.
bool handlers_awaiting_start();
// The data-loss warning and a ten-second countdown (one dot a second); a
// termination signal ends the process meanwhile. Shown on standard error
// when asked, as the question.
void handlers_data_loss_countdown(const std::string& deviceId, const std::string& operation,
                                  bool onStandardError = false);
// "1-5,8,0x10": values 0 to 0xFFFF, each alone or as first-last. The ranges
// are sorted and reduced so that no value lies in two of them, then added to
// list (sorted again). The first value that fails, and a range written with
// its larger value first (35), end the parse with its status, reported
// under optionName with what the option takes.
qor_status_t handlers_parse_range_list(const std::string& text, CliRangeList& list, const std::string& optionName);

// A text field of a device record or drive-list entry, which need not end
// with a zero byte.
template <size_t N>
std::string handlers_field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

std::string handlers_media_type_name(unsigned type);
std::string handlers_dev_type_name(unsigned type);
std::string handlers_bus_type_name(unsigned type);

// The drive's identity and capabilities before a command runs, to the log
// file (and the console in verbose mode).
void handlers_log_dev_property(const DezozuDevlib::_QorDevProperty& property);
// The same for the device of a library command (any command with
// getDevProperty(), the IO test command included).
template <class Cmd>
void handlers_log_cmd_dev_property(Cmd& command) {
  handlers_log_dev_property(command.getDevProperty());
}

// Adds an object holding "Physical Drive" = deviceId to the array "drive" of
// tree (made when missing) and hands out the added object. Code 25 when the
// tree holds "drive" as something other than an array.
qor_status_t handlers_add_drive_item(CliContainerItem& tree, const std::string& deviceId, CliContainerItem*& out);
// The same in the array "Channel", with text as "Physical Drive".
qor_status_t handlers_add_channel_item(CliContainerItem& tree, const std::string& text, CliContainerItem*& out);
// An empty object in the array "non-drive".
qor_status_t handlers_add_non_drive_item(CliContainerItem& tree, CliContainerItem*& out);
// The status message under "Errors" keyed by the device id, or as "Error"
// without one; nothing for status 0. Code 20 when the entry exists.
qor_status_t handlers_add_error_item(CliContainerItem& tree, qor_status_t status, const std::string& deviceId);
// The first object of the array "drive", directly in tree or in its object
// "data"; null when there is none.
CliContainerItem* handlers_get_first_drive_item(CliContainerItem* tree);

// The library's last error text, when there is one, to the log file (and
// the console in verbose mode).
void handlers_log_last_error(const std::string& deviceId);
// "<device>: <operation> started|command completed successfully." to the
// log file and, when toDestination, to destination (standard output when
// null).
void handlers_print_success(FILE* destination, const std::string& deviceId, const std::string& operation,
                            bool started, bool toDestination);
// Writes root in format (XML, terse or JSON) to a new file at path, or,
// when that name is taken, at the next free name of it ("-1", "-2" before
// the extension), which path then holds. Code 16 when the file cannot be
// made (the open records why in the event log), 60 when it was not written
// whole; a status thrown while formatting is answered, anything else code 1.
// A file that failed is removed.
qor_status_t handlers_write_tree_file(CliRootItem& root, int format, std::string& path);
// The path of a generated file: "QORDEX_<kind>_<time in seconds>.<extension>"
// in outDir, or alone when outDir is empty.
std::string handlers_generated_file_path(const std::string& outDir, const std::string& kind,
                                         const std::string& extension);
