// The front end that reads the embedded JSON command definitions.
#pragma once

#include <map>
#include <span>
#include <string>

#include <rapidjson/document.h>

#include "cli/cli_parser.h"

namespace CliFrontEndNs {

class CliFrontEndJson : public CliFrontEnd {
 public:
  // Over the definitions compiled into the program.
  CliFrontEndJson();
  // Over other texts: the root text and a command table ended by "EOL".
  CliFrontEndJson(const char* rootText, std::span<const char* const> commandTable);
  ~CliFrontEndJson() override;

  // The whole tree: the root text and every command text.
  qor_status_t loadDefinitions() override;
  // The root text alone (parameter types and standard options); a command
  // text is read when findCommand is asked for the command, all of them by
  // loadAllCommands.
  qor_status_t loadRootDefinitions();
  qor_status_t findCommand(const std::string& text, const CliCommandDef*& found) override;
  qor_status_t loadAllCommands() override;
  // Whole-value match under RapidJSON's regular expressions; a pattern that does
  // not compile accepts everything.
  bool checkParamType(const std::string& pattern, const std::string& value) override;

  const std::map<std::string, CliParamDef>& stdParams() const { return m_stdParams; }

 private:
  using JsonValue = rapidjson::Value;

  qor_status_t loadRootText();
  qor_status_t loadParamTypes(const JsonValue& types);
  qor_status_t loadStdParams(const JsonValue& params);
  qor_status_t loadCommandTable();
  qor_status_t compileParamTypes() const;
  qor_status_t checkDefinitionTypes() const;
  bool typesDeclared(const CliCommandDef& def) const;
  static bool mayName(const char* entry, const std::string& text);
  qor_status_t parseCommandText(const std::string& text, CliCommandDef& def) const;
  qor_status_t parseParamLists(const JsonValue& object, CliCommandDef& def) const;
  qor_status_t parseParamArray(const JsonValue& array, std::vector<CliParamDef>& list) const;
  static qor_status_t readCommandFields(const JsonValue& object, CliCommandDef& def);
  static qor_status_t readCustomParam(const JsonValue& object, CliParamDef& def);

  const char* m_rootText;
  std::span<const char* const> m_commandTable;
  std::map<std::string, CliParamDef> m_stdParams;
  bool m_allCommands = false;
  // Table entry -> place in the command list, of the commands read so far.
  std::map<size_t, size_t> m_readCommands;
};

}  // namespace CliFrontEndNs
