// Outcomes of whole runs of the built program that must be true: a file is
// named only when it was written whole, a drive id that names nothing says
// so, the firmware slots read the right way round, the program's own files
// lie in its data folder, and CLI.log holds the outcome of every run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;
using qortest::occurrences;
using qortest::ProgramRuns;

// The number of times needle stands in text.
// A folder the program cannot write to, or one whose disk is full: the
// command fails with a file status, names no file as written and leaves
// none; the line after the status text names the file or folder it failed
// on, once, and why.
TEST(ProgramOutcomes, NoFileNamedThatWasNotWritten) {
  qortest::TempDir out;
  qortest::TempDir source;
  std::string image = source.path() + "/image.bin";
  std::ofstream(image, std::ios::binary) << std::string(512, 'Q');
  const std::vector<std::vector<std::string>> kCommands = {
      {"logs", "read", "0", "0x30", "-bin", "-od", out.path()},
      {"logs", "internal", "0", "A1", "-bin", "-od", out.path()},
      {"logs", "vendorlog", "2", "CSL", "-od", out.path()},
      {"diagtest", "quick", "0", "-od", out.path()},
      {"devdump", "0", "-od", out.path()},
      {"osntf", "genfile", "short", "-od", out.path()},
      {"firmware", "package", image, "V9", "0", "N", "-od", out.path()},
  };
  ProgramRuns runs;
  runs.passSleeps();  // the pauses of the quick suite's power changes
  for (ProgramRuns::FolderLimit limit : {ProgramRuns::kReadOnlyFolder, ProgramRuns::kFullFolder}) {
    for (const auto& args : kCommands) {
      ChildResult r = runs.runWithFolder(args, out.path(), limit);
      if (r.exitCode == ProgramRuns::kNoFolderLimit) {
        GTEST_SKIP() << "a full folder needs a mount namespace of the test's own (root)";
      }
      std::string where =
          qortest::typedLine(args) + (limit == ProgramRuns::kFullFolder ? " into a full folder" : " into a read-only folder");
      EXPECT_NE(r.exitCode, 0) << where << "\n" << r.out << r.err;
      EXPECT_EQ(r.out.find("dump file"), std::string::npos) << where << "\n" << r.out;
      EXPECT_EQ(r.out.find("is created with details"), std::string::npos) << where << "\n" << r.out;
      EXPECT_TRUE(runs.leftInFolder().empty()) << where << " left " << runs.leftInFolder().front();
      // The status text is the line that starts with it (a handler's own
      // line may quote it before).
      const std::string text = "\n" + r.err;
      size_t status = text.rfind("\nQORERR");
      ASSERT_NE(status, std::string::npos) << where << "\n" << r.err;
      size_t next = r.err.find('\n', status) + 1;
      EXPECT_EQ(r.err.compare(next, out.path().size() + 1, "'" + out.path()), 0) << where << "\n" << r.err;
      EXPECT_EQ(occurrences(r.err, "'" + out.path()), 1u) << where << "\n" << r.err;
      if (limit == ProgramRuns::kFullFolder) {
        EXPECT_NE(r.err.find("QORERR60: File write failed\n'" + out.path() + "/"), std::string::npos)
            << where << "\n" << r.err;
        EXPECT_NE(r.err.find("': No space left on device\n", next), std::string::npos) << where << "\n" << r.err;
      }
    }
  }
}

// A file that is read and found wanting is named on the line after the
// status, with what in it did not fit.
TEST(ProgramOutcomes, FileThatCannotBeReadIsNamed) {
  qortest::TempDir dir;
  const std::string garbage = dir.path() + "/garbage.bin";
  const std::string cut = dir.path() + "/cut.bin";
  std::ofstream(garbage, std::ios::binary) << std::string(3000, 'g');
  ProgramRuns runs;
  ChildResult dump = runs.run({"devdump", "0", "-od", dir.path()});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().rfind("PHYSICALDRIVE0-", 0) != 0) continue;
    std::ifstream whole(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, 100);
  }
  struct Case {
    std::vector<std::string> args;
    std::string status;
    std::string named;
  };
  const Case kCases[] = {
      {{"binview", garbage, dir.path() + "/out.txt"}, "QORERR169: Invalid binary file",
       "'" + garbage + "': No device dump signature"},
      {{"binview", cut, dir.path() + "/out.txt"}, "QORERR59: File read failed", "'" + cut + "': Unexpected end of file"},
      {{"firmware", "unpackage", garbage}, "QORERR61: Aborting as given file is not a firmware package file",
       "'" + garbage + "': No package marker"},
  };
  for (const Case& c : kCases) {
    ChildResult r = runs.run(c.args);
    EXPECT_NE(r.exitCode, 0) << qortest::typedLine(c.args);
    EXPECT_NE(r.err.find(c.status + "\n" + c.named + "\n"), std::string::npos) << qortest::typedLine(c.args) << "\n" << r.err;
  }
}

// What gave nothing to judge or to save is no success: a FIR dump without a
// target, a file that is no internal log, a folder of images that are no
// front-end logs.
TEST(ProgramOutcomes, NothingDoneIsNoSuccess) {
  qortest::TempDir dir;
  std::ofstream(dir.path() + "/garbage.bin") << std::string(4096, 'g');
  std::ofstream(dir.path() + "/text.log") << "not a log\n";
  ProgramRuns runs;

  // A drive with the FIR command whose internal log names no target.
  const char* firDrive = R"({"drives": [{"type": "sata", "model": "RQ44THT800", "serial": "Q4FIR00001",
      "firmware": "RT04A010", "lba_count": 15628053168, "fir_dump": true, "internal_log_area1": 3}]})";
  ChildResult fir = runs.run({"logs", "vendorlog", "0", "MFM", "-od", dir.path()}, firDrive);
  EXPECT_EQ(fir.exitCode, 201) << fir.out << fir.err;
  EXPECT_EQ(fir.out.find("Binary dump file"), std::string::npos) << fir.out;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("QORDEX-", 0), std::string::npos) << entry.path();

  ChildResult logdiag = runs.run({"logdiag", dir.path() + "/text.log", "RQ43THT"});
  EXPECT_NE(logdiag.exitCode, 0) << logdiag.out << logdiag.err;
  // The word of a file that did not decode is still reported.
  EXPECT_NE(logdiag.out.find("Test Result: "), std::string::npos) << logdiag.out;

  ChildResult decode = runs.run({"decodelog", "PN52TK", "-inpath", dir.path() + "/garbage.bin", "-od", dir.path()});
  EXPECT_NE(decode.exitCode, 0) << decode.out << decode.err;
  EXPECT_NE(decode.out.find("Invalid Bin File"), std::string::npos) << decode.out;
}

// A drive id that names no drive the command takes gets the code of an
// unsupported device and a line that says why, on standard error and, with
// structured output, in the document as the error's detail; a drive that is
// there does not.
TEST(ProgramOutcomes, DriveThatIsNotThere) {
  struct Case {
    const char* typed;
    const char* why;
  };
  const Case kCases[] = {
      {"4", "No drive 'PHYSICALDRIVE4' is attached to this host."},
      {"99", "No drive 'PHYSICALDRIVE99' is attached to this host."},
      {"99999", "No drive 'PHYSICALDRIVE99999' is attached to this host."},
      {"abc", "No drive 'abc' is attached to this host."},
      {"-1", "No drive '-1' is attached to this host."},
      {"/dev/sda", "No drive '/dev/sda' is attached to this host."},
      {"00", "No drive 'PHYSICALDRIVE00' is attached to this host (drive numbers have no leading zeros)."},
      {"all", "'all' names a group of drives: this command takes one drive id."},
      {"0,1", "'0,1' names a list of drives: this command takes one drive id."},
      {"", "An empty drive id names no drive."},
  };
  ProgramRuns runs;
  for (const Case& c : kCases) {
    for (const char* format : {"", "-j", "-xml"}) {
      std::vector<std::string> args = {"identify", c.typed};
      if (*format != '\0') args.push_back(format);
      ChildResult r = runs.run(args);  // a document asked for is checked to be one
      std::string where = qortest::typedLine(args);
      EXPECT_EQ(r.exitCode, 43) << where << "\n" << r.out << r.err;
      EXPECT_EQ(occurrences(r.err, std::string(c.why) + "\n"), 1u) << where << "\n" << r.err;
      if (std::string(format) == "-j") {
        rapidjson::Document document;
        ASSERT_EQ(qortest::jsonParseError(r.out, document), "") << where << "\n" << r.out;
        ASSERT_TRUE(document.HasMember("Tarvello")) << r.out;
        const rapidjson::Value& root = document["Tarvello"];
        ASSERT_TRUE(root.HasMember("error_detail")) << where << "\n" << r.out;
        EXPECT_STREQ(root["error_detail"].GetString(), c.why) << where;
        EXPECT_STREQ(root["error"].GetString(), "QORERR43: Unsupported device type") << where;
      }
      if (std::string(format) == "-xml") {
        std::string why = c.why;
        for (size_t at = why.find('\''); at != std::string::npos; at = why.find('\'', at))
          why.replace(at, 1, "&apos;");
        EXPECT_NE(r.out.find("<ERROR_DETAIL>" + why + "</ERROR_DETAIL>"), std::string::npos) << where << "\n" << r.out;
      }
    }
  }
  ChildResult present = runs.run({"identify", "0"});
  EXPECT_EQ(present.exitCode, 0) << present.err;
  EXPECT_EQ(present.err.find("No drive"), std::string::npos) << present.err;
}

// A slot that takes a firmware download is not read-only, one that does not
// is, in every form: the SAS drive of the built-in set takes downloads, its
// SATA drive (no DOWNLOAD MICROCODE in IDENTIFY DEVICE) does not.
TEST(ProgramOutcomes, FirmwareSlotsReadOnlyWhenTheyTakeNoDownload) {
  ProgramRuns runs;
  for (const auto& [drive, readOnly] : {std::pair{"2", false}, std::pair{"0", true}}) {
    const std::string word = readOnly ? "true" : "false";
    ChildResult text = runs.run({"firmware", "status", drive});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find(readOnly ? "  Yes\n" : "  No\n"), std::string::npos) << text.out;
    ChildResult json = runs.run({"firmware", "status", drive, "-j"});
    EXPECT_NE(json.out.find("\"read_only\": " + word), std::string::npos) << json.out;
    ChildResult xml = runs.run({"firmware", "status", drive, "-xml"});
    EXPECT_NE(xml.out.find("<READ_ONLY>" + word + "</READ_ONLY>"), std::string::npos) << xml.out;
  }
}

// The program's own files lie under <programdata>/vorlane/QORDEX, a missing
// program-data folder is made for the operator alone, and the limit file of
// the error duplication test is one of them.
TEST(ProgramOutcomes, OwnFilesInTheDataFolder) {
  ProgramRuns runs;
  ChildResult limit = runs.run({"diagtest", "errdupgenfile", "0x20"});
  ASSERT_EQ(limit.exitCode, 0) << limit.out << limit.err;
  std::string limitFile = runs.dataPath() + "/vorlane/QORDEX/.errdup";
  ASSERT_TRUE(std::filesystem::exists(limitFile)) << limit.err;
  std::ifstream bytes(limitFile, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(bytes)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, std::string("\x20\0\0\0\0\0\0\0", 8));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(QORDEX_BINARY).parent_path() / ".errdup"));

  qortest::TempDir home;
  std::string missing = home.path() + "/not/yet";
  ChildResult made = qortest::runProgram({"identify", "0", "--log"},
                                         {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", missing}});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  struct stat folder {};
  ASSERT_EQ(::stat(missing.c_str(), &folder), 0) << made.err;
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(missing + "/vorlane/QORDEX/CLI.log"));
  EXPECT_NE(made.err.find("See log file '" + missing + "/vorlane/QORDEX/QORDEX-"), std::string::npos) << made.err;
}

// A data folder on a full disk: no log and no CLI.log record can be written,
// and the program says so instead of pointing at an empty log.
TEST(ProgramOutcomes, LogsOnAFullDisk) {
  ProgramRuns runs;
  std::filesystem::create_directories(runs.dataPath());
  ChildResult r = runs.runWithFolder({"identify", "0", "--log"}, runs.dataPath(), ProgramRuns::kFullFolder);
  if (r.exitCode == ProgramRuns::kNoFolderLimit) GTEST_SKIP() << "a full disk needs a mount namespace (root)";
  EXPECT_EQ(r.err.find("See log file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Warning"), std::string::npos) << r.err;

  // CLI.log alone on a full disk: the data folder's own file system is full,
  // and the run's log, not kept after a run that succeeds, is never written.
  const std::string data = runs.dataPath() + "/vorlane/QORDEX";
  std::filesystem::create_directories(data);
  ChildResult cliLog = runs.runWithFolder({"identify", "0"}, data, ProgramRuns::kFullFolder);
  EXPECT_EQ(cliLog.exitCode, 0) << cliLog.err;
  // Both records of the run fail for the same reason: the operator is told
  // once, with the file.
  EXPECT_EQ(occurrences(cliLog.err, "Warning: Error writing CLI log file\n"), 1u) << cliLog.err;
  EXPECT_NE(cliLog.err.find("Warning: Error writing CLI log file\n'" + runs.dataPath() +
                            "/vorlane/QORDEX/CLI.log': No space left on device\n"),
            std::string::npos)
      << cliLog.err;
}

std::vector<std::string> cliLogLines(const ProgramRuns& runs) {
  std::ifstream file(runs.dataPath() + "/vorlane/QORDEX/CLI.log");
  std::vector<std::string> lines;
  for (std::string text; std::getline(file, text);) lines.push_back(text);
  return lines;
}

// The session id of a record: its third word.
std::string sessionOf(const std::string& record) {
  std::istringstream words(record);
  std::string month, day, time, host, id;
  words >> month >> day >> time >> host >> id;
  return id;
}

// Whatever words the command line holds ("--", "-", "---", empty words,
// bytes that are no UTF-8, words of 100 KB), the run ends with the parser's
// status, its report line and status text, and CLI.log holds the line as
// typed (a long word cut to its first 256 characters and its length) and
// its result under one session id.
TEST(ProgramOutcomes, EveryWordGetsTheParsersAnswer) {
  const std::string large(100000, 'A');
  struct Case {
    std::vector<std::string> args;
    unsigned status;
    const char* report;
  };
  const Case kCases[] = {
      {{"query", "all", "--"}, 29, "Argument parsing failed [--]\nQORERR29: Unknown parameter\n"},
      {{"---"}, 29, "Argument parsing failed [---]\nQORERR29: Unknown parameter\n"},
      {{"identify", "0", "-j", "--"}, 29, "Argument parsing failed [--]\n"},
      {{"-"}, 29, "Argument parsing failed [-]\nQORERR29: Unknown parameter\n"},
      {{""}, 29, "Argument parsing failed []\nQORERR29: Unknown parameter\n"},
      {{"query", "0", "", ""}, 29, "Argument parsing failed []\nQORERR29: Unknown parameter\n"},
      {{"identify", "\xff\xfe"}, 43, "Argument parsing failed [devid]\nQORERR43: Unsupported device type\n"},
      {{"identify", large}, 43, "Argument parsing failed [devid]\nQORERR43: Unsupported device type\n"},
      {{large}, 29, "QORERR29: Unknown parameter\n"},
      {{"query", "all", std::string(100000, '-')}, 29, "QORERR29: Unknown parameter\n"},
      {{"diagtest", "read", "0", "seq", "-c", std::string(100000, '9')}, 35, "QORERR35: Invalid parameter value\n"},
  };
  ProgramRuns runs;
  runs.passSleeps();  // the pause after a refused read test spins the drive down
  for (const Case& c : kCases) {
    std::string where = qortest::typedLine(c.args).substr(0, 80);
    size_t before = cliLogLines(runs).size();
    ChildResult r = runs.run(c.args);
    EXPECT_EQ(r.termSignal, 0) << where << "\n" << r.err.substr(0, 400);
    EXPECT_EQ(r.exitCode, int(c.status)) << where << "\n" << r.err.substr(0, 400);
    EXPECT_NE(r.err.find(c.report), std::string::npos) << where << "\n" << r.err.substr(0, 400);
    std::vector<std::string> lines = cliLogLines(runs);
    ASSERT_EQ(lines.size(), before + 2) << where;
    EXPECT_EQ(sessionOf(lines[before]), sessionOf(lines[before + 1])) << where;
    char result[16];
    std::snprintf(result, sizeof result, " 0x%08x ", (c.status | 0x800000u) << 8);
    EXPECT_NE(lines[before + 1].find(result), std::string::npos) << where << "\n" << lines[before + 1];
    // A word is recorded at most 256 characters long, with its full length
    // noted when it was cut.
    size_t bound = 100 + std::string(QORDEX_BINARY).size();
    for (const std::string& word : c.args) {
      bound += std::min<size_t>(word.size(), 256) + 32;
      if (word.size() > 256) {
        EXPECT_NE(lines[before].find("...(" + std::to_string(word.size()) + " characters)"), std::string::npos)
            << where;
      }
    }
    EXPECT_LT(lines[before].size(), bound) << where;
    EXPECT_LT(r.err.size(), 2048u) << where << "\n" << r.err.substr(0, 400);
  }
  // The cut keeps what masks a secret: a password of any length, after its
  // option or joined to it, is never shown.
  const std::string secret(100000, 'S');
  for (const std::vector<std::string>& args : {std::vector<std::string>{"secerase", "0", "-pwd", secret},
                                               std::vector<std::string>{"secerase", "0", "--password=" + secret}}) {
    ChildResult r = runs.run(args);
    EXPECT_NE(r.exitCode, 0) << r.err.substr(0, 400);
    EXPECT_EQ(r.err.find("SSSS"), std::string::npos) << r.err.substr(0, 400);
    EXPECT_NE(r.err.find("********"), std::string::npos) << r.err.substr(0, 400);
    std::vector<std::string> lines = cliLogLines(runs);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].find("SSSS"), std::string::npos) << lines[lines.size() - 2].substr(0, 400);
    EXPECT_NE(lines[lines.size() - 2].find("********"), std::string::npos) << lines[lines.size() - 2].substr(0, 400);
  }
}

// Every command line in CLI.log has its result beside it: a line that did
// not parse, and a run ended by a termination signal. Bytes that are no
// UTF-8 are written escaped.
TEST(ProgramOutcomes, CliLogKeepsEveryOutcome) {
  ProgramRuns runs;
  ChildResult bad = runs.run({"identify", "0", "--bogus\xff"});
  EXPECT_EQ(bad.exitCode, 29) << bad.err;
  std::vector<std::string> lines = cliLogLines(runs);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" --bogus\\xff"), std::string::npos) << lines[0];
  EXPECT_NE(sessionOf(lines[0]), "0");
  EXPECT_EQ(sessionOf(lines[0]), sessionOf(lines[1]));
  EXPECT_NE(lines[1].find(" 0x80001d00 "), std::string::npos) << lines[1];

  // A random read of an hour, which winds down and ends by itself, and a
  // format in its countdown, which the signal ends at once: each ended by a
  // signal once it has begun.
  struct Interrupted {
    std::vector<std::string> args;
    int signal;
  };
  const Interrupted kRuns[] = {{{"diagtest", "read", "0", "rand", "-r", "3600"}, SIGTERM},
                               {{"format", "start", "2", "-s"}, SIGINT}};
  for (const Interrupted& run : kRuns) {
    size_t before = cliLogLines(runs).size();
    qortest::ChildProcess child(qortest::programBody(
        run.args, {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", runs.dataPath()}}, runs.currentPath()));
    for (int wait = 0; wait < 600 && cliLogLines(runs).size() <= before; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child.pid(), run.signal);
    ChildResult ended = child.wait();
    EXPECT_EQ(ended.exitCode, 130) << qortest::typedLine(run.args) << "\n" << ended.err;
    lines = cliLogLines(runs);
    ASSERT_EQ(lines.size(), before + 2) << qortest::typedLine(run.args);
    EXPECT_EQ(sessionOf(lines[before]), sessionOf(lines[before + 1])) << qortest::typedLine(run.args);
    EXPECT_NE(lines[before + 1].find(" 0x80008200 Application aborted due to abort signal"), std::string::npos)
        << lines[before + 1];
  }
}

}  // namespace
