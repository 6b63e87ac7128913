// Every value the embedded command definitions list for a parameter goes
// through the parser and reaches the command's handler exactly as typed; a
// value just outside each pattern, length or range is refused with the
// parameter named. The cases are generated from the loaded definitions
// (testutil/definition_values.h), so a command, parameter or type added
// there is covered without a new row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_backend.h"
#include "cli/cli_registry.h"
#include "testutil/cli_front_end_fixture.h"
#include "testutil/definition_values.h"
#include "testutil/lock_folder.h"
#include "testutil/sim_drives.h"
#include "testutil/temp_dir.h"

namespace {

using CliFrontEndNs::CliCommandDef;
using CliFrontEndNs::CliParamDef;
using CliFrontEndNs::CliParamList;
using qortest::Values;

class DefinitionValues : public ::testing::Test {
 protected:
  void SetUp() override { backend_register_commands(); }
  void TearDown() override { backend_clear_registry(); }

  // Parses the words after the program name; on success the option map the
  // back end makes of the result.
  qor_status_t parse(const std::vector<std::string>& words, CliOptionMap& options, std::string& errorName) {
    std::vector<const char*> argv{"qordex"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    std::string command, subCommand;
    CliParamList list;
    bool hasVerbose = false;
    qor_status_t status =
        m_frontEnd->frontEnd->parse(int(argv.size()), argv.data(), command, subCommand, list, hasVerbose);
    std::string errorValue;
    m_frontEnd->frontEnd->getParseError(errorName, errorValue);
    if (status == 0) options = backend_option_map(list);
    return status;
  }

  // The handler the registry makes of the options; null (and a failure) when
  // its constructor throws.
  std::unique_ptr<QordexHandlers::CliCmdHandler> handlerOf(const std::string& key, CliOptionMap& options,
                                                           const std::string& where) {
    CliCmdFactory factory = backend_find_factory(key);
    if (factory == nullptr) {
      ADD_FAILURE() << key << " has no factory";
      return nullptr;
    }
    try {
      return std::unique_ptr<QordexHandlers::CliCmdHandler>(factory(options));
    } catch (qor_status_t status) {
      ADD_FAILURE() << where << ": the handler's constructor threw code " << qor_status_code(status);
    }
    return nullptr;
  }

  // One parameter of a leaf with its values.
  struct Param {
    const CliParamDef* def;
    bool positional;
    size_t index;  // among the positionals
    Values values;
  };

  // The words of a command line with value in place of parameter p (the
  // positional base values elsewhere).
  std::vector<std::string> commandLine(const std::vector<std::string>& head, std::vector<std::string> positionals,
                                       const Param& p, const std::string& value) {
    if (p.positional) positionals[p.index] = value;
    std::vector<std::string> words = head;
    words.insert(words.end(), positionals.begin(), positionals.end());
    if (!p.positional) {
      words.push_back("-" + p.def->name);
      if (!p.def->p_type.empty()) words.push_back(value);
    }
    return words;
  }

  static std::string shown(const std::vector<std::string>& words) {
    std::string text = "qordex";
    for (const std::string& word : words) text += " '" + word + "'";
    return text;
  }

  static std::string mapName(const Param& p) {
    return !p.positional && !p.def->v_name.empty() ? p.def->v_name : p.def->name;
  }

  void checkLeaf(const std::string& key, const std::vector<std::string>& head, const CliCommandDef& def) {
    std::vector<std::string> base = m_values.positionalBase(def);
    std::vector<Param> params;
    for (size_t i = 0; i < def.positionals.size(); ++i)
      params.push_back({&def.positionals[i], true, i, m_values.valuesOf(def.positionals[i], true)});
    for (const CliParamDef& option : def.options)
      params.push_back({&option, false, 0, option.p_type.empty() ? Values{{""}, {}} : m_values.valuesOf(option, false)});

    // Each value alone: the parser takes it into the option map as typed, or
    // refuses it naming the parameter.
    size_t rounds = 1;
    for (const Param& p : params) {
      rounds = std::max(rounds, p.values.listed.size());
      for (const std::string& value : p.values.listed) {
        std::vector<std::string> words = commandLine(head, base, p, value);
        CliOptionMap options;
        std::string errorName;
        qor_status_t status = parse(words, options, errorName);
        if (status != 0) {
          m_refused.insert(key + " " + p.def->name + " '" + value + "' (code " +
                           std::to_string(qor_status_code(status)) + ")");
          continue;
        }
        if (options[mapName(p)] != value)
          m_altered.insert(key + " " + p.def->name + " '" + value + "' -> '" + options[mapName(p)] + "'");
      }
      for (const std::string& value : p.values.outside) {
        std::vector<std::string> words = commandLine(head, base, p, value);
        CliOptionMap options;
        std::string errorName;
        qor_status_t status = parse(words, options, errorName);
        EXPECT_NE(status, 0u) << shown(words) << " was taken";
        if (status != 0) {
          EXPECT_EQ(errorName, p.positional ? p.def->name : "-" + p.def->name) << shown(words);
        }
      }
    }

    // The handler: round r gives every parameter its r-th listed value (the
    // last one again where it lists fewer), and the handler the registry makes
    // of that command line must hold each of them.
    for (size_t round = 0; round < rounds; ++round) {
      std::vector<std::string> positionals = base;
      std::vector<std::string> optionWords;
      std::map<const CliParamDef*, std::string> chosen;
      for (const Param& p : params) {
        if (p.values.listed.empty()) continue;
        const std::string& value = p.values.listed[std::min(round, p.values.listed.size() - 1)];
        chosen[p.def] = value;
        if (p.positional) {
          positionals[p.index] = value;
        } else {
          optionWords.push_back("-" + p.def->name);
          if (!p.def->p_type.empty()) optionWords.push_back(value);
        }
      }
      std::vector<std::string> words = head;
      words.insert(words.end(), positionals.begin(), positionals.end());
      words.insert(words.end(), optionWords.begin(), optionWords.end());
      CliOptionMap options;
      std::string errorName;
      if (parse(words, options, errorName) != 0) continue;  // a refused value is listed above
      auto handler = handlerOf(key, options, shown(words));
      if (handler == nullptr) continue;
      m_constructed.insert(key);
      for (const Param& p : params) {
        if (p.def->p_type.empty()) {
          EXPECT_TRUE(handler->isFlagSet(p.def->name, p.def->v_name)) << shown(words) << " " << p.def->name;
          continue;
        }
        std::string received = handler->getOption(p.def->name, p.def->v_name, "<absent>");
        if (received != chosen[p.def])
          m_altered.insert(key + " " + p.def->name + " '" + chosen[p.def] + "' -> handler '" + received + "'");
      }
    }
  }

  qortest::LockFolder m_locks;
  QorTest::VirtualDrives m_drives{"builtin"};
  std::unique_ptr<testutil::CapturedFrontEnd> m_frontEnd = testutil::makeFrontEnd();
  qortest::DefinitionValueSource m_values{*m_frontEnd->frontEnd};
  std::set<std::string> m_constructed;
  std::set<std::string> m_refused;
  std::set<std::string> m_altered;
};

TEST_F(DefinitionValues, EveryListedValueReachesTheHandler) {
  ASSERT_TRUE(m_frontEnd->frontEnd->isLoaded());
  std::set<std::string> defined;
  for (const CliCommandDef& command : m_frontEnd->frontEnd->root().subcommands) {
    if (command.subcommands.empty()) {
      defined.insert(command.name);
      checkLeaf(command.name, {command.name}, command);
    }
    for (const CliCommandDef& sub : command.subcommands) {
      std::string key = command.name + ":" + sub.name;
      defined.insert(key);
      checkLeaf(key, {command.name, sub.name}, sub);
    }
  }
  EXPECT_EQ(m_constructed, defined) << "every command of the definitions built its handler";
  // The registry keys without a definition are the only ones no command line reaches.
  std::set<std::string> registered;
  for (const auto& [key, entry] : backend_registry()) registered.insert(key);
  for (const std::string& key : defined) registered.erase(key);
  EXPECT_EQ(registered, (std::set<std::string>{"sanitizestat", "sec:lock", "sec:unlock", "seceraseprop"}));
  // Named by a description but written by no command: genfile's description
  // offers xml and bin beside json, while it writes only JSON and its own
  // check refuses the others as well.
  for (const char* known : {"genfile opfmt 'bin' (code 35)", "genfile opfmt 'xml' (code 35)"})
    EXPECT_EQ(m_refused.erase(known), 1u) << known;
  for (const std::string& refused : m_refused) ADD_FAILURE() << "refused: " << refused;
  for (const std::string& altered : m_altered) ADD_FAILURE() << "altered: " << altered;
}

}  // namespace
