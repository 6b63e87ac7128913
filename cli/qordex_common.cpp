// Helpers shared by the front end, the back end and the command handlers.
#include "cli/qordex_common.h"

#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "cli/qordex_applog.h"
#include "osl/osl_file.h"
#include "osl/osl_strconv.h"
#include "osl/osl_text.h"

#define QOR_STATUS_UNIT "qordex_common"

namespace {

constexpr size_t kMaxDecimalDigits = 15;
constexpr size_t kMaxHexDigits = 12;
static_assert(kCommonLargestDecimal == 1000000000000000 - 1, "the largest of kMaxDecimalDigits digits");

// Option keys, short and long names whose values are secrets.
constexpr std::string_view kSecretNames[] = {"pwd", "password", "tcg_auth_pin", "ap", "auth_pin"};

qor_status_t convertOptionNumber(const std::string& value, uint64_t& number, int base, uint64_t maximum,
                                 uint64_t minimum) {
  if (base != 0 && base != 10 && base != 16) return QOR_LIB_STATUS(35);
  std::string digits = value;
  if (base != 10 && digits.rfind("0x", 0) == 0) {
    digits.erase(0, 2);
    base = 16;
  } else if (base == 0) {
    base = 10;
  }
  if (!digits.empty() && digits[0] == '0') {
    size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
  }
  if (digits.size() > (base == 10 ? kMaxDecimalDigits : kMaxHexDigits)) return QOR_LIB_STATUS(35);

  uint64_t converted = 0;
  if (qor_status_t status = osl_strtou64(digits.c_str(), unsigned(base), converted); status != 0) return status;

  // A sign or blanks that the conversion skips make the printed form shorter.
  char printed[32];
  int length = std::snprintf(printed, sizeof printed, base == 10 ? "%llu" : "%llX",
                             static_cast<unsigned long long>(converted));
  uint64_t upper = maximum == 0 && minimum == 0 ? UINT64_MAX : maximum;
  if (size_t(length) != digits.size() || converted < minimum || converted > upper) return QOR_LIB_STATUS(35);
  number = converted;
  return 0;
}

// The lines of the argument refusal reported last, for the run's document.
// Handlers of several drives report from threads of their own.
struct RefusalNote {
  std::mutex lock;
  std::string lines;
};

RefusalNote& refusalNote() {
  static RefusalNote note;
  return note;
}

// Starts the note with line, or adds line to the refusal it holds.
void noteRefusal(const std::string& line, bool follows) {
  RefusalNote& note = refusalNote();
  std::lock_guard<std::mutex> held(note.lock);
  if (!follows || note.lines.empty()) note.lines.clear();
  else note.lines += "; ";
  note.lines += line;
}

}  // namespace

int common_report_arg_error(qor_status_t status, const std::string& name, const std::string& value,
                            const std::string& takes) {
  // The operator sees what was refused, not only the log.
  std::string shownName = common_shown_word(common_shown_argument(name));
  std::string line = qor_status_code(status) == 35
                         ? common_format("Argument parsing failed [%s: '%s']", shownName.c_str(),
                                         common_shown_word(common_shown_value(name, value)).c_str())
                         : common_format("Argument parsing failed [%s]", shownName.c_str());
  int printed = common_report_refusal(line);
  if (!takes.empty()) printed += common_report_takes(name, takes);
  return printed;
}

int common_report_takes(const std::string& name, const std::string& takes) {
  std::string line = common_format("%s takes: %s", common_shown_word(common_shown_argument(name)).c_str(),
                                   takes.c_str());
  noteRefusal(line, true);
  return applog_print_err_log("%s\n", line.c_str());
}

int common_report_refusal(const std::string& line) {
  noteRefusal(line, false);
  return applog_print_err_log("%s\n", line.c_str());
}

std::string common_take_refusal_detail() {
  RefusalNote& note = refusalNote();
  std::lock_guard<std::mutex> held(note.lock);
  std::string lines;
  lines.swap(note.lines);
  return lines;
}

void common_note_refusal_reason(const std::string& line) { noteRefusal(line, true); }

std::string common_range_text(uint64_t minimum, uint64_t maximum, int base) {
  return common_format(base == 16 ? "0x%llX to 0x%llX" : "%llu to %llu", static_cast<unsigned long long>(minimum),
                       static_cast<unsigned long long>(maximum));
}

qor_status_t common_str_to_num(const std::string& value, uint64_t& number, int base, const std::string& name,
                               uint64_t maximum, uint64_t minimum) {
  qor_status_t status = convertOptionNumber(value, number, base, maximum, minimum);
  if (status == 0 || name.empty()) return status;
  const bool bounded = maximum != 0 || minimum != 0;
  common_report_arg_error(status, name, value, bounded ? common_range_text(minimum, maximum, base) : "");
  return status;
}

std::string common_status_text(qor_status_t status) {
  char message[256] = {};
  qor_get_status_msg(status, message, sizeof message);
  return message;
}

int common_print_status(qor_status_t status) {
  return applog_print_err_log("%s\n", common_status_text(status).c_str());
}

std::string common_path_failure_text(const std::string& path, const std::string& reason) {
  // Appended piece by piece: prepending to the temporary string makes GCC 12
  // warn (-Wrestrict) about the insert it inlines.
  std::string text = "'";
  text += common_shown_word(path, kCommonShownPathChars);
  text += "': ";
  text += reason;
  return text;
}

void common_print_path_failure(const std::string& path, const std::string& reason) {
  applog_print_err_log("%s\n", common_path_failure_text(path, reason).c_str());
}

bool common_is_file_status(qor_status_t status) {
  // The codes of the message table whose text is about a file or folder.
  static constexpr int kFileCodes[] = {
      4,    // "Invalid Firmware File Size"
      16,   // "File open failed"
      17,   // "File close failed"
      18,   // "Invalid file pointer"
      27,   // "File parsing error"
      56,   // "Not a regular file"
      57,   // "Not a directory"
      58,   // "User doesn't have write permission on file/directory"
      59,   // "File read failed"
      60,   // "File write failed"
      61,   // "Aborting as given file is not a firmware package file"
      62,   // "Aborting as invalid or corrupt firmware package file"
      63,   // "Aborting as given file is already a firmware package file"
      99,   // "Memory mapping of file failed"
      169,  // "Invalid binary file"
  };
  // A system error number's text is the system's own, not the table's.
  if (status == 0 || qor_status_module_of(status) == QOR_MODULE_SYS) return false;
  for (int code : kFileCodes)
    if (qor_status_code(status) == code) return true;
  return false;
}

bool common_print_failed_path() {
  std::string path;
  std::string reason;
  if (!osl_file_take_failure(path, reason)) return false;
  common_print_path_failure(path, reason);
  return true;
}

std::string common_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = common_vformat(format, args);
  va_end(args);
  return result;
}

std::string common_vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char* text = nullptr;
  int length = vasprintf(&text, format, copy);
  va_end(copy);
  if (length < 0 || text == nullptr) return {};
  std::string result(text, size_t(length));
  std::free(text);
  return result;
}

std::string common_trim(std::string& text) {
  text = osl_trimmed(text, " \t");
  return text;
}

std::string_view common_without_dashes(std::string_view word) {
  size_t first = word.find_first_not_of('-');
  return first == std::string_view::npos ? std::string_view() : word.substr(first);
}

bool common_is_secret(std::string_view name) {
  std::string_view bare = common_without_dashes(name);
  for (std::string_view secret : kSecretNames)
    if (bare == secret) return true;
  return false;
}

std::string common_shown_value(std::string_view name, const std::string& value) {
  return !value.empty() && common_is_secret(name) ? std::string(kCommonSecretMask) : value;
}

std::string common_shown_argument(const std::string& word) {
  size_t equals = word.find('=');
  if (equals == std::string::npos || word[0] != '-' || !common_is_secret(std::string_view(word).substr(0, equals)))
    return word;
  return word.substr(0, equals + 1) + common_shown_value(word.substr(0, equals), word.substr(equals + 1));
}

std::string common_shown_word(std::string_view text, size_t limit) { return osl_shown_word(text, limit); }
