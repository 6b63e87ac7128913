/*
 * Runs the program in a child process on simulated drives and hands back its result, checking that
 * a run asked for JSON or XML answered with one well-formed document. Most runs go through
 * environment(), which writes the drive description, picks a fresh journal and builds the
 * variables for programBody; the variants differ in what the child does to its standard input or a
 * folder before that body runs. runWithoutWaits instead calls cli_main in a fork of the test
 * program itself. Scratch files share one counter, so no run overwrites the files of another.
 */
#include "testutil/program_runs.h"

#include <gtest/gtest.h>
#include <rapidjson/error/en.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/cli_main.h"
#include "cli/qordex_common.h"
#include "osl/host/host.h"
#include "osl/osl_time.h"
#include "testutil/scripted_stdin.h"
#include "testutil/sim_time.h"
#include "testutil/xml_check.h"

namespace qortest {

namespace {

// Every answer asked for as JSON or XML is one document on standard output
// and nothing else, on success and on failure alike: a program reading it
// parses it whole.
void expectOneDocument(const std::vector<std::string>& args, const ChildResult& r) {
  bool xml = false, json = false;
  for (const std::string& arg : args) {
    // Skips plain arguments and a lone "-", which has no option name after its dash.
    if (arg.size() < 2 || arg[0] != '-') continue;
    std::string_view name = common_without_dashes(arg);
    xml = xml || name == "xml";
    json = json || name == "j" || name == "json";
  }
  std::string command;
  for (const std::string& arg : args) command += " " + arg;
  // XML is looked at first, so a command line with both options is held to XML.
  if (xml) {
    EXPECT_EQ(xmlWellFormedError(r.out), "") << "qordex" << command << " answered:\n" << r.out;
  } else if (json) {
    rapidjson::Document document;
    EXPECT_EQ(jsonParseError(r.out, document), "") << "qordex" << command << " answered:\n" << r.out;
  }
}

}  // namespace

std::string ProgramRuns::drivesSetting(const std::string& drives) {
  if (drives == "builtin") return drives;
  std::string path = m_work.path() + "/drives" + std::to_string(m_files++) + ".json";
  std::ofstream(path) << drives;
  return path;
}

std::string ProgramRuns::applicationLog() const {
  for (const auto& entry : std::filesystem::directory_iterator(dataPath() + "/vorlane/QORDEX")) {
    std::string name = entry.path().filename().string();
    if (name.rfind("QORDEX-", 0) == 0 && entry.path().extension() == ".log") return readFile(entry.path());
  }
  return {};
}

EnvList ProgramRuns::environment(const std::string& drives, bool passSleeps) {
  // Each run gets a journal of its own, and lastCommands() reads the latest one. runWithoutWaits
  // does not come through here, so after it lastCommands() still tells of the run before.
  m_journal = m_work.path() + "/journal" + std::to_string(m_files++);
  EnvList env = {{"QORDEX_VIRTUAL_DRIVES", drivesSetting(drives)},
                 {"programdata", m_data.path()},
                 {"QORDEX_VIRTUAL_JOURNAL", m_journal}};
  if (passSleeps) {
    const EnvList sleepless = withoutSleeps("", "");
    env.insert(env.end(), sleepless.begin(), sleepless.end());
  }
  return env;
}

ChildResult ProgramRuns::run(const std::vector<std::string>& args, const std::string& drives) {
  ChildResult r = runProgram(args, environment(drives, m_passSleeps), m_current.path());
  expectOneDocument(args, r);
  return r;
}

ChildResult ProgramRuns::runWithoutSleeps(const std::vector<std::string>& args, const std::string& drives) {
  ChildResult r = runProgram(args, environment(drives, true), m_current.path());
  expectOneDocument(args, r);
  return r;
}

ChildResult ProgramRuns::runWithInput(const std::vector<std::string>& args, const std::string& input,
                                      const std::string& drives) {
  std::string stdinPath = m_work.path() + "/stdin" + std::to_string(m_files++);
  auto program = programBody(args, environment(drives, m_passSleeps), m_current.path());
  // Standard input is replaced in the child only, which leaves the test's own alone; 126 reports
  // that this failed and the program never ran.
  ChildProcess child([&]() -> int { return scriptStdin(stdinPath, input) ? program() : 126; });
  ChildResult r = child.wait();
  expectOneDocument(args, r);
  return r;
}

std::unique_ptr<ChildProcess> ProgramRuns::start(const std::vector<std::string>& args, const std::string& drives) {
  // The document check is left out here, as the output is not complete while the program still
  // runs.
  return std::make_unique<ChildProcess>(programBody(args, environment(drives, m_passSleeps), m_current.path()));
}

ChildResult ProgramRuns::runWithStdinClosed(const std::vector<std::string>& args, const std::string& drives) {
  auto program = programBody(args, environment(drives, m_passSleeps), m_current.path());
  ChildProcess child([&]() -> int {
    ::close(0);
    return program();
  });
  ChildResult r = child.wait();
  expectOneDocument(args, r);
  return r;
}

namespace {

// In the child: folder becomes a small file system of its own, read-only or
// filled to its last byte. False when the process may not mount.
bool limitFolder(const std::string& folder, ProgramRuns::FolderLimit limit) {
  const bool full = limit == ProgramRuns::kFullFolder;
  // The new namespace may still share mount events with the one it came from; making the whole
  // tree private keeps the mounts below from showing up outside this run. The fallback by mode
  // leaves out root, whom permission bits do not stop.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // Without a namespace only a read-only folder can be had: by its mode.
    return !full && ::geteuid() != 0 && ::chmod(folder.c_str(), 0555) == 0;
  }
  // The mount hides what the folder held before, and the small size keeps the filling below short.
  if (::mount("tmpfs", folder.c_str(), "tmpfs", full ? 0 : MS_RDONLY, "size=64k") != 0) return false;
  if (!full) return true;
  int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
  if (fd < 0) return false;
  char block[4096] = {};
  // Whole blocks fill most of the space quickly; the single bytes after them take up any rest too
  // small for a block.
  while (::write(fd, block, sizeof block) > 0) {
  }
  while (::write(fd, block, 1) > 0) {
  }
  ::close(fd);
  return true;
}

}  // namespace

ChildResult ProgramRuns::runWithFolder(const std::vector<std::string>& args, const std::string& folder,
                                       FolderLimit limit, const std::string& drives) {
  auto program = programBody(args, environment(drives, m_passSleeps), m_current.path());
  std::string leftPath = m_work.path() + "/left" + std::to_string(m_files++);
  // The program runs in a child of the child, which then lists what the
  // program left in the folder: the folder's file system ends with them.
  ChildProcess child([&]() -> int {
    if (!limitFolder(folder, limit)) return kNoFolderLimit;
    // Text still in the stdio buffers would be copied by the fork and could come out twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    // Ends without the exit handlers and static destructors inherited from the test program.
    if (pid == 0) ::_exit(program());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The list goes to the work folder, where the parent can still read it once the mount is gone.
    std::ofstream left(leftPath);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename() != "filler") left << entry.path().filename().string() << "\n";
    // Passes the program's end on as the shell does: its exit code, or 128 plus the signal, so
    // SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  });
  ChildResult r = child.wait();
  expectOneDocument(args, r);
  // Names from an earlier run are dropped first. When the folder could not be limited no list was
  // written, and the result stays empty.
  m_left.clear();
  std::ifstream left(leftPath);
  for (std::string line; std::getline(left, line);) m_left.push_back(line);
  return r;
}

std::vector<DriveCommand> ProgramRuns::lastCommands() const { return readDriveJournal(m_journal); }

namespace {

// The names of this process's threads but the calling one.
std::vector<std::string> otherThreads() {
  std::vector<std::string> names;
  // The entries of /proc/self/task are kernel thread ids, so the caller is known by gettid and not
  // by its pthread handle.
  const std::string self = std::to_string(::syscall(SYS_gettid));
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string id = entry.path().filename().string();
    if (id == self) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // A thread that ends before its comm is read is still listed, by id with an empty name.
    names.push_back(id + " " + name);
  }
  return names;
}

}  // namespace

ChildResult ProgramRuns::runWithoutWaits(const std::vector<std::string>& args, const std::string& drives,
                                         const std::string& stdinText, const std::function<void()>& before) {
  // The child goes on in this process's image without an exec: a lock that
  // another thread holds at the fork (the allocator's among them) stays held
  // there, and the run would hang. Threads a test leaves behind get a few
  // seconds to end; any still there fail the run instead of hanging it.
  std::vector<std::string> others = otherThreads();
  // At most 500 pauses of 10 ms, about five seconds in all.
  for (int i = 0; i < 500 && !others.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    others = otherThreads();
  }
  if (!others.empty()) {
    ChildResult refused;
    for (const std::string& name : others) refused.err += "a thread of the test runs at the fork: " + name + "\n";
    ADD_FAILURE() << refused.err;
    return refused;
  }
  // Done before the fork: a count of m_files raised in the child would be lost with it, and a
  // later run would reuse the name.
  std::string setting = drivesSetting(drives);
  std::string data = m_data.path();
  std::string input = m_work.path() + "/stdin" + std::to_string(m_files++);
  ChildProcess child([&]() -> int {
    if (!scriptStdin(input, stdinText) || ::chdir(m_current.path().c_str()) != 0) return 126;
    ::setenv("QORDEX_VIRTUAL_DRIVES", setting.c_str(), 1);
    ::setenv("programdata", data.c_str(), 1);
    // Host and sleeper are installed in the child, so the test program keeps its own.
    QorHost::installHost(QorHost::makeBackend("virtual", setting.c_str()));
    osl_clib_set_sleeper([](unsigned milliseconds) { simTimePass(milliseconds); });
    // Runs once the simulated host and the sleeper are in place, so its commands reach the same
    // drives the program will see and its waits pass at once.
    if (before) before();
    std::vector<std::string> copies = args;
    // The program name goes in before any pointer is taken, since an insert may move the strings
    // that argv points into.
    copies.insert(copies.begin(), "qordex");
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The count leaves out the closing null pointer, as main expects.
    return cli_main(int(copies.size()), argv.data());
  });
  ChildResult r = child.wait();
  expectOneDocument(args, r);
  return r;
}

uint64_t outputResultIn(const std::string& log) {
  // The leading line feed makes the mark match only at the start of a line that follows another.
  // The first match counts, and the hex digits after it are read up to the first other character:
  // "0x1F" gives 31.
  const std::string mark = "\nOutput Result: 0x";
  size_t at = log.find(mark);
  return at == std::string::npos ? 0 : std::stoull(log.substr(at + mark.size()), nullptr, 16);
}

std::string jsonParseError(const std::string& text, rapidjson::Document& document) {
  // Parse accepts only white space after the root value, so a second document or stray text behind
  // the first is reported as an error too.
  document.Parse(text.c_str());
  if (!document.HasParseError()) return {};
  return std::string(rapidjson::GetParseError_En(document.GetParseError())) + " at " +
         std::to_string(document.GetErrorOffset());
}

}  // namespace qortest
