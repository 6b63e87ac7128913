// Every command, run through the built program on the built-in drives with
// JSON output (and XML where it offers it) and the verbose trace on:
// standard output holds one well-formed document and nothing else, whether
// the command succeeds, is refused (a command without structured output
// refuses the option, in a document), or finds no consent (standard input
// is closed). The commands and their positional values come from the
// embedded definitions, so a command added there is covered without a new
// row.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testutil/cli_front_end_fixture.h"
#include "testutil/definition_values.h"
#include "testutil/program_runs.h"

namespace {

using CliFrontEndNs::CliCommandDef;
using CliFrontEndNs::CliParamDef;

struct Leaf {
  std::vector<std::string> words;  // command, sub-command and positional values
  std::vector<std::string> formats;
  bool offered = false;  // the command defines a structured output
  std::string name;
};

bool defines(const CliCommandDef& def, const std::string& shortName) {
  for (const CliParamDef& option : def.options)
    if (option.name == shortName) return true;
  return false;
}

// The leaves of the definitions. Runs stay short: an IO range of a few
// blocks and a duration of a second where the command takes them.
std::vector<Leaf> definedLeaves() {
  static const std::vector<Leaf> leaves = [] {
    std::vector<Leaf> found;
    auto frontEnd = testutil::makeFrontEnd();
    static qortest::DefinitionValueSource values(*frontEnd->frontEnd);
    auto add = [&](std::vector<std::string> head, const CliCommandDef& def) {
      Leaf leaf;
      leaf.name = head[0] + (head.size() > 1 ? "_" + head[1] : "");
      leaf.offered = defines(def, "j") || defines(def, "xml");
      leaf.formats.push_back("-j");
      if (defines(def, "xml")) leaf.formats.push_back("-xml");
      for (const std::string& value : values.positionalBase(def)) head.push_back(value);
      if (defines(def, "c")) head.insert(head.end(), {"-c", "64"});
      if (defines(def, "r")) head.insert(head.end(), {"-r", "1"});
      leaf.words = head;
      found.push_back(leaf);
    };
    for (const CliCommandDef& command : frontEnd->frontEnd->root().subcommands) {
      if (command.subcommands.empty()) add({command.name}, command);
      for (const CliCommandDef& sub : command.subcommands) add({command.name, sub.name}, sub);
    }
    return found;
  }();
  return leaves;
}

class EveryCommand : public ::testing::TestWithParam<Leaf> {};

TEST_P(EveryCommand, OneDocumentWithTheTraceOn) {
  const Leaf& leaf = GetParam();
  qortest::ProgramRuns runs;
  runs.passSleeps();  // the suites' pauses after a power change and between their steps
  for (const std::string& format : leaf.formats) {
    std::vector<std::string> args = leaf.words;
    args.insert(args.end(), {format, "-v"});
    // The run itself checks that standard output is one document.
    qortest::ChildResult r = runs.runWithStdinClosed(args);
    EXPECT_FALSE(r.out.empty()) << format << ": no document\n" << r.err;
    EXPECT_EQ(r.termSignal, 0) << format;
  }
}

INSTANTIATE_TEST_SUITE_P(Definitions, EveryCommand, ::testing::ValuesIn(definedLeaves()),
                         [](const ::testing::TestParamInfo<Leaf>& info) { return info.param.name; });

// The list above is the definitions' whole, not empty by accident of a parse.
TEST(EveryCommandList, CoversTheDefinitions) {
  std::vector<std::string> offering;
  for (const Leaf& leaf : definedLeaves())
    if (leaf.offered) offering.push_back(leaf.name);
  EXPECT_GE(definedLeaves().size(), 60u);
  for (const char* expected : {"identify", "smart_info", "firmware_status", "mode_get", "diagtest_quick"})
    EXPECT_NE(std::find(offering.begin(), offering.end(), expected), offering.end()) << expected;
}

}  // namespace
