// The built program as an operator meets it a second time: one command that
// changes the medium per drive at a time, output files that never overwrite
// each other, failures that name what failed, the truth about what a signal
// stopped, and the help of every working command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildProcess;
using qortest::ChildResult;
using qortest::ProgramRuns;

size_t filesIn(const std::string& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// A run of the built program in the background that holds drive 2: its
// sleeps return at once, except those it takes while it holds the drive's
// lock, which wait until the test lets it go (or signals it).
class Holder {
 public:
  Holder(ProgramRuns& runs, const std::vector<std::string>& args) : m_args(args) {
    m_lock = runs.dataPath() + "/vorlane/QORDEX/lock/PHYSICALDRIVE2";
    qortest::EnvList env = qortest::withoutSleeps(m_lock, m_scratch.path() + "/go");
    env.emplace_back("QORDEX_VIRTUAL_DRIVES", "builtin");
    env.emplace_back("programdata", runs.dataPath());
    m_child = std::make_unique<ChildProcess>(qortest::programBody(args, env, runs.currentPath()));
    for (int waited = 0; waited < 6000 && !std::filesystem::exists(m_lock); ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool holds() const { return std::filesystem::exists(m_lock); }
  int pid() const { return m_child->pid(); }
  // Ends the run with a signal while it waits in its countdown.
  ChildResult interrupt() {
    ::kill(m_child->pid(), SIGINT);
    return m_child->wait();
  }

 private:
  std::vector<std::string> m_args;
  qortest::TempDir m_scratch;
  std::string m_lock;
  std::unique_ptr<ChildProcess> m_child;
};

// While one command that changes the medium holds drive 2 (a format in its
// countdown, a write test readying the drive before its warning), every
// other such command on it is refused with 166 and told which process holds
// the drive. The format, stopped in its countdown, says that nothing was
// sent; the write test, stopped while it sends its own commands, keeps the
// line that what the drive has goes on.
TEST(OperatorRuns, OneWriterPerDrive) {
  struct Held {
    std::vector<std::string> args;
    const char* stoppedLine;
  };
  const Held kHolders[] = {
      {{"format", "start", "2", "-s", "-p"}, "The operation was not started: nothing was sent to the device.\n"},
      {{"diagtest", "write", "2", "seq", "-c", "1000", "-s", "-f"},
       "Command already initiated on device will not be aborted.\n"},
  };
  const std::vector<std::vector<std::string>> kOthers = {
      {"format", "start", "2", "-s"},
      {"format", "fast", "2", "4096"},
      {"secerase", "2", "-st", "crypto", "-s"},
      {"maxlba", "set", "2", "1000000", "-s"},
      {"diagtest", "write", "2", "seq", "-c", "100", "-s", "-f"},
      {"uncorrect", "write", "2", "0x100000", "1"},
  };
  for (const Held& c : kHolders) {
    const std::vector<std::string>& held = c.args;
    ProgramRuns runs;
    Holder holder(runs, held);
    ASSERT_TRUE(holder.holds()) << qortest::typedLine(held) << " never took the drive's lock";
    for (const auto& other : kOthers) {
      ChildResult r = runs.run(other);
      std::string where = qortest::typedLine(other) + " while " + qortest::typedLine(held) + " runs";
      EXPECT_EQ(r.exitCode, 166) << where << "\n" << r.out << r.err;
      size_t status = r.err.find("QORERR166: Device operation is exclusively locked by other command\n");
      EXPECT_NE(status, std::string::npos) << where << "\n" << r.err;
      std::string named = "The drive is held by process " + std::to_string(holder.pid()) + ": ";
      size_t holderLine = r.err.find(named);
      EXPECT_GT(holderLine, status) << where << "\n" << r.err;
      const std::string heldWords = qortest::typedLine(held).substr(std::string("qordex").size());
      EXPECT_NE(r.err.find(heldWords, holderLine), std::string::npos) << where << "\n" << r.err;
    }
    ChildResult stopped = holder.interrupt();
    EXPECT_EQ(stopped.exitCode, 130) << qortest::typedLine(held) << "\n" << stopped.err;
    EXPECT_NE(stopped.err.find(c.stoppedLine), std::string::npos)
        << qortest::typedLine(held) << "\n" << stopped.err;
  }
}

// Files named by the time to the second: runs in the same second each keep a
// file of their own, and each names the one it wrote.
TEST(OperatorRuns, OutputFilesNeverOverwrite) {
  struct Case {
    std::vector<std::string> args;
    size_t runs;
  };
  qortest::TempDir dumps, devdumps, genfiles;
  const Case kCases[] = {
      {{"logs", "read", "0", "0x30", "-bin", "-od", dumps.path()}, 3},
      {{"devdump", "2", "-od", devdumps.path()}, 2},
      {{"osntf", "genfile", "short", "-od", genfiles.path()}, 2},
  };
  ProgramRuns runs;
  for (const Case& c : kCases) {
    std::vector<std::unique_ptr<ChildProcess>> started;
    for (size_t i = 0; i < c.runs; ++i)
      started.push_back(std::make_unique<ChildProcess>(qortest::programBody(
          c.args, {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", runs.dataPath()}}, runs.currentPath())));
    std::vector<std::string> named;
    for (auto& child : started) {
      ChildResult r = child->wait();
      EXPECT_EQ(r.exitCode, 0) << qortest::typedLine(c.args) << "\n" << r.out << r.err;
      named.push_back(r.out + r.err);
    }
    const std::string& folder = c.args.back();
    EXPECT_EQ(filesIn(folder), c.runs) << qortest::typedLine(c.args);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      size_t mentions = 0;
      for (const std::string& output : named) mentions += output.find(entry.path().string()) != std::string::npos;
      EXPECT_EQ(mentions, 1u) << entry.path() << " is named by exactly the run that wrote it";
    }
  }
}

// "File open failed" and the log-folder warnings say which path failed and
// why, on the line after their text, once.
TEST(OperatorRuns, FailuresNameThePath) {
  ProgramRuns runs;
  ChildResult missing = runs.run({"logs", "read", "0", "0x30", "-bin", "-od", "/no/such/folder"});
  EXPECT_EQ(missing.exitCode, 16) << missing.err;
  EXPECT_NE(missing.err.find("QORERR16: File open failed\n'/no/such/folder': No such file or directory\n"),
            std::string::npos)
      << missing.err;

  qortest::TempDir out;
  ChildResult readOnly = runs.runWithFolder({"devdump", "0", "-od", out.path()}, out.path(),
                                            ProgramRuns::kReadOnlyFolder);
  EXPECT_NE(readOnly.exitCode, 0) << readOnly.err;
  EXPECT_NE(readOnly.err.find("QORERR16: File open failed\n'" + out.path() + "/PHYSICALDRIVE0-"), std::string::npos)
      << readOnly.err;

  // The program-data setting names a plain file: the log and CLI.log cannot
  // be had; each warning comes once, the folder and the setting named.
  qortest::TempDir home;
  std::string plain = home.path() + "/plain";
  std::filesystem::create_directories(home.path());
  { std::ofstream(plain) << "x"; }
  ChildResult noFolder =
      qortest::runProgram({"identify", "0"}, {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", plain}},
                          runs.currentPath());
  EXPECT_EQ(noFolder.exitCode, 0) << noFolder.err;
  const std::string expected = "Error finding directory. No log will be generated.\n'" + plain +
                               "': Not a directory. The program data folder is set by the environment variable "
                               "programdata (now '" + plain + "')";
  EXPECT_NE(noFolder.err.find(expected), std::string::npos) << noFolder.err;
  size_t first = noFolder.err.find("Warning: Error opening CLI log file\n");
  EXPECT_NE(first, std::string::npos) << noFolder.err;
  EXPECT_EQ(noFolder.err.find("Warning: Error opening CLI log file", first + 1), std::string::npos) << noFolder.err;
}

// A run of the built program on the built-in drives with programData as its
// data folder, after before() ran in its process (0: the run goes on); the
// process id. A run that hangs (waiting for a FIFO's reader, say) is ended
// by its alarm, and shows the signal.
struct PlantedRun {
  ChildResult result;
  pid_t pid;
};
PlantedRun runAfter(const std::vector<std::string>& args, const std::string& programData,
                    const std::function<int()>& before) {
  constexpr unsigned kDeadlineSeconds = 10;
  const auto program =
      qortest::programBody(args, {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", programData}});
  ChildProcess child([&] {
    if (before() != 0) return 126;
    ::alarm(kDeadlineSeconds);
    return program();
  });
  const pid_t pid = child.pid();
  ChildResult r = child.wait();
  return PlantedRun{r, pid};
}

// The names a run's log may have in the seconds after now (the name holds
// the time and the process id, known in the child before the program
// starts).
std::vector<std::string> runLogNames(const std::string& data, time_t now, pid_t pid) {
  std::vector<std::string> paths;
  for (time_t second = now; second < now + 5; ++second)
    paths.push_back(data + "/QORDEX-" + std::to_string(second) + "-" + std::to_string(pid) + ".log");
  return paths;
}

// What may stand at a log's name that the run did not make: a FIFO, whose
// open would wait for a reader; a link, or a second name of a file (a hard
// link), through which the run would write into that file; a file of
// another user (made as root alone).
struct Planted {
  const char* name;
  std::function<int(const std::string& path, const std::string& victim)> make;
  std::filesystem::file_type type;
  const char* reason;  // why CLI.log refuses it
  bool needsRoot;
};
const std::vector<Planted>& plantedKinds() {
  static const std::vector<Planted> kKinds = {
      {"a FIFO", [](const std::string& path, const std::string&) { return ::mkfifo(path.c_str(), 0600); },
       std::filesystem::file_type::fifo, "Is a FIFO", false},
      {"a link", [](const std::string& path, const std::string& victim) { return ::symlink(victim.c_str(), path.c_str()); },
       std::filesystem::file_type::symlink, "Is a symbolic link", false},
      {"a hard link", [](const std::string& path, const std::string& victim) { return ::link(victim.c_str(), path.c_str()); },
       std::filesystem::file_type::regular, "Has more than one link", false},
      {"another user's file",
       [](const std::string& path, const std::string&) {
         std::ofstream(path) << "kept";
         return ::chown(path.c_str(), 65534, 65534);
       },
       std::filesystem::file_type::regular, "Is owned by another user", true},
  };
  return kKinds;
}

// What stands at CLI.log's place and is not the program's own regular file
// is named in one warning, and the run goes on at once without CLI.log,
// leaving what stands there, and the file it leads to, as they are.
TEST(OperatorRuns, LogsThatAreNoRegularFileAreSkippedAtOnce) {
  qortest::TempDir elsewhere;
  const std::string victim = elsewhere.path() + "/victim";
  std::ofstream(victim) << "kept";
  const std::string warning = "Warning: Error opening CLI log file\n";
  for (const Planted& kind : plantedKinds()) {
    const std::string where = std::string(kind.name) + " at CLI.log";
    if (kind.needsRoot && ::geteuid() != 0) continue;
    qortest::TempDir programData;
    const std::string data = programData.path() + "/vorlane/QORDEX";
    std::filesystem::create_directories(data);
    const std::string cliLog = data + "/CLI.log";
    const PlantedRun planted =
        runAfter({"query", "all"}, programData.path(), [&] { return kind.make(cliLog, victim); });
    const ChildResult& r = planted.result;
    EXPECT_EQ(r.termSignal, 0) << where << ": the run hung";
    EXPECT_EQ(r.exitCode, 0) << where << ": " << r.err;
    EXPECT_NE(r.out.find("66SAS00004"), std::string::npos) << where << ": every drive listed: " << r.out;
    // One warning, and on its next line the log's path and what is there.
    const size_t warned = r.err.find(warning);
    ASSERT_NE(warned, std::string::npos) << where << ": " << r.err;
    EXPECT_EQ(r.err.find(warning, warned + 1), std::string::npos) << where << ": " << r.err;
    EXPECT_EQ(r.err.substr(warned + warning.size()).rfind("'" + cliLog + "': " + kind.reason + "\n", 0), 0u)
        << where << ": " << r.err;
    EXPECT_EQ(std::filesystem::symlink_status(cliLog).type(), kind.type) << where << ": left as it is";
    if (kind.type == std::filesystem::file_type::regular) {
      EXPECT_EQ(qortest::readFile(cliLog), "kept") << where;
    }
    EXPECT_EQ(qortest::readFile(victim), "kept") << where;
  }
}

// A run's log is a new file of the run: whatever stands at its name (a
// file of another run or user, a FIFO, a link) is left as it is, the run
// logs under another name, and a run that passes removes that log alone.
TEST(OperatorRuns, RunLogNamesTakenAreLeftAlone) {
  qortest::TempDir elsewhere;
  const std::string victim = elsewhere.path() + "/victim";
  std::ofstream(victim) << "kept";
  const std::regex told("See log file '([^']*)' for details");
  for (const Planted& kind : plantedKinds()) {
    if (kind.needsRoot && ::geteuid() != 0) continue;
    for (bool kept : {true, false}) {
      const std::string where = std::string(kind.name) + (kept ? ", log kept" : ", log removed");
      qortest::TempDir programData;
      const std::string data = programData.path() + "/vorlane/QORDEX";
      std::filesystem::create_directories(data);
      const time_t now = ::time(nullptr);
      std::vector<std::string> args = {"identify", "0"};
      if (kept) args.push_back("--log");
      const PlantedRun run = runAfter(args, programData.path(), [&] {
        for (const std::string& path : runLogNames(data, now, ::getpid()))
          if (kind.make(path, victim) != 0) return 1;
        return 0;
      });
      const ChildResult& r = run.result;
      EXPECT_EQ(r.exitCode, 0) << where << ": " << r.err;
      EXPECT_EQ(r.err.find("Error opening log file"), std::string::npos) << where << ": " << r.err;
      const std::vector<std::string> planted = runLogNames(data, now, run.pid);
      for (const std::string& path : planted) {
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), kind.type) << where << ": " << path << " left as it is";
        if (kind.type == std::filesystem::file_type::regular) {
          EXPECT_EQ(qortest::readFile(path), "kept") << where;
        }
      }
      EXPECT_EQ(qortest::readFile(victim), "kept") << where;
      std::smatch match;
      EXPECT_EQ(std::regex_search(r.err, match, told), kept) << where << ": " << r.err;
      if (kept && match.size() == 2) {
        const std::string log = match[1];
        EXPECT_EQ(std::find(planted.begin(), planted.end(), log), planted.end()) << where << ": " << log;
        EXPECT_NE(qortest::readFile(log).find("QORDEX identify 0"), std::string::npos) << where << ": " << log;
      }
      // The logs in the folder: what was planted, CLI.log and the kept log.
      size_t logs = 0;
      for (const auto& entry : std::filesystem::directory_iterator(data)) logs += entry.path().extension() == ".log";
      EXPECT_EQ(logs, planted.size() + 1 + (kept ? 1 : 0)) << where;
    }
  }
}

// The program run as the user nobody, on the built-in drives and the data
// folder of runs; exit status 125 when the test cannot leave root.
ChildResult runAsNobody(const ProgramRuns& runs, const std::vector<std::string>& args) {
  auto program = qortest::programBody(args, {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", runs.dataPath()}});
  ChildProcess child([&] { return qortest::becomeNobody() ? program() : 125; });
  return child.wait();
}

// A drive whose lock cannot be taken: the line after "File open failed"
// names what refused it and why, on every run: a folder at the drive's lock
// file path, another user's stale lock file in a shared lock folder with the
// sticky bit, and the lock folder of another user's program-data folder
// (whose CLI.log refuses its records too, and is named in its own warning).
TEST(OperatorRuns, LockRefusalsNameWhatRefused) {
  const std::vector<std::string> writer = {"diagtest", "write", "2", "seq", "-c", "100", "-s", "-f"};
  const std::string failed = "QORERR16: File open failed\n'";
  {
    ProgramRuns runs;
    const std::string lockFile = runs.dataPath() + "/vorlane/QORDEX/lock/PHYSICALDRIVE2";
    std::filesystem::create_directories(lockFile);
    for (int run = 0; run < 2; ++run) {
      ChildResult r = runs.run(writer);
      EXPECT_EQ(r.exitCode, 16) << r.err;
      EXPECT_NE(r.err.find(failed + lockFile + "': Is a directory\n"), std::string::npos) << r.err;
    }
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the folders and files are root's, the runs are nobody's";
  auto openToOthers = [](const std::string& folder, std::filesystem::perms more = std::filesystem::perms::none) {
    std::filesystem::permissions(folder, std::filesystem::perms::others_read | std::filesystem::perms::others_exec | more,
                                 std::filesystem::perm_options::add);
  };
  {
    ProgramRuns runs;
    ASSERT_EQ(runs.run({"query", "all"}).exitCode, 0);  // the data folder, made by root
    const std::string data = runs.dataPath() + "/vorlane/QORDEX";
    for (const std::string& folder : {runs.dataPath(), runs.dataPath() + "/vorlane", data}) openToOthers(folder);
    openToOthers(data + "/lock", std::filesystem::perms::others_write | std::filesystem::perms::sticky_bit);
    std::ofstream(data + "/lock/PHYSICALDRIVE2") << "4294967295";  // no process has this id
    ChildResult stale = runAsNobody(runs, writer);
    ASSERT_NE(stale.exitCode, 125) << "could not become nobody";
    EXPECT_EQ(stale.exitCode, 16) << stale.err;
    EXPECT_NE(stale.err.find(failed + data +
                             "/lock/PHYSICALDRIVE2': stale lock file that this user cannot remove (Operation not "
                             "permitted): an administrator must remove it\n"),
              std::string::npos)
        << stale.err;

    // A lock file this user may not read: the suite checks the drive before
    // its tests and again for its first one, and says so once.
    std::filesystem::permissions(data + "/lock/PHYSICALDRIVE2", std::filesystem::perms::none);
    ChildResult unreadable = runAsNobody(runs, {"diagtest", "quick", "2"});
    EXPECT_EQ(unreadable.exitCode, 16) << unreadable.err;
    const std::string critical =
        "Critical: Device-operation lock file " + data + "/lock/PHYSICALDRIVE2 cannot be read: Permission denied\n";
    size_t told = unreadable.err.find(critical);
    EXPECT_NE(told, std::string::npos) << unreadable.err;
    EXPECT_EQ(unreadable.err.find(critical, told + 1), std::string::npos) << unreadable.err;
    EXPECT_NE(unreadable.err.find(failed + data + "/lock/PHYSICALDRIVE2': Permission denied\n"), std::string::npos)
        << unreadable.err;

    std::filesystem::remove(data + "/lock/PHYSICALDRIVE2");
    std::filesystem::permissions(data + "/lock", std::filesystem::perms::others_write | std::filesystem::perms::sticky_bit,
                                 std::filesystem::perm_options::remove);
    ChildResult foreign = runAsNobody(runs, writer);
    EXPECT_EQ(foreign.exitCode, 16) << foreign.err;
    EXPECT_NE(foreign.err.find(failed + data + "/lock': Permission denied\n"), std::string::npos) << foreign.err;
    const std::string cliLog = "'" + data + "/CLI.log': Permission denied\n";
    size_t named = foreign.err.find(cliLog);
    EXPECT_NE(named, std::string::npos) << foreign.err;
    EXPECT_EQ(foreign.err.find(cliLog, named + 1), std::string::npos) << foreign.err;
  }
}

// A drive's lock guard that is no regular file (a FIFO, whose open would
// wait for a writer; a link), or that another process holds, stops every
// run on the drive at once or after a few seconds, naming the guard and
// why, never hangs it. The guard a run makes is its maker's alone.
TEST(OperatorRuns, LockGuardRefusesInsteadOfWaiting) {
  ProgramRuns runs;
  ASSERT_EQ(runs.run({"identify", "2"}).exitCode, 0);
  const std::string guard = runs.dataPath() + "/vorlane/QORDEX/lock/PHYSICALDRIVE2:guard";
  struct stat made {};
  ASSERT_EQ(::stat(guard.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0600u);
  std::filesystem::remove(guard);

  const std::string failed = "QORERR16: File open failed\n'" + guard + "': ";
  const auto quick = qortest::programBody({"diagtest", "quick", "2"},
                                          {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", runs.dataPath()}});
  // A run that hangs is ended by its alarm, and the test fails on the signal.
  auto runBounded = [&](const std::function<int()>& body) {
    ChildProcess child([&] {
      ::alarm(15);
      return body();
    });
    return child.wait();
  };
  ASSERT_EQ(::mkfifo(guard.c_str(), 0600), 0);
  ChildResult fifo = runBounded(quick);
  EXPECT_EQ(fifo.termSignal, 0) << "the run hung on the FIFO";
  EXPECT_EQ(fifo.exitCode, 16) << fifo.err;
  EXPECT_NE(fifo.err.find(failed + "Is a FIFO\n"), std::string::npos) << fifo.err;
  std::filesystem::remove(guard);

  std::filesystem::create_symlink(runs.currentPath(), guard);
  ChildResult link = runs.run({"identify", "2"});
  EXPECT_EQ(link.exitCode, 16) << link.err;
  EXPECT_NE(link.err.find(failed + "Is a symbolic link\n"), std::string::npos) << link.err;
  std::filesystem::remove(guard);

  // Held by this test: the run's tries pass at once (its sleeps return at
  // once), then it gives up.
  const int held = ::open(guard.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  qortest::EnvList env = qortest::withoutSleeps(runs.dataPath() + "/never", runs.dataPath() + "/go");
  env.emplace_back("QORDEX_VIRTUAL_DRIVES", "builtin");
  env.emplace_back("programdata", runs.dataPath());
  ChildResult waited = runBounded(qortest::programBody({"diagtest", "quick", "2"}, env));
  ::close(held);
  EXPECT_EQ(waited.termSignal, 0) << "the run hung on the held guard";
  EXPECT_EQ(waited.exitCode, 16) << waited.err;
  EXPECT_NE(waited.err.find(failed + "held by another process for more than 3 seconds\n"), std::string::npos)
      << waited.err;
  EXPECT_EQ(runs.run({"identify", "2"}).exitCode, 0) << "the guard serves again once let go";
}

// The suites run without the drive's lock when told so ("no_exclusive"):
// with a file where the lock folder should be, the quick suite runs, and
// without the option it is refused, the lock folder named.
TEST(OperatorRuns, SuitesWithoutExclusiveTakeNoLock) {
  ProgramRuns runs;
  const std::string lock = runs.dataPath() + "/vorlane/QORDEX/lock";
  std::filesystem::create_directories(runs.dataPath() + "/vorlane/QORDEX");
  std::ofstream(lock) << "not a folder";
  ChildResult free = runs.run({"diagtest", "quick", "2", "-nx"});
  EXPECT_EQ(free.exitCode, 0) << free.out << free.err;
  ChildResult locked = runs.run({"diagtest", "quick", "2"});
  EXPECT_EQ(locked.exitCode, 16) << locked.err;
  EXPECT_NE(locked.err.find("QORERR16: File open failed\n'" + lock + "': Not a directory\n"), std::string::npos)
      << locked.err;
}

// The working commands that the command list does not show print their
// help when asked for it, as every other command does.
TEST(OperatorRuns, HelpOfEveryWorkingCommand) {
  const struct {
    const char* command;
    const char* about;
  } kCases[] = {
      {"ststatus", "Reads sanitize progress status"},
      {"devlist", "Lists the connected device without any query"},
      {"ready", "Forces the device in unit ready state"},
  };
  ProgramRuns runs;
  for (const auto& c : kCases) {
    ChildResult r = runs.run({c.command, "-h"});
    EXPECT_EQ(r.exitCode, 0) << c.command << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.about), std::string::npos) << c.command << "\n" << r.out;
    EXPECT_EQ(r.err.find("Argument parsing failed"), std::string::npos) << c.command << "\n" << r.err;
  }
}

}  // namespace
