// The command-line front end: the definition tree of commands and parameters,
// the argument parser that checks every value against it, and the help pages
// printed from it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "osl/qor_status.h"

namespace CliFrontEndNs {

// One parameter definition. Every text may be empty; an option without a type
// takes no value (a flag).
struct CliParamDef {
  std::string name;           // short name of an option, or name of a positional
  std::string v_name;         // long name of an option
  std::string p_type;         // parameter type name
  std::string default_value;  // value of an option that is not given
  std::string min;            // bounds: numbers, or lengths for string types
  std::string max;
  std::string applicable;     // device class the parameter matters for (help only)
  std::string about;          // description with its bound and applicability notes
  bool hidden = false;        // no default, not shown in help
  bool no_trim = false;       // the value keeps its leading and trailing blanks
};

// One command or sub-command. Only commands have sub-commands (one level), and a
// command with sub-commands has no parameters of its own.
struct CliCommandDef {
  std::string name;
  std::string alias;
  std::string about;
  std::vector<CliCommandDef> subcommands;
  std::vector<CliParamDef> positionals;
  std::vector<CliParamDef> options;
  bool parent = false;
  bool hidden = false;
};

struct CliParamType {
  std::string regex;
  std::string about;
};

// One entry of the parse result.
struct CliParam {
  std::string name;
  std::string value;
  std::string text;
  bool isFlag = false;
  bool defaulted = false;  // not given on the command line: the definition's default
};
using CliParamList = std::vector<CliParam>;

// Where help pages and the parser's one console line go. The program plugs in
// its application log; by default the text goes to standard output.
using CliConsoleFn = std::function<void(const std::string& text)>;

// What a refused value takes where the definitions cannot say it: a range
// that hangs on a parameter read before it (a feature's values) or that only
// the command's handler knows (the longest IO test). Given the command, the
// sub-command, the parameters read before the refused one and the refused
// parameter's definition; empty when nothing more is known.
using CliValueTakesFn = std::function<std::string(const std::string& command, const std::string& subCommand,
                                                  const CliParamList& before, const CliParamDef& def)>;

class CliFrontEnd {
 public:
  CliFrontEnd();
  virtual ~CliFrontEnd();
  CliFrontEnd(const CliFrontEnd&) = delete;
  CliFrontEnd& operator=(const CliFrontEnd&) = delete;

  // Parses the process arguments (argv[0] is the program). On success command
  // and subCommand hold canonical names and list the parsed parameters; a help
  // request yields the entries "help" and optionally "usage" or "recursive".
  // hasVerbose is set (never cleared) when the selected definition has a
  // verbose option.
  virtual qor_status_t parse(int argc, const char* const* argv, std::string& command,
                             std::string& subCommand, CliParamList& list, bool& hasVerbose);
  virtual qor_status_t loadDefinitions() = 0;
  // Whether a value matches a type's pattern; the base accepts everything.
  virtual bool checkParamType(const std::string& pattern, const std::string& value);

  void getParseError(std::string& name, std::string& value) const;
  void setParseError(qor_status_t status, const std::string& name, const std::string& value);
  // What the parameter of the last refused value takes (empty when the
  // refusal was of another kind).
  const std::string& getParseErrorTakes() const { return m_errorTakes; }
  // What a parameter takes, for the report of a value its check refused
  // with status: what the program says of it (setValueTakes), else its
  // bounds as the definition writes them (a number with a lower bound alone
  // reaches the largest number the check takes), else the words of a
  // pattern that is a plain list of words ("^seq|rand$"), else the type's
  // description. Empty for a refusal that is no invalid value.
  std::string valuesTaken(const CliParamDef& def, qor_status_t status, const std::string& command = {},
                          const std::string& subCommand = {}, const CliParamList& before = {}) const;
  void setValueTakes(CliValueTakesFn valueTakes) { m_valueTakes = std::move(valueTakes); }

  // Checks one value against its definition and normalises it in place.
  qor_status_t checkValue(const CliParamDef& def, std::string& value);
  qor_status_t checkNumber(const CliParamDef& def, std::string& value);
  uint64_t getLimit(const CliParamDef& def, const std::string& bound) const;

  const CliCommandDef* findChild(const std::string& text, const CliCommandDef& def) const;
  // The command a command line names by its name or alias (null when none
  // does), and the whole command list, which help shows. A front end may
  // read a command's definition only when it is asked for; these answer the
  // status of reading it.
  virtual qor_status_t findCommand(const std::string& text, const CliCommandDef*& found);
  virtual qor_status_t loadAllCommands() { return 0; }

  void showHelp(const std::string& command, const std::string& subCommand, bool usage,
                bool recursive);
  void showRecursiveHelp(const std::string& command, const std::string& subCommand);
  void printHelp(const std::string& command, const std::string& subCommand,
                 const CliCommandDef& def, bool usage);
  void printHelpRow(const std::string& label, const std::string& text);

  bool isLoaded() const { return m_loaded; }
  void setLoaded(bool loaded) { m_loaded = loaded; }
  const CliCommandDef& root() const { return m_root; }
  const std::map<std::string, CliParamType>& paramTypes() const { return m_types; }
  void setConsole(CliConsoleFn console) { m_console = std::move(console); }

 protected:
  void print(const std::string& text) const;

  bool m_loaded = false;
  std::map<std::string, CliParamType> m_types;
  CliCommandDef m_root;
  std::string m_errorName;
  std::string m_errorValue;
  std::string m_errorTakes;

 private:
  qor_status_t checkRangeList(const CliParamDef& def, std::string& value);
  const CliCommandDef* helpSubject(const std::string& command);

  CliConsoleFn m_console;
  CliValueTakesFn m_valueTakes;
};

// Creates the front end over the embedded definitions and loads what every
// command line needs (the parameter types and standard options); a command's
// own definition is read when the command line names it. On success
// *frontEnd holds it and the caller deletes it; on failure *frontEnd is left
// untouched.
qor_status_t parser_create_front_end(CliFrontEnd** frontEnd);

// The parameter types checked against the file system ("FOLDER", "FILE",
// "PATH"), and that check: status 16 of the OS layer for a path that names
// no object of the type, with the path and the system's reason noted
// (osl_file_note_failure) for the report.
bool cli_is_path_type(const std::string& type);
qor_status_t cli_check_path_value(const std::string& type, const std::string& path);

}  // namespace CliFrontEndNs
