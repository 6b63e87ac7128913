// Runs on several drives that keep the program waiting, through the built
// program with its sleeps passing at once: the listing, the parallel run and
// the drive health check of every drive wait for those drives side by side
// while the others are examined and tested, and never send one drive two
// commands at once. The ThreadSanitizer stage builds the program with the
// sanitizer and runs these tests too, so that what those threads share (the
// waits under way, the drive events and console output held back, the
// parallel run's gate and the runs' drives) is checked for races on a real
// run; a race found makes the program end with the sanitizer's status and
// report.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/child_process.h"
#include "testutil/drive_journal.h"
#include "testutil/ready_wait.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;

// The status of a run whose drives' capacity was never answered ready.
constexpr int kCapacityFailed = 120;

// The run's commands go to the journal in work, which each run starts anew.
ChildResult runWithoutSleeps(const std::vector<std::string>& args, const qortest::TempDir& work) {
  const std::string journal = work.path() + "/journal";
  std::filesystem::remove(journal);
  qortest::EnvList env = qortest::withoutSleeps("", "");
  env.insert(env.end(), {{"QORDEX_VIRTUAL_DRIVES", work.path() + "/drives.json"},
                         {"programdata", work.path()},
                         {"QORDEX_VIRTUAL_JOURNAL", journal}});
  return qortest::runProgram(args, env, work.path());
}

// The commands of the last run that reached their drive while another to it
// was in flight ("drive n <bytes>;" each); sent, when given, counts each
// drive's commands.
std::string overlappedCommands(const qortest::TempDir& work, std::vector<size_t>* sent = nullptr) {
  std::string overlapped;
  for (const qortest::DriveCommand& command : qortest::readDriveJournal(work.path() + "/journal")) {
    if (sent != nullptr && command.drive < sent->size()) ++(*sent)[command.drive];
    if (command.overlapped)
      overlapped += "drive " + std::to_string(command.drive) + " " +
                    testing::PrintToString(command.cdb.empty() ? command.taskfile : command.cdb) + "; ";
  }
  return overlapped;
}

void writeDrives(const qortest::TempDir& work, const std::string& drives) {
  FILE* file = std::fopen((work.path() + "/drives.json").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(drives.c_str(), file);
  std::fclose(file);
}

TEST(ProgramParallelWaits, ARunBesideNeverReadyDrivesJudgesEachDrive) {
  qortest::TempDir work;
  writeDrives(work, qortest::sasDrivesNeverReady({0, 1, 2, 3, 4, 5, 6, 7}, {1, 4, 6}));
  const std::string conf = work.path() + "/conf";
  std::filesystem::create_directory(conf);
  ASSERT_EQ(runWithoutSleeps({"osntf", "genfile", "short", "-od", conf}, work).exitCode, 0);
  std::string confFile;
  for (const auto& entry : std::filesystem::directory_iterator(conf)) confFile = entry.path();

  const std::vector<std::string> healthy = {"0", "2", "3", "5", "7"}, neverReady = {"1", "4", "6"};
  {
    const ChildResult r = runWithoutSleeps({"query", "all"}, work);
    const std::string text = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << text;
    EXPECT_EQ(text.find("ThreadSanitizer"), std::string::npos) << text;
    EXPECT_EQ(overlappedCommands(work), "");
    for (const std::string& n : healthy) EXPECT_NE(text.find("PHYSICALDRIVE" + n + "    Ready "), std::string::npos) << text;
    for (const std::string& n : neverReady) {
      EXPECT_NE(text.find("PHYSICALDRIVE" + n + "    Not ready "), std::string::npos) << text;
      EXPECT_NE(text.find("PHYSICALDRIVE" + n + ": the drive did not become ready within 120 s."), std::string::npos)
          << text;
    }
  }
  {
    const ChildResult r = runWithoutSleeps({"osntf", "run", "0,1,2,3,4,5,6,7", confFile, "-od", work.path()}, work);
    const std::string text = r.out + r.err;
    EXPECT_EQ(r.exitCode, kCapacityFailed) << text;
    EXPECT_EQ(text.find("ThreadSanitizer"), std::string::npos) << text;
    EXPECT_EQ(overlappedCommands(work), "");
    for (const std::string& n : healthy)
      EXPECT_NE(text.find("PHYSICALDRIVE" + n + ": Command completed successfully"), std::string::npos) << text;
    for (const std::string& n : neverReady)
      EXPECT_NE(text.find("PHYSICALDRIVE" + n +
                          ": READ CAPACITY(16) (9Eh) was refused: the drive did not become ready within 120 s."),
                std::string::npos)
          << text;
  }
}

// The commands drive received in the last run, oldest first.
std::vector<std::vector<uint8_t>> commandsTo(const qortest::TempDir& work, size_t drive) {
  std::vector<std::vector<uint8_t>> commands;
  for (const qortest::DriveCommand& command : qortest::readDriveJournal(work.path() + "/journal"))
    if (command.drive == drive) commands.push_back(command.cdb.empty() ? command.taskfile : command.cdb);
  return commands;
}

// The lines of a run log that mention id (as grep -w finds it) under
// another drive's id (a first word in brackets; the time of a line is no
// id).
std::string linesUnderAnotherId(const std::string& log, const std::string& id) {
  auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string wrong;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    bool mentions = false;
    for (size_t at = line.find(id); at != std::string::npos && !mentions; at = line.find(id, at + 1))
      mentions = (at == 0 || !wordChar(line[at - 1])) &&
                 (at + id.size() == line.size() || !wordChar(line[at + id.size()]));
    const size_t close = line.find(']');
    const bool underId = line[0] == '[' && close != std::string::npos && line.find(' ') > close;
    if (mentions && underId && line.rfind("[" + id + "]", 0) != 0) wrong += line + "\n";
  }
  return wrong;
}

std::string runLog(const qortest::TempDir& work) {
  for (const auto& entry : std::filesystem::directory_iterator(work.path() + "/vorlane/QORDEX"))
    if (entry.path().filename().string().rfind("QORDEX-", 0) == 0) return qortest::readFile(entry.path());
  return "";
}

// A drive on a CSMI storage port's phy (SCSI0:p2) is found only in the
// list of the whole host, which probes every disk. Run beside disk 0, that
// list is taken once, before any drive is tested: disk 0 is sent what one
// listing sends it (as "query SCSI0:p2" does), then exactly what a run of
// disk 0 alone sends it, never two commands at once; each line that names
// a drive stands under no other drive's id. Disk 0 becoming ready for its
// first commands is waited for in that listing, and then passes.
TEST(ProgramParallelWaits, AStoragePortDriveIsListedOnceBeforeAnyDriveIsTested) {
  qortest::TempDir work;
  const std::string onPort = R"({"type": "sata", "model": "RQ44THT800", "serial": "Q4DISK0002",)"
                             R"( "firmware": "RT04A010", "lba_count": 2000000, "csmi": {"port": 0, "phy": 2}})";
  auto writeSet = [&](const std::string& faults) {
    writeDrives(work, R"({"storage_ports": [{"phys": 4}], "drives": [)" +
                          qortest::readywait::drive(0, true, "sas", faults) + ", " + onPort + "]}");
  };
  const std::string conf = work.path() + "/conf";
  std::filesystem::create_directory(conf);
  writeSet("");
  ASSERT_EQ(runWithoutSleeps({"osntf", "genfile", "short", "-od", conf}, work).exitCode, 0);
  std::string confFile;
  for (const auto& entry : std::filesystem::directory_iterator(conf)) confFile = entry.path();

  ASSERT_EQ(runWithoutSleeps({"query", "SCSI0:p2"}, work).exitCode, 0);
  std::vector<std::vector<uint8_t>> expected = commandsTo(work, 0);
  ASSERT_FALSE(expected.empty()) << "the listing probes disk 0";
  const ChildResult alone = runWithoutSleeps({"osntf", "run", "0", confFile, "-od", work.path()}, work);
  ASSERT_EQ(alone.exitCode, 0) << alone.out << alone.err;
  const std::vector<std::vector<uint8_t>> aloneCommands = commandsTo(work, 0);
  expected.insert(expected.end(), aloneCommands.begin(), aloneCommands.end());

  struct Case {
    const char* name;
    std::string faults;
  };
  const Case cases[] = {
      {"ready", ""},
      {"becoming ready", R"({"type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 1, "times": 6})"}};
  for (const Case& c : cases) {
    writeSet(c.faults);
    std::filesystem::remove_all(work.path() + "/vorlane");
    const ChildResult r = runWithoutSleeps({"osntf", "run", "0,SCSI0:p2", confFile, "-od", work.path()}, work);
    const std::string text = r.out + r.err;
    EXPECT_EQ(text.find("ThreadSanitizer"), std::string::npos) << c.name << "\n" << text;
    EXPECT_NE(r.out.find("PHYSICALDRIVE0: Command completed successfully\n"), std::string::npos)
        << c.name << "\n" << text;
    EXPECT_EQ(overlappedCommands(work), "") << c.name;
    if (c.faults.empty()) {
      EXPECT_EQ(commandsTo(work, 0), expected) << c.name;
    }
    const std::string log = runLog(work);
    EXPECT_EQ(linesUnderAnotherId(log, "PHYSICALDRIVE0"), "") << c.name;
    EXPECT_EQ(linesUnderAnotherId(log, "SCSI0:p2"), "") << c.name;
  }
}

// Sixteen drives, four of each kind, that turn back every other command
// they are sent: SAS drives busy (0, 4, ...) and becoming ready (1, 5,
// ...), SATA drives on a SATA port with BSY set (2, 6, ...) and shown
// through SCSI translation busy (3, 7, ...). So nearly every command of the
// program pauses once, and each pause hands the drives left to a thread of
// their own: discovery, the examination of each drive as discovery finds it
// and each drive's own run meet the hand-off at every step.
constexpr unsigned kPausingDrives = 16;
std::string drivesPausingEveryOtherCommand() {
  constexpr unsigned kPauses = 200;
  const char* const kinds[] = {R"("type": "busy")",
                               R"("type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 1)",
                               R"("type": "ata_error", "status": "0x80")", R"("type": "busy")"};
  const bool sas[] = {true, true, false, false};
  const char* const attach[] = {"sas", "sas", "sata", "sat"};
  std::vector<std::string> drives;
  for (unsigned n = 0; n < kPausingDrives; ++n) {
    // The fault after k passes answers once: it fires on the send after the
    // k-th that the earlier ones let pass, so turns and passes alternate.
    std::string faults;
    for (unsigned k = 0; k < kPauses; ++k)
      faults += (k == 0 ? "{" : ", {") + std::string(kinds[n % 4]) + R"(, "times": 1, "after": )" +
                std::to_string(k) + "}";
    drives.push_back(qortest::readywait::drive(n, sas[n % 4], attach[n % 4], faults));
  }
  return qortest::readywait::driveSet(drives);
}

// The listing of every drive, and the drive health check of every drive
// (which lists them first, then checks each in a thread of its own), hand
// drives on at every pause; no drive is ever sent a command while another
// to it is in flight, and every drive paused and was sent its commands.
TEST(ProgramParallelWaits, NoDriveIsSentTwoCommandsAtOnce) {
  qortest::TempDir work;
  writeDrives(work, drivesPausingEveryOtherCommand());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"query", "all"}, std::vector<std::string>{"analyze", "drivehealth", "all"}}) {
    const ChildResult r = runWithoutSleeps(args, work);
    const std::string text = r.out + r.err;
    EXPECT_EQ(text.find("ThreadSanitizer"), std::string::npos) << text;
    std::vector<size_t> sent(kPausingDrives, 0);
    EXPECT_EQ(overlappedCommands(work, &sent), "") << args.front();
    for (unsigned n = 0; n < sent.size(); ++n) {
      EXPECT_NE(sent[n], 0u) << args.front() << ": drive " << n << " was sent nothing";
      EXPECT_NE(text.find("PHYSICALDRIVE" + std::to_string(n) + ": the drive "), std::string::npos)
          << args.front() << ": drive " << n << " paused\n" << text;
    }
  }
}

}  // namespace
