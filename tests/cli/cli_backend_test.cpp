// The back end run in this process, with scripted handlers registered under
// keys of their own: the calling order, the run result and its report, the
// configuration step, CLI.log text, and the program entry's rights check.
#include "cli/cli_backend.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "cli/cli_cmdlib_link.h"
#include "cli/cli_main.h"
#include "cli/cli_registry.h"
#include "cli/qordex_applog.h"
#include "osl/host/host.h"
#include "testutil/cmdlib_link_scope.h"
#include "testutil/child_process.h"
#include "testutil/scoped_env.h"
#include "testutil/temp_dir.h"

namespace {

using CliFrontEndNs::CliParam;
using CliFrontEndNs::CliParamList;
using QordexHandlers::CliCmdHandler;

// What the scripted handler answers and what it saw.
struct Script {
  qor_status_t ownStatus = 0;  // set by the constructor
  qor_status_t validate = 0;
  qor_status_t execute = 0;
  // False makes execute return its status without storing it in m_status, so a test can tell which
  // of the two the back end goes by.
  bool executeSetsStatus = true;
  qor_status_t print = 0;
  qor_status_t refuseConfig = 0;  // status applyConfig records
  bool overrideExitCode = false;
  uint32_t exitCode = 0;
  bool plainOutput = true;
  // Names of the scripted steps in the order they ran. Steps that never ran are missing, which is
  // how the tests prove that a run stopped early.
  std::vector<std::string> calls;
  CliOptionMap options;
  unsigned configItems = 0;
  std::string failureDetail;  // set by execute
};
// Global because the back end builds the handler itself through the registered factory: a test has
// no handler object to set up beforehand or to question afterwards. It keeps its values between
// runs, so every test or table row that needs a clean start assigns a new Script().
Script g_script;

class ScriptedHandler : public CliCmdHandler {
 public:
  // Keeps a copy of the option map, since the handler may be gone by the time the test compares
  // it.
  explicit ScriptedHandler(CliOptionMap& options) : CliCmdHandler("test_cmd:Scripted", options) {
    g_script.options = options;
    m_status = g_script.ownStatus;
  }
  int getKind() override { return 3; }
  qor_status_t validate() override {
    g_script.calls.push_back("validate");
    return g_script.validate;
  }
  // A refusal is both stored in m_status and returned. On success m_status is left alone, so a
  // status set by the constructor would survive this step.
  qor_status_t applyConfig(CliRootItem& root) override {
    g_script.calls.push_back("applyConfig");
    g_script.configItems = root.childCount();
    if (g_script.refuseConfig != 0) m_status = g_script.refuseConfig;
    return g_script.refuseConfig;
  }
  qor_status_t execute(bool) override {
    g_script.calls.push_back("execute");
    if (g_script.executeSetsStatus) m_status = g_script.execute;
    m_failureDetail = g_script.failureDetail;
    return g_script.execute;
  }
  // The status is only returned, never stored in m_status. The "failed print" case relies on this:
  // the failure has to reach the run result through the return value.
  qor_status_t print(FILE*) override {
    g_script.calls.push_back("print");
    return g_script.print;
  }
  qor_status_t buildOutput(CliContainerItem&) override { return 0; }
  // Without the override the base class works out the exit code, so the tests also cover that
  // default path.
  uint32_t getExitCode() override {
    return g_script.overrideExitCode ? g_script.exitCode : CliCmdHandler::getExitCode();
  }
  bool isPlainOutput() override { return g_script.plainOutput; }
};

std::string postActionText(unsigned action) { return action == 1 ? "System Reboot" : "No operation"; }
// Answers only for kind 1 with 1 in bits 15-8. For 0x80800100 the shift gives 0x808001 and the
// mask leaves 0x01, so the text is "Smart Status Error"; 0x80002300 leaves 0x23 and gets an empty
// string.
std::string customerText(uint64_t value, unsigned kind) {
  return kind == 1 && ((value >> 8) & 0xFF) == 1 ? "Smart Status Error" : "";
}

// Fixture for whole runs in this process, with console, log directory and program data redirected.
// Member order matters: programData takes its value from data.path(), so data must be declared
// before it. The log has a directory of its own, apart from data, so that logText() can count on
// finding a single file there.
class Backend : public ::testing::Test {
 protected:
  qortest::CmdlibLinkScope link;
  void SetUp() override {
    g_script = Script();
    applog_set_console(out.file(), err.file());
    ASSERT_EQ(applog_init(3, 2, logDir.path()), 0u);
    cli_cmdlib_link().postCmdActionStr = postActionText;
    cli_cmdlib_link().customerErrorStr = customerText;
  }
  void TearDown() override {
    // The log is closed and the console detached here because out and err are destroyed right
    // after TearDown; the logger must not keep pointers to their files.
    applog_close(0);
    applog_set_console(nullptr, nullptr);
    // The registry outlives the test: a key left there would be taken for a
    // command of the program by the tests that list what is registered.
    backend_registry().erase("test:cmd");
  }

  // Runs "test cmd" (or another key) with the given parameters.
  uint32_t run(const CliParamList& parameters, const std::string& command = "test",
               const std::string& subCommand = "cmd") {
    // The handler goes under "test:cmd" whatever command is asked for, so a test can ask for a
    // different key and see the lookup fail.
    backend_registry()["test:cmd"] = {backend_factory<ScriptedHandler>, {}};
    return cli_run_backend(command, subCommand, parameters);
  }
  // Gives an empty string unless the directory holds exactly one file, so a missing or second log
  // file makes the searches in the tests fail.
  std::string logText() const {
    auto names = logDir.entries();
    return names.size() == 1 ? qortest::readFile(logDir.path() + "/" + names[0]) : std::string();
  }
  std::string cliLog() const { return qortest::readFile(data.path() + "/vorlane/QORDEX/CLI.log"); }
  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the path is returned. Each call overwrites the same conf.json.
  std::string writeConf(const std::string& text) {
    std::string path = data.path() + "/conf.json";
    std::ofstream(path) << text;
    return path;
  }

  qortest::TempDir data;
  qortest::TempDir logDir;
  qortest::ScopedEnv programData{"programdata", data.path().c_str()};
  qortest::CapturedStream out;
  qortest::CapturedStream err;
};

// The run result, the console report and the status text for the ways a run
// can end.
TEST_F(Backend, ResultReport) {
  struct Case {
    const char* name;
    qor_status_t execute;
    bool executeSetsStatus;
    qor_status_t print;
    bool overrideExitCode;
    uint32_t exitCode;
    uint32_t runResult;
    const char* console;
    const char* error;
  };
  // Status number 35 is 0x23 and shows up in bits 15-8 of the run result, hence 0x80002300 in the
  // rows below.
  const qor_status_t invalid = _qor_qorlib_status(35, "test", 1);
  // Two rows let the exit code override a failed execute. Status 44 with exit code 1 is reported
  // as success with a required reboot, and nothing goes to the error console. Exit code 0x80800100
  // stays the run result, but the console shows it as 0x00000001 with the customer text, while the
  // error line still tells of status 35.
  const Case kCases[] = {
      {"success", 0, true, 0, false, 0, 0, "Command return code: 0x00000000 [Command completed successfully]\n",
       ""},
      {"post-command action", _qor_qorlib_status(44, "test", 1), true, 0, true, 0x00000001, 0x00000001,
       "Command return code: 0x00000001 [Command completed successfully, 'System Reboot' required]\n", ""},
      {"failure 23h", invalid, true, 0, false, 0, 0x80002300, "Command return code: 0x80002300\n",
       "QORERR35: Invalid parameter value\n"},
      {"failed execute, handler status still 0", invalid, false, 0, false, 0, 0x80002300,
       "Command return code: 0x80002300\n", "QORERR35: Invalid parameter value\n"},
      {"failed print", 0, true, invalid, false, 0, 0x80002300, "Command return code: 0x80002300\n",
       "QORERR35: Invalid parameter value\n"},
      {"customer error", invalid, true, 0, true, 0x80800100, 0x80800100,
       "Command return code: 0x00000001 (Smart Status Error)\n", "QORERR35: Invalid parameter value\n"},
  };
  for (const Case& c : kCases) {
    g_script = Script();
    g_script.execute = c.execute;
    g_script.executeSetsStatus = c.executeSetsStatus;
    g_script.print = c.print;
    g_script.overrideExitCode = c.overrideExitCode;
    g_script.exitCode = c.exitCode;
    // The captured streams grow over the whole table, so each row compares only what was added
    // after these lengths.
    std::string outBefore = out.text();
    std::string errBefore = err.text();
    EXPECT_EQ(run({}), c.runResult) << c.name;
    EXPECT_EQ(out.text().substr(outBefore.size()), c.console) << c.name;
    EXPECT_EQ(err.text().substr(errBefore.size()), c.error) << c.name;
  }
  EXPECT_NE(logText().find("] Error: 0x80002300 (Invalid parameter value)\n"), std::string::npos) << logText();
  // A failed result exits with its status number, 0x23 being 35. With the top bit set and a number
  // of 0 the exit status is 1, and without the top bit a post-command action such as 1 exits 0.
  EXPECT_EQ(cli_exit_status(0x80002300), 35);
  EXPECT_EQ(cli_exit_status(0x80000000), 1) << "a failed run never exits 0";
  EXPECT_EQ(cli_exit_status(0x00000001), 0);
}

// A handler's account of its failure follows the status line, on the error
// console and in the log.
TEST_F(Backend, FailureDetailFollowsTheStatus) {
  g_script.execute = _qor_qorlib_status(3, "test", 1);
  g_script.failureDetail = "'in.tar': member 'esc': link leads through another link";
  EXPECT_EQ(run({}), 0x80000300u);
  EXPECT_EQ(err.text(), "QORERR3: Invalid argument specified\n'in.tar': member 'esc': link leads through another link\n");
  EXPECT_NE(logText().find("member 'esc': link leads through another link"), std::string::npos) << logText();
}

TEST_F(Backend, CallingOrderAndOptionMap) {
  // The second devid must not replace the first. With no conf_file among the parameters,
  // applyConfig is not called.
  CliParamList parameters = {{"devid", "3", "", false}, {"json", "", "--json", true}, {"devid", "4", "", false}};
  EXPECT_EQ(run(parameters), 0u);
  EXPECT_EQ(g_script.calls, (std::vector<std::string>{"validate", "execute", "print"}));
  EXPECT_EQ(g_script.options, (CliOptionMap{{"devid", "3"}, {"json", ""}})) << "the first occurrence wins";
}

TEST_F(Backend, UnregisteredKeyExitsWith1) {
  EXPECT_EQ(run({}, "test", "Cmd"), 0x80000100u) << "keys are compared with case";
  EXPECT_EQ(cli_exit_status(0x80000100u), 1);
  // An empty sub-command looks up "test", which is not the registered "test:cmd".
  EXPECT_EQ(run({}, "test", ""), 0x80000100u) << "the key without a sub-command has no colon";
  EXPECT_TRUE(g_script.calls.empty());
}

// After a failed validation the handler is gone; the console line is left
// out when structured output is asked for.
TEST_F(Backend, ValidationFailureReport) {
  struct Case {
    CliParamList parameters;
    bool line;
  };
  // Naming json or xml is not enough: a bare flag or "yes" turns structured output on and hides
  // the line, while "0" and "No" count as off and keep it.
  const Case kCases[] = {
      {{}, true},
      {{{"json", "", "--json", true}}, false},
      {{{"xml", "yes", "--xml", false}}, false},
      {{{"json", "0", "--json", false}}, true},
      {{{"terse", "No", "--terse", false}}, true},
  };
  for (const Case& c : kCases) {
    g_script = Script();
    g_script.validate = _qor_qorlib_status(43, "test", 1);
    std::string before = out.text();
    EXPECT_EQ(run(c.parameters), 0x80002B00u);
    EXPECT_EQ(g_script.calls, std::vector<std::string>{"validate"});
    // Compares all the new output, so the line counts as printed only when nothing else comes with
    // it. Status 43 is 0x2B, and the console writes it in lower case.
    bool printed = out.text().substr(before.size()) == "Command return code: 0x80002b00\n";
    EXPECT_EQ(printed, c.line) << testing::PrintToString(c.parameters.size());
  }
}

TEST_F(Backend, ConfigurationFileReachesTheHandler) {
  // The handler's root is the content of "Tarvello", whose children are "drive" and "b". That
  // makes the two items expected below; the array inside "drive" does not add to the count.
  std::string path = writeConf(R"({"Tarvello": {"drive": [{"a": 1}], "b": "x"}})");
  EXPECT_EQ(run({{"conf_file", path, "--conf_file", false}}), 0u);
  EXPECT_EQ(g_script.calls, (std::vector<std::string>{"validate", "applyConfig", "execute", "print"}));
  EXPECT_EQ(g_script.configItems, 2u);
}

// A configuration the conversion or the handler refuses stops the command
// before execute.
TEST_F(Backend, RefusedConfigurationStopsTheCommand) {
  struct Case {
    const char* name;
    const char* text;
    qor_status_t refuse;
    std::vector<std::string> calls;
  };
  // Both rows end with number 35, so only the recorded calls tell them apart: malformed text fails
  // in the conversion, before applyConfig is reached, while the second row gets there and is
  // refused.
  const Case kCases[] = {
      {"malformed", "{\"Tarvello\": [", 0, {"validate"}},
      {"refused by the handler", "{\"Tarvello\": {}}", _qor_qorlib_status(35, "test", 1),
       {"validate", "applyConfig"}},
  };
  for (const Case& c : kCases) {
    g_script = Script();
    g_script.refuseConfig = c.refuse;
    EXPECT_EQ(run({{"conf_file", writeConf(c.text), "--conf_file", false}}), 0x80002300u) << c.name;
    EXPECT_EQ(g_script.calls, c.calls) << c.name;
  }
}

TEST_F(Backend, ConfigurationFileThatCannotBeRead) {
  EXPECT_EQ(run({{"conf_file", writeConf(""), "--conf_file", false}}), 0x80000400u);
  // Only the status number in bits 15-8 is compared, here 0x10 or 16; the rest of the result may
  // vary.
  EXPECT_EQ(run({{"conf_file", data.path() + "/missing.json", "--conf_file", false}}) & 0xFF00, 0x1000u);
  // Not even validate ran, so the file is read before validation. Its conversion comes later,
  // since malformed text in the test above still lets validate run.
  EXPECT_TRUE(g_script.calls.empty());
}

TEST_F(Backend, NologSkipsTheRecordsAndTheReport) {
  std::string before = out.text();
  // The run still succeeds and returns its result; only the report and the CLI.log records are
  // left out.
  EXPECT_EQ(run({{"nolog", "", "--nolog", true}}), 0u);
  EXPECT_EQ(out.text(), before);
  EXPECT_EQ(cliLog(), "");
}

TEST_F(Backend, CliLogRecordsOfOneRun) {
  g_script.execute = _qor_qorlib_status(16, "test", 1);
  run({{"devid", "0", "", false}});
  // Group 1 is the time, group 2 the session id and group 3 the text of the record.
  const std::regex record(R"(([A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d) \S+ (\d+) (.*))");
  std::istringstream log(cliLog());
  std::string command, result;
  std::getline(log, command);
  std::getline(log, result);
  std::smatch first, second;
  ASSERT_TRUE(std::regex_match(command, first, record)) << command;
  ASSERT_TRUE(std::regex_match(result, second, record)) << result;
  EXPECT_EQ(first[3], "QORDEX test cmd 0");
  EXPECT_EQ(second[3], "0x80001000 File open failed");
  // The shared session id is what ties a result record to its command record; 0 would mean that no
  // id was given.
  EXPECT_EQ(first[2], second[2]);
  EXPECT_NE(first[2], "0");
}

TEST(BackendCommandLine, TextOfTheRecord) {
  struct Case {
    CliParamList parameters;
    const char* text;
  };
  // A parameter with an empty third field is positional and shows its value alone, a flag shows
  // its name alone, and an empty value is written as "" so that it stays visible. The password's
  // value is replaced by a fixed mask.
  const Case kCases[] = {
      {{{"devid", "0", "", false}, {"sme", "", "--sme", true}}, "QORDEX smart info 0 --sme"},
      {{{"out_dir", "", "--out_dir", false}}, "QORDEX smart info --out_dir \"\""},
      {{{"password", "secret", "--password", false}}, "QORDEX smart info --password ********"},
  };
  for (const Case& c : kCases) EXPECT_EQ(backend_command_line_text("smart", "info", c.parameters), c.text);
  EXPECT_EQ(backend_command_line_text("version", "", {}), "QORDEX version");
}

// Works on the raw arguments, before any parsing, so the value to mask is found by the option in
// front of it. The arguments after it must still appear.
TEST(BackendCommandLine, ArgumentEchoMasksSecrets) {
  qortest::TempDir data;
  qortest::ScopedEnv programData("programdata", data.path().c_str());
  const char* argv[] = {"qordex", "secerase", "0", "--password", "secret", "-x"};
  uint64_t session = backend_log_version(6, argv);
  EXPECT_NE(session, 0u) << "the line gets a session id of its own, for its result record";
  std::string log = qortest::readFile(data.path() + "/vorlane/QORDEX/CLI.log");
  EXPECT_NE(log.find(" " + std::to_string(session) + " qordex secerase 0 --password ******** -x\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST(BackendGlobalOptions, ScanSetsOnlyWhatItFinds) {
  bool help = false, usage = false, recursive = false, verbose = false, log = false, nolog = false;
  std::string logDir;
  // Unlike the handler's option map, where the first occurrence wins, the last logdir is the one
  // kept.
  cli_scan_global_options({{"verbose", "", "--verbose", true},
                           {"logdir", "/a", "logdir", false},
                           {"logdir", "/b", "logdir", false},
                           {"log", "", "--log", true}},
                          help, usage, recursive, verbose, log, nolog, logDir);
  EXPECT_TRUE(verbose && log && !nolog && !help);
  EXPECT_EQ(logDir, "/b");
  // Runs on the same variables as the first scan. The nolog entry sits behind help and usage, so
  // it must not be reached.
  cli_scan_global_options({{"help", "", "--help", true}, {"usage", "", "--help", true}, {"nolog", "", "", true}},
                          help, usage, recursive, verbose, log, nolog, logDir);
  EXPECT_TRUE(help && usage && !recursive);
  EXPECT_FALSE(nolog) << "the scan stops at help";
}

TEST(ProgramEntry, WithoutAdministratorRightsExitsWith1) {
  qortest::TempDir data;
  // A child process keeps the changed environment and the null host away from the other tests, and
  // lets the exit code and both output streams be checked as a caller would see them.
  qortest::ChildProcess child([&] {
    ::setenv("programdata", data.path().c_str(), 1);
    QorHost::installHost(QorHost::makeNullHost());  // the null host has no rights
    // cli_main takes a mutable argument array, so the words are local char arrays and not string
    // literals; a null pointer ends the list.
    char program[] = "qordex";
    char command[] = "version";
    char* argv[] = {program, command, nullptr};
    return cli_main(2, argv);
  });
  qortest::ChildResult r = child.wait();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "You do not have sufficient privilege to perform this operation! Please run program as "
            "administrator.\n");
  EXPECT_EQ(r.out, "");
  // The rights check has to come before any logging: even the program data directory must stay
  // empty.
  EXPECT_TRUE(data.entries().empty()) << "no log file, no CLI.log";
}

}  // namespace
