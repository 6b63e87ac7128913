// Small helpers every command uses: the argument-error report, the option
// number conversion, the status print, the blank trimmer and the masking of
// secret option values.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "osl/osl_text.h"
#include "osl/qor_status.h"

// "Argument parsing failed [name: 'value']" for code 35, "[name]" otherwise,
// to the log file and the console. Secret values are masked. takes, when
// given, says what the parameter takes (a range, a list of words): a second
// line "name takes: <takes>" follows.
int common_report_arg_error(qor_status_t status, const std::string& name, const std::string& value,
                            const std::string& takes = {});
// The line "name takes: <takes>" alone, to the log file and the console: for
// a refusal that is no parsing failure (a field, an LBA past the drive's
// end) but names what its parameter takes all the same.
int common_report_takes(const std::string& name, const std::string& takes);
// A refusal of an argument in words of its own ("Erroneous parameter
// description: ..."), as one line to the log file and the console.
int common_report_refusal(const std::string& line);
// The lines of the argument refusal reported last (by the three reports
// above, a takes line joined to the refusal it follows), joined by "; ",
// and forgets them: a run that ends by the refusal gives them as its
// document's error detail, so that a JSON or XML reader learns what the
// console shows. Empty when none was reported since the last take.
std::string common_take_refusal_detail();
// Adds line to the argument refusal reported last, for its error detail
// only: a reason the console tells after the status text (the path a
// refused file or folder argument names, and why).
void common_note_refusal_reason(const std::string& line);

// The values of a range, in the words the takes line of an argument error
// uses: "0 to 255" ("0x0 to 0xFF" in base 16).
std::string common_range_text(uint64_t minimum, uint64_t maximum, int base = 10);

// Converts an option value: base 0 (decimal, or hexadecimal after "0x"),
// 10 or 16; at most 15 decimal or 12 hexadecimal digits after leading zeros;
// the value must print back at the same length and lie in [minimum, maximum]
// (maximum 0 with minimum 0: no upper bound). On failure a non-empty name
// gets the argument-error report, naming the bounds when there are any;
// number is stored only on success.
qor_status_t common_str_to_num(const std::string& value, uint64_t& number, int base,
                               const std::string& name, uint64_t maximum, uint64_t minimum);
// The largest decimal number common_str_to_num takes without an upper
// bound: 15 digits.
inline constexpr uint64_t kCommonLargestDecimal = 999999999999999;

// The status message ("QORERR37: ATA Identify failed").
std::string common_status_text(qor_status_t status);
// The status message line and a line feed, to standard error and the log file.
int common_print_status(qor_status_t status);
// Whether the status's text is about a file or folder ("File open failed",
// "File write failed", "Not a directory", "Invalid binary file", ...): the
// failure it reports is followed by the path it failed on, when one was
// noted.
bool common_is_file_status(qor_status_t status);
// The file or folder that the last failure of this thread to make, open,
// find, read or write one named (osl_file_note_failure), with the system's
// reason, as one line after a status of common_is_file_status or a warning
// of the same kind; false (and nothing printed) when none was noted since
// the last report.
bool common_print_failed_path();
// The same line for a path and a reason the caller holds, and its text
// ("'<path>': <reason>").
void common_print_path_failure(const std::string& path, const std::string& reason);
std::string common_path_failure_text(const std::string& path, const std::string& reason);

// printf into a string, for lines built before they go to a report.
std::string common_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with an argument list, which is left untouched for the caller.
std::string common_vformat(const char* format, va_list args);

// Removes blanks and tabs at both ends of text, in place, and returns a copy.
std::string common_trim(std::string& text);

// What is shown or logged instead of a password or PIN.
inline constexpr char kCommonSecretMask[] = "********";

// A word of the command line without its leading dashes ("--json" gives
// "json"); empty for a word of dashes only ("-", "--", "---").
std::string_view common_without_dashes(std::string_view word);

// True for the options and parameters that carry a secret (the ATA security
// password, the TCG authentication PIN), named by key, short or long name,
// with or without the leading dashes of the command line.
bool common_is_secret(std::string_view name);

// The value as it may be shown or logged: the mask for a non-empty value of
// a secret option, the value itself otherwise.
std::string common_shown_value(std::string_view name, const std::string& value);

// A word of the command line as it may be shown or logged: a secret option
// joined to its value ("--password=x", a form the parser does not take, so
// that the word is echoed as refused) keeps its value masked.
std::string common_shown_argument(const std::string& word);

// A word of the command line (an argument, a value, a path made of one) is
// echoed in CLI.log, the application log and error lines at most this many
// characters long: any length can be typed, and a record must stay a line a
// reader can take in.
inline constexpr size_t kCommonShownWordChars = kOslShownWordChars;
// A path a file error names is echoed whole up to the longest path the
// system takes (PATH_MAX, 4096): the file's own name stands at its end, and
// the operator needs it. Only a longer one, which names no file, is cut.
inline constexpr size_t kCommonShownPathChars = 4096;

// text as it may be echoed (osl_shown_word): log-safe and cut at limit
// characters, "aaaa...(100000 characters)". Mask a secret first
// (common_shown_value).
std::string common_shown_word(std::string_view text, size_t limit = kCommonShownWordChars);
