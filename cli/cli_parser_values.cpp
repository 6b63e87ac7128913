// Value checks of the argument parser: every value is checked against its
// parameter type and bounds, and numbers and range lists are normalised.
#include <charconv>
#include <filesystem>
#include <string_view>

#include "cli/cli_parser.h"

#define QOR_STATUS_UNIT "cli_parser"

namespace CliFrontEndNs {
namespace {

bool startsWithHexPrefix(std::string_view text) { return text.substr(0, 2) == "0x"; }

// Reads the leading digits of text in base; false when there are none or they
// do not fit 64 bits. `end` receives the first character not read.
bool readNumber(std::string_view text, int base, uint64_t& number, const char** end = nullptr) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  if (end) *end = ptr;
  return ec == std::errc();
}

// The three path types are checked against the file system, not a pattern.
struct PathType {
  const char* type;
  bool (*exists)(const std::filesystem::path&, std::error_code&);
};
const PathType kPathTypes[] = {
    {"FOLDER", [](const std::filesystem::path& p, std::error_code& ec) {
       return std::filesystem::is_directory(p, ec);
     }},
    {"FILE", [](const std::filesystem::path& p, std::error_code& ec) {
       return std::filesystem::is_regular_file(p, ec);
     }},
    {"PATH", [](const std::filesystem::path& p, std::error_code& ec) {
       return std::filesystem::exists(p, ec);
     }},
};

}  // namespace

qor_status_t CliFrontEnd::checkValue(const CliParamDef& def, std::string& value) {
  const std::string& type = def.p_type;
  if (type.empty()) return 0;
  for (const PathType& pathType : kPathTypes) {
    if (type != pathType.type) continue;
    std::error_code ec;
    return pathType.exists(value, ec) ? 0 : QOR_OSL_STATUS(16);
  }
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
  bool prefixed = false;
  int base = 10;
  if (type == "HEX_DEC") base = 16;
  if ((type == "HEX_DEC" || type == "NUMBER" || type == "RANGE_LIST") &&
      startsWithHexPrefix(digits)) {
    digits.remove_prefix(2);
    prefixed = true;
    base = 16;
  }
  size_t firstNonZero = digits.find_first_not_of('0');
  if (firstNonZero == std::string_view::npos) {
    if (!digits.empty()) digits = "0";
  } else {
    digits.remove_prefix(firstNonZero);
  }
  // At most 18 decimal or 15 hexadecimal digits, although more may fit 64 bits.
  if (digits.size() >= (base == 10 ? 19u : 16u)) return QOR_PARSER_STATUS(35);

  // from_chars takes no sign and no blank, so digits that convert whole are
  // exactly the number's own digits.
  uint64_t number = 0;
  const char* end = nullptr;
  if (!readNumber(digits, base, number, &end) || end != digits.data() + digits.size())
    return QOR_PARSER_STATUS(35);
  if (!def.min.empty() && number < getLimit(def, def.min)) return QOR_PARSER_STATUS(35);
  if (!def.max.empty() && number > getLimit(def, def.max)) return QOR_PARSER_STATUS(35);

  value = (prefixed ? "0x" : "") + std::string(digits);
  return 0;
}

uint64_t CliFrontEnd::getLimit(const CliParamDef& def, const std::string& bound) const {
  const std::string& type = def.p_type;
  std::string_view text = bound;
  int base = type == "HEX_DEC" ? 16 : 10;
  if ((type == "HEX_DEC" || type == "NUMBER" || type == "RANGE_LIST") &&
      startsWithHexPrefix(text)) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t limit = 0;
  return readNumber(text, base, limit) ? limit : 0;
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
