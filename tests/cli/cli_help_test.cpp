/*
 * Pins the help text of the command line tool down to single characters. The tests print a page
 * through a fresh captured front end, with helpOf for whole pages and printHelpRow for table rows,
 * and compare what reached the console with text built by row and kDashes, so those two helpers
 * must follow the same column rules as the printer. Short pages are compared for equality; longer
 * ones are checked by fragments, by line counts and by the order of their entries.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "testutil/cli_front_end_fixture.h"

namespace {

// One table line: the label in 20 columns, the description in 59.
std::string row(const std::string& label, const std::string& text) {
  std::string line = label;
  if (line.size() < 20) line.resize(20, ' ');
  line += text;
  // Short descriptions are filled with blanks to 59 columns, so a normal line has 79 characters. A
  // description of 60 characters gets no filling and makes a line of 80. After a 22-character
  // label the line is filled to 22 + 59 = 81.
  if (text.size() < 59) line.resize(label.size() < 20 ? 79 : label.size() + 59, ' ');
  return line + "\n";
}

const std::string kDashes = std::string(81, '-') + "\n";

std::string helpOf(const std::string& command, const std::string& sub, bool usage = false,
                   bool recursive = false) {
  auto captured = testutil::makeFrontEnd();
  captured->frontEnd->showHelp(command, sub, usage, recursive);
  return captured->console;
}

// The search goes on one character after each hit, so overlapping hits would count too. The
// separator lines searched for end in a newline, so one line of stars gives one hit, not several.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CliHelp, LeafPageMatchesTheSampleExactly) {
  const std::string expected =
      "Sets new value to total number of user addressable space.\n"
      "\n"
      "QORDEX maxlba set <devid> <num_sec> [-f] [-s] [-x] [-v]\n"
      "\n" +
      row("Parameter", "Description") + kDashes + row("devid", "Device Identifier") +
      row("num_sec", "User addressable space in terms of LBA count [Min: 1]") +
      row("-f, --force", "Forcibly reduce the disk size (this may cause data loss)") +
      row("-s, --silent", "Silent/unattended mode") +
      // The command changes the drive and holds its lock whether or not
      // "exclusive" is given; the row says so.
      row("-x, --exclusive", "Run with exclusive lock operation on device (always taken by") +
      row("", "this command)") +
      row("-v, --verbose", "Display verbose output") + "\n";
  EXPECT_EQ(helpOf("maxlba", "set"), expected);

  // The usage form only adds the lead word.
  std::string usage = expected;
  usage.replace(usage.find("QORDEX maxlba"), 0, "Usage: ");
  EXPECT_EQ(helpOf("maxlba", "set", true), usage);
}

TEST(CliHelp, DefaultLineQuotesStringsAndMasksThePassword) {
  const std::string kLead = "By default the following optional parameters are specified: ";
  std::string page = helpOf("secerase", "");
  // The line is indented by 4 blanks here and by 7, the width of "Usage: ", in the usage form
  // below.
  EXPECT_NE(page.find("\n    " + kLead + "-pwd \"********\" -st \"\"\n\n"), std::string::npos) << page;
  EXPECT_EQ(page.find("#VORLANE"), std::string::npos);
  EXPECT_NE(page.find("QORDEX secerase <devid> [-pwd <value>] [-enh] [-st <value>] [-s] [-nx] [-v]\n"),
            std::string::npos)
      << page;

  // The password from the environment shows as the same eight asterisks, though it has 11
  // characters, so the page tells neither its text nor its length.
  setenv("QORDEX_SECURE_ERASE_PASSWORD", "site-secret", 1);
  page = helpOf("secerase", "", true);
  EXPECT_NE(page.find("\n       " + kLead + "-pwd \"********\" -st \"\"\n"), std::string::npos) << page;
  EXPECT_EQ(page.find("site-secret"), std::string::npos);
  // The environment belongs to the whole test process, so the variable has to go before other
  // tests print this page. The checks above are EXPECTs, which do not leave the test early.
  unsetenv("QORDEX_SECURE_ERASE_PASSWORD");

  page = helpOf("logs", "read");
  EXPECT_NE(page.find(kLead + "-sp 0 -a auto -od \"\"\n"), std::string::npos) << page;
}

TEST(CliHelp, GlobalPageListsTheVisibleCommands) {
  const std::string page = helpOf("", "");
  const std::string kTitle = "QORDEX <command> [sub-command]";
  EXPECT_EQ(page.substr(0, page.find(kDashes)),
            "Tool to manage VORLANE (SATA/SAS) drives.\n\n" + kTitle + " [arglist]\n\n" +
                row("command", "Description"));
  const std::string kVisible[] = {"version",  "query",    "identify", "firmware", "smart",
                                  "secerase", "format",   "cache",    "feature",  "maxlba",
                                  "logs",     "mode",     "selftest", "diagtest", "osntf",
                                  "devdump",  "decodelog", "mediacache/mc", "logdiag", "genfile",
                                  "analyze"};
  // Each search starts where the last name was found, so the names must come in this order as well
  // as be present.
  size_t at = page.find(kDashes);
  for (const std::string& name : kVisible) {
    size_t found = page.find("\n" + name + " ", at);
    ASSERT_NE(found, std::string::npos) << name;
    at = found + 1;
  }
  // 31 newlines in all: 6 up to the line of dashes, 21 for the commands and 4 for the closing
  // hint. A description that wrapped onto a second row would break the count.
  EXPECT_EQ(count(page, "\n"), 2u + 1 + 1 + 2 + 21 + 3 + 1) << page;
  for (const char* hidden : {"ready", "devlist", "ststatus", "uncorrect", "binview", "logview", "powerport"})
    EXPECT_EQ(page.find(std::string("\n") + hidden + " "), std::string::npos) << hidden;
  EXPECT_TRUE(page.ends_with("\nTo view help for a specific command, type\n" + kTitle + " -h or " + kTitle +
                             " --help\n\n"));
}

TEST(CliHelp, CommandPageAndSubcommandWithoutParameters) {
  // uncorrect is left out of the global page but still has a page of its own.
  const std::string page = helpOf("uncorrect", "");
  EXPECT_TRUE(page.starts_with("Performs uncorrectable LBA management.\n\nQORDEX uncorrect <sub-command> [arglist]\n\n" +
                               row("Sub-command", "Description") + kDashes + row("write/w", "Marks LBA as uncorrectable") +
                               row("recover/r", "Recovers uncorrectable LBA") +
                               "\nTo view help for a specific sub-command, type\n"))
      << page;

  EXPECT_EQ(helpOf("feature", "list"),
            "Displays features supported by this command set.\n\nQORDEX feature list\n\n\n");
}

TEST(CliHelp, RowsWrapAtSixtyColumns) {
  // Positions count from 0: after 50 letters the blank is at position 50 and serves as the break,
  // while after 49 letters it is at 49 and the text is cut as 49 + 1 + 9 characters and a dash.
  const std::string kFifty(50, 'a');
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } kCases[] = {
      {"", {""}},
      {std::string(59, 'x'), {std::string(59, 'x')}},
      // Exactly 60 characters fill one line of 80 columns.
      {std::string(60, 'x'), {std::string(60, 'x')}},
      // A white space as the 61st character cuts after 60.
      {std::string(60, 'x') + " tail", {std::string(60, 'x'), "tail"}},
      // The last blank among the first 60 at position 50 or later breaks there.
      {kFifty + " " + std::string(20, 'b'), {kFifty, std::string(20, 'b')}},
      // A blank before position 50 is not used: 59 characters and a dash.
      {std::string(49, 'a') + " " + std::string(20, 'b'),
       {std::string(49, 'a') + " " + std::string(9, 'b') + "-", std::string(11, 'b')}},
      {std::string(130, 'z'), {std::string(59, 'z') + "-", std::string(59, 'z') + "-", std::string(12, 'z')}},
      {"  padded  ", {"padded"}},
  };
  for (const auto& c : kCases) {
    auto captured = testutil::makeFrontEnd();
    captured->frontEnd->printHelpRow("label", c.text);
    std::string expected;
    for (size_t i = 0; i < c.lines.size(); ++i) expected += row(i == 0 ? "label" : "", c.lines[i]);
    EXPECT_EQ(captured->console, expected) << c.text;
  }
  // A long label pushes the description to the right.
  auto captured = testutil::makeFrontEnd();
  captured->frontEnd->printHelpRow("-a_much_longer_label_x", "x");
  EXPECT_EQ(captured->console, "-a_much_longer_label_xx" + std::string(58, ' ') + "\n");
}

TEST(CliHelp, RecursiveHelpSeparatesPages) {
  const std::string kStars = std::string(115, '*') + "\n";
  const std::string kEquals = std::string(115, '=') + "\n";

  std::string page = helpOf("maxlba", "", false, true);
  EXPECT_TRUE(page.starts_with(helpOf("maxlba", "")));
  // Six is two lines of stars per sub-command page, the same reckoning as 2 * 10 for diagtest
  // below.
  EXPECT_EQ(count(page, kStars), 6u);
  EXPECT_EQ(page.substr(helpOf("maxlba", "").size(), 1 + kStars.size()), "\n" + kStars);
  EXPECT_TRUE(page.ends_with(helpOf("maxlba", "restore") + kStars));
  EXPECT_EQ(count(page, kEquals), 0u);

  // Hidden sub-commands are skipped.
  page = helpOf("diagtest", "", false, true);
  EXPECT_EQ(count(page, kStars), 2u * 10);
  EXPECT_EQ(page.find("errdupgenfile"), std::string::npos);

  // A leaf's recursive help is its plain page.
  EXPECT_EQ(helpOf("maxlba", "set", false, true), helpOf("maxlba", "set"));

  // The whole program: each visible command between lines of equals signs.
  page = helpOf("", "", false, true);
  EXPECT_TRUE(page.starts_with(helpOf("", "") + "\n" + kEquals + helpOf("version", "")));
  EXPECT_EQ(count(page, kEquals), 2u * 21);
  // The last sub-command page closes with its line of stars and the last command then with its
  // line of equals signs.
  EXPECT_TRUE(page.ends_with(helpOf("analyze", "smartntf") + kStars + kEquals));
  EXPECT_EQ(page.find("drivehealth"), std::string::npos);
  EXPECT_EQ(page.find("powerport"), std::string::npos);
}

TEST(CliHelp, ProgramNameIsTheBaseNameOfArgvZero) {
  const struct {
    const char* argv0;
    const char* name;
  } kCases[] = {
      {"/usr/local/sbin/qordex", "qordex"},
      {"C:\\Program Files\\vorlane\\QORDEX.exe", "QORDEX.exe"},
      {"./bin\\mixed/qordex2", "qordex2"},
      {"qordex", "qordex"},
      {"", "QORDEX"},
  };
  // Both slashes and backslashes end a directory part, whichever comes last, and an empty path
  // falls back to QORDEX.
  for (const auto& c : kCases) {
    CliFrontEndNs::cli_set_program_name(c.argv0);
    EXPECT_EQ(CliFrontEndNs::cli_get_program_name(), c.name) << c.argv0;
  }
  auto captured = testutil::makeFrontEnd();
  // The name is set after the front end was made and must still reach the page.
  CliFrontEndNs::cli_set_program_name("/opt/tools/qordex");
  captured->frontEnd->showHelp("maxlba", "get", true, false);
  EXPECT_NE(captured->console.find("\nUsage: qordex maxlba get <devid> [-xml] [-j] [-v]\n"), std::string::npos)
      << captured->console;
}

}  // namespace
