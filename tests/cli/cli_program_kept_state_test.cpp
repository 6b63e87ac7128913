// What the simulated drives keep between runs of the program, seen through
// the program: changes made by runs at the same time are all kept, a
// rewritten sector stays rewritten, a state that cannot be saved is said
// once, naming the file, and what cannot be read as a state is set aside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildProcess;
using qortest::ChildResult;
using qortest::ProgramRuns;

// SATA drives that differ in their serial only.
std::string sataDrives(unsigned count, const std::string& extraKeys = "") {
  std::string json = R"({"drives": [)";
  for (unsigned n = 0; n < count; ++n)
    json += std::string(n ? ", " : "") + R"({"type": "sata", "model": "RQ44THT800", "serial": "Q4KEPT000)" +
            std::to_string(n) + R"(", "firmware": "RT04A010", "lba_count": 15628053168)" + extraKeys + "}";
  return json + "]}";
}

constexpr const char* kCacheOff = "Write cache                             Yes         No";

// The run said one warning on standard error, naming path, and wrote
// nothing of it to standard output.
void expectOneWarning(const ChildResult& r, const std::string& run, const std::string& path) {
  const size_t first = r.err.find("Warning: ");
  ASSERT_NE(first, std::string::npos) << run << ": " << r.err;
  EXPECT_EQ(r.err.find("Warning: ", first + 1), std::string::npos) << run << ": one warning: " << r.err;
  EXPECT_NE(r.err.find(path), std::string::npos) << run << ": " << r.err;
  EXPECT_EQ(r.out.find("Warning"), std::string::npos) << run << ": " << r.out;
}

// The names of the files set aside in the state's folder.
std::vector<std::string> setAsideIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind("simulated_drives_state.json.unreadable-", 0) == 0)
      names.push_back(entry.path().filename().string());
  return names;
}

TEST(ProgramKeptState, RunsAtOnceKeepEveryChange) {
  constexpr unsigned kDrives = 5;
  qortest::TempDir data;
  const std::string description = data.path() + "/drives.json";
  std::ofstream(description) << sataDrives(kDrives);
  const qortest::EnvList env = {{"QORDEX_VIRTUAL_DRIVES", description}, {"programdata", data.path()}};
  std::vector<std::unique_ptr<ChildProcess>> runs;
  for (unsigned n = 0; n < kDrives; ++n)
    runs.push_back(std::make_unique<ChildProcess>(
        qortest::programBody({"feature", "set", std::to_string(n), "wcache", "00"}, env)));
  for (auto& run : runs) {
    ChildResult r = run->wait();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  for (unsigned n = 0; n < kDrives; ++n) {
    ChildResult later = qortest::runProgram({"feature", "get", std::to_string(n), "wcache"}, env);
    EXPECT_NE(later.out.find(kCacheOff), std::string::npos) << "drive " << n << ": " << later.out;
  }
}

// Two runs changing one drive at once, ten times over: the setting one run
// made and the self-test the other started are both kept every time.
TEST(ProgramKeptState, RunsAtOnceChangingOneDriveKeepBoth) {
  for (int trial = 0; trial < 10; ++trial) {
    qortest::TempDir data;
    const qortest::EnvList env = {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", data.path()}};
    ChildProcess cache(qortest::programBody({"feature", "set", "2", "wcache", "0"}, env));
    ChildProcess test(qortest::programBody({"selftest", "short", "2"}, env));
    for (ChildProcess* run : {&cache, &test}) {
      ChildResult r = run->wait();
      ASSERT_EQ(r.exitCode, 0) << "trial " << trial << ": " << r.out << r.err;
    }
    ChildResult feature = qortest::runProgram({"feature", "get", "2", "wcache"}, env);
    EXPECT_NE(feature.out.find(kCacheOff), std::string::npos) << "trial " << trial << ": " << feature.out;
    ChildResult status = qortest::runProgram({"selftest", "status", "2"}, env);
    EXPECT_NE(status.out.find("PHYSICALDRIVE2    Active"), std::string::npos)
        << "trial " << trial << ": " << status.out;
  }
}

// A sector that errdup rewrote reads clean in the next run: the drive's
// logs still name it, and its verification now passes.
TEST(ProgramKeptState, RewrittenSectorsStayRewritten) {
  const std::string drives = sataDrives(1, R"(, "defects": [{"lba": 2000000, "write": "cure"}])");
  ProgramRuns runs;
  runs.passSleeps();  // the pause after the drive spins down at the end of each run
  ChildResult found = runs.run({"diagtest", "errdup", "0"}, drives);
  EXPECT_NE(found.exitCode, 0) << found.out << found.err;
  EXPECT_NE(found.out.find("LBA verification terminated on first error (LBA: 0x1e8480)"), std::string::npos)
      << found.out;
  ChildResult rewritten = runs.run({"diagtest", "errdup", "0", "-w"}, drives);
  ASSERT_EQ(rewritten.exitCode, 0) << rewritten.out << rewritten.err;
  ASSERT_NE(rewritten.out.find("Read verification failure count:        1\n"
                               "Write recovery success count:           1\n"),
            std::string::npos)
      << rewritten.out;
  ChildResult later = runs.run({"diagtest", "errdup", "0"}, drives);
  EXPECT_EQ(later.exitCode, 0) << later.out << later.err;
  EXPECT_NE(later.out.find("Read verification success count:        1\n"
                           "Read verification failure count:        0\n"),
            std::string::npos)
      << later.out;
}

// A format started without following it is under way for the next run,
// whatever it sends first, and the polls of later runs see it to its end.
TEST(ProgramKeptState, FormatStartedByOneRunIsSeenByTheNext) {
  ProgramRuns runs;
  ChildResult started = runs.runWithoutWaits({"format", "start", "2", "-s"}, "builtin");
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  ChildResult status = runs.runWithoutWaits({"format", "status", "2"}, "builtin");
  EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
  EXPECT_NE(status.out.find("    Active:     Yes\n    Completion: 25%\n"), std::string::npos) << status.out;
  ChildResult followed = runs.runWithoutWaits({"format", "status", "2", "-p"}, "builtin");
  EXPECT_EQ(followed.exitCode, 0) << followed.out << followed.err;
  EXPECT_NE(followed.out.find("Device format: Completed\n"), std::string::npos) << followed.out;
  ChildResult after = runs.runWithoutWaits({"format", "status", "2"}, "builtin");
  EXPECT_NE(after.out.find("    Active:     No\n"), std::string::npos) << after.out;
}

// The state cannot be saved (a folder stands at its lock file's place): the
// change is made, and each run says so once on standard error, naming the
// file, however many changes it makes; a JSON run's output stays one
// document.
TEST(ProgramKeptState, StateThatCannotBeSavedIsSaidOnce) {
  ProgramRuns runs;
  const std::string file = runs.dataPath() + "/vorlane/QORDEX/simulated_drives_state.json";
  std::filesystem::create_directories(file + ".lock");
  // Each run starts from the drive as described, so each changes it.
  for (const char* run : {"first", "second"}) {
    ChildResult r = runs.run({"feature", "set", "0", "wcache", "00"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    expectOneWarning(r, run, file);
  }
  // A self-test followed to its end changes the drive at its start, as it
  // runs and when it logs its result.
  ChildResult followed = runs.runWithoutWaits({"selftest", "short", "0", "-s", "-p", "-j"}, "builtin");
  EXPECT_EQ(followed.exitCode, 0) << followed.out << followed.err;
  expectOneWarning(followed, "selftest -j", file);
}

// What stands at the state file's path and cannot be read as a state (a
// million "[" that would end a recursive parser on its stack, a FIFO that
// would hang the read) is set aside with one warning naming both files; the
// run answers from the drives as described, and the next run finds the path
// free.
TEST(ProgramKeptState, UnreadableStateIsSetAsideOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* why;
    uintmax_t size = 0;  // of the file set aside, when a regular one
  } cases[] = {
      {"a million levels", [](const std::string& file) { std::ofstream(file) << std::string(1000000, '['); },
       "offset 128: nested deeper than 128 levels", 1000000},
      {"a FIFO", [](const std::string& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "a FIFO, not a regular file"},
      {"a state over the reader's limit",
       [](const std::string& file) {
         std::string text = R"({"version": 1, "drives": {}})";
         text.resize((16u << 20) + 1, ' ');
         std::ofstream(file) << text;
       },
       "16777217 bytes, more than 16777216", (16u << 20) + 1},
  };
  for (const Case& c : cases) {
    ProgramRuns runs;
    const std::string folder = runs.dataPath() + "/vorlane/QORDEX";
    const std::string file = folder + "/simulated_drives_state.json";
    std::filesystem::create_directories(folder);
    c.make(file);
    ChildResult r = runs.run({"query", "all"});
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.out << r.err;
    EXPECT_NE(r.out.find("66SAS00004"), std::string::npos) << c.name << ": every drive listed: " << r.out;
    expectOneWarning(r, c.name, file);
    EXPECT_NE(r.err.find(c.why), std::string::npos) << c.name << ": " << r.err;
    const std::vector<std::string> aside = setAsideIn(folder);
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_NE(r.err.find(folder + "/" + aside[0]), std::string::npos) << c.name << ": names the file set aside";
    if (c.size != 0) {
      EXPECT_EQ(std::filesystem::file_size(folder + "/" + aside[0]), c.size) << c.name << ": kept whole";
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file))) << c.name;

    ChildResult later = runs.run({"feature", "set", "0", "wcache", "00"});
    EXPECT_EQ(later.exitCode, 0) << c.name << ": " << later.out << later.err;
    EXPECT_EQ(later.err.find("Warning"), std::string::npos) << c.name << ": " << later.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << c.name << ": the state saved";
    EXPECT_EQ(setAsideIn(folder), aside) << c.name << ": the file set aside stays as it is";
  }
}

// Another process holds the state's lock: the run waits for it a bounded
// time (its sleeps return at once here), says so once naming the lock file,
// makes the change and ends; nothing is saved.
TEST(ProgramKeptState, HeldLockEndsTheRunWithOneWarning) {
  qortest::TempDir data;
  const std::string folder = data.path() + "/vorlane/QORDEX";
  const std::string lock = folder + "/simulated_drives_state.json.lock";
  std::filesystem::create_directories(folder);
  const int holder = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  qortest::EnvList env = qortest::withoutSleeps("", "");
  env.push_back({"QORDEX_VIRTUAL_DRIVES", "builtin"});
  env.push_back({"programdata", data.path()});
  ChildResult r = qortest::runProgram({"feature", "set", "0", "wcache", "00"}, env);
  ::close(holder);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  expectOneWarning(r, "held lock", lock);
  EXPECT_NE(r.err.find(lock + ": held by another process for more than 3 seconds; this run goes on without saving"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(folder + "/simulated_drives_state.json"));
}

// A link planted at the temporary name the state was once written through
// (<file>.<pid>.tmp, the run's own process id) is not written through: the
// file it leads to keeps its bytes, and the state is saved.
TEST(ProgramKeptState, PlantedLinkIsNotWrittenThrough) {
  qortest::TempDir data;
  const std::string folder = data.path() + "/vorlane/QORDEX";
  const std::string file = folder + "/simulated_drives_state.json";
  const std::string victim = data.path() + "/victim";
  std::filesystem::create_directories(folder);
  std::ofstream(victim) << "kept";
  const qortest::EnvList env = {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", data.path()}};
  const auto program = qortest::programBody({"feature", "set", "0", "wcache", "00"}, env);
  ChildProcess child([&]() -> int {
    const std::string planted = file + "." + std::to_string(::getpid()) + ".tmp";
    if (::symlink(victim.c_str(), planted.c_str()) != 0) return 126;
    return program();
  });
  ChildResult r = child.wait();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
  EXPECT_EQ(qortest::readFile(victim), "kept");
  EXPECT_NE(qortest::readFile(file).find("write_cache"), std::string::npos) << "the state saved in its file";
}

}  // namespace
