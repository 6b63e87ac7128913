// Whole runs of the built program on the simulated drives, with the program
// data folder (and so CLI.log and the run's log file) in a scratch folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "testutil/child_process.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildProcess;
using qortest::ChildResult;

class Program : public ::testing::Test {
 protected:
  ChildResult run(const std::vector<std::string>& args) { return qortest::runProgram(args, env()); }
  qortest::EnvList env() const {
    return {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", data.path()}};
  }
  std::string dataDir() const { return data.path() + "/vorlane/QORDEX"; }
  std::string cliLog() const { return qortest::readFile(dataDir() + "/CLI.log"); }
  std::string writeConf(const std::string& text) {
    std::string path = work.path() + "/conf.json";
    std::ofstream(path) << text;
    return path;
  }

  qortest::TempDir data;
  qortest::TempDir work;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

TEST_F(Program, VersionPrintsOneLineAndNoResultLine) {
  ChildResult r = run({"version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "QORDEX-vorlane version: 01-13.07.8583\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Program, VersionAboutListsTheSupportedFeatures) {
  ChildResult r = run({"version", "-a"});
  ASSERT_EQ(r.exitCode, 0);
  std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 24u) << r.out;
  EXPECT_EQ(out[0], "QORDEX-vorlane version: 01-13.07.8583");
  EXPECT_EQ(out[1], "");
  EXPECT_EQ(out[2], "Supported features:");
  EXPECT_EQ(out[3], "\tDeferred firmware download support");
  EXPECT_EQ(out[4], "\tDevice data binary dump support");
  EXPECT_EQ(out[5], "\tDevice diagnostic test support");
  EXPECT_EQ(out[20], "\tSMART errors read support");
  EXPECT_EQ(out[21], "\tSMART information read support");
  EXPECT_EQ(out[22], "\tSMR device support");
  EXPECT_EQ(out[23], "");
}

// A value the parameter type refuses: the report line, the status text, the
// code byte as exit status, and in CLI.log the arguments as typed and the
// result, under one session id.
TEST_F(Program, ParseFailureReportsAndExitsWithTheCodeByte) {
  ChildResult r = run({"smart", "info", "0", "--source", "bogus"});
  EXPECT_EQ(r.exitCode, 35);
  EXPECT_NE(r.out.find("Command return code: 0x80002300\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("QORERR35: Invalid parameter value\n"), std::string::npos) << r.err;
  std::vector<std::string> log = lines(cliLog());
  ASSERT_EQ(log.size(), 2u) << cliLog();
  std::smatch command, result;
  ASSERT_TRUE(std::regex_match(log[0], command, std::regex(R"(.* (\d+) )" QORDEX_BINARY " smart info 0 --source bogus")))
      << log[0];
  ASSERT_TRUE(std::regex_match(log[1], result, std::regex(R"(.* (\d+) 0x80002300 Invalid parameter value)"))) << log[1];
  EXPECT_EQ(command[1], result[1]);
  EXPECT_NE(command[1], "0");
}

TEST_F(Program, CliLogHasCommandAndResultRecordsOfOneSession) {
  ASSERT_EQ(run({"version"}).exitCode, 0);
  ASSERT_EQ(run({"version"}).exitCode, 0);
  std::vector<std::string> log = lines(cliLog());
  ASSERT_EQ(log.size(), 4u);
  const std::regex command(R"(([A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d) \S+ (\d+) QORDEX version)");
  const std::regex result(R"(([A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d) \S+ (\d+) 0x00000000 Command completed successfully)");
  std::smatch first, second, third;
  ASSERT_TRUE(std::regex_match(log[0], first, command)) << log[0];
  ASSERT_TRUE(std::regex_match(log[1], second, result)) << log[1];
  ASSERT_TRUE(std::regex_match(log[2], third, command)) << log[2];
  EXPECT_EQ(first[2], second[2]);
  EXPECT_NE(first[2], third[2]);
}

TEST_F(Program, NologLeavesCliLogUnchanged) {
  ASSERT_EQ(run({"version"}).exitCode, 0);
  std::string before = cliLog();
  ChildResult r = run({"version", "--nolog"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "QORDEX-vorlane version: 01-13.07.8583\n");
  EXPECT_EQ(cliLog(), before);
}

// A configuration file is read before the handler exists; one that cannot
// be used stops the command before it runs. A text that is no JSON is named,
// with where it fails: one nested a million levels (2 MB) would end the
// conversion, which recurses once per level, on its stack. The same for the
// threshold file and the NTF configuration.
TEST_F(Program, ConfigurationFileFailuresStopTheCommand) {
  struct Case {
    const char* name;
    std::string text;
    int exitCode;
    std::string error;  // after "Error: <file>", when the file is named
  };
  const Case kCases[] = {
      {"empty file", "", 4, ""},
      {"not JSON", "{\"Tarvello\": ", 35, ": offset 13: "},
      {"no Tarvello object", "{\"Other\": {}}", 35, ""},
      {"a million levels", "{\"Tarvello\": " + std::string(1000000, '['), 35,
       ": offset 140: nested deeper than 128 levels"},
  };
  const std::vector<std::string> commands[] = {{"analyze", "drivehealth", "0", "--conf_file"}, {"osntf", "run", "0"}};
  for (const Case& c : kCases) {
    for (std::vector<std::string> args : commands) {
      const std::string conf = writeConf(c.text);
      args.push_back(conf);
      ChildResult r = run(args);
      EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << args[0] << ": " << r.err;
      EXPECT_EQ(r.out.find("execution started"), std::string::npos) << c.name << ": " << r.out;
      if (!c.error.empty()) {
        EXPECT_NE(r.err.find("Error: " + conf + c.error), std::string::npos) << c.name << ": " << r.err;
      }
    }
  }
}

TEST_F(Program, MoreDrivesThanTheKeyAllowsAreRefused) {
  auto idList = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(i);
    return text;
  };
  ChildResult health = run({"analyze", "drivehealth", idList(257)});
  EXPECT_EQ(health.exitCode, 202) << health.err;
  EXPECT_NE(health.err.find("QORERR202: Maximum number of drives limit exceeded"), std::string::npos);
  EXPECT_EQ(health.out.find("execution started"), std::string::npos);
  EXPECT_EQ(run({"osntf", "run", idList(49), writeConf("{\"Tarvello\": {}}")}).exitCode, 202);
}

// A termination signal before any handler exists ends the run with 130. The
// command line is being written to CLI.log, which another process holds
// here, so the run waits its turn at that point (its sleeps held while the
// file exists) until the signal comes.
TEST_F(Program, SignalBeforeAHandlerExistsEndsWith130) {
  for (int signal : {SIGINT, SIGTERM, SIGABRT}) {
    qortest::TempDir folder;
    std::string dir = folder.path() + "/vorlane/QORDEX";
    std::filesystem::create_directories(dir);
    const std::string cliLogPath = dir + "/CLI.log";
    const int held = ::open(cliLogPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    qortest::EnvList env = qortest::withoutSleeps(cliLogPath, folder.path() + "/never");
    env.emplace_back("programdata", folder.path());
    ChildProcess child(qortest::programBody({"version"}, env));
    // The signal watcher is the child's second thread; after it starts the
    // run goes on to CLI.log and waits there.
    for (int i = 0; i < 2000 && child.threadCount() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(child.threadCount(), 2u);
    ::kill(child.pid(), signal);
    ChildResult r = child.wait();
    ::close(held);
    EXPECT_EQ(r.exitCode, 130) << "signal " << signal;
    EXPECT_EQ(r.err,
              "\nQORERR130: Application aborted due to abort signal\n"
              "No command was running: nothing was sent to the device.\n")
        << "signal " << signal;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
