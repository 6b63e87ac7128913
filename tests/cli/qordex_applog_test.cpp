#include "cli/qordex_applog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "osl/osl_log.h"
#include "osl/osl_time.h"
#include "testutil/applog_restore.h"
#include "testutil/scoped_env.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::CapturedStream;
using qortest::TempDir;

class AppLog : public ::testing::Test {
 protected:
  qortest::AppLogRestore restoreLog;  // the levels each test sets
  void SetUp() override { applog_set_console(out.file(), err.file()); }
  void TearDown() override {
    applog_close(0);
    applog_set_console(nullptr, nullptr);
    DezozuDevlib::qorlib_unregister_app_logger();
  }

  // The one log file of the run in dir (empty when there is none).
  std::string logFile() const {
    auto names = dir.entries();
    if (names.size() != 1) return {};
    return dir.path() + "/" + names[0];
  }

  CapturedStream out;
  CapturedStream err;
  TempDir dir;
};

int64_t fixedClock() { return 1700000000; }

TEST_F(AppLog, FileIsNamedAfterTimeAndProcess) {
  osl_clock_t previous = osl_clib_set_clock(fixedClock);
  ASSERT_EQ(applog_init(3, 2, dir.path()), 0u);
  osl_clib_set_clock(previous);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"QORDEX-1700000000-" + std::to_string(::getpid()) + ".log"});
}

// What stays of the log file after the run, and what the console says.
TEST_F(AppLog, FileIsDeletedAfterSuccessAndKeptOtherwise) {
  struct Case {
    const char* name;
    bool keep;
    uint32_t runResult;
    bool kept;
  };
  // Keep stays set once set, so its row comes last.
  const Case kCases[] = {
      {"success", false, 0, false},
      {"failure", false, 0x80001000u, true},
      {"success, kept on request", true, 0, true},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(applog_init(3, 2, dir.path()), 0u) << c.name;
    if (c.keep) applog_keep_log();
    std::string path = logFile();
    applog_print_log("a log line\n");
    std::string before = err.text();
    std::string outBefore = out.text();
    applog_close(c.runResult);
    std::string said = err.text().substr(before.size());
    // The note goes to standard error: standard output may hold a document.
    EXPECT_EQ(out.text(), outBefore) << c.name;
    if (c.kept) {
      EXPECT_EQ(qortest::readFile(path), "a log line\n") << c.name;
      EXPECT_EQ(said, "\nSee log file '" + path + "' for details.\n") << c.name;
      std::remove(path.c_str());
    } else {
      EXPECT_TRUE(dir.entries().empty()) << c.name;
      EXPECT_EQ(said, "") << c.name;
    }
  }
}

TEST_F(AppLog, MissingDirectoryGivesNoLogAndNoReport) {
  qor_status_t status = applog_init(3, 2, dir.path() + "/absent");
  EXPECT_EQ(qor_status_code(status), 16);
  EXPECT_EQ(qor_status_module_of(status), unsigned(QOR_MODULE_OSL));
  EXPECT_EQ(err.text(), "Error finding directory. No log will be generated.\n'" + dir.path() +
                            "/absent': No such file or directory\n");
  applog_print_log("nowhere\n");
  applog_close(0x80000000u);
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(dir.entries().empty());
}

TEST_F(AppLog, OverlongDirectoryIsRefused) {
  std::string longDir = dir.path() + "/" + std::string(255, 'd');
  EXPECT_EQ(qor_status_code(applog_init(3, 2, longDir)), 16);
  EXPECT_EQ(err.text(), "Error finding directory. No log will be generated.\n'" + longDir + "': File name too long\n");
}

TEST_F(AppLog, DataFolderIsTheDefault) {
  qortest::ScopedEnv programData("programdata", dir.path().c_str());
  ASSERT_EQ(applog_init(3, 2, ""), 0u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/vorlane/QORDEX"))
    names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(QORDEX-\d+-\d+\.log)"))) << names[0];
}

std::vector<std::string> g_events;
void captureEvent(const osl_event_record& record) { g_events.push_back(record.text); }

TEST_F(AppLog, UnopenableFileIsReportedToTheEventLog) {
  // Every name the log may take is taken (by folders): the open fails, and
  // the last name tried is reported.
  const std::string stem = dir.path() + "/QORDEX-1700000000-" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir((stem + ".log").c_str(), 0755), 0);
  for (int n = 1; n <= 9999; ++n) ASSERT_EQ(::mkdir((stem + "-" + std::to_string(n) + ".log").c_str(), 0755), 0);
  osl_clock_t previousClock = osl_clib_set_clock(fixedClock);
  osl_event_sink_t previous = osl_log_set_event_sink(captureEvent);
  qor_status_t status = applog_init(3, 2, dir.path());
  osl_log_set_event_sink(previous);
  osl_clib_set_clock(previousClock);

  EXPECT_EQ(qor_status_code(status), 16);
  EXPECT_EQ(qor_status_module_of(status), unsigned(QOR_MODULE_QORLIB));
  EXPECT_EQ(err.text(), "Error opening log file. No log will be generated.\n'" + stem + "-9999.log': File exists\n");
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0], "File: " + stem + "-9999.log couldn't be opened (Error: [17])\n");
}

// The log is a file the run made: a file at its name is passed over and
// left as it is, and a file put in the log's place during the run is not
// removed with the log.
TEST_F(AppLog, OnlyTheFileTheRunMadeIsTheLog) {
  const std::string stem = dir.path() + "/QORDEX-1700000000-" + std::to_string(::getpid());
  { std::ofstream(stem + ".log") << "planted"; }
  osl_clock_t previous = osl_clib_set_clock(fixedClock);
  ASSERT_EQ(applog_init(3, 2, dir.path()), 0u);
  osl_clib_set_clock(previous);
  applog_print_log("a log line\n");
  EXPECT_EQ(qortest::readFile(stem + "-1.log"), "a log line\n");
  { std::ofstream(stem + "-2.log") << "put in its place"; }
  ASSERT_EQ(std::rename((stem + "-2.log").c_str(), (stem + "-1.log").c_str()), 0);
  applog_close(0);
  EXPECT_EQ(qortest::readFile(stem + ".log"), "planted");
  EXPECT_EQ(qortest::readFile(stem + "-1.log"), "put in its place");
}

// Library messages reach the file and the console by the levels given to
// applog_init: console Alert-Error go to standard error, the rest to standard
// output; Debug is never forwarded by the library.
TEST_F(AppLog, LibraryMessagesAreRoutedByLevel) {
  struct Case {
    int fileLevel, consoleLevel, priority;
    bool inFile, inErr, inOut;
  };
  const Case kCases[] = {
      {3, 2, 3, true, false, false},  {3, 2, 2, true, true, false},  {3, 2, 4, false, false, false},
      {6, 6, 6, true, false, true},   {6, 6, 7, false, false, false}, {6, 6, 1, true, true, false},
      {9, 9, 6, true, false, true},  // levels above 6 are clamped
  };
  for (const auto& c : kCases) {
    TempDir runDir;
    CapturedStream runOut, runErr;
    applog_set_console(runOut.file(), runErr.file());
    ASSERT_EQ(applog_init(c.fileLevel, c.consoleLevel, runDir.path()), 0u);
    std::string path = runDir.path() + "/" + runDir.entries().at(0);
    osl_log_print(c.priority, "Info: library says %d\n", c.priority);
    std::string expected = "Info: library says " + std::to_string(c.priority) + "\n";
    std::string where = std::to_string(c.fileLevel) + "/" + std::to_string(c.consoleLevel) + " P" +
                        std::to_string(c.priority);
    EXPECT_EQ(qortest::readFile(path), c.inFile ? expected : "") << where;
    EXPECT_EQ(runErr.text(), c.inErr ? expected : "") << where;
    EXPECT_EQ(runOut.text(), c.inOut ? expected : "") << where;
    applog_close(0);
  }
}

TEST_F(AppLog, ConsoleLevelChangeAlsoLimitsWhatTheLibrarySends) {
  ASSERT_EQ(applog_init(6, 2, dir.path()), 0u);
  applog_set_console_level(4);
  osl_log_print(5, "Notice: dropped\n");
  osl_log_print(4, "Warning: kept\n");
  EXPECT_EQ(qortest::readFile(logFile()), "Warning: kept\n");
  EXPECT_EQ(out.text(), "Warning: kept\n");
}

TEST_F(AppLog, PrintFunctionsReachTheirDestinations) {
  ASSERT_EQ(applog_init(3, 2, dir.path()), 0u);
  EXPECT_EQ(applog_print_out("out %d\n", 1), 6);
  applog_print_err("err\n");
  applog_print_out_log("out+log\n");
  applog_print_err_log("err+log\n");
  applog_print_log("log\n");
  applog_print_verbose("quiet verbose\n");
  applog_set_console_level(6);
  applog_print_verbose("loud verbose\n");
  EXPECT_EQ(applog_fprint(nullptr, "x"), 0);
  CapturedStream other;
  applog_fprint(other.file(), "given %s\n", "file");

  EXPECT_EQ(out.text(), "out 1\nout+log\nloud verbose\n");
  EXPECT_EQ(err.text(), "err\nerr+log\n");
  EXPECT_EQ(qortest::readFile(logFile()), "out+log\nerr+log\nlog\nquiet verbose\nloud verbose\n");
  EXPECT_EQ(other.text(), "given file\n");
}

TEST_F(AppLog, CloseEndsTheVerboseConsole) {
  ASSERT_EQ(applog_init(3, 6, dir.path()), 0u);
  applog_close(0);
  applog_print_verbose("after the run\n");
  EXPECT_EQ(out.text(), "");
}

TEST_F(AppLog, BufferDumpGoesToTheLogFileOnly) {
  DezozuDevlib::QorBuffer buffer(20, DezozuDevlib::QOR_BIG_ENDIAN);
  buffer.setByte(0xA5);
  applog_dump_buffer(buffer);  // no log file yet: nothing
  ASSERT_EQ(applog_init(3, 2, dir.path()), 0u);
  applog_dump_buffer(buffer);
  std::stringstream expected;
  buffer.hexDump(expected);
  EXPECT_EQ(qortest::readFile(logFile()), expected.str() + "\n");
  EXPECT_NE(expected.str().find("a5 a5"), std::string::npos);
  EXPECT_EQ(out.text() + err.text(), "");
}

// A thread that works for a drive writes each line named by the drive, as
// soon as the line is ended: lines printed in pieces, by the program's prints
// and the library's, by several drives' threads at once, each stand whole
// and once under their drive's id, never torn by another drive's, and a
// thread with no drive writes as it is. What a thread left unended is ended
// under its drive when the thread logs for another drive, or ends.
TEST_F(AppLog, DrivesLinesAreNamedWholeAsTheyEnd) {
  ASSERT_EQ(applog_init(3, 2, dir.path()), 0u);
  constexpr int kDrives = 4;
  constexpr int kLines = 200;
  std::atomic<int> missing{0};
  std::vector<std::thread> drives;
  for (int d = 0; d < kDrives; ++d)
    drives.emplace_back([&, d] {
      const std::string name = "D" + std::to_string(d);
      const DezozuDevlib::QorLogDrive logged(name.c_str());
      for (int i = 0; i < kLines; ++i) {
        applog_print_log("%s line %d: ", name.c_str(), i);
        osl_log_print(3, "%s ", "piece");
        applog_print_log("end\n");
        const std::string line = "[" + name + "] " + name + " line " + std::to_string(i) + ": piece end\n";
        if (qortest::readFile(logFile()).find(line) == std::string::npos) ++missing;
      }
      applog_print_log("%s left unended", name.c_str());
    });
  applog_print_log("the run's own\n");
  for (std::thread& drive : drives) drive.join();
  EXPECT_EQ(missing, 0) << "lines not in the file once ended";

  std::istringstream written(qortest::readFile(logFile()));
  std::map<std::string, int> perDrive;
  int own = 0;
  for (std::string line; std::getline(written, line);) {
    if (line == "the run's own") {
      ++own;
      continue;
    }
    static const std::regex kNamed("\\[(D[0-9])\\] (D[0-9]) (line [0-9]+: piece end|left unended)");
    std::smatch named;
    ASSERT_TRUE(std::regex_match(line, named, kNamed)) << line;
    EXPECT_EQ(named[1], named[2]) << line;
    ++perDrive[named[1]];
  }
  EXPECT_EQ(own, 1);
  ASSERT_EQ(perDrive.size(), size_t(kDrives));
  for (const auto& [drive, lines] : perDrive) EXPECT_EQ(lines, kLines + 1) << drive;

  // One thread, for one drive and then for another: the first drive's
  // unended line is ended under it before the other's, and one that grows
  // past its bound is ended where it stands; and one the run's thread left
  // unended is ended as the log closes.
  TempDir again;
  applog_close(0);
  ASSERT_EQ(applog_init(3, 2, again.path()), 0u);
  applog_keep_log();
  const std::string path = again.path() + "/" + again.entries().at(0);
  const std::string endless(70000, 'x');
  std::string heldBack;
  std::thread([&] {
    {
      const DezozuDevlib::QorLogDrive logged("A");
      applog_print_log("begun");
    }
    const DezozuDevlib::QorLogDrive logged("B");
    applog_print_log("other\n");
    applog_print_log("%s", endless.c_str());
    heldBack = qortest::readFile(path);
  }).join();
  {
    const DezozuDevlib::QorLogDrive logged("C");
    applog_print_log("closing");
  }
  applog_close(0);
  EXPECT_EQ(heldBack, "[A] begun\n[B] other\n[B] " + endless + "\n");
  EXPECT_EQ(qortest::readFile(path), heldBack + "[C] closing\n");
}

// Progress drawn in place leaves its console line open: any other print to
// that line ends it first, so the two never share a line, and the progress
// goes on at its next redraw. What ends or clears the line itself, dots
// added to it, and text on a line no progress drew go as they are. Standard
// output and error share a line when they are one file (as "2>&1" makes);
// apart, each keeps its own. The log file gets the lines as printed.
TEST(AppLogConsole, OtherTextBeginsALineOfItsOwnBelowOpenProgress) {
  enum Kind { kProgressOut, kProgressErr, kLineOut, kLineErr };
  struct Print {
    Kind kind;
    const char* text;
  };
  struct Case {
    const char* name;
    bool oneFile;
    std::vector<Print> prints;
    const char* out;
    const char* err;
  };
  const char* const kTell = "PHYSICALDRIVE0: the drive is busy.\n";
  const Case kCases[] = {
      {"a tell on a redrawn line",
       true,
       {{kProgressOut, "\r    \rRemained: 1744"}, {kLineErr, kTell}, {kProgressOut, "\r    \rRemained: 1700"},
        {kProgressOut, "\r    \r"}, {kLineOut, "Done\n"}},
       "\r    \rRemained: 1744\nPHYSICALDRIVE0: the drive is busy.\n\r    \rRemained: 1700\r    \rDone\n", ""},
      {"the same with the streams apart",
       false,
       {{kProgressOut, "\r    \rRemained: 1744"}, {kLineErr, kTell}, {kProgressOut, "\r    \rRemained: 1700"},
        {kProgressOut, "\r    \r"}, {kLineOut, "Done\n"}},
       "\r    \rRemained: 1744\r    \rRemained: 1700\r    \rDone\n", kTell},
      {"progress on standard error, a line on it",
       false,
       {{kProgressErr, "\rRemained: 5"}, {kLineOut, "out\n"}, {kLineErr, kTell}},
       "out\n", "\rRemained: 5\nPHYSICALDRIVE0: the drive is busy.\n"},
      {"a line redrawn from its start",
       true,
       {{kProgressOut, "Progress: 40%\r"}, {kLineErr, kTell}, {kProgressOut, "Progress: 50%\r"}, {kProgressOut, "\n"},
        {kLineOut, "Result\n"}},
       "Progress: 40%\r\nPHYSICALDRIVE0: the drive is busy.\nProgress: 50%\r\nResult\n", ""},
      {"dots and erased dots stay on the line",
       true,
       {{kProgressOut, "Format: 40%"}, {kProgressOut, "."}, {kProgressOut, "\b \b"}, {kLineOut, "x: "},
        {kLineOut, "y\n"}},
       "Format: 40%.\b \b\nx: y\n", ""},
      {"text that ends the line itself",
       true,
       {{kProgressOut, "\rRemained: 5"}, {kLineErr, "\nSee the log.\n"}, {kProgressOut, "\rRemained: 4"},
        {kProgressOut, "\r            \rDone!\n"}, {kLineOut, "z\n"}},
       "\rRemained: 5\nSee the log.\n\rRemained: 4\r            \rDone!\nz\n", ""},
      {"no progress", true, {{kLineOut, "Name: "}, {kLineErr, "err\n"}, {kLineOut, "value\n"}},
       "Name: err\nvalue\n", ""},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    CapturedStream out, err;
    // One file is standard error made a copy of standard output's descriptor.
    FILE* errStream = c.oneFile ? ::fdopen(::dup(::fileno(out.file())), "w") : err.file();
    ASSERT_NE(errStream, nullptr) << c.name;
    applog_set_console(out.file(), errStream);
    ASSERT_EQ(applog_init(3, 2, dir.path()), 0u) << c.name;
    const std::string path = dir.path() + "/" + dir.entries().at(0);
    std::string lines;
    for (const Print& p : c.prints) {
      if (p.kind == kProgressOut || p.kind == kProgressErr) {
        applog_console_print(p.kind == kProgressErr, true)("%s", p.text);
      } else {
        (p.kind == kLineErr ? applog_print_err_log : applog_print_out_log)("%s", p.text);
        lines += p.text;
      }
    }
    EXPECT_EQ(out.text(), c.out) << c.name;
    EXPECT_EQ(err.text(), c.err) << c.name;
    EXPECT_EQ(qortest::readFile(path), lines) << c.name;
    applog_close(0);
    applog_set_console(nullptr, nullptr);
    if (c.oneFile) std::fclose(errStream);
  }
}

// What a thread prints to the console while it holds its prints goes out on
// release, whole and in the order printed, past the prints of others; the
// log file has it as it is printed. A print of the program's named with the
// hold's drive goes out at once; one named with another drive, or a library
// message named with this one, stays with the rest.
TEST_F(AppLog, HeldConsoleGoesOutInOrderOnRelease) {
  ASSERT_EQ(applog_init(3, 3, dir.path()), 0u);
  AppLogHeldConsole held("D1");
  {
    const AppLogConsoleHold holding(held);
    applog_print_out_log("first\n");
    applog_print_err("D1: told at once\n");
    applog_print_err("D10: another drive's\n");
    osl_log_print(OSL_LOG_ERROR, "D1: a library message\n");
    applog_print_out("last\n");
  }
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "D1: told at once\n");
  EXPECT_EQ(qortest::readFile(logFile()), "first\nD1: a library message\n");
  applog_print_out("not held\n");
  held.release();
  EXPECT_EQ(out.text(), "not held\nfirst\nlast\n");
  EXPECT_EQ(err.text(), "D1: told at once\nD10: another drive's\nD1: a library message\n");
}

TEST(AppLogConsole, UnsetStreamsAreSkipped) {
  applog_set_console(nullptr, nullptr);
  EXPECT_EQ(applog_print_out("x\n"), 0);
  EXPECT_EQ(applog_print_err("x\n"), 0);
  EXPECT_EQ(applog_print_out_log("x\n"), 0);
}

}  // namespace
