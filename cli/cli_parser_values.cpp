// Value checks of the argument parser: every value is checked against its
// parameter type and bounds, and numbers and range lists are normalised.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "cli/cli_parser.h"
#include "osl/osl_file.h"
#include "osl/osl_strconv.h"

#define QOR_STATUS_UNIT "cli_parser"

namespace CliFrontEndNs {
namespace {

constexpr char kWordCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";

// A number is taken with at most 18 decimal or 15 hexadecimal digits after
// its leading zeros, although more may fit 64 bits; these are the largest.
constexpr size_t kMaxDecimalDigits = 18;
constexpr size_t kMaxHexDigits = 15;
constexpr char kLargestDecimal[] = "999999999999999999";
constexpr char kLargestHex[] = "0xFFFFFFFFFFFFFFF";
static_assert(sizeof kLargestDecimal - 1 == kMaxDecimalDigits && sizeof kLargestHex - 3 == kMaxHexDigits);

// Removes a leading "0x" (lower-case x only) from text of the types that
// take one, and tells whether it did.
bool removeHexPrefix(const std::string& type, std::string_view& text) {
  bool takesPrefix = type == "HEX_DEC" || type == "NUMBER" || type == "RANGE_LIST";
  if (!takesPrefix || text.substr(0, 2) != "0x") return false;
  text.remove_prefix(2);
  return true;
}

// The three path types are checked against the file system, not a pattern.
// An object that is there but of the other kind is named as what it is.
struct PathType {
  const char* type;
  qor_status_t (*check)(const char* path);
  bool wantFolder;
};
const PathType kPathTypes[] = {
    {"FOLDER", osl_file_is_dir, true},
    {"FILE", osl_file_is_file, false},
    {"PATH", osl_file_exists, false},
};

// The words of a pattern that is a plain list of them ("^seq|rand$"),
// joined with ", "; empty for any other pattern.
std::string patternWords(std::string_view pattern) {
  if (!pattern.empty() && pattern.front() == '^') pattern.remove_prefix(1);
  if (!pattern.empty() && pattern.back() == '$') pattern.remove_suffix(1);
  std::string words;
  size_t start = 0;
  while (start <= pattern.size()) {
    size_t bar = std::min(pattern.find('|', start), pattern.size());
    std::string_view word = pattern.substr(start, bar - start);
    if (word.empty() || word.find_first_not_of(kWordCharacters) != std::string_view::npos) return {};
    if (!words.empty()) words += ", ";
    words += word;
    start = bar + 1;
  }
  return words;
}

// "2 to 32 characters" of a pattern that takes any text of a length range
// ("^.{2,32}$"); empty for any other pattern.
std::string patternLengths(const std::string& pattern) {
  unsigned low = 0, high = 0;
  int end = 0;
  if (std::sscanf(pattern.c_str(), "^.{%u,%u}$%n", &low, &high, &end) != 2 || size_t(end) != pattern.size())
    return {};
  return std::to_string(low) + " to " + std::to_string(high) + " characters";
}

}  // namespace

std::string CliFrontEnd::valuesTaken(const CliParamDef& def, qor_status_t status, const std::string& command,
                                     const std::string& subCommand, const CliParamList& before) const {
  if (qor_status_code(status) != 35) return {};
  if (m_valueTakes) {
    if (std::string known = m_valueTakes(command, subCommand, before, def); !known.empty()) return known;
  }
  const std::string& type = def.p_type;
  const bool text = type == "STRING" || type == "EMPTY_STRING";
  const bool number = type == "DECIMAL" || type == "HEX_DEC" || type == "NUMBER" || type == "RANGE_LIST";
  if ((text || number) && (!def.min.empty() || !def.max.empty())) {
    const std::string unit = text ? " characters" : "";
    if (def.min.empty()) return "at most " + def.max + unit;
    if (!def.max.empty()) return def.min + " to " + def.max + unit;
    if (text) return def.min + unit + " or more";
    // A number has an upper bound all the same: the largest the check takes,
    // in the base the lower bound is written in.
    const bool hex = type == "HEX_DEC" || def.min.rfind("0x", 0) == 0;
    return def.min + " to " + (hex ? kLargestHex : kLargestDecimal);
  }
  auto known = m_types.find(type);
  if (known == m_types.end()) return {};
  if (std::string words = patternWords(known->second.regex); !words.empty()) return "one of " + words;
  if (std::string lengths = patternLengths(known->second.regex); !lengths.empty()) return lengths;
  return known->second.about;
}

bool cli_is_path_type(const std::string& type) {
  for (const PathType& pathType : kPathTypes)
    if (type == pathType.type) return true;
  return false;
}

qor_status_t cli_check_path_value(const std::string& type, const std::string& path) {
  for (const PathType& pathType : kPathTypes) {
    if (type != pathType.type) continue;
    qor_status_t status = pathType.check(path.c_str());
    // The refusal names the path and why, after the status text.
    if (status != 0) osl_file_note_missing(path.c_str(), pathType.wantFolder);
    return status;
  }
  return 0;
}

qor_status_t CliFrontEnd::checkValue(const CliParamDef& def, std::string& value) {
  const std::string& type = def.p_type;
  if (type.empty()) return 0;
  if (cli_is_path_type(type)) return cli_check_path_value(type, value);
  auto known = m_types.find(type);
  if (known == m_types.end()) return 0;  // options may name undeclared types
  if (!checkParamType(known->second.regex, value))
    return type == "DEVID" ? QOR_PARSER_STATUS(43) : QOR_PARSER_STATUS(35);

  if (type == "STRING" || type == "EMPTY_STRING") {
    if (!def.min.empty() && value.size() < getLimit(def, def.min)) return QOR_PARSER_STATUS(35);
    if (!def.max.empty() && value.size() > getLimit(def, def.max)) return QOR_PARSER_STATUS(35);
    return 0;
  }
  if (type == "RANGE_LIST") return checkRangeList(def, value);
  if (type == "DECIMAL" || type == "HEX_DEC" || type == "NUMBER") return checkNumber(def, value);
  return 0;
}

qor_status_t CliFrontEnd::checkNumber(const CliParamDef& def, std::string& value) {
  const std::string& type = def.p_type;
  std::string_view digits = value;
  bool prefixed = removeHexPrefix(type, digits);
  int base = prefixed || type == "HEX_DEC" ? 16 : 10;
  size_t firstNonZero = digits.find_first_not_of('0');
  if (firstNonZero == std::string_view::npos) {
    if (!digits.empty()) digits = "0";
  } else {
    digits.remove_prefix(firstNonZero);
  }
  if (digits.size() > (base == 10 ? kMaxDecimalDigits : kMaxHexDigits)) return QOR_PARSER_STATUS(35);

  const std::string text(digits);
  uint64_t number = 0;
  if (osl_strtou64(text.c_str(), base, number) != 0) return QOR_PARSER_STATUS(35);
  // The conversion skips blanks and takes a sign; the printed-back form does not.
  char printed[24];
  std::snprintf(printed, sizeof printed, base == 10 ? "%llu" : "%llx",
                static_cast<unsigned long long>(number));
  if (strcasecmp(printed, text.c_str()) != 0) return QOR_PARSER_STATUS(35);
  if (!def.min.empty() && number < getLimit(def, def.min)) return QOR_PARSER_STATUS(35);
  if (!def.max.empty() && number > getLimit(def, def.max)) return QOR_PARSER_STATUS(35);

  value = (prefixed ? "0x" : "") + text;
  return 0;
}

uint64_t CliFrontEnd::getLimit(const CliParamDef& def, const std::string& bound) const {
  const std::string& type = def.p_type;
  std::string_view text = bound;
  int base = removeHexPrefix(type, text) || type == "HEX_DEC" ? 16 : 10;
  // Only the leading digits of the bound count.
  std::string digits(text.substr(0, text.find_first_not_of(base == 16 ? "0123456789aAbBcCdDeEfF"
                                                                        : "0123456789")));
  uint64_t limit = 0;
  return osl_strtou64(digits.c_str(), base, limit) == 0 ? limit : 0;
}

// A comma-separated list of numbers and low-high ranges. A trailing comma is
// dropped; an empty item anywhere else fails.
qor_status_t CliFrontEnd::checkRangeList(const CliParamDef& def, std::string& value) {
  std::string normalised;
  size_t start = 0;
  while (true) {
    size_t comma = value.find(',', start);
    std::string item = value.substr(start, comma == std::string::npos ? comma : comma - start);
    size_t dash = item.find('-');
    std::string low = item.substr(0, dash);
    std::string high = dash == std::string::npos ? "" : item.substr(dash + 1);
    qor_status_t status = checkNumber(def, low);
    if (status == 0 && !high.empty()) status = checkNumber(def, high);
    if (status != 0) return status;
    if (!normalised.empty()) normalised += ',';
    normalised += low;
    if (!high.empty()) normalised += '-' + high;
    if (comma == std::string::npos || comma + 1 == value.size()) break;
    start = comma + 1;
  }
  value = normalised;
  return 0;
}

}  // namespace CliFrontEndNs
