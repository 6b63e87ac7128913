// The offline internal log view: the test type word, raw logs and device
// dumps as input, the list of written files, and the sections handed to
// the log diagnostics.
#include "common/info/qordex_cmd_logview.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"

namespace {

using QordexHandlers::CliCmdParseInternalLog;
using qortest::ChildResult;

TEST(LogView, OnlyTheExactWordSelectsTheDiagnosticsParse) {
  struct Case {
    const char* text;
    DezozuDevlib::_QorLogParseTestType type;
  };
  const Case cases[] = {{"LOGDIAG", DezozuDevlib::QOR_LOG_PARSE_DIAGNOSTICS},
                        {"logdiag", DezozuDevlib::QOR_LOG_PARSE_ALL},
                        {"LOGDIAGX", DezozuDevlib::QOR_LOG_PARSE_ALL},
                        {"LOGDIA", DezozuDevlib::QOR_LOG_PARSE_ALL},
                        {"", DezozuDevlib::QOR_LOG_PARSE_ALL}};
  for (const Case& c : cases) EXPECT_EQ(CliCmdParseInternalLog::testTypeOf(c.text), c.type) << c.text;
}

TEST(LogView, FailedRunHandsOutNothing) {
  qortest::TempDir dir;
  CliOptionMap options{{"infile", dir.path() + "/missing.bin"}, {"model", "RQ44THT"}, {"nof", ""}};
  CliCmdParseInternalLog view(options);
  EXPECT_EQ(qor_status_code(view.execute(false)), 16);
  QordexCmdlib::QorLogParts parts;
  parts.items.push_back({"kept", {}});
  EXPECT_EQ(qor_status_code(view.getParsedLogData(parts)), 1);
  ASSERT_EQ(parts.items.size(), 1u);
  EXPECT_EQ(parts.items[0].name, "kept");
}

// A raw Area 1 log read from the drive decodes by its model into files
// listed in key order; the diagnostics' run writes none and gets the
// sections.
class LogViewRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    ChildResult read = runs.run({"logs", "internal", "0", "A1", "-bin", "-nohex", "-od", logs.path()});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    ASSERT_EQ(logs.entries().size(), 1u);
    log = logs.path() + "/" + logs.entries()[0];
  }
  qortest::ProgramRuns runs;
  qortest::TempDir logs;
  qortest::TempDir out;
  std::string log;
};

TEST_F(LogViewRuns, RawLogFilesListedInKeyOrder) {
  ChildResult r = runs.run({"logview", log, "RQ44THT", "-od", out.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(qortest::head(r.out, "Parsed internal log files\n"), "Parsed internal log files\n") << r.out;
  std::vector<std::string> keys;
  std::istringstream lines(r.out.substr(26));
  for (std::string line; std::getline(lines, line) && line.rfind("     ", 0) == 0;)
    keys.push_back(line.substr(5, line.find(':') - 5));
  ASSERT_FALSE(keys.empty()) << r.out;
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << r.out;
  EXPECT_FALSE(out.entries().empty());
}

// Every family name the decoder knows is taken (RQ41THT, RQ42THT and
// RQ45TKT were refused by the command line); other names are refused before
// anything is decoded.
TEST_F(LogViewRuns, EveryFamilyTheDecoderKnows) {
  qortest::TempDir tkt;
  ChildResult read = runs.run({"logs", "internal", "1", "A1", "-bin", "-nohex", "-od", tkt.path()});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  ASSERT_EQ(tkt.entries().size(), 1u);
  const std::string tktLog = tkt.path() + "/" + tkt.entries()[0];
  const struct {
    std::string file;
    const char* model;
    bool accepted;
  } kCases[] = {
      {tktLog, "RQ45TKT", true},
      {log, "RQ44THT", true},
      {log, "RQ44THT800", false},  // a model number, not a family
      {log, "XRQ44THT", false},
  };
  for (const auto& c : kCases) {
    qortest::TempDir decoded;
    ChildResult r = runs.run({"logview", c.file, c.model, "-od", decoded.path()});
    EXPECT_EQ(r.exitCode == 0, c.accepted) << c.model << r.out << r.err;
    EXPECT_EQ(decoded.entries().empty(), !c.accepted) << c.model;
  }
}

TEST_F(LogViewRuns, DiagnosticsRunGetsSectionsWithoutFiles) {
  CliOptionMap options{{"infile", log}, {"model", "RQ44THT"}, {"od", out.path()},
                       {"nof", ""},     {"nod", ""},          {"testtype", "LOGDIAG"}};
  CliCmdParseInternalLog view(options);
  ASSERT_EQ(view.execute(false), 0u);
  QordexCmdlib::QorLogParts parts;
  ASSERT_EQ(view.getParsedLogData(parts), 0u);
  EXPECT_FALSE(parts.items.empty());
  EXPECT_TRUE(out.entries().empty());
}

// A device dump is recognised by its signature unless "nod" says the file
// is a raw log.
TEST_F(LogViewRuns, DeviceDumpUnlessTold) {
  ChildResult dump = runs.run({"devdump", "0", "-od", logs.path()});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  std::string file;
  for (const auto& name : logs.entries())
    if (name.rfind("PHYSICALDRIVE0-", 0) == 0) file = logs.path() + "/" + name;
  ASSERT_FALSE(file.empty());
  CliOptionMap asDump{{"infile", file}, {"model", "RQ44THT"}, {"od", out.path()}};
  CliCmdParseInternalLog dumpView(asDump);
  EXPECT_EQ(dumpView.execute(false), 0u);
  CliOptionMap asRaw = asDump;
  asRaw["nod"] = "";
  CliCmdParseInternalLog rawView(asRaw);
  EXPECT_NE(rawView.execute(false), 0u);
}

}  // namespace
