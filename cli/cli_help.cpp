// Help, usage and recursive help pages, printed from the definition tree so
// that every command in the definitions documents itself.
#include <cctype>
#include <cstdio>

#include "cli/cli_parser.h"
#include "cli/cli_program_name.h"
#include "cli/qordex_common.h"

namespace CliFrontEndNs {
namespace {

// The terse and log options never appear in help.
bool isShown(const CliParamDef& param) {
  // Names are compared exactly, and a match in either list is enough: an option with the short
  // name "t" is left out whatever its long name is. Positionals pass through here too, so one
  // named "log" is also left out.
  static const char* const kShortNames[] = {"h", "t", "d", "log", "nolog"};
  static const char* const kLongNames[] = {"help", "terse", "log", "nolog"};
  if (param.hidden) return false;
  for (const char* name : kShortNames)
    if (param.name == name) return false;
  for (const char* name : kLongNames)
    if (param.v_name == name) return false;
  return true;
}

// Types whose defaults are shown in double quotes.
bool isQuotedType(const std::string& type) {
  return type == "STRING" || type == "FW_VER_STR" || type == "MODEL_NUM" || type == "ATA_SEC_PASS";
}

// An empty default gives a pair of double quotes whatever the type. A secret is replaced by the
// mask before the quoting, so a secret of a quoted type shows the mask in quotes.
std::string shownDefault(const CliParamDef& option) {
  if (option.default_value.empty()) return "\"\"";
  // A built-in or configured password is never shown.
  bool secret = common_is_secret(option.name) || common_is_secret(option.v_name);
  const std::string value = secret ? kCommonSecretMask : option.default_value;
  return isQuotedType(option.p_type) ? "\"" + value + "\"" : value;
}

// The format must take exactly two strings. The first snprintf only measures, and its count leaves
// out the terminating null; the second is given size + 1 because that null lands on the string's
// own terminator. A failed measurement gives an empty text.
std::string formatted(const char* format, const std::string& a, const std::string& b) {
  int size = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
  std::string text(size > 0 ? size : 0, '\0');
  std::snprintf(text.data(), text.size() + 1, format, a.c_str(), b.c_str());
  return text;
}

std::string separator(char c) { return std::string(115, c) + "\n"; }

constexpr size_t kRowWidth = 60;     // description characters on one line
constexpr size_t kMinBreakAt = 50;   // a blank before this position is not used to break

}  // namespace

void CliFrontEnd::showHelp(const std::string& command, const std::string& subCommand, bool usage,
                           bool recursive) {
  if (recursive) {
    // The usage flag has no effect on this path, as the recursive pages are printed with it off.
    showRecursiveHelp(command, subCommand);
    return;
  }
  const CliCommandDef* def = helpSubject(command);
  if (def && !subCommand.empty()) def = findChild(subCommand, *def);
  if (def) printHelp(command, subCommand, *def, usage);
}

// The definition a help page is about: the program's, with every command,
// or the named command's.
const CliCommandDef* CliFrontEnd::helpSubject(const std::string& command) {
  const CliCommandDef* def = command.empty() ? &m_root : nullptr;
  // The program's page lists all commands, so they must be loaded before m_root is used. For a
  // named command def starts null and is returned only if findCommand answers 0; otherwise the
  // status is printed here and callers simply stop on null.
  qor_status_t status = command.empty() ? loadAllCommands() : findCommand(command, def);
  if (status == 0) return def;
  common_print_status(status);
  return nullptr;
}

void CliFrontEnd::showRecursiveHelp(const std::string& command, const std::string& subCommand) {
  const CliCommandDef* cmd = helpSubject(command);
  const CliCommandDef* def = cmd && !subCommand.empty() ? findChild(subCommand, *cmd) : cmd;
  if (def == nullptr) return;
  printHelp(command, subCommand, *def, false);
  // A sub-command's page stands alone; only a command or the whole program goes on to the pages
  // below it.
  if (!subCommand.empty()) return;

  // Goes down one level only. The parent's name is passed as the command, so each title reads
  // program, command, sub-command.
  auto printSubcommands = [this](const CliCommandDef& parent) {
    for (const CliCommandDef& sub : parent.subcommands) {
      if (sub.hidden) continue;
      print(std::string("\n").append(separator('*')));
      printHelp(parent.name, sub.name, sub, false);
      print(separator('*'));
    }
  };
  if (!command.empty()) {
    printSubcommands(*cmd);
    return;
  }
  for (const CliCommandDef& each : m_root.subcommands) {
    // Skipping a hidden command also skips the pages of its sub-commands.
    if (each.hidden) continue;
    print(std::string("\n").append(separator('=')));
    printHelp(each.name, "", each, false);
    printSubcommands(each);
    print(separator('='));
  }
}

// Collects the usage line, the defaults and the table rows in one pass, then prints them in order.
// A definition with sub-commands lists only those; its own positionals and options are not shown.
void CliFrontEnd::printHelp(const std::string& command, const std::string& subCommand,
                            const CliCommandDef& def, bool usage) {
  const bool hasSubcommands = !def.subcommands.empty();
  std::string title = cli_get_program_name();
  if (command.empty()) {
    title += " <command> [sub-command]";
  } else {
    title += " " + command;
    if (!subCommand.empty()) title += " " + subCommand;
    else if (hasSubcommands) title += " <sub-command>";
  }

  // Table header word and the noun of the closing hint (a leaf has no hint).
  std::string header = "Parameter";
  std::string hint;
  if (hasSubcommands) {
    header = command.empty() ? "command" : "Sub-command";
    hint = command.empty() ? "command" : "sub-command";
  }

  std::string usageLine = (usage ? "Usage: " : "") + title;
  std::string defaults;
  std::vector<std::pair<std::string, std::string>> rows;
  if (hasSubcommands) {
    usageLine += " [arglist]";
    for (const CliCommandDef& sub : def.subcommands) {
      if (sub.hidden) continue;
      rows.emplace_back(sub.alias.empty() ? sub.name : sub.name + "/" + sub.alias, sub.about);
    }
  } else {
    for (const CliParamDef& positional : def.positionals) {
      if (!isShown(positional)) continue;
      usageLine += " <" + positional.name + ">";
      rows.emplace_back(positional.name, positional.about);
    }
    for (const CliParamDef& option : def.options) {
      if (!isShown(option)) continue;
      // An option without a type is a plain switch, with neither a value nor a default. As an
      // example, option "f" with long name "file", type STRING and default abc adds [-f <value>]
      // to the usage line, the row "-f, --file", and -f "abc" to the defaults.
      bool takesValue = !option.p_type.empty();
      usageLine += " [-" + option.name + (takesValue ? " <value>" : "") + "]";
      rows.emplace_back("-" + option.name + (option.v_name.empty() ? "" : ", --" + option.v_name),
                        option.about);
      if (!takesValue) continue;
      if (!defaults.empty()) defaults += " ";
      defaults += option.name.empty() ? "--" + option.v_name : "-" + option.name;
      defaults += " " + shownDefault(option);
    }
  }

  print(def.about + ".\n\n");
  print(usageLine + "\n");
  if (!defaults.empty()) {
    // Seven blanks match the width of "Usage: ".
    print(std::string(usage ? 7 : 4, ' ') +
          "By default the following optional parameters are specified: " + defaults + "\n");
  }
  print("\n");
  if (!rows.empty()) {
    print(formatted("%-20s%-59s\n", header, "Description"));
    print(std::string(81, '-') + "\n");
    for (const auto& [label, about] : rows) printHelpRow(label, about);
  }
  if (!hint.empty()) {
    print("\nTo view help for a specific " + hint + ", type\n" + title + " -h or " + title +
          " --help\n");
  }
  print("\n");
}

// Prints a label and its description cut into lines of at most 60 characters,
// preferring a break at a blank in the last ten columns, else hyphenating.
void CliFrontEnd::printHelpRow(const std::string& label, const std::string& text) {
  std::string rest = text;
  std::string shownLabel = label;
  // The body runs at least once, so a label with an empty description still gets its row.
  do {
    std::string line = common_trim(rest);
    rest.clear();
    if (line.size() > kRowWidth - 1) {
      // Sixty characters fit exactly, and so does a longer text whose blank at index 60 shows that
      // a word ends there. At length 60 the rest is empty, which ends the loop.
      if (line.size() == kRowWidth || std::isspace(static_cast<unsigned char>(line[kRowWidth]))) {
        rest = line.substr(kRowWidth);
        line.resize(kRowWidth);
      } else {
        size_t blank = line.find_last_of(" \t", kRowWidth - 1);
        // A blank at index 55 leaves 55 characters on this line and starts the rest at 56. A blank
        // at 49 is too early, as it would leave the line too short.
        if (blank != std::string::npos && blank >= kMinBreakAt) {
          rest = line.substr(blank + 1);
          line.resize(blank);
        } else {
          // One column is kept for the hyphen: an unbroken word of 70 characters prints 59 and
          // "-", leaving 11 for the next line.
          rest = line.substr(kRowWidth - 1);
          line = line.substr(0, kRowWidth - 1) + "-";
        }
      }
    }
    // The widths are minimums, not limits: a line of 60 characters is printed whole, and a label
    // over 20 pushes the description to the right.
    print(formatted("%-20s%-59s\n", shownLabel, line));
    shownLabel.clear();
    common_trim(rest);
  } while (!rest.empty());
}

}  // namespace CliFrontEndNs
