// What a command reports as changed on a simulated drive is there in the
// next run of the program, read back through the program: every setting
// its set commands offer, on both transports; a sanitize or format a run
// left under way; two runs' changes to one mode page; the traces of a
// failed verification. And the kept state stays what the program writes:
// shapes it never writes are bounded or set aside, temporary files of
// killed runs go, and a read over bad blocks does not save once a block.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sys/inotify.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testutil/child_process.h"
#include "testutil/kept_ranges.h"
#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"
#include "testutil/under_way.h"

namespace {

using qortest::ChildProcess;
using qortest::ChildResult;
using qortest::ProgramRuns;

constexpr const char* kStateFile = "simulated_drives_state.json";

std::string stateFolder(const ProgramRuns& runs) { return runs.dataPath() + "/vorlane/QORDEX"; }

// One described drive of each transport, and the built-in set.
constexpr char kCapacitySata[] = R"({"drives": [{"type": "sata", "model": "RQ45TKT1200", "serial": "86SATA0103",
    "firmware": "RT05A020", "lba_count": 1000000, "identify_words": {"119": "0x4100"}}]})";
constexpr char kMediaCacheSata[] = R"({"drives": [{"type": "sata", "model": "RQ45TKT1200", "serial": "86SATA0104",
    "firmware": "RT05A020", "lba_count": 1000000, "media_cache_usage": 40}]})";
constexpr char kErrorCountersSas[] = R"({"drives": [{"type": "sas", "model": "RQ45PKT1200",
    "serial": "76SAS00106", "firmware": "RP05", "lba_count": 1000000,
    "health": {"error_counters": {"write": 0, "read": 2, "verify": 3}}}]})";
constexpr char kFirmwareSas[] = R"({"drives": [{"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00105",
    "firmware": "RP05", "lba_count": 1000000, "firmware_after_download": "RP06"}]})";

// A setting and the commands that change it, each in a run of its own
// (a countdown passes at once), then what a later run shows of it, which
// it did not show before the last of them.
struct Setting {
  const char* name;
  std::string drives;
  std::vector<std::vector<std::string>> changes;
  std::vector<std::string> readBack;
  std::string shown;
  // A drive left in standby stays so while it is read back: the ATA
  // commands that would spin it up (IDLE, IDLE IMMEDIATE) and START STOP
  // UNIT are never sent.
  bool staysInStandby = false;
};

TEST(ProgramKeptSettings, EverySettingReadsBackInTheNextRun) {
  qortest::TempDir files;
  const std::string firmware = files.path() + "/firmware.bin";
  std::ofstream(firmware) << std::string(65536, '\x5A');
  const Setting settings[] = {
      {"SATA write cache", "builtin", {{"feature", "set", "0", "wcache", "0"}}, {"feature", "get", "0", "wcache"},
       "Write cache                             Yes         No"},
      {"SATA read cache", "builtin", {{"feature", "set", "0", "rcache", "0"}}, {"feature", "get", "0", "rcache"},
       "Read cache                              Yes         No"},
      {"SATA spread spectrum clocking", "builtin", {{"feature", "set", "0", "ssc", "0"}},
       {"feature", "get", "0", "ssc"}, "Spread Spectrum Clocking                Yes         No"},
      {"SATA power state idle", "builtin", {{"feature", "set", "0", "pstate", "1"}}, {"feature", "get", "0", "pstate"},
       "Power management                        Yes         1"},
      {"SATA power state standby", "builtin", {{"feature", "set", "0", "pstate", "2"}},
       {"feature", "get", "0", "pstate"}, "Power management                        Yes         2", true},
      {"SATA behind a SAS adapter, power state standby", "builtin", {{"feature", "set", "1", "pstate", "2"}},
       {"feature", "get", "1", "pstate"}, "Power management                        Yes         2", true},
      {"SATA behind a SAS adapter, write cache", "builtin", {{"cache", "disable", "1", "write"}},
       {"feature", "get", "1", "wcache"}, "Write cache                             Yes         No"},
      {"SATA behind a SAS adapter, spread spectrum clocking", "builtin", {{"feature", "set", "1", "ssc", "0"}},
       {"feature", "get", "1", "ssc"}, "Spread Spectrum Clocking                Yes         No"},
      {"SATA accessible capacity", kCapacitySata, {{"maxlba", "set", "0", "500000", "-f", "-s"}},
       {"maxlba", "get", "0"}, "No. of user addressable sectors: 500000 "},
      {"SATA media cache flushed", kMediaCacheSata, {{"mediacache", "flush", "0"}}, {"mediacache", "usage", "0"},
       "Media cache usage on PHYSICALDRIVE0: 0%"},
      {"SATA event counters reset", "builtin", {{"smart", "info", "0", "-src", "events", "-r"}},
       {"smart", "info", "0", "-src", "events"},
       "Transitions from drive PHYRDY to drive PHYRDYn [0x11000009]                           : 0 (0x0)"},
      {"SAS write cache", "builtin", {{"feature", "set", "2", "wcache", "0"}}, {"feature", "get", "2", "wcache"},
       "Write cache                             Yes         No"},
      {"SAS read cache", "builtin", {{"cache", "disable", "3", "read"}}, {"feature", "get", "3", "rcache"},
       "Read cache                              Yes         No"},
      {"SAS mode page", "builtin", {{"mode", "set", "2", "0x08", "NCS=16"}}, {"mode", "get", "2", "0x08"},
       "NCS          16          32          16"},
      {"SAS mode page field", "builtin", {{"mode", "setfield", "3", "0x08", "13", "0xff", "8"}},
       {"mode", "get", "3", "0x08"}, "NCS          8           32          8"},
      {"SAS capacity", "builtin", {{"maxlba", "set", "3", "1000000", "-f", "-s"}}, {"maxlba", "get", "3"},
       "No. of user addressable sectors: 1000000 "},
      {"SAS capacity restored", "builtin",
       {{"maxlba", "set", "3", "1000000", "-f", "-s"}, {"maxlba", "restore", "3", "-s"}},
       {"maxlba", "get", "3"}, "No. of user addressable sectors: 1953506646 "},
      {"SAS error counters reset", kErrorCountersSas, {{"smart", "info", "0", "-src", "events", "-r"}},
       {"smart", "info", "0", "-src", "events"},
       "Read Error:Total Uncorrected Errors [0x03000006]                                      : 0 (0x0)"},
      {"SAS firmware", kFirmwareSas, {{"firmware", "download", "0", firmware, "-s"}}, {"firmware", "status", "0"},
       "Current firmware version : RP06"},
      {"SAS firmware saved for a later activation", kFirmwareSas,
       {{"firmware", "download", "0", firmware, "-df", "-s"}, {"firmware", "activate", "0", "-s"}},
       {"firmware", "status", "0"}, "Current firmware version : RP06"},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.name);
    ProgramRuns runs;
    auto change = [&](const std::vector<std::string>& args) {
      ChildResult r = runs.runWithoutWaits(args, s.drives);
      EXPECT_EQ(r.exitCode, 0) << qortest::typedLine(args) << "\n" << r.out << r.err;
    };
    for (size_t n = 0; n + 1 < s.changes.size(); ++n) change(s.changes[n]);
    ChildResult before = runs.run(s.readBack, s.drives);
    ASSERT_EQ(before.exitCode, 0) << before.out << before.err;
    EXPECT_EQ(before.out.find(s.shown), std::string::npos) << "not so before:\n" << before.out;
    change(s.changes.back());
    ChildResult after = runs.run(s.readBack, s.drives);
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
    EXPECT_NE(after.out.find(s.shown), std::string::npos) << after.out;
    EXPECT_EQ(after.err, "");
    if (s.staysInStandby) {
      for (const qortest::DriveCommand& c : runs.lastCommands())
        EXPECT_TRUE(c.ataCommand() != 0xE1 && c.ataCommand() != 0xE3 && c.opcode() != 0x1B)
            << "the drive was found in standby and woken";
    }
  }
}

// A change that has to stop the drive (spread spectrum clocking) leaves it
// in the power mode it was found in, standby too: the next run reads the
// same power state as before the change, on a SATA port and behind a SAS
// adapter.
TEST(ProgramKeptSettings, ChangeThatStopsTheDriveLeavesItsPowerModeAsFound) {
  for (const char* drive : {"0", "1"})
    for (const char* found : {"0", "1", "2"}) {
      const std::string where = std::string("drive ") + drive + " found in power state " + found;
      ProgramRuns runs;
      ASSERT_EQ(runs.runWithoutWaits({"feature", "set", drive, "pstate", found}, "builtin").exitCode, 0) << where;
      const std::string line = std::string("Power management                        Yes         ") + found + "\n";
      ChildResult before = runs.run({"feature", "get", drive, "pstate"}, "builtin");
      ASSERT_NE(before.out.find(line), std::string::npos) << where << "\n" << before.out;
      for (const char* ssc : {"0", "1"}) {
        ChildResult changed = runs.runWithoutWaits({"feature", "set", drive, "ssc", ssc}, "builtin");
        EXPECT_EQ(changed.exitCode, 0) << where << "\n" << changed.out << changed.err;
        ChildResult after = runs.run({"feature", "get", drive, "pstate"}, "builtin");
        EXPECT_NE(after.out.find(line), std::string::npos) << where << ", ssc " << ssc << "\n" << after.out;
      }
    }
}

// A described SATA drive whose sanitize lasts (its status queries move it
// on), and the SAS drive of the built-in set.
constexpr char kSanitizingSata[] = R"({"drives": [{"type": "sata", "model": "RQ45TKT1200",
    "serial": "86SATA0106", "firmware": "RT05A020", "lba_count": 1000000, "identify_words": {"59": "0xF110"},
    "sanitize_steps": 1000}]})";

// The state file's text, or "" while there is none.
std::string stateText(const ProgramRuns& runs) {
  std::ifstream in(stateFolder(runs) + "/" + kStateFile);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A sanitize the operator stopped following (Ctrl+C once it had begun) is
// under way in the next runs: the drive refuses a read test, a self-test
// and a second sanitize, and the status command shows its progress. A
// format a run started without following it is the same on a SAS drive.
// Every run is the built program on the system's clock, its sleeps (the
// countdowns) passing at once.
TEST(ProgramKeptSettings, OperationUnderWayIsActedOnInLaterRuns) {
  struct Transport {
    const char* name;
    std::string drives;
    std::vector<std::string> start;
    std::string device;
    std::vector<std::string> second;
    std::vector<std::string> status;
    std::string shown;
  } transports[] = {
      {"SATA sanitize", kSanitizingSata, {"secerase", "0", "-st", "block", "-s"}, "0",
       {"secerase", "0", "-st", "crypto", "-s"}, {"ststatus", "0"}, "Active:     Ongoing"},
      {"SAS format", R"({"drives": [{"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00107",
          "firmware": "RP05", "lba_count": 1000000}]})",
       {"format", "start", "0", "-s"}, "0", {"format", "start", "0", "-s"}, {"format", "status", "0"},
       "Active:     Yes"},
  };
  for (const Transport& t : transports) {
    SCOPED_TRACE(t.name);
    qortest::TempDir data, work;
    const std::string drives = work.path() + "/drives.json";
    std::ofstream(drives) << t.drives;
    qortest::EnvList env = qortest::withoutSleeps("", "");
    env.insert(env.end(), {{"QORDEX_VIRTUAL_DRIVES", drives}, {"programdata", data.path()}});
    const std::string state = data.path() + "/vorlane/QORDEX/" + kStateFile;
    // The SATA sanitize is followed until the operator stops the run, once
    // the drive took it (the state file says so); the SAS format is not.
    const bool sanitize = t.start[0] == "secerase";
    ChildResult started =
        sanitize ? qortest::stopOnceUnderWay(t.start, env, state) : qortest::runProgram(t.start, env);
    ASSERT_EQ(started.exitCode, sanitize ? 130 : 0) << started.out << started.err;

    ChildResult status = qortest::runProgram(t.status, env);
    EXPECT_NE(status.out.find(t.shown), std::string::npos) << status.out << status.err;
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"diagtest", "read", t.device, "seq", "-l", "0", "-c", "100", "-s"},
          std::vector<std::string>{"selftest", "short", t.device}, t.second}) {
      ChildResult r = qortest::runProgram(refused, env);
      EXPECT_NE(r.exitCode, 0) << qortest::typedLine(refused) << "\n" << r.out << r.err;
    }
    // Each poll of a SAS drive's format moves it on by a quarter: the SATA
    // sanitize lasts its thousand status queries.
    if (t.start[0] != "secerase") continue;
    status = qortest::runProgram(t.status, env);
    EXPECT_NE(status.out.find(t.shown), std::string::npos) << "still the first one under way\n" << status.out;
  }
}

// The current, default and saved values of a mode page field in "mode get"
// output: its line's columns after the key name.
std::string modeValues(const std::string& out, const std::string& key) {
  const size_t at = out.find("  " + key + "  ");
  if (at == std::string::npos) return "none";
  const size_t from = out.find_first_not_of(' ', at + key.size() + 2);
  std::string line = out.substr(from, out.find('\n', from) - from);
  std::string values;
  size_t pos = 0;
  for (int column = 0; column < 3; ++column) {
    const size_t start = line.find_first_not_of(' ', pos);
    pos = line.find(' ', start);
    values += (column ? " " : "") + line.substr(start, pos - start);
  }
  return values;
}

// Two runs at once changing fields of one SAS mode page: the write cache
// (current values alone) and the number of cache segments (current and
// saved, with the rest of the page as that run read it). Both changes are
// kept every time, and the saved field's current value is its saved one.
TEST(ProgramKeptSettings, RunsAtOnceKeepBothChangesToOneModePage) {
  for (int trial = 0; trial < 8; ++trial) {
    qortest::TempDir data;
    const qortest::EnvList env = {{"QORDEX_VIRTUAL_DRIVES", "builtin"}, {"programdata", data.path()}};
    ChildProcess cache(qortest::programBody({"feature", "set", "2", "wcache", "0"}, env));
    ChildProcess segments(qortest::programBody({"mode", "set", "2", "0x08", "NCS=16"}, env));
    for (ChildProcess* run : {&cache, &segments}) {
      ChildResult r = run->wait();
      ASSERT_EQ(r.exitCode, 0) << "trial " << trial << ": " << r.out << r.err;
    }
    ChildResult page = qortest::runProgram({"mode", "get", "2", "0x08"}, env);
    // The saved write cache is the one of the page the other run saved:
    // 1 when it began first, 0 when it began after this change was saved.
    EXPECT_EQ(modeValues(page.out, "WCE").substr(0, 4), "0 1 ") << "trial " << trial << ": " << page.out;
    EXPECT_EQ(modeValues(page.out, "NCS"), "16 32 16") << "trial " << trial << ": " << page.out;
  }
}

// The raw value of attribute C5h (pending sectors) in "smart attr" output.
uint64_t pendingCount(const std::string& out) {
  const size_t line = out.find("0xC5  Current Pending Sector Count");
  if (line == std::string::npos) return ~0ull;
  const size_t raw = out.find_first_not_of(' ', out.find("] ", line) + 1);
  return std::stoull(out.substr(raw));
}

// A verification that fails, and a self-test that fails on a block, leave
// what a failed read leaves: the next run finds the block pending.
TEST(ProgramKeptSettings, FailedVerificationsLeaveTheirTrace) {
  const std::string drive = R"({"drives": [{"type": "sata", "model": "RQ45TKT1200", "serial": "86SATA0107",
      "firmware": "RT05A020", "lba_count": 1000000, "medium_errors": [5000]}]})";
  const std::vector<std::string> failing[] = {
      {"diagtest", "lbatest", "0", "seq", "-l", "4990", "-c", "100", "-s"},
      {"selftest", "short", "0", "-s", "-p"},
  };
  for (const std::vector<std::string>& command : failing) {
    SCOPED_TRACE(qortest::typedLine(command));
    ProgramRuns runs;
    EXPECT_EQ(pendingCount(runs.run({"smart", "attr", "0"}, drive).out), 0u);
    runs.runWithoutWaits(command, drive);
    EXPECT_EQ(pendingCount(runs.run({"smart", "attr", "0"}, drive).out), 1u);
  }
}

// A kept state of a shape the program never writes: what a drive would
// bound is bounded (a run that changes a drive writes it back so), what no
// drive holds sets the file aside with one warning.
TEST(ProgramKeptSettings, StatesTheProgramNeverWritesAreBoundedOrSetAside) {
  struct Shape {
    const char* name;
    std::string media;       // the SATA drive's "media"
    std::string selfTest;    // its "self_test", when not empty
    bool setAside;
  };
  const Shape shapes[] = {
      {"600000 ranges of uncorrectable blocks",
       R"({"pattern": 0, "fills": [], "data": [], "uncorrectable": [)" + qortest::keptRangesText(600000, false) + "]}", "", true},
      {"400000 fill ranges", R"({"pattern": 0, "fills": [)" + qortest::keptRangesText(400000, true) + R"(], "data": [], "uncorrectable": []})",
       "", false},
      {"a self-test that never ends", R"({"pattern": 0, "fills": [], "data": [], "uncorrectable": []})",
       R"({"test": 1, "start_ms": 9223372036854775807, "duration_ms": 9223372036854775807})", true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    ProgramRuns runs;
    ASSERT_EQ(runs.run({"feature", "set", "0", "wcache", "0"}).exitCode, 0);
    const std::string file = stateFolder(runs) + "/" + kStateFile;
    rapidjson::Document doc;
    doc.Parse(stateText(runs).c_str());
    ASSERT_TRUE(doc.IsObject());
    auto& a = doc.GetAllocator();
    rapidjson::Value& sata = doc["drives"]["sata RQ44THT800 96SATA0001"];
    rapidjson::Document part;
    part.Parse(shape.media.c_str());
    sata.AddMember("media", rapidjson::Value(part, a), a);
    if (!shape.selfTest.empty()) {
      part.Parse(shape.selfTest.c_str());
      sata.AddMember("self_test", rapidjson::Value(part, a), a);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    doc.Accept(w);
    std::ofstream(file, std::ios::trunc) << buffer.GetString();

    ChildResult info = runs.run({"smart", "info", "0"});
    EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
    EXPECT_EQ(info.err.find("set aside as") != std::string::npos, shape.setAside) << info.err;
    ChildResult cache = runs.run({"feature", "get", "0", "wcache"});
    EXPECT_NE(cache.out.find(shape.setAside ? "Write cache                             Yes         Yes"
                                            : "Write cache                             Yes         No"),
              std::string::npos)
        << cache.out;
    if (shape.setAside) continue;
    ASSERT_EQ(runs.run({"feature", "set", "2", "wcache", "0"}).exitCode, 0) << "another drive changed";
    rapidjson::Document saved;
    saved.Parse(stateText(runs).c_str());
    ASSERT_TRUE(saved.IsObject());
    EXPECT_LE(saved["drives"]["sata RQ44THT800 96SATA0001"]["media"]["fills"].Size(), 1024u)
        << "written back as a drive keeps it";
  }
}

// Files beside the state file: a name, its age and whether the next save
// removes it.
struct Beside {
  std::string name;
  int ageSeconds;
  bool removed;
};

// Leaves each file beside the state of runs, last changed ageSeconds ago and
// owned by owner, makes a change that the next run saves, and checks which
// files the save removed; a file that stays keeps its bytes.
void expectSweptAfterASave(ProgramRuns& runs, const std::vector<Beside>& files, uid_t owner) {
  ASSERT_EQ(runs.run({"feature", "set", "0", "wcache", "0"}).exitCode, 0);
  const std::string before = stateText(runs);
  for (const Beside& file : files) {
    const std::string path = stateFolder(runs) + "/" + file.name;
    std::ofstream(path) << file.name;
    const timespec then{::time(nullptr) - file.ageSeconds, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << file.name;
    ASSERT_EQ(::chown(path.c_str(), owner, gid_t(-1)), 0) << file.name;
  }
  ChildResult save = runs.run({"feature", "set", "0", "rcache", "0"});
  ASSERT_EQ(save.exitCode, 0) << save.out << save.err;
  EXPECT_EQ(save.err.find("Warning"), std::string::npos) << save.err;
  EXPECT_NE(stateText(runs), before) << "the change saved";
  for (const Beside& file : files) {
    const std::string path = stateFolder(runs) + "/" + file.name;
    EXPECT_EQ(std::filesystem::exists(path), !file.removed) << file.name;
    if (!file.removed) {
      EXPECT_EQ(qortest::readFile(path), file.name) << file.name;
    }
  }
}

// A temporary state file that a run killed before its rename left ten
// minutes ago is gone after the next save; one just written (a run saving
// now) stays, and so does every file of another name: a user's copy of the
// state two minutes old, a temporary of the form older versions wrote.
TEST(ProgramKeptSettings, TemporaryFilesOfKilledRunsAreRemoved) {
  ProgramRuns runs;
  const std::string state = kStateFile;
  expectSweptAfterASave(runs,
                        {{state + ".qordex-tmp-k1Lled", 600, true},
                         {state + ".qordex-tmp-n0wSav", 0, false},
                         {state + ".backup", 120, false},
                         {state + ".k1Lled", 600, false}},
                        ::geteuid());
}

// Files of another user beside the state, of the program's own temporary
// form or not, are not the run's to remove, even where it runs as root.
TEST(ProgramKeptSettings, AnotherUsersFilesBesideTheStateStay) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the test gives the files to the user nobody";
  ProgramRuns runs;
  const std::string state = kStateFile;
  expectSweptAfterASave(runs, {{state + ".qordex-tmp-n0b0dy", 600, false}, {state + ".n0b0dy", 600, false}},
                        qortest::kNobody);
}

// A read over 100 bad blocks saves the kept state with the run's other
// changes, once a save interval (300 ms) and at the end, not once a failed
// read: the renames over the state file during the run are counted.
TEST(ProgramKeptSettings, ReadOverBadBlocksSavesOncePerInterval) {
  std::string bad;
  for (int n = 0; n < 100; ++n) bad += (n ? "," : "") + std::to_string(10000 + 50 * n);
  const std::string drive = R"({"drives": [{"type": "sata", "model": "RQ45TKT1200", "serial": "86SATA0108",
      "firmware": "RT05A020", "lba_count": 1000000, "medium_errors": [)" + bad + "]}]}";
  ProgramRuns runs;
  ASSERT_EQ(runs.run({"smart", "attr", "0"}, drive).exitCode, 0);
  std::filesystem::create_directories(stateFolder(runs));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, stateFolder(runs).c_str(), IN_MOVED_TO), 0);
  const auto start = std::chrono::steady_clock::now();
  ChildResult read = runs.run({"diagtest", "read", "0", "seq", "-l", "10000", "-c", "5000", "-s"}, drive);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(read.exitCode, 135) << read.out << read.err;
  unsigned saves = 0;
  alignas(inotify_event) char events[64 * 1024];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
    for (char* at = events; at < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len != 0 && std::string(event->name) == kStateFile) ++saves;
      at += sizeof(inotify_event) + event->len;
    }
  ::close(watch);
  EXPECT_GE(saves, 1u);
  EXPECT_LE(saves, unsigned(seconds / 0.3) + 3) << "in " << seconds << " s";
  EXPECT_EQ(pendingCount(runs.run({"smart", "attr", "0"}, drive).out), 100u);
}

}  // namespace
