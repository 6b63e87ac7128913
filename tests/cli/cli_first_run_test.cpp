// Whole runs of the built program as a new user meets it: a drive setting
// that cannot be used, a program-data folder that cannot be used, arguments
// that try to forge log records, parallel runs on one CLI.log, refusals that
// must name what they refuse.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testutil/child_process.h"
#include "testutil/named_process.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildProcess;
using qortest::ChildResult;

class FirstRun : public ::testing::Test {
 protected:
  ChildResult run(const std::vector<std::string>& args, const std::string& drives = "builtin") {
    return qortest::runProgram(args, {{"QORDEX_VIRTUAL_DRIVES", drives}, {"programdata", data.path()}});
  }
  std::string dataDir() const { return data.path() + "/vorlane/QORDEX"; }
  std::string cliLog() const { return qortest::readFile(dataDir() + "/CLI.log"); }
  // The texts of the run log files kept in the program-data folder.
  std::string runLogs() const {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir()))
      if (entry.path().extension() == ".log" && entry.path().filename() != "CLI.log")
        all += qortest::readFile(entry.path());
    return all;
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = work.path() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  qortest::TempDir data;
  qortest::TempDir work;
};


std::string drivesJson(unsigned count, const std::string& extra = "") {
  std::string json = R"({"drives": [)";
  for (unsigned i = 0; i < count; ++i)
    json += std::string(i ? ", " : "") + R"({"type": "sas", "model": "M", "serial": "S)" + std::to_string(i) +
            R"(", "firmware": "F", "lba_count": 1000)" + extra + "}";
  return json + "]}";
}

// Every description that cannot be used is reported as what it is, on the
// console and in the kept run log, with its own status as exit status, and
// no drive command runs, in a few lines whatever the description holds. A
// FIFO or /dev/zero would hang the loader or grow it without end if it read
// them; a text nested too deep is refused before it is parsed.
TEST_F(FirstRun, BadDriveDescriptionsAreReportedWithTheirOwnStatus) {
  std::string fifo = work.path() + "/drives.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string setting;
    int status;
    std::string message;
  };
  const Case kCases[] = {
      {work.path() + "/none.json", 16, "none.json: cannot be opened: No such file or directory"},
      {work.path(), 56, work.path() + ": a directory, not a regular file"},
      {fifo, 56, "drives.fifo: a FIFO, not a regular file"},
      {"/dev/zero", 56, "/dev/zero: a character device, not a regular file"},
      {"", 3, "empty: \"builtin\" or the path of a drive description"},
      {write("cut.json", R"({"drives": [{"type": "sas", "mo)"), 27, "cut.json: offset "},
      // A million levels (2 MB) would end a recursive parser on its stack.
      {write("deep.json", std::string(1000000, '[')), 27, "deep.json: offset 128: nested deeper than 128 levels"},
      {write("types.json", R"({"drives": [{"type": "sas", "model": 7, "serial": "S", "firmware": "F",
                                "lba_count": 1000}]})"),
       35, "types.json: drives[0].model: invalid value"},
      {write("many.json", drivesJson(300)), 202, "many.json: drives: 300 drives, more than the 256 a host lists"},
      {write("number.json", drivesJson(1, R"(, "device_number": 4294967295)")), 35,
       "number.json: drives[0].device_number: invalid value"},
      // A key of a megabyte is echoed cut, as an argument is.
      {write("key.json", drivesJson(1, ", \"" + std::string(1 << 20, 'k') + "\": 1")), 29,
       "key.json: drives[0]." + std::string(256, 'k') + "...(1048576 characters): unknown key"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.setting);
    std::filesystem::remove_all(dataDir());
    ChildResult r = run({"query", "all"}, c.setting);
    EXPECT_EQ(r.exitCode, c.status);
    std::string line = "Error: Simulated drives not loaded (QORDEX_VIRTUAL_DRIVES): ";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("privilege"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("PHYSICAL-DRIVE"), std::string::npos) << "no drive command runs";
    EXPECT_NE(runLogs().find(c.message), std::string::npos) << runLogs();
    EXPECT_LT(r.err.size() + r.out.size(), 10240u);
    EXPECT_LT(runLogs().size(), 10240u);
  }
}

// The program-data folder is a plain file: no log and no CLI.log, but the
// drives still answer; a command that must hold a drive's lock refuses,
// naming the lock folder and why.
TEST_F(FirstRun, UnusableProgramDataFolderKeepsNoLogButStillAnswers) {
  std::string plainFile = write("data", "x");
  auto runIn = [&](const std::vector<std::string>& args) {
    return qortest::runProgram(args, {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", plainFile}});
  };
  ChildResult identify = runIn({"identify", "0"});
  EXPECT_EQ(identify.exitCode, 0) << identify.err;
  EXPECT_NE(identify.out.find("PHYSICALDRIVE0 Identify data"), std::string::npos) << identify.out;
  EXPECT_NE(identify.out.find("96SATA0001"), std::string::npos);
  EXPECT_NE(identify.err.find("No log will be generated."), std::string::npos) << identify.err;

  ChildResult smart = runIn({"smart", "info", "0"});
  EXPECT_EQ(smart.exitCode, 0) << smart.err;
  EXPECT_NE(smart.out.find("Current Temperature(in Celsius)"), std::string::npos) << smart.out;

  ChildResult stop = runIn({"ready", "0", "-n"});
  EXPECT_EQ(stop.exitCode, 16);
  EXPECT_NE(stop.err.find("Device-operation lock folder " + plainFile + "/vorlane/QORDEX/lock cannot be used: "
                          "Not a directory"),
            std::string::npos)
      << stop.err;
  EXPECT_EQ(stop.err.find("Unsupported device type"), std::string::npos) << stop.err;
}

// Spinning a drive up or down is refused while another QORDEX process holds
// the drive's lock; the drive list still answers, showing it locked.
TEST_F(FirstRun, ReadyRefusesADriveAnotherProcessHolds) {
  qortest::NamedProcess holder(work.path(), "QORDEX");
  std::filesystem::create_directories(dataDir() + "/lock");
  std::ofstream(dataDir() + "/lock/PHYSICALDRIVE2") << holder.pid();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ready", "2"}, std::vector<std::string>{"ready", "PHYSICALDRIVE2", "-n"}}) {
    ChildResult r = run(args);
    EXPECT_EQ(r.exitCode, 166) << args.back();
    EXPECT_NE(r.err.find("QORERR166: Device operation is exclusively locked by other command"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("successfully"), std::string::npos) << r.out;
  }
  EXPECT_EQ(qortest::readFile(dataDir() + "/lock/PHYSICALDRIVE2"), holder.pid()) << "the holder keeps its lock";

  ChildResult query = run({"query", "all"});
  EXPECT_EQ(query.exitCode, 0);
  EXPECT_NE(query.out.find("Device locked by other instance for exclusive operation"), std::string::npos);

  ChildResult free = run({"ready", "1", "-n"});
  EXPECT_EQ(free.exitCode, 0) << free.err;
  EXPECT_FALSE(std::filesystem::exists(dataDir() + "/lock/PHYSICALDRIVE1")) << "released at the end";
}

std::vector<std::string> linesOf(const std::string& text) {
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

// An argument holding a line feed and a well-formed record of a destructive
// command: the logs keep one line per record, the forged text escaped inside
// it, whether the line parses or not (a line that does not parse has its
// result record too).
TEST_F(FirstRun, ArgumentsCannotForgeLogRecords) {
  const std::string forged = "\nDec 12 00:00:00 host 42 QORDEX sanitize 0 --crypto\r";
  ChildResult refused = run({"identify", "0", "--nope" + forged});
  EXPECT_EQ(refused.exitCode, 29);
  std::vector<std::string> log = linesOf(cliLog());
  ASSERT_EQ(log.size(), 2u) << cliLog();
  EXPECT_NE(log[0].find("--nope\\x0aDec 12 00:00:00 host 42 QORDEX sanitize 0 --crypto\\x0d"), std::string::npos)
      << log[0];
  EXPECT_NE(log[1].find(" 0x80001d00 Unknown parameter"), std::string::npos) << log[1];
  for (const std::string& line : linesOf(runLogs()))
    EXPECT_NE(line.rfind("Dec 12 00:00:00", 0), 0u) << "a forged line in the run log";

  // A value the parser accepts reaches both records of a run.
  ChildResult accepted = run({"devlist", "-ch", "1" + forged});
  log = linesOf(cliLog());
  ASSERT_EQ(log.size(), 4u) << cliLog();
  EXPECT_NE(log[2].find(" QORDEX devlist -ch 1\\x0aDec 12"), std::string::npos) << log[2];
  for (const std::string& line : linesOf(runLogs()))
    EXPECT_NE(line.rfind("Dec 12 00:00:00", 0), 0u) << "a forged line in the run log";
}

// Runs started together on one program-data folder each leave both of their
// records in CLI.log: an open that meets another writer waits its turn.
TEST_F(FirstRun, ParallelRunsLoseNoCliLogRecord) {
  constexpr int kRuns = 40;
  std::vector<std::unique_ptr<ChildProcess>> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.push_back(std::make_unique<ChildProcess>(qortest::programBody(
        {"version"}, {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", data.path()}})));
  for (auto& child : runs) {
    ChildResult r = child->wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("Error opening CLI log file"), std::string::npos) << r.err;
  }
  int commands = 0, results = 0;
  for (const std::string& line : linesOf(cliLog())) {
    if (line.find(" QORDEX version") != std::string::npos) ++commands;
    if (line.find(" 0x00000000 Command completed successfully") != std::string::npos) ++results;
  }
  EXPECT_EQ(commands, kRuns);
  EXPECT_EQ(results, kRuns);
}

// A refused argument is named on the console, with what its parameter
// takes: the range the command checks, what the drive holds or that the
// drive has no such feature; a command without its drive id shows its usage
// and fails with the parser's status.
TEST_F(FirstRun, RefusalsNameWhatTheyRefuse) {
  const char* const kThresholdsTaken =
      "threshold takes: KEY=VALUE pairs, each KEY once, separated by commas; KEY one of PSC, RSC, PDC, GDC, UCN, CN; "
      "VALUE 0 to 999999999999999\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const Case kCases[] = {
      {{"query", "0", "--bogus"}, 29, "Argument parsing failed [--bogus]\n"},
      {{"smart", "info", "0", "--source", "bogus"}, 35, "Argument parsing failed [--source: 'bogus']\n"},
      {{"identify"}, 30, "QORERR30: Missing parameter\n"},
      {{"smart", "info"}, 30, "QORERR30: Missing parameter\n"},
      {{"smart"}, 30, "QORERR30: Missing parameter\n"},
      // An IO test runs up to a year, whether the parser or the test refuses.
      {{"diagtest", "read", "0", "rand", "-r", "8761h", "-s"}, 35,
       "Argument parsing failed [dur: '8761h']\ndur takes: 1S to 8760H\n"},
      {{"diagtest", "read", "0", "rand", "-r", "1x", "-s"}, 35,
       "Argument parsing failed [-r: '1x']\n-r takes: 1S to 8760H\n"},
      {{"mode", "set", "2", "0x08", "NCS=300"}, 35, "Erroneous parameter description: NCS=300\nNCS takes: 0 to 255\n"},
      {{"maxlba", "set", "2", "99999999999999999999", "-s"}, 35,
       "Argument parsing failed [num_sec: '99999999999999999999']\nnum_sec takes: 1 to 999999999999999999\n"},
      {{"feature", "set", "0", "wcache", "-1"}, 35,
       "Argument parsing failed [value: '-1']\nvalue takes: 0 to 1 for feature wcache\n"},
      // The SAS drive's last LBA is 23437770751.
      {{"diagtest", "read", "2", "seq", "-l", "23437770752", "-c", "10", "-s"}, 91,
       "lba takes: 0 to 23437770751 (the drive's last LBA)\n"},
      {{"diagtest", "lbatest", "2", "seq", "-l", "23437770742", "-c", "20", "-s"}, 91,
       "count takes: 0 to 10 in decimal from lba 23437770742 (0: up to the drive's last LBA, 23437770751); no "
       "percentage fits there\n"},
      {{"feature", "set", "2", "pstate", "1"}, 83, "feature pstate is not offered by PHYSICALDRIVE2 (a SAS drive)\n"},
      // A count is decimal, up to the drive's end (15628053168 blocks on
      // the SATA drive), or a percentage of at least one block that fits.
      {{"diagtest", "read", "0", "seq", "-s", "-c", "0x10"}, 35,
       "Argument parsing failed [count: '0x10']\ncount takes: 0 to 15628053168 in decimal (0: up to the drive's "
       "last LBA, 15628053167), or 1% to 100%\n"},
      {{"diagtest", "read", "0", "seq", "-s", "-l", "28053168", "-c", "999999999999999999"}, 35,
       "count takes: 0 to 15600000000 in decimal from lba 28053168 (0: up to the drive's last LBA, 15628053167), or "
       "1% to 99%\n"},
      {{"diagtest", "read", "0", "seq", "-s", "-c", "101%"}, 35,
       "-c takes: a decimal count of blocks up to the drive's end (0: all of them), or 1% to 100%\n"},
      {{"diagtest", "read", "0", "seq", "-s", "-l", "-5"}, 35,
       "-l takes: 0 to the drive's last LBA, in decimal or hexadecimal (0x)\n"},
      {{"diagtest", "quick", "2", "-th", "PDC=abc"}, 35, kThresholdsTaken},
      {{"diagtest", "quick", "2", "-th", "XYZ=1"}, 35, kThresholdsTaken},
      {{"diagtest", "quick", "2", "-th", "PDC=-1"}, 35, kThresholdsTaken},
      {{"cache", "disable", "0", "bogus"}, 35, "Argument parsing failed [mode: 'bogus']\nmode takes: one of read, write\n"},
      // Page codes are six bits; a subpage range runs upwards.
      {{"mode", "get", "2", "0x48"}, 35, "Argument parsing failed [page: '0x48']\npage takes: 0 to 63\n"},
      {{"logs", "read", "2", "0x48"}, 35, "Argument parsing failed [page: '0x48']\npage takes: 0x0 to 0x3F on a SCSI drive\n"},
      {{"logs", "read", "2", "0x0d", "-sp", "5-3"}, 35,
       "Argument parsing failed [subpage: '5-3']\nsubpage takes: values 0 to 65535, or ranges first-last with first at "
       "most last, separated by commas\n"},
      // A field's mask covers only what the drive lets change, and its value
      // only bits of the mask: WCE is bit 2 of the caching page's byte 2.
      {{"mode", "setfield", "2", "0x08", "2", "0x1ff", "1"}, 182,
       "mask takes: bits of 0x500, those the drive lets change in the 2 byte(s) at offset 2\n"},
      {{"mode", "setfield", "2", "0x08", "2", "0x04", "1"}, 35,
       "value takes: only bits of mask 0x4 (0x0 clears them, 0x4 sets them all)\n"},
      // Past a SAS drive's native capacity: refused by the drive, with no
      // countdown first, since a larger capacity loses no data.
      {{"maxlba", "set", "2", "23437770753", "-s", "-f"}, 115,
       "num_sec takes: 1 to the drive's native capacity (it holds 23437770752 blocks now; 0 restores its native "
       "capacity)\n"},
  };
  for (const Case& c : kCases) {
    ChildResult r = run(c.args);
    EXPECT_EQ(r.exitCode, c.status) << c.args[0];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("MAY CAUSE DATA LOSS"), std::string::npos) << "refused before any countdown\n" << r.out;
  }
  // More drives than a parallel run takes at once.
  ASSERT_EQ(run({"osntf", "genfile", "short", "-od", work.path()}).exitCode, 0);
  std::string conf;
  for (const auto& entry : std::filesystem::directory_iterator(work.path())) conf = entry.path();
  std::string many;
  for (unsigned i = 0; i < 49; ++i) many += (i ? "," : "") + std::to_string(i);
  ChildResult crowd = run({"osntf", "run", many, conf}, write("drives.json", drivesJson(49)));
  EXPECT_EQ(crowd.exitCode, 202) << crowd.err;
  EXPECT_NE(crowd.err.find("devid takes: 1 to 48 drives at once\n"), std::string::npos) << crowd.err;
  // A value of any length is shown cut, on the console as in the run log,
  // and the log that is kept stays small.
  const size_t logsBefore = runLogs().size();
  ChildResult huge = run({"mode", "set", "2", "0x08", "NCS=" + std::string(100000, '7')});
  EXPECT_EQ(huge.exitCode, 35) << huge.err.substr(0, 400);
  EXPECT_NE(huge.err.find("7...(100000 characters)'\nNCS takes: 0 to 255\n"), std::string::npos)
      << huge.err.substr(0, 400);
  const std::string logs = runLogs();
  EXPECT_GT(logs.size(), logsBefore);
  EXPECT_LT(logs.size() - logsBefore, 10240u);
  EXPECT_NE(logs.find("7...(100000 characters)''\n"), std::string::npos);
  ChildResult usage = run({"identify"});
  EXPECT_NE(usage.out.find("Usage: qordex identify <devid>"), std::string::npos) << usage.out;
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{}, std::vector<std::string>{"-h"}, std::vector<std::string>{"identify", "-h"}}) {
    ChildResult r = run(help);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// Standard output that cannot take the answer: the run fails with "File
// write failed" instead of reporting success or dying of SIGPIPE.
TEST_F(FirstRun, UnwritableOutputFailsTheRun) {
  const qortest::EnvList env = {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", data.path()}};
  auto program = qortest::programBody({"query", "all"}, env);
  ChildProcess full([&] {
    int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0 || ::dup2(fd, 1) < 0) return 99;
    return program();
  });
  ChildResult r = full.wait();
  EXPECT_EQ(r.exitCode, 60);
  EXPECT_NE(r.err.find("QORERR60: File write failed"), std::string::npos) << r.err;
  EXPECT_NE(cliLog().find("File write failed"), std::string::npos) << "the result record says so";

  ChildProcess closed([&] {
    int ends[2];
    if (::pipe(ends) != 0 || ::dup2(ends[1], 1) < 0) return 99;
    ::close(ends[0]);
    ::close(ends[1]);
    return program();
  });
  r = closed.wait();
  EXPECT_EQ(r.termSignal, 0);
  EXPECT_EQ(r.exitCode, 60);
}

}  // namespace
