// Reading and parsing SMART-parser definitions.
#include "devlib/qorlib_smartparser.h"

#include <rapidjson/document.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <utility>

#include "devlib/qorlib_regex.h"
#include "osl/osl_file.h"
#include "osl/osl_json.h"
#include "osl/osl_log.h"
#include "osl/osl_text.h"

#define QOR_STATUS_UNIT "qorlib_gendev"

namespace DezozuDevlib {

namespace {

using Value = rapidjson::Value;

constexpr unsigned short kFileOpenFailed = 16;
constexpr unsigned short kInsufficientMemory = 8;
constexpr unsigned short kFileParsingError = 27;
constexpr unsigned short kFileReadFailed = 59;

// Outcome of one device-entry pattern.
enum class PatternResult { Absent, Match, NoMatch, Invalid };

// Absent is kept apart from NoMatch because an entry may leave out one of its two patterns and
// then rests on the other alone. A member that is present but no string counts as Invalid, which
// makes the caller refuse the whole definition.
PatternResult searchMember(const Value& entry, const char* key, const std::string& text) {
  auto member = entry.FindMember(key);
  if (member == entry.MemberEnd()) return PatternResult::Absent;
  if (!member->value.IsString()) return PatternResult::Invalid;
  QorRegex pattern(member->value.GetString());
  // withinBudget is also false for a pattern that did not compile, so this one test covers both
  // cases. A text that is not well-formed UTF-8 passes here and ends as NoMatch.
  if (!pattern.withinBudget(text.c_str())) {
    // Malformed, or more work than any match may take.
    osl_log_print(OSL_LOG_ERROR, "Error: SMART parser pattern refused: \"%s\" for \"%s\"\n",
                  osl_shown_word({member->value.GetString(), member->value.GetStringLength()}).c_str(),
                  osl_shown_word(text).c_str());
    return PatternResult::Invalid;
  }
  return pattern.search(text.c_str()) ? PatternResult::Match : PatternResult::NoMatch;
}

// "parser_index": one to three decimal digits, below 256.
bool parserIndexOf(const Value& entry, unsigned& index) {
  auto member = entry.FindMember("parser_index");
  if (member == entry.MemberEnd() || !member->value.IsString()) return false;
  const char* text = member->value.GetString();
  // The pattern holds the value to 999 at most, so strtoul cannot overflow or meet a sign or
  // blank. "007" gives 7, while "256" passes here and fails the range check below.
  if (!QorRegex("^[0-9]{1,3}$").match(text)) return false;
  unsigned long value = std::strtoul(text, nullptr, 10);
  if (value > 255) return false;
  index = unsigned(value);
  return true;
}

// "id": one or two hex digits, optionally after "0", "x" or "0x". Gives 0 for
// anything else, which names no attribute.
unsigned char attributeIdOf(const Value& attribute) {
  auto member = attribute.FindMember("id");
  if (member == attribute.MemberEnd() || !member->value.IsString()) return 0;
  std::string text = member->value.GetString();
  // Only a lower-case x is taken. "0x0A" and "xA" both give 10, and "10" without a prefix is still
  // read as hex and gives 16.
  if (!QorRegex("^0?x?[0-9A-Fa-f]{1,2}$").match(text.c_str())) return 0;
  size_t x = text.find('x');
  // The prefix is cut off up to and including the x, because strtoul would stop at the x of a text
  // such as "x1F" and give 0.
  std::string digits = x == std::string::npos ? text : text.substr(x + 1);
  unsigned long value = std::strtoul(digits.c_str(), nullptr, 16);
  return value > 255 ? 0 : static_cast<unsigned char>(value);
}

// Lenient where the device entries are strict: a parser or attribute of the wrong shape is skipped
// without an error, so one bad row costs only its own name.
void addAttributes(const Value& parser, QorSmartNameMap& names) {
  if (!parser.IsObject()) return;
  auto attributes = parser.FindMember("attributes");
  if (attributes == parser.MemberEnd() || !attributes->value.IsArray()) return;
  for (const Value& attribute : attributes->value.GetArray()) {
    if (!attribute.IsObject()) continue;
    unsigned char id = attributeIdOf(attribute);
    auto name = attribute.FindMember("name");
    if (id == 0 || name == attribute.MemberEnd() || !name->value.IsString()) continue;
    if (name->value.GetStringLength() == 0) continue;
    names.emplace(id, name->value.GetString());  // a repeated id keeps its first name
  }
}

}  // namespace

qor_status_t qorlib_smart_parser_parse(QorSmartNameMap& names, const char* text, size_t length,
                                       const std::string& model, const std::string& firmware, bool& found,
                                       bool builtIn, std::string* why) {
  found = false;
  // Every refusal in this function goes through here, so the status is the same for all of them
  // and only the reason differs. The caller may pass no place for the reason.
  auto refuse = [why](std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    return QOR_LIB_STATUS(kFileParsingError);
  };
  rapidjson::Document document;
  // Patterns and names from the file reach the regex engine and the output;
  // both need well-formed UTF-8.
  std::string error = osl_json_parse<rapidjson::kParseValidateEncodingFlag>(document, std::string_view(text, length));
  if (!error.empty()) return refuse(std::move(error));
  if (!document.IsObject()) return refuse("no JSON object");
  auto devices = document.FindMember("devices");
  auto parsers = document.FindMember("parsers");
  if (devices == document.MemberEnd() || parsers == document.MemberEnd() || !devices->value.IsArray() ||
      !parsers->value.IsArray())
    return refuse("no \"devices\" and \"parsers\" arrays");

  // Stays 0 when no entry matches, which is how a drive without a match gets parser 0 when builtIn
  // is set.
  unsigned index = 0;
  unsigned entryNumber = 0;
  // The first entry that matches decides, so narrow patterns must stand before broad ones. Entries
  // after it are not looked at, and faults in them go unreported.
  for (const Value& entry : devices->value.GetArray()) {
    const std::string where = "devices[" + std::to_string(entryNumber++) + "]";
    if (!entry.IsObject()) return refuse(where + ": no object");
    PatternResult modelResult = searchMember(entry, "model", model);
    if (modelResult == PatternResult::Invalid) return refuse(where + ".model: no pattern that can be used");
    // Leaves before the firmware pattern is read, so a bad firmware pattern is reported only for a
    // drive whose model matches or whose entry has no model.
    if (modelResult == PatternResult::NoMatch) continue;
    PatternResult firmwareResult = searchMember(entry, "firmware", firmware);
    if (firmwareResult == PatternResult::Invalid) return refuse(where + ".firmware: no pattern that can be used");
    // Without this check an entry with no patterns would match every drive and hide the entries
    // after it.
    if (modelResult == PatternResult::Absent && firmwareResult == PatternResult::Absent)
      return refuse(where + ": neither \"model\" nor \"firmware\"");
    if (firmwareResult == PatternResult::NoMatch) continue;
    if (!parserIndexOf(entry, index)) return refuse(where + ".parser_index: not a number from \"0\" to \"255\"");
    found = true;
    break;
  }
  // builtIn forgives only a missing match; malformed text, patterns or indexes have been refused
  // above in either case.
  if (!found && !builtIn)
    return refuse("no entry of \"devices\" for model \"" + osl_shown_word(model) + "\" firmware \"" +
                  osl_shown_word(firmware) + "\"");

  const auto& parserList = parsers->value;
  if (parserList.Empty()) return refuse("\"parsers\" is empty");
  // An index past the end is no error: with two parsers and "parser_index" "5", names stays as it
  // was, found is true and the status is 0.
  if (index < parserList.Size()) addAttributes(parserList[index], names);
  return 0;
}

qor_status_t qorlib_smart_parser_read(const std::string& path, std::string& text, bool& sizeKnown) {
  text.clear();
  sizeKnown = false;
  FILE* file = osl_file_open(path.c_str(), OSL_FILE_READ_BINARY);  // reports a failure to the event log
  if (file == nullptr) {
    // errno is taken first thing after the failed open, before another call can change it.
    osl_file_note_failure(path.c_str(), errno);  // named after the status
    return QOR_LIB_STATUS(kFileOpenFailed);
  }
  uint64_t size = 0;
  if (osl_file_get_size(path.c_str(), &size) != 0) {
    osl_file_close(file);
    // Status 0 with sizeKnown false tells the caller to fall back, so the status alone does not
    // say that text holds a definition.
    return 0;
  }
  // Set before the memory is asked for, so codes 8 and 59 come with sizeKnown true.
  sizeKnown = true;
  try {
    text.resize(size_t(size));
  } catch (const std::exception&) {  // bad_alloc, or length_error for a size beyond any string
    osl_file_close(file);
    return QOR_LIB_STATUS(kInsufficientMemory);
  }
  size_t done = osl_file_read(text.data(), 1, text.size(), file);
  // Noted while the stream is still open, since the call is given the stream and it cannot be used
  // after the close.
  if (done != text.size()) osl_file_note_stream_failure(path.c_str(), file);
  osl_file_close(file);
  if (done != text.size()) {
    // A short read leaves nothing behind, so a cut-off definition cannot be parsed by mistake.
    text.clear();
    return QOR_LIB_STATUS(kFileReadFailed);
  }
  return 0;
}

}  // namespace DezozuDevlib
