// The argument parser: walks the definition tree with the process arguments and
// produces the command, the sub-command and the checked parameter list.
#include "cli/cli_parser.h"

#include <cstdio>

#include "cli/qordex_common.h"
#include "osl/osl_file.h"

// Turns the process arguments into a command, a sub-command and a parameter list by walking the
// definition tree once, left to right. CliFrontEnd::parse makes a ParseRun for the call; its run()
// moves through stages, from command selection to positionals, options and defaults, each stage
// naming the next through a Next value. The stages share the read position m_next, the definition
// chosen in selected and the growing list, so positionals must be read before options and defaults
// come last. Results stay inside the ParseRun until the end, when parse either hands them to the
// caller or clears the caller's outputs and records the error.
#define QOR_STATUS_UNIT "cli_parser"

namespace CliFrontEndNs {
namespace {

bool isHelpArg(const std::string& arg) { return arg == "-h" || arg == "--help"; }
bool isRecursiveHelpArg(const std::string& arg) { return arg == "--recursive_help"; }

// Matches either name of the option, so an option given as -x and again by its long name counts as
// a repeat, and a default is not added over a given value.
bool hasEntryFor(const CliParamList& list, const CliParamDef& option) {
  for (const CliParam& entry : list) {
    if (entry.name == option.name || (!option.v_name.empty() && entry.name == option.v_name))
      return true;
  }
  return false;
}

// Stores the entry under the long name where there is one, whichever form was typed: an option
// v/verbose given as -v becomes name "verbose", text "--verbose".
CliParam optionEntry(const CliParamDef& option, std::string value, bool isFlag) {
  bool hasLong = !option.v_name.empty();
  return {hasLong ? option.v_name : option.name, std::move(value),
          hasLong ? "--" + option.v_name : "-" + option.name, isFlag};
}

// The option that an argument names: "-" and a short name, or "--" and a
// non-empty long name. `rest` receives the argument without its dashes.
const CliParamDef* findOption(const CliCommandDef& def, const std::string& arg, std::string& rest) {
  rest = arg.substr(1);
  bool isLong = !rest.empty() && rest[0] == '-';
  if (isLong) rest.erase(0, 1);
  // The two forms do not mix: "--v" does not find an option whose short name is v, and "-verbose"
  // does not find one whose long name is verbose.
  for (const CliParamDef& option : def.options) {
    if (isLong ? (!option.v_name.empty() && option.v_name == rest) : option.name == rest)
      return &option;
  }
  return nullptr;
}

// One run of the parser over one command line.
class ParseRun {
 public:
  ParseRun(CliFrontEnd& frontEnd, int argc, const char* const* argv)
      : m_frontEnd(frontEnd) {
    // With no argument after the program name m_args stays empty, and argv is not read at all.
    if (argc > 1) m_args.assign(argv + 1, argv + argc);
  }

  qor_status_t run();

  std::string command;
  std::string subCommand;
  CliParamList list;
  // Points into the front end's definition tree, so the tree's vectors must not change while the
  // run uses it. It stays null when no definition was settled on, as for plain help given first.
  const CliCommandDef* selected = nullptr;
  bool help = false;
  bool usage = false;
  bool recursive = false;
  std::string errorName;
  std::string errorValue;
  std::string errorTakes;  // what the parameter of a refused value takes

 private:
  enum class Next { kParameters, kOptions, kDefaults, kDone };

  qor_status_t fail(qor_status_t status, std::string name, std::string value) {
    errorName = std::move(name);
    errorValue = std::move(value);
    return status;
  }
  // Help for the selected definition (or the whole program when none is).
  qor_status_t requestHelp(bool wantRecursive, bool wantUsage = false) {
    help = true;
    recursive = recursive || wantRecursive;
    usage = usage || wantUsage;
    return 0;
  }
  qor_status_t selectCommand(Next& next);
  qor_status_t readPositionals(Next& next);
  qor_status_t readOptions();
  qor_status_t readOption(const std::string& arg);
  qor_status_t readLogDir(const std::string& arg);
  void addDefaults();
  bool argsLeft() const { return m_next < m_args.size(); }

  CliFrontEnd& m_frontEnd;
  std::vector<std::string> m_args;  // the arguments after the program name
  size_t m_next = 0;
  bool m_hidden = false;
};

qor_status_t ParseRun::run() {
  // kDone is the default because selectCommand leaves next alone when a help request ends the
  // line; then no later stage runs.
  Next next = Next::kDone;
  qor_status_t status = selectCommand(next);
  if (status == 0 && next == Next::kParameters) status = readPositionals(next);
  if (status == 0 && next == Next::kOptions) {
    status = readOptions();
    next = Next::kDefaults;
  }
  if (status == 0 && next == Next::kDefaults) addDefaults();
  return status;
}

qor_status_t ParseRun::selectCommand(Next& next) {
  const CliCommandDef& root = m_frontEnd.root();
  if (!argsLeft()) return requestHelp(false, true);
  const std::string first = m_args[m_next++];
  if (isHelpArg(first)) return requestHelp(false);
  if (isRecursiveHelpArg(first)) {
    // The root stands in as the selected definition, since readOptions and addDefaults dereference
    // selected.
    selected = &root;
    requestHelp(true);
    next = Next::kOptions;
    return 0;
  }
  const CliCommandDef* cmd = nullptr;
  if (qor_status_t status = m_frontEnd.findCommand(first, cmd); status != 0) return fail(status, first, "");
  if (cmd == nullptr) return fail(QOR_PARSER_STATUS(29), first, "");
  command = cmd->name;
  m_hidden = cmd->hidden;
  selected = cmd;
  bool hasSubcommands = !cmd->subcommands.empty();

  if (!argsLeft()) {
    if (hasSubcommands || !cmd->positionals.empty()) {
      // A hidden command typed without its arguments is answered like an unknown one, so the usage
      // page does not reveal it.
      if (m_hidden) return fail(QOR_PARSER_STATUS(29), cmd->name, "");
      return requestHelp(false, true);
    }
    next = Next::kDefaults;
    return 0;
  }
  if (!hasSubcommands) {
    next = Next::kParameters;
    return 0;
  }

  const std::string second = m_args[m_next++];
  // Help asked for by name prints, for a hidden command too: the command
  // runs, so its page is no secret and refusing it as an unknown parameter
  // would be untrue.
  if (isHelpArg(second) || isRecursiveHelpArg(second)) {
    bool wantRecursive = isRecursiveHelpArg(second);
    requestHelp(wantRecursive);
    if (wantRecursive) next = Next::kOptions;
    return 0;
  }
  const CliCommandDef* sub = m_frontEnd.findChild(second, *cmd);
  if (sub == nullptr) {
    // Dropping the command here keeps parse from setting hasVerbose from the options of a command
    // whose sub-command was not recognised.
    selected = nullptr;
    return fail(QOR_PARSER_STATUS(29), second, "");
  }
  subCommand = sub->name;
  // A sub-command counts as hidden when its command is, even if its own definition does not say
  // so.
  m_hidden = m_hidden || sub->hidden;
  selected = sub;
  if (!argsLeft() && !sub->positionals.empty()) {
    if (m_hidden) return fail(QOR_PARSER_STATUS(29), sub->name, "");
    return requestHelp(false, true);
  }
  // Also right for a sub-command without positionals or arguments: both reading loops find nothing
  // to do and the defaults are still added.
  next = Next::kParameters;
  return 0;
}

qor_status_t ParseRun::readPositionals(Next& next) {
  next = Next::kOptions;
  for (const CliParamDef& positional : selected->positionals) {
    if (!argsLeft()) return fail(QOR_PARSER_STATUS(30), positional.name, "");
    std::string value = m_args[m_next++];
    if (!positional.no_trim) common_trim(value);
    if (isHelpArg(value) || isRecursiveHelpArg(value)) {
      bool wantRecursive = isRecursiveHelpArg(value);
      requestHelp(wantRecursive);
      // Plain help ends the line here; recursive help still reads options.
      if (!wantRecursive) next = Next::kDone;
      return 0;
    }
    std::string rest;
    // An option standing where a positional belongs means the positional is missing. Only options
    // of this definition count, so a value such as -5 goes on to the value check unless an option
    // is named 5.
    if (!value.empty() && value[0] == '-' && findOption(*selected, value, rest) != nullptr)
      return fail(QOR_PARSER_STATUS(30), positional.name, value);
    // checkValue rewrites its argument in place, so it gets a copy and a refusal can report the
    // value as it was typed (after trimming).
    std::string normalised = value;
    qor_status_t status = m_frontEnd.checkValue(positional, normalised);
    if (status != 0) {
      errorTakes = m_frontEnd.valuesTaken(positional, status, command, subCommand, list);
      return fail(status, positional.name, common_shown_value(positional.name, value));
    }
    list.push_back({positional.name, normalised, "", false});
  }
  return 0;
}

qor_status_t ParseRun::readOptions() {
  while (argsLeft()) {
    const std::string arg = m_args[m_next++];
    // Help ends the reading at once: arguments after it are neither checked nor reported.
    if (isHelpArg(arg) || isRecursiveHelpArg(arg)) return requestHelp(isRecursiveHelpArg(arg));
    qor_status_t status = readOption(arg);
    if (status != 0) return status;
  }
  return 0;
}

qor_status_t ParseRun::readOption(const std::string& arg) {
  if (arg.empty() || arg[0] != '-') return fail(QOR_PARSER_STATUS(29), arg, "");
  std::string rest;
  const CliParamDef* option = findOption(*selected, arg, rest);
  if (option == nullptr) {
    // Reached only when the definition has no such option itself, so a definition's own logdir
    // takes precedence with its own checks.
    if (rest == "logdir") return readLogDir(arg);
    return fail(QOR_PARSER_STATUS(29), arg, "");
  }
  if (hasEntryFor(list, *option)) return fail(QOR_PARSER_STATUS(20), arg, "");
  if (option->p_type.empty()) {
    list.push_back(optionEntry(*option, "", true));
    return 0;
  }
  if (!argsLeft()) return fail(QOR_PARSER_STATUS(23), arg, "");
  // The next argument is the value whatever it looks like, so a -h here is taken as the value and
  // does not ask for help.
  std::string value = m_args[m_next++];
  if (!option->no_trim) common_trim(value);
  std::string normalised = value;
  qor_status_t status = m_frontEnd.checkValue(*option, normalised);
  // A password or PIN never reaches the recorded error.
  if (status != 0) {
    errorTakes = m_frontEnd.valuesTaken(*option, status, command, subCommand, list);
    return fail(status, arg, common_shown_value(arg, value));
  }
  list.push_back(optionEntry(*option, normalised, false));
  return 0;
}

// Every command takes a log directory, whether its definition lists one or not.
qor_status_t ParseRun::readLogDir(const std::string& arg) {
  if (!argsLeft()) return fail(QOR_PARSER_STATUS(30), arg, "");
  const std::string dir = m_args[m_next++];
  qor_status_t status = cli_check_path_value("FOLDER", dir);
  if (status != 0) return fail(status, arg, dir);
  list.push_back({"logdir", dir, "logdir", false});
  return 0;
}

void ParseRun::addDefaults() {
  for (const CliParamDef& option : selected->options) {
    // Flags get no entry, so an absent flag is simply missing from the list, while an option with
    // a type and an empty default gets an entry with an empty value. Defaults are not passed
    // through checkValue.
    if (option.p_type.empty() || option.hidden || hasEntryFor(list, option)) continue;
    list.push_back(optionEntry(option, option.default_value, false));
    list.back().defaulted = true;
  }
}

}  // namespace

CliFrontEnd::CliFrontEnd() = default;
CliFrontEnd::~CliFrontEnd() = default;

qor_status_t CliFrontEnd::parse(int argc, const char* const* argv, std::string& command,
                                std::string& subCommand, CliParamList& list, bool& hasVerbose) {
  if (!m_loaded) return QOR_LIB_STATUS(2);

  ParseRun run(*this, argc, argv);
  qor_status_t status = run.run();
  // Done before the status is looked at, so hasVerbose can be set even when the parse fails.
  if (run.selected != nullptr) {
    for (const CliParamDef& option : run.selected->options) {
      if (option.name == "v" || option.v_name == "verbose") hasVerbose = true;
    }
  }
  if (status != 0) {
    command.clear();
    subCommand.clear();
    list.clear();
    setParseError(status, run.errorName, run.errorValue);
    // Must follow setParseError, which clears m_errorTakes.
    m_errorTakes = run.errorTakes;
    return status;
  }
  command = run.command;
  subCommand = run.subCommand;
  list = std::move(run.list);
  if (run.help) {
    if (!list.empty() && !run.usage && !run.recursive)
      print("***Requested for help. Ignoring other arguments.\n\n");
    // Help replaces whatever was parsed, defaults included; the command and sub-command stay, to
    // say whose page is wanted.
    list.assign(1, {"help", "", "--help", true});
    if (run.usage) list.push_back({"usage", "", "--help", true});
    else if (run.recursive) list.push_back({"recursive", "", "--help", true});
  }
  return 0;
}

bool CliFrontEnd::checkParamType(const std::string&, const std::string&) { return true; }

void CliFrontEnd::getParseError(std::string& name, std::string& value) const {
  name = m_errorName;
  value = m_errorValue;
}

void CliFrontEnd::setParseError(qor_status_t, const std::string& name, const std::string& value) {
  m_errorName = name;
  m_errorValue = value;
  m_errorTakes.clear();
}

const CliCommandDef* CliFrontEnd::findChild(const std::string& text,
                                            const CliCommandDef& def) const {
  // Names and aliases are compared exactly, case included, and the first match in definition order
  // wins. The pointer returned is into def.subcommands.
  for (const CliCommandDef& child : def.subcommands) {
    if (child.name == text || (!child.alias.empty() && child.alias == text)) return &child;
  }
  return nullptr;
}

qor_status_t CliFrontEnd::findCommand(const std::string& text, const CliCommandDef*& found) {
  found = findChild(text, m_root);
  // An unknown name is not a failure here: found becomes null, and selectCommand turns that into
  // status 29.
  return 0;
}

void CliFrontEnd::print(const std::string& text) const {
  if (m_console) {
    m_console(text);
    return;
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace CliFrontEndNs
