// Loads the embedded JSON command definitions into the front end's tree and
// tables, and matches values against the parameter types' patterns.
#include "cli/cli_parser_json.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <rapidjson/internal/regex.h>

#include "cli/defs/cli_defs.h"
#include "cli/qordex_common.h"
#include "devlib/qorlib_regex.h"

#define QOR_STATUS_UNIT "cli_parser_json"

namespace CliFrontEndNs {
namespace {

const char kRootName[] = "QORDEX";
const char kRootAbout[] = "Tool to manage VORLANE (SATA/SAS) drives";
const char kTableEnd[] = "EOL";

// The member named key, found by the key's known length (no strlen per look).
rapidjson::Value::ConstMemberIterator findMember(const rapidjson::Value& object, std::string_view key) {
  const rapidjson::Value name(rapidjson::StringRef(key.data(), rapidjson::SizeType(key.size())));
  return object.FindMember(name);
}

// Reads member `key` of object as a string into out. Absent leaves out as it
// is; a value that is not a string is a shape error.
bool readString(const rapidjson::Value& object, std::string_view key, std::string& out) {
  auto member = findMember(object, key);
  if (member == object.MemberEnd()) return true;
  if (!member->value.IsString()) return false;
  out.assign(member->value.GetString(), member->value.GetStringLength());
  return true;
}

// A flag member holds a text; `isSet` decides what the text means.
bool readFlag(const rapidjson::Value& object, std::string_view key, bool& out,
              bool (*isSet)(std::string_view)) {
  auto member = findMember(object, key);
  if (member == object.MemberEnd()) return true;
  if (!member->value.IsString()) return false;
  out = isSet(std::string_view(member->value.GetString(), member->value.GetStringLength()));
  return true;
}
bool notZero(std::string_view text) { return text != "0"; }
bool isOne(std::string_view text) { return text == "1"; }

// A definition without a name, or a parent without sub-commands, is
// dropped without a word.
bool isKept(const CliCommandDef& def) { return !def.name.empty() && !(def.parent && def.subcommands.empty()); }

// Parses a copy of text in place, so that the document's strings are not
// copied again: they point into buffer, which must outlive the document. A
// NUL inside the text ends it, as it ends a parse of the text itself.
bool parseJson(rapidjson::Document& doc, std::string_view text, std::string& buffer) {
  buffer.assign(text);
  doc.ParseInsitu(buffer.data());
  return !doc.HasParseError();
}

// The bound and applicability notes that every use of a parameter shows.
void appendAboutNotes(CliParamDef& def) {
  bool isString = def.p_type == "STRING";
  std::string note;
  if (!def.min.empty()) note = (isString ? "Min Len: " : "Min: ") + def.min;
  if (!def.max.empty()) {
    if (!note.empty()) note += ", ";
    note += (isString ? "Max Len: " : "Max: ") + def.max;
  }
  if (!note.empty()) def.about += " [" + note + "]";
  if (!def.applicable.empty())
    def.about += " (Applicable only for " + def.applicable + ", it will be ignored for others)";
}

// RapidJSON's matcher stops at the first byte that is not UTF-8 (or at a
// NUL) and judges the text before it, so such a value could pass a pattern
// with a tail it never saw. Only values that are well-formed UTF-8 throughout
// are matched.
bool isMatchable(const std::string& value) {
  return value.find('\0') == std::string::npos && DezozuDevlib::qorlib_utf8_valid(value.data(), value.size());
}

}  // namespace

CliFrontEndJson::CliFrontEndJson()
    : CliFrontEndJson(cli_root_definition, std::span(cli_command_table, cli_command_table_size)) {}

CliFrontEndJson::CliFrontEndJson(const char* rootText, std::span<const char* const> commandTable)
    : m_rootText(rootText), m_commandTable(commandTable) {}

CliFrontEndJson::~CliFrontEndJson() = default;

qor_status_t CliFrontEndJson::loadDefinitions() {
  qor_status_t status = loadRootText();
  if (status == 0) status = loadCommandTable();
  if (status == 0) status = compileParamTypes();
  if (status == 0) status = checkDefinitionTypes();
  m_allCommands = status == 0;
  return status;
}

qor_status_t CliFrontEndJson::loadRootDefinitions() {
  qor_status_t status = loadRootText();
  return status == 0 ? compileParamTypes() : status;
}

qor_status_t CliFrontEndJson::loadAllCommands() {
  if (m_allCommands) return 0;
  m_root.subcommands.clear();
  m_readCommands.clear();
  qor_status_t status = loadCommandTable();
  if (status == 0) status = checkDefinitionTypes();
  m_allCommands = status == 0;
  return status;
}

// A command text can name a command only when the name (or alias) stands
// in it as a JSON string; a text with escapes might spell it otherwise and
// is always read.
bool CliFrontEndJson::mayName(const char* entry, const std::string& text) {
  if (text.empty()) return false;
  const std::string_view body(entry);
  return body.find('\\') != std::string_view::npos || body.find('"' + text + '"') != std::string_view::npos;
}

// Reads the command texts in table order that may name the command, until
// one does. Texts that cannot name it stay unread.
qor_status_t CliFrontEndJson::findCommand(const std::string& text, const CliCommandDef*& found) {
  found = nullptr;
  if (m_allCommands) return CliFrontEnd::findCommand(text, found);
  for (size_t i = 0; i < m_commandTable.size(); ++i) {
    const char* entry = m_commandTable[i] ? m_commandTable[i] : "";
    if (std::strcmp(entry, kTableEnd) == 0) break;
    if (!mayName(entry, text)) continue;
    auto read = m_readCommands.find(i);
    if (read == m_readCommands.end()) {
      std::string body = entry;
      common_trim(body);
      CliCommandDef def;
      qor_status_t status = parseCommandText(body, def);
      if (status != 0) return status;
      if (!isKept(def)) continue;
      if (!typesDeclared(def)) return QOR_LIB_STATUS(1);
      m_root.subcommands.push_back(std::move(def));
      read = m_readCommands.emplace(i, m_root.subcommands.size() - 1).first;
    }
    const CliCommandDef& def = m_root.subcommands[read->second];
    if (def.name == text || (!def.alias.empty() && def.alias == text)) {
      found = &def;
      return 0;
    }
  }
  return 0;
}

qor_status_t CliFrontEndJson::loadRootText() {
  m_root = CliCommandDef{};
  m_root.name = kRootName;
  m_root.about = kRootAbout;
  m_types.clear();
  m_allCommands = false;
  m_readCommands.clear();

  std::string buffer;
  rapidjson::Document doc;
  if (!parseJson(doc, m_rootText ? m_rootText : "", buffer)) return QOR_LIB_STATUS(27);
  if (!doc.IsObject() || !doc.HasMember(kRootName) || !doc[kRootName].IsObject())
    return QOR_LIB_STATUS(27);
  const rapidjson::Value& top = doc[kRootName];
  // "commands" is required although the command set comes from the table.
  if (!top.HasMember("param_types") || !top.HasMember("std_params") || !top.HasMember("commands"))
    return QOR_LIB_STATUS(27);
  qor_status_t status = loadParamTypes(top["param_types"]);
  return status == 0 ? loadStdParams(top["std_params"]) : status;
}

qor_status_t CliFrontEndJson::loadParamTypes(const JsonValue& types) {
  if (!types.IsArray()) return QOR_LIB_STATUS(27);
  for (const rapidjson::Value& entry : types.GetArray()) {
    if (!entry.IsObject()) return QOR_LIB_STATUS(27);
    std::string name, about, regex;
    if (!readString(entry, "name", name) || !readString(entry, "about", about) ||
        !readString(entry, "regex", regex))
      return QOR_LIB_STATUS(27);
    if (name.empty() || about.empty() || regex.empty()) return QOR_LIB_STATUS(1);
    m_types.emplace(std::move(name), CliParamType{std::move(regex), std::move(about)});
  }
  return m_types.empty() ? QOR_LIB_STATUS(1) : 0;
}

qor_status_t CliFrontEndJson::loadStdParams(const JsonValue& params) {
  if (!params.IsObject()) return QOR_LIB_STATUS(27);
  for (const auto& member : params.GetObject()) {
    std::string key(member.name.GetString(), member.name.GetStringLength());
    if (key.empty() || m_stdParams.count(key)) continue;
    CliParamDef def;
    qor_status_t status = readCustomParam(member.value, def);
    if (status != 0) return status;
    m_stdParams.emplace(std::move(key), std::move(def));
  }
  return 0;
}

qor_status_t CliFrontEndJson::loadCommandTable() {
  for (const char* entry : m_commandTable) {
    std::string text = entry ? entry : "";
    if (text == kTableEnd) break;
    if (common_trim(text).empty()) continue;
    CliCommandDef def;
    qor_status_t status = parseCommandText(text, def);
    if (status != 0) return status;
    if (isKept(def)) m_root.subcommands.push_back(std::move(def));
  }
  return 0;
}

qor_status_t CliFrontEndJson::compileParamTypes() const {
  // One pool for every pattern's states, freed at once when the check ends.
  using PooledRegex = rapidjson::internal::GenericRegex<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>>;
  rapidjson::MemoryPoolAllocator<> allocator;
  for (const auto& [name, type] : m_types) {
    PooledRegex regex(type.regex.c_str(), &allocator);
    if (!regex.IsValid()) return QOR_LIB_STATUS(1);
  }
  return 0;
}

qor_status_t CliFrontEndJson::checkDefinitionTypes() const {
  for (const CliCommandDef& cmd : m_root.subcommands)
    if (!typesDeclared(cmd)) return QOR_LIB_STATUS(1);
  return 0;
}

// Every positional parameter of the command and its sub-commands names a
// declared type (options may name others).
bool CliFrontEndJson::typesDeclared(const CliCommandDef& def) const {
  for (const CliParamDef& positional : def.positionals)
    if (!positional.p_type.empty() && !m_types.count(positional.p_type)) return false;
  for (const CliCommandDef& sub : def.subcommands)
    if (!typesDeclared(sub)) return false;
  return true;
}

qor_status_t CliFrontEndJson::parseCommandText(const std::string& text, CliCommandDef& def) const {
  std::string buffer;
  rapidjson::Document doc;
  if (!parseJson(doc, text, buffer) || !doc.IsObject() || doc.MemberCount() == 0) return QOR_LIB_STATUS(27);
  const auto& first = *doc.MemberBegin();
  const rapidjson::Value& object = first.value;
  if (!object.IsObject()) return QOR_LIB_STATUS(27);
  auto subcommands = object.FindMember("subcommands");
  if (subcommands != object.MemberEnd() && !subcommands->value.IsArray()) return QOR_LIB_STATUS(27);

  def.name.assign(first.name.GetString(), first.name.GetStringLength());
  qor_status_t status = readCommandFields(object, def);
  if (status != 0) return status;
  if (subcommands == object.MemberEnd()) return parseParamLists(object, def);

  for (const rapidjson::Value& element : subcommands->value.GetArray()) {
    if (!element.IsObject()) return QOR_LIB_STATUS(27);
    CliCommandDef sub;
    status = readCommandFields(element, sub);
    if (status == 0) status = parseParamLists(element, sub);
    if (status != 0) return status;
    def.subcommands.push_back(std::move(sub));
  }
  return 0;
}

qor_status_t CliFrontEndJson::readCommandFields(const JsonValue& object, CliCommandDef& def) {
  bool ok = readString(object, "name", def.name) && readString(object, "alias", def.alias) &&
            readString(object, "about", def.about) &&
            readFlag(object, "hidden", def.hidden, notZero) &&
            readFlag(object, "parent", def.parent, notZero);
  return ok ? 0 : QOR_LIB_STATUS(27);
}

qor_status_t CliFrontEndJson::parseParamLists(const JsonValue& object, CliCommandDef& def) const {
  if (object.HasMember("subcommands")) return QOR_LIB_STATUS(27);  // sub-commands do not nest
  qor_status_t status = 0;
  if (object.HasMember("pos_params")) status = parseParamArray(object["pos_params"], def.positionals);
  if (status == 0 && object.HasMember("opt_params"))
    status = parseParamArray(object["opt_params"], def.options);
  return status;
}

qor_status_t CliFrontEndJson::parseParamArray(const JsonValue& array,
                                              std::vector<CliParamDef>& list) const {
  if (!array.IsArray()) return QOR_LIB_STATUS(27);
  for (const rapidjson::Value& entry : array.GetArray()) {
    if (!entry.IsObject()) return QOR_LIB_STATUS(27);
    CliParamDef def;
    std::string type;
    if (!readString(entry, "type", type)) return QOR_LIB_STATUS(27);
    if (strcasecmp(type.c_str(), "Custom") == 0) {
      qor_status_t status = readCustomParam(entry, def);
      if (status != 0) return status;
    } else if (strcasecmp(type.c_str(), "Standard") == 0) {
      std::string key, aboutExt, applicable;
      if (!readString(entry, "name", key) || !readString(entry, "aboutExt", aboutExt) ||
          !readString(entry, "applicable", applicable))
        return QOR_LIB_STATUS(27);
      auto standard = m_stdParams.find(key);
      if (standard != m_stdParams.end()) {
        def = standard->second;
        if (!aboutExt.empty()) def.about += " " + aboutExt;
        if (def.applicable.empty()) def.applicable = applicable;
      }
    }
    appendAboutNotes(def);
    if (def.name.empty()) return QOR_LIB_STATUS(27);
    list.push_back(std::move(def));
  }
  return 0;
}

// Besides the documented members, a parameter may take its default from the
// environment variable named by "default_env", so that a built-in default such
// as a password is a setting.
qor_status_t CliFrontEndJson::readCustomParam(const JsonValue& object, CliParamDef& def) {
  if (!object.IsObject()) return QOR_LIB_STATUS(27);
  std::string defaultEnv;
  bool ok = readString(object, "name", def.name) && readString(object, "v_name", def.v_name) &&
            readString(object, "p_type", def.p_type) &&
            readString(object, "default", def.default_value) &&
            readString(object, "min", def.min) && readString(object, "max", def.max) &&
            readString(object, "applicable", def.applicable) &&
            readString(object, "about", def.about) &&
            readFlag(object, "hidden", def.hidden, notZero) &&
            readFlag(object, "no_trim", def.no_trim, isOne) &&
            readString(object, "default_env", defaultEnv);
  if (!ok) return QOR_LIB_STATUS(27);
  const char* setting = defaultEnv.empty() ? nullptr : std::getenv(defaultEnv.c_str());
  if (setting != nullptr && *setting != '\0') def.default_value = setting;
  return 0;
}

bool CliFrontEndJson::checkParamType(const std::string& pattern, const std::string& value) {
  rapidjson::internal::Regex regex(pattern.c_str());
  if (!regex.IsValid()) return true;
  return isMatchable(value) && regex.Match(value.c_str());
}

qor_status_t parser_create_front_end(CliFrontEnd** frontEnd) {
  CliFrontEndJson* created = nullptr;
  try {
    created = new CliFrontEndJson();
  } catch (qor_status_t status) {
    return status;
  }
  if (!created->isLoaded()) {
    qor_status_t status = created->loadRootDefinitions();
    if (status != 0) {
      delete created;
      return status;
    }
    created->setLoaded(true);
  }
  *frontEnd = created;
  return 0;
}

}  // namespace CliFrontEndNs
