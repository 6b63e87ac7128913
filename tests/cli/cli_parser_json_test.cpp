/*
 * Checks how JSON texts turn into the tree of command and parameter definitions that command lines
 * are parsed against. The first tests read the embedded catalogue through testutil::makeFrontEnd;
 * others pair a small root text from rootText with a table of command texts and hand both to a new
 * CliFrontEndJson. Parameter types and standard parameters come from the root text and commands
 * from the table, so the root is read before a command is looked up. The last two tests cover
 * lookup on demand, which must find the same definitions as a load of everything at once.
 */
#include <gtest/gtest.h>

#include <memory>

#include "testutil/cli_front_end_fixture.h"

namespace {

using CliFrontEndNs::CliCommandDef;
using CliFrontEndNs::CliFrontEndJson;
using CliFrontEndNs::CliParamDef;

// A miss is recorded as a non-fatal failure and answered with an empty static definition, so
// nested calls such as child(child(root, "analyze"), "drivehealth") go on with a valid reference.
// On a hit the reference points into parent, so the front end that owns the tree must outlive it.
const CliCommandDef& child(const CliCommandDef& parent, const std::string& name) {
  for (const CliCommandDef& def : parent.subcommands)
    if (def.name == name) return def;
  ADD_FAILURE() << "no " << name << " under " << parent.name;
  static const CliCommandDef kNone;
  return kNone;
}

// Works as child does, on a list of positionals or options: a miss gives a recorded failure and an
// empty static entry whose fields can still be read.
const CliParamDef& param(const std::vector<CliParamDef>& list, const std::string& name) {
  for (const CliParamDef& def : list)
    if (def.name == name) return def;
  ADD_FAILURE() << "no parameter " << name;
  static const CliParamDef kNone;
  return kNone;
}

// The size test has to come first: with a text of 2 bytes and a tail of 3, the unsigned
// subtraction would wrap to a huge position and compare would throw std::out_of_range.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(CliDefinitions, EmbeddedCatalogueLoads) {
  auto captured = testutil::makeFrontEnd();
  CliFrontEndJson& fe = *captured->frontEnd;
  // Fatal, since the counts and names below mean nothing if the load failed.
  ASSERT_TRUE(fe.isLoaded());
  EXPECT_EQ(fe.paramTypes().size(), 43u);
  EXPECT_EQ(fe.stdParams().size(), 31u);

  const CliCommandDef& root = fe.root();
  EXPECT_EQ(root.name, "QORDEX");
  EXPECT_EQ(root.about, "Tool to manage VORLANE (SATA/SAS) drives");
  // Hidden commands stand in this list too, at their place in the table, so a new command has to
  // be added here at the same position.
  const std::vector<std::string> kOrder = {
      "version",  "ready",    "devlist",  "query",    "identify", "firmware",   "smart",
      "secerase", "ststatus", "format",   "cache",    "feature",  "maxlba",     "logs",
      "mode",     "selftest", "diagtest", "osntf",    "uncorrect", "devdump",   "binview",
      "logview",  "decodelog", "mediacache", "logdiag", "genfile", "analyze",   "powerport"};
  std::vector<std::string> names, hidden;
  for (const CliCommandDef& cmd : root.subcommands) {
    names.push_back(cmd.name);
    if (cmd.hidden) hidden.push_back(cmd.name);
  }
  EXPECT_EQ(names, kOrder);
  EXPECT_EQ(hidden, (std::vector<std::string>{"ready", "devlist", "ststatus", "uncorrect", "binview",
                                               "logview", "powerport"}));
  EXPECT_EQ(child(root, "mediacache").alias, "mc");
  EXPECT_EQ(child(root, "uncorrect").alias, "uc");
  EXPECT_EQ(child(child(root, "uncorrect"), "recover").alias, "r");
  // Sub-commands can be hidden as well; the hidden list above holds top-level commands only.
  EXPECT_TRUE(child(child(root, "diagtest"), "errdupgenfile").hidden);
  EXPECT_TRUE(child(child(root, "analyze"), "drivehealth").hidden);
  // "parent" is "0", yet its sub-commands make it a command with sub-commands.
  EXPECT_EQ(child(root, "powerport").subcommands.size(), 3u);
  EXPECT_EQ(child(root, "diagtest").subcommands.size(), 11u);
}

TEST(CliDefinitions, AboutNotesAtEveryUse) {
  auto captured = testutil::makeFrontEnd();
  const CliCommandDef& root = captured->frontEnd->root();
  const std::string kSata = " (Applicable only for SATA, it will be ignored for others)";
  // An empty sub means that the parameter belongs to the command itself, as for secerase. Only the
  // end of the about text is compared, so the wording in front of it may change; a leading blank
  // in a tail checks that the note is set off from that wording.
  const struct {
    const char* command;
    const char* sub;
    bool positional;
    const char* name;
    std::string tail;
  } kCases[] = {
      {"diagtest", "read", false, "b", " [Min: 0, Max: 2048]"},
      {"diagtest", "lbatest", false, "b", " [Min: 0, Max: 2048]"},
      {"logs", "directory", false, "a", kSata},
      {"logs", "read", false, "a", kSata},
      {"maxlba", "set", true, "num_sec", "LBA count [Min: 1]"},
      {"logs", "read", false, "sp",
       " [Min: 0x0, Max: 0xFFFF] (Applicable only for SATA and SCSI, it will be ignored for others)"},
      {"logs", "read", false, "od",
       "Output directory (By default binary log file(s) will be created in current working "
       "directory)"},
      {"secerase", "", false, "pwd", "chars]  (Applicable only for SATA, it will be ignored for others)"},
  };
  for (const auto& c : kCases) {
    const CliCommandDef& cmd = child(root, c.command);
    // Both arms are lvalues of the same const type, so def refers to the node in the tree and
    // nothing is copied.
    const CliCommandDef& def = *c.sub ? child(cmd, c.sub) : cmd;
    const CliParamDef& p = param(c.positional ? def.positionals : def.options, c.name);
    EXPECT_TRUE(endsWith(p.about, c.tail)) << c.command << " " << c.sub << " " << c.name << ": "
                                           << p.about;
  }
  // The standard option itself stays without notes.
  EXPECT_EQ(captured->frontEnd->stdParams().at("block_size").about,
            "IO block size in terms of sector count (0 means max-transfer size on device)");
}

// A small root text with the given types, three standard options and the
// extra members of "QORDEX".
std::string rootText(const std::string& types = R"([{"name": "STRING", "regex": ".+", "about": "s"},
      {"name": "NUMBER", "regex": "^[0-9]+$", "about": "n"}])",
                     const std::string& extra = R"(, "commands": [])") {
  // Both arguments are pasted in as raw JSON. The second follows the closing brace of std_params
  // directly, so it must bring its own comma; passing "" leaves out the commands member
  // altogether. Command texts refer to a standard parameter by its key, not by the name inside:
  // key pin has the name ap.
  return R"({"QORDEX": {"about": "x", "param_types": )" + types + R"(,
    "std_params": {"devid": {"name": "devid", "p_type": "STRING", "about": "Device"},
                   "pin": {"name": "ap", "v_name": "auth_pin", "p_type": "EMPTY_STRING", "max": "32", "about": "PIN"},
                   "len": {"name": "ln", "p_type": "STRING", "min": "1", "max": "8", "about": "Name"}})" +
         extra + "}}";
}

// Keeps what a load leaves behind, failed or not. The front end is part of it because the
// definitions live there and must stay alive while a test reads them.
struct LoadResult {
  qor_status_t status;
  std::vector<std::string> commands;
  std::unique_ptr<CliFrontEndJson> frontEnd;
};

// The status is returned and not asserted, because many rows expect a failure. Command names are
// gathered after a failure too, which shows how far the table was taken in before the error.
LoadResult load(const std::string& root, std::vector<const char*> table) {
  LoadResult result;
  result.frontEnd = std::make_unique<CliFrontEndJson>(root.c_str(), table);
  result.status = result.frontEnd->loadDefinitions();
  for (const CliCommandDef& cmd : result.frontEnd->root().subcommands) result.commands.push_back(cmd.name);
  return result;
}

// The devid entry resolves through the std_params of rootText, so this text needs a root that
// declares that key.
const char kLeaf[] = R"({"leaf": {"about": "a", "pos_params": [{"type": "Standard", "name": "devid"}]}})";

TEST(CliDefinitions, CommandTableWalk) {
  const std::string root = rootText();
  // Has to be a named object, because the table below keeps only the pointer from c_str().
  const std::string padded = std::string(" \t") + kLeaf + "\t ";
  // Code 27 goes with text of the wrong shape, code 1 with a positional whose type the root does
  // not declare; the same type on an option is accepted. In the row with " EOL ", leaf is already
  // in the tree when the second entry, which does not equal the end marker, is read as JSON and
  // fails, so 27 is expected together with leaf.
  const struct {
    const char* what;
    std::vector<const char*> table;
    int code;
    std::vector<std::string> commands;
  } kCases[] = {
      {"bare text", {kLeaf, "EOL"}, 0, {"leaf"}},
      {"blanks around the text", {padded.c_str(), "EOL"}, 0, {"leaf"}},
      {"blank and empty entries skipped", {"", "  \t", kLeaf, "EOL"}, 0, {"leaf"}},
      {"entries after EOL unread", {kLeaf, "EOL", "not json"}, 0, {"leaf"}},
      {"blanks around EOL are no end marker", {kLeaf, " EOL "}, 27, {"leaf"}},
      {"name member renames", {R"({"x": {"name": "renamed"}})", "EOL"}, 0, {"renamed"}},
      {"parent without sub-commands dropped", {R"({"p": {"parent": "1"}})", kLeaf, "EOL"}, 0, {"leaf"}},
      {"parent 0 with sub-commands kept",
       {R"({"p": {"parent": "0", "subcommands": [{"name": "s"}]}})", "EOL"}, 0, {"p"}},
      {"empty name dropped", {R"({"": {}})", "EOL"}, 0, {}},
      {"not json", {"{", "EOL"}, 27, {}},
      {"empty object", {"{}", "EOL"}, 27, {}},
      {"command is not an object", {R"({"c": 1})", "EOL"}, 27, {}},
      {"subcommands not an array", {R"({"c": {"subcommands": {}}})", "EOL"}, 27, {}},
      {"nested sub-commands", {R"({"c": {"subcommands": [{"name": "s", "subcommands": []}]}})", "EOL"}, 27, {}},
      {"pos_params not an array", {R"({"c": {"pos_params": {}}})", "EOL"}, 27, {}},
      {"unknown standard key", {R"({"c": {"opt_params": [{"type": "Standard", "name": "nosuch"}]}})", "EOL"}, 27, {}},
      {"entry without type", {R"({"c": {"opt_params": [{"name": "x"}]}})", "EOL"}, 27, {}},
      {"custom without name", {R"({"c": {"opt_params": [{"type": "Custom", "v_name": "x"}]}})", "EOL"}, 27, {}},
      {"positional of an undeclared type",
       {R"({"c": {"pos_params": [{"type": "custom", "name": "x", "p_type": "RANGENUMBER_LIST"}]}})", "EOL"}, 1, {"c"}},
      {"option of an undeclared type",
       {R"({"c": {"opt_params": [{"type": "CUSTOM", "name": "x", "p_type": "RANGENUMBER_LIST"}]}})", "EOL"}, 0, {"c"}},
  };
  for (const auto& c : kCases) {
    LoadResult result = load(root, c.table);
    EXPECT_EQ(qor_status_code(result.status), c.code) << c.what;
    if (result.status != 0) {
      EXPECT_EQ(qor_status_module_of(result.status), QOR_MODULE_QORLIB) << c.what;
    }
    // Compared for failed loads as well: the undeclared positional type gives code 1, yet c stays
    // in the tree.
    EXPECT_EQ(result.commands, c.commands) << c.what;
  }
}

TEST(CliDefinitions, RootTextShape) {
  // One valid table serves all rows, so a failure comes from the root text. Broken structure gives
  // 27; types that are absent, lack a regex or an about, or have a pattern that does not compile
  // give 1.
  const std::vector<const char*> table = {kLeaf, "EOL"};
  const struct {
    const char* what;
    std::string root;
    int code;
  } kCases[] = {
      {"valid", rootText(), 0},
      {"not json", "{", 27},
      {"no QORDEX member", R"({"other": {}})", 27},
      {"no commands member", rootText(R"([{"name": "STRING", "regex": ".+", "about": "s"}])", ""), 27},
      {"std_params not an object",
       R"({"QORDEX": {"param_types": [{"name": "S", "regex": ".", "about": "s"}], "std_params": [], "commands": []}})", 27},
      {"no parameter types", rootText("[]"), 1},
      {"type without regex", rootText(R"([{"name": "STRING", "about": "s"}])"), 1},
      {"type with empty about", rootText(R"([{"name": "STRING", "regex": ".+", "about": ""}])"), 1},
      {"pattern that does not compile", rootText(R"([{"name": "STRING", "regex": "[ab", "about": "s"}])"), 1},
  };
  for (const auto& c : kCases) EXPECT_EQ(qor_status_code(load(c.root, table).status), c.code) << c.what;
}

TEST(CliDefinitions, StandardEntriesCopyAndExtend) {
  // The json delimiter is needed because the text contains (more) followed by a quote, which would
  // end a plain raw string early.
  LoadResult result = load(rootText(), {R"json({"c": {"opt_params": [
      {"type": "Standard", "name": "pin"},
      {"type": "Standard", "name": "len", "aboutExt": "(more)", "applicable": "SAS", "hidden": "1"},
      {"type": "Custom", "name": "x", "p_type": "NUMBER", "min": "1", "hidden": "0", "no_trim": "yes"}]}})json",
                                        "EOL"});
  // Fatal, because subcommands[0] is indexed next.
  ASSERT_EQ(result.status, 0u);
  const std::vector<CliParamDef>& options = result.frontEnd->root().subcommands[0].options;
  ASSERT_EQ(options.size(), 3u);
  // Not "STRING", so the plain "Max: " form.
  EXPECT_EQ(options[0].about, "PIN [Max: 32]");
  // Shows the order in which the parts are joined: the standard about "Name", then aboutExt, then
  // the bounds in their length form because the type is STRING, and last the note made from
  // applicable.
  EXPECT_EQ(options[1].about,
            "Name (more) [Min Len: 1, Max Len: 8] (Applicable only for SAS, it will be ignored for others)");
  EXPECT_FALSE(options[1].hidden);  // other members of a Standard entry are ignored
  // The entry has no about, so the text is just the note with its leading blank. A NUMBER with a
  // lower bound alone gets no "Max" part.
  EXPECT_EQ(options[2].about, " [Min: 1]");
  // The text "0" leaves hidden off, and "yes" does not switch no_trim on.
  EXPECT_FALSE(options[2].hidden);
  EXPECT_FALSE(options[2].no_trim);
  // Notes go into the command's own copy: the option above reads "PIN [Max: 32]" while the shared
  // entry is unchanged.
  EXPECT_EQ(result.frontEnd->stdParams().at("pin").about, "PIN");
}

TEST(CliDefinitions, PatternMatchIsAnchoredAtBothEnds) {
  // No definitions are loaded here, since checkParamType gets the pattern itself and not the name
  // of a type.
  CliFrontEndJson fe;
  EXPECT_TRUE(fe.checkParamType("^Y|N$", "N"));
  EXPECT_FALSE(fe.checkParamType("^Y|N$", "NY"));
  // A plain search would be content with the first digit; the match has to cover the whole value,
  // so two digits fail a pattern for one.
  EXPECT_FALSE(fe.checkParamType("[0-9]", "12"));
  EXPECT_TRUE(fe.checkParamType(".+", "any text"));
  EXPECT_TRUE(fe.checkParamType("[broken", "anything"));  // refused by the loader already
  // Only values that are UTF-8 throughout are judged: a cut sequence at the
  // end or a NUL would hide the tail from the matcher.
  EXPECT_TRUE(fe.checkParamType(".+", "caf\xC3\xA9"));
  EXPECT_FALSE(fe.checkParamType(".+", "caf\xC3"));
  EXPECT_FALSE(fe.checkParamType(".+", "ab\xE2\x82"));
  // The explicit length keeps the NUL and the byte after it; built from the literal alone, the
  // string would end at "a" and be accepted.
  EXPECT_FALSE(fe.checkParamType(".+", std::string("a\0b", 3)));
}

// A definition in a form that two loads can be compared by.
std::string describe(const CliCommandDef& def) {
  // Sub-commands are nested in parentheses, so the text shows the shape of the tree as well as its
  // fields. Differences in fields left out here, such as a parameter's min and max, show up only
  // through the notes in its about text; a new field must be added here to be compared.
  std::string text = def.name + "/" + def.alias + "/" + def.about + (def.hidden ? "/h" : "") + "(";
  for (const auto* list : {&def.positionals, &def.options})
    for (const CliParamDef& p : *list)
      text += p.name + ":" + p.v_name + ":" + p.p_type + ":" + p.default_value + ":" + p.about + ";";
  for (const CliCommandDef& sub : def.subcommands) text += describe(sub);
  return text + ")";
}

// The program's front end reads the root text at once and a command's text
// when a command line names the command; what it reads is what the whole
// load reads.
TEST(CliDefinitions, FactoryReadsACommandWhenItIsNamed) {
  auto whole = testutil::makeFrontEnd();
  for (const CliCommandDef& command : whole->frontEnd->root().subcommands) {
    for (const std::string& typed : {command.name, command.alias}) {
      // A command without an alias has an empty one, and the empty word finds nothing, as checked
      // further down.
      if (typed.empty()) continue;
      // A new front end for each word keeps texts read for an earlier word out of the counts
      // below. The factory hands over a raw pointer that the caller owns, hence the unique_ptr.
      CliFrontEndNs::CliFrontEnd* created = nullptr;
      ASSERT_EQ(CliFrontEndNs::parser_create_front_end(&created), 0u);
      std::unique_ptr<CliFrontEndNs::CliFrontEnd> frontEnd(created);
      EXPECT_TRUE(frontEnd->isLoaded());
      EXPECT_TRUE(frontEnd->root().subcommands.empty()) << typed;
      const CliCommandDef* found = nullptr;
      ASSERT_EQ(frontEnd->findCommand(typed, found), 0u) << typed;
      // Status 0 does not mean a hit, since an unknown word returns 0 too, so the pointer is
      // tested before it is dereferenced.
      ASSERT_NE(found, nullptr) << typed;
      EXPECT_EQ(describe(*found), describe(command)) << typed;
      // Only texts where the word stands as a string are read ("mode" is
      // also an option's name elsewhere).
      EXPECT_LT(frontEnd->root().subcommands.size(), whole->frontEnd->root().subcommands.size()) << typed;
      if (typed == "version") {
        EXPECT_EQ(frontEnd->root().subcommands.size(), 1u);
      }
    }
  }
  CliFrontEndNs::CliFrontEnd* created = nullptr;
  ASSERT_EQ(CliFrontEndNs::parser_create_front_end(&created), 0u);
  std::unique_ptr<CliFrontEndNs::CliFrontEnd> frontEnd(created);
  const CliCommandDef* found = nullptr;
  // An unknown or empty word is no error for findCommand: the status is 0 and only the null
  // pointer tells the caller that nothing was found.
  EXPECT_EQ(frontEnd->findCommand("nosuch", found), 0u);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(frontEnd->findCommand("", found), 0u);
  EXPECT_EQ(found, nullptr);
  // Help lists them all, in table order.
  ASSERT_EQ(frontEnd->loadAllCommands(), 0u);
  std::vector<std::string> lazy, full;
  for (const CliCommandDef& command : frontEnd->root().subcommands) lazy.push_back(describe(command));
  for (const CliCommandDef& command : whole->frontEnd->root().subcommands) full.push_back(describe(command));
  // Comparing the vectors checks count, order and described fields in one step.
  EXPECT_EQ(lazy, full);
}

// Which texts a command line's word makes the front end read: those that
// may name it, in table order, until one does.
TEST(CliDefinitions, CommandLookupReadsOnlyWhatMayNameIt) {
  const std::string root = rootText();
  // The word leaf decides what is read. "{not json" does not hold it and is passed over although
  // broken, while the broken text that does hold it stops the lookup with 27 before kLeaf is
  // reached. An escaped spelling still has to be found, so a text cannot be skipped merely because
  // the plain letters are missing. The about text tells apart two entries that are both named
  // leaf.
  const struct {
    const char* what;
    std::vector<const char*> table;
    const char* typed;
    int code;
    const char* found;  // the command's about text, or null
  } kCases[] = {
      {"unread text that cannot name it", {"{not json", kLeaf, "EOL"}, "leaf", 0, "a"},
      {"a broken text that may name it", {R"({"leaf": [)", kLeaf, "EOL"}, "leaf", 27, nullptr},
      {"the first in table order", {R"({"x": {"name": "leaf", "about": "first"}})", kLeaf, "EOL"}, "leaf", 0, "first"},
      {"by alias", {R"({"x": {"alias": "leaf", "about": "aliased"}})", "EOL"}, "leaf", 0, "aliased"},
      {"a name spelled with an escape", {R"({"l\u0065af": {"about": "escaped"}})", "EOL"}, "leaf", 0, "escaped"},
      {"a dropped definition", {R"({"leaf": {"parent": "1"}})", "EOL"}, "leaf", 0, nullptr},
      {"a positional of an undeclared type",
       {R"({"leaf": {"pos_params": [{"type": "Custom", "name": "x", "p_type": "NOSUCH"}]}})", "EOL"}, "leaf", 1,
       nullptr},
      {"nothing after EOL", {"EOL", kLeaf}, "leaf", 0, nullptr},
  };
  for (const auto& c : kCases) {
    // Only the root is loaded, so the table is first read by findCommand; a full load would
    // already fail on the broken rows.
    CliFrontEndJson frontEnd(root.c_str(), c.table);
    ASSERT_EQ(frontEnd.loadRootDefinitions(), 0u) << c.what;
    const CliCommandDef* found = nullptr;
    EXPECT_EQ(qor_status_code(frontEnd.findCommand(c.typed, found)), c.code) << c.what;
    if (c.found == nullptr) {
      EXPECT_EQ(found, nullptr) << c.what;
    } else {
      EXPECT_NE(found, nullptr) << c.what;
      // EXPECT_NE lets the loop go on after a miss, so the pointer needs its own test before it is
      // used.
      if (found != nullptr) {
        EXPECT_EQ(found->about, c.found) << c.what;
      }
    }
  }
}

}  // namespace
