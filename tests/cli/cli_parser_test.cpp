/*
 * Runs whole command lines through parse and checks what it hands back: status, command names, the
 * parameter list, the blamed word and value, and the console text. Most tests go through
 * parseLine, which builds a new front end for each line and returns copies in an Outcome; tables
 * of accepted and rejected lines are looped over this way. The list is compared as the one string
 * that testutil::render makes of it, so names, values and order are checked together. The
 * secure-erase test also changes the process environment, which all tests in the program share.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testutil/cli_front_end_fixture.h"

namespace {

using CliFrontEndNs::CliParamList;

// Holds copies only, so a test can read them after the front end that produced them is gone.
struct Outcome {
  qor_status_t status = 0;
  std::string command, subCommand, list, errorName, errorValue, console;
  bool hasVerbose = false;
};

// The arguments are taken by value because the program path is inserted in front, as parse expects
// it in argv[0].
Outcome parseLine(std::vector<std::string> args) {
  auto captured = testutil::makeFrontEnd();
  args.insert(args.begin(), "/usr/sbin/qordex");
  // These pointers lead into the strings of args, so args must not change from here until parse
  // returns.
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  Outcome out;
  CliParamList list;
  out.status = captured->frontEnd->parse(static_cast<int>(argv.size()), argv.data(), out.command,
                                         out.subCommand, list, out.hasVerbose);
  out.list = testutil::render(list);
  // Asked for after each parse, successful or not; only the tests of failing lines look at the
  // answer.
  captured->frontEnd->getParseError(out.errorName, out.errorValue);
  out.console = captured->console;
  return out;
}

// A directory and a regular file that exist for the path checks.
std::string tempDir() { return ::testing::TempDir(); }
// The stream is a temporary, so the file is written and closed at the end of that statement and
// exists before its path is returned.
std::string tempFile() {
  std::string path = ::testing::TempDir() + "/cli_parser_test.bin";
  std::ofstream(path) << "x";
  return path;
}

// The expected list is a std::string because some rows build it from the temporary paths.
struct SuccessCase {
  std::vector<std::string> args;
  const char* command;
  const char* subCommand;
  std::string list;
};

TEST(CliParser, AcceptedLines) {
  const std::string dir = tempDir();
  const std::string file = tempFile();
  // A command typed without its values gives help plus a usage mark, while an explicit -h gives
  // help alone. Values appear as normalised by their type: page 0x00FF becomes 0xFF, and subpage
  // 0x01-0x0A,3 becomes 0x1-0xA,3. Blanks around a device id are cut, but those around a password
  // are kept. "-5" is taken as the device id although it starts with a dash.
  const SuccessCase kCases[] = {
      // Help requests.
      {{}, "", "", "help; usage[--help]"},
      {{"-h"}, "", "", "help"},
      {{"--recursive_help"}, "", "", "help; recursive[--help]"},
      {{"smart"}, "smart", "", "help; usage[--help]"},
      {{"smart", "--help"}, "smart", "", "help"},
      {{"query"}, "query", "", "help; usage[--help]"},
      {{"query", "-h"}, "query", "", "help"},
      {{"smart", "info"}, "smart", "info", "help; usage[--help]"},
      {{"maxlba", "set", "0", "--recursive_help"}, "maxlba", "set", "help; recursive[--help]"},
      // A hidden command gives its help when asked for it by name.
      {{"ready", "-h"}, "ready", "", "help"},
      {{"ready", "0", "--help"}, "ready", "", "help"},
      {{"uc", "--help"}, "uncorrect", "", "help"},
      // Plain commands; aliases give canonical names.
      {{"version"}, "version", "", ""},
      {{"version", "-a", "--nolog"}, "version", "", "about; nolog"},
      {{"feature", "list"}, "feature", "list", ""},
      {{"mc", "usage", "0"}, "mediacache", "usage", "devid=0"},
      {{"uc", "w", "0", "0x100000", "1"}, "uncorrect", "write", "devid=0; lba=0x100000; count=1"},
      {{"ready", "0"}, "ready", "", "devid=0"},
      {{"devlist", "-ch", "1"}, "devlist", "", "ch=1"},
      {{"query", "-5"}, "query", "", "devid=-5"},
      {{"query", " 0\t", "-t", "-v"}, "query", "", "devid=0; terse; verbose"},
      // Omitted options get their defaults, in definition order.
      {{"smart", "info", "all"}, "smart", "info", "devid=all; source=attr"},
      {{"smart", "info", "0", "-src", "events"}, "smart", "info", "devid=0; source=events"},
      {{"logs", "read", "0", "0x00FF", "-sp", "0x01-0x0A,3"}, "logs", "read",
       "devid=0; page=0xFF; subpage=0x1-0xA,3; access=auto; out_dir="},
      {{"diagtest", "read", "0", "seq", "-b", "0010"}, "diagtest", "read",
       "devid=0; io_type=seq; blksz=10; pattern=ff; lba=0; count=0; dur=15M; logdir="},
      {{"mode", "get", "0", "1", "-sp", "anything"}, "mode", "get", "devid=0; page=1; subpage=anything"},
      {{"secerase", "0", "-pwd", " pass "}, "secerase", "", "devid=0; password= pass ; sanitize="},
      {{"powerport", "on", "0x1-0x18"}, "powerport", "on", "ch=0x1-0x18"},
      {{"decodelog", "PN52TK"}, "decodelog", "", "model=PN52TK; inpath=.; out_file=; out_dir="},
      {{"diagtest", "errdupgenfile", "0x0"}, "diagtest", "errdupgenfile", "lv=0x0"},
      // Positional "conf" is named by its short name, the option by its long one.
      {{"osntf", "run", "0,1", file}, "osntf", "run", "devid=0,1; conf=" + file + "; out_dir="},
      {{"analyze", "drivehealth", "0", "--conf_file", file}, "analyze", "drivehealth",
       "devid=0; conf_file=" + file + "; out_dir="},
      // Every command takes a log directory.
      {{"query", "0", "-logdir", dir}, "query", "", "devid=0; logdir=" + dir + "[logdir]"},
      {{"feature", "list", "--logdir", dir}, "feature", "list", "logdir=" + dir + "[logdir]"},
  };
  for (const SuccessCase& c : kCases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    Outcome out = parseLine(c.args);
    EXPECT_EQ(out.status, 0u) << line;
    EXPECT_EQ(out.command, c.command) << line;
    EXPECT_EQ(out.subCommand, c.subCommand) << line;
    EXPECT_EQ(out.list, c.list) << line;
  }
}

// For an option, errorName is the spelling typed, such as -src; for a positional it is the
// parameter's name, such as num_sec. An unknown word is reported as it was typed.
struct FailureCase {
  std::vector<std::string> args;
  unsigned module;
  int code;
  const char* errorName;
  const char* errorValue;
};

TEST(CliParser, RejectedLines) {
  // Must outlive the table, which keeps the pointer from file.c_str().
  const std::string file = tempFile();
  // Code 29 marks a word that fits nowhere, 20 an option given twice, even as -t and then --terse.
  // A refused value gives 35, a bad device id 43, and a bad path 16 from the OSL module. Several
  // rows sit just outside a bound: powerport takes 0x18, which is 24, and refuses 25; uc w takes
  // 0x100000 and refuses 0xFFFFF. The page " ff " is reported without its blanks, so trimming
  // comes before the check.
  const FailureCase kCases[] = {
      {{"nosuch"}, QOR_MODULE_PARSER, 29, "nosuch", ""},
      {{"Query", "0"}, QOR_MODULE_PARSER, 29, "Query", ""},
      {{"smart", "nosuch", "0"}, QOR_MODULE_PARSER, 29, "nosuch", ""},
      // A hidden command typed without its values offers no usage page.
      {{"ready"}, QOR_MODULE_PARSER, 29, "ready", ""},
      {{"analyze", "drivehealth"}, QOR_MODULE_PARSER, 29, "drivehealth", ""},
      // Options.
      {{"query", "0", "-t", "--terse"}, QOR_MODULE_PARSER, 20, "--terse", ""},
      {{"query", "0", "--t"}, QOR_MODULE_PARSER, 29, "--t", ""},
      {{"query", "0", " -t"}, QOR_MODULE_PARSER, 29, " -t", ""},
      {{"query", "0", "extra"}, QOR_MODULE_PARSER, 29, "extra", ""},
      {{"devlist", "--ch", "1"}, QOR_MODULE_PARSER, 29, "--ch", ""},
      {{"smart", "info", "0", "-src"}, QOR_MODULE_PARSER, 23, "-src", ""},
      {{"smart", "info", "0", "-src", "attrx"}, QOR_MODULE_PARSER, 35, "-src", "attrx"},
      {{"query", "0", "-logdir"}, QOR_MODULE_PARSER, 30, "-logdir", ""},
      {{"query", "0", "-logdir", file}, QOR_MODULE_OSL, 16, "-logdir", file.c_str()},
      // Positional values.
      {{"maxlba", "set", "0"}, QOR_MODULE_PARSER, 30, "num_sec", ""},
      {{"query", "-t"}, QOR_MODULE_PARSER, 30, "devid", "-t"},
      {{"query", "0123456789012345678"}, QOR_MODULE_PARSER, 43, "devid", "0123456789012345678"},
      {{"maxlba", "set", "0", "0"}, QOR_MODULE_PARSER, 35, "num_sec", "0"},
      {{"uc", "w", "0", "0xFFFFF", "1"}, QOR_MODULE_PARSER, 35, "lba", "0xFFFFF"},
      {{"powerport", "on", "25"}, QOR_MODULE_PARSER, 35, "ch", "25"},
      {{"logs", "read", "0", " ff "}, QOR_MODULE_PARSER, 35, "page", "ff"},
      {{"firmware", "pkginfo", "/no/such/file"}, QOR_MODULE_OSL, 16, "package_path", "/no/such/file"},
      {{"decodelog", "PN52TK", "-inpath", "/no/such"}, QOR_MODULE_OSL, 16, "-inpath", "/no/such"},
  };
  for (const FailureCase& c : kCases) {
    std::string line;
    // The quotes make blanks inside an argument visible, as in ' -t'.
    for (const std::string& arg : c.args) line += "'" + arg + "' ";
    Outcome out = parseLine(c.args);
    EXPECT_EQ(qor_status_module_of(out.status), c.module) << line;
    EXPECT_EQ(qor_status_code(out.status), c.code) << line;
    EXPECT_EQ(out.errorName, c.errorName) << line;
    EXPECT_EQ(out.errorValue, c.errorValue) << line;
    // A failed parse hands out nothing.
    EXPECT_EQ(out.command, "") << line;
    EXPECT_EQ(out.subCommand, "") << line;
    EXPECT_EQ(out.list, "") << line;
  }
}

TEST(CliParser, HelpAfterGivenArgumentsSaysTheRestIsIgnored) {
  // The note is expected only when -h follows an argument beyond the command's name. The whole
  // console text is compared, so the blank line at its end counts too.
  const std::string kNote = "***Requested for help. Ignoring other arguments.\n\n";
  EXPECT_EQ(parseLine({"query", "0", "-h"}).console, kNote);
  EXPECT_EQ(parseLine({"query", "-h"}).console, "");
  EXPECT_EQ(parseLine({"query", "0", "--recursive_help"}).console, "");
  EXPECT_EQ(parseLine({}).console, "");
}

// The flag tells whether the definition that was reached has a verbose option, not whether one was
// typed: "nosuch -v" gives false, and "smart info 0" gives true. It is set even if parsing fails
// later, but stays false when the sub-command itself is unknown.
TEST(CliParser, HasVerboseFollowsTheSelectedDefinition) {
  struct Case {
    std::vector<std::string> args;
    bool hasVerbose;
  } const kCases[] = {
      {{"smart", "info", "0"}, true},        // defined, not given
      {{"smart", "info", "0", "-x"}, true},  // failed after the sub-command was found
      {{"ready"}, true},                     // hidden command without its device id
      {{"nosuch", "-v"}, false},
      {{"smart", "nosuch"}, false},
      {{"feature", "list"}, false},
      {{"-h"}, false},
  };
  for (const Case& c : kCases) EXPECT_EQ(parseLine(c.args).hasVerbose, c.hasVerbose) << c.args[0];
}

TEST(CliParser, UnloadedFrontEndRefusesAndTouchesNothing) {
  // Never loaded, so parse has no definitions to work with. The "keep" texts and the list of one
  // entry are markers that show whether it wrote to its outputs before refusing.
  CliFrontEndNs::CliFrontEndJson frontEnd;
  const char* argv[] = {"qordex", "version"};
  std::string command = "keep", sub = "keep";
  CliParamList list(1);
  bool hasVerbose = false;
  qor_status_t status = frontEnd.parse(2, argv, command, sub, list, hasVerbose);
  EXPECT_EQ(qor_status_module_of(status), QOR_MODULE_QORLIB);
  EXPECT_EQ(qor_status_code(status), 2);
  EXPECT_EQ(command, "keep");
  EXPECT_EQ(list.size(), 1u);
}

TEST(CliParser, PasswordValueNeverReachesTheErrorReport) {
  Outcome out = parseLine({"secerase", "0", "-pwd", "x"});
  EXPECT_EQ(qor_status_code(out.status), 35);
  EXPECT_EQ(out.errorName, "-pwd");
  // Eight stars are reported for a value of one character, so the mask does not give away the
  // length.
  EXPECT_EQ(out.errorValue, "********");
}

TEST(CliParser, SecureErasePasswordDefaultIsASetting) {
  EXPECT_EQ(parseLine({"secerase", "0"}).list, "devid=0; password=#VORLANE; sanitize=");
  // The last argument overwrites an existing value. Each parseLine call builds a new front end, so
  // the next line picks up the change.
  setenv("QORDEX_SECURE_ERASE_PASSWORD", "site-secret", 1);
  EXPECT_EQ(parseLine({"secerase", "0"}).list, "devid=0; password=site-secret; sanitize=");
  // A typed password still wins over the setting.
  EXPECT_EQ(parseLine({"secerase", "0", "--password", "typed"}).list,
            "devid=0; password=typed; sanitize=");
  // The environment outlives this test, so without this call a later test in the same process
  // would get the changed default. The checks above are non-fatal, so the line is reached even
  // when one of them fails.
  unsetenv("QORDEX_SECURE_ERASE_PASSWORD");
}

}  // namespace
