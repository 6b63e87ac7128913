// Waits for several drives becoming ready in one run of the built program:
// they run side by side, so that drives that never become ready cost the
// run one bound in all and the drives beside them are judged as when alone,
// and drives that stay busy cost the drive health check of every drive
// about what one costs; a run stopped in them says what was at each drive;
// only a wait that ends in a completion gives a drive's waits back, and
// what completes between waits (without one) gives them nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devlib/qorlib_drive_settle.h"
#include "testutil/child_process.h"
#include "testutil/drive_journal.h"
#include "testutil/program_runs.h"
#include "testutil/ready_wait.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;

const std::vector<unsigned> kAll = {0, 1, 2, 3, 4, 5, 6, 7};
const std::vector<unsigned> kNeverReady = {1, 4, 6};
const std::vector<unsigned> kHealthy = {0, 2, 3, 5, 7};
const std::vector<unsigned> kTwenty = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

std::string drive(unsigned n) { return "PHYSICALDRIVE" + std::to_string(n); }

// The short suite's configuration, written into folder.
std::string shortConfiguration(const std::string& folder) {
  ProgramRuns runs;
  EXPECT_EQ(runs.run({"osntf", "genfile", "short", "-od", folder}).exitCode, 0);
  for (const auto& entry : std::filesystem::directory_iterator(folder)) return entry.path();
  return "";
}

// "0,1,2" for the drives given.
std::string idList(const std::vector<unsigned>& drives) {
  std::string list;
  for (unsigned n : drives) list += (list.empty() ? "" : ",") + std::to_string(n);
  return list;
}

// The lines of text that start with the name of drive n: its row in a
// listing, its verdict in a run on several drives.
std::vector<std::string> linesOf(const std::string& text, unsigned n) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  const std::string name = drive(n);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + " ", 0) == 0 || line.rfind(name + ":", 0) == 0) lines.push_back(line);
  return lines;
}

// Whether line holds the name of drive n as a word: a line that
// grep -w PHYSICALDRIVEn prints.
bool namesDrive(const std::string& line, unsigned n) {
  const std::string name = drive(n);
  auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || !wordChar(line[at - 1])) && (end == line.size() || !wordChar(line[end]))) return true;
  }
  return false;
}

// The listing's block about drive n in a run's log, as logged: its header
// (the drive's name alone) and the lines under it through the rule that
// closes it.
std::vector<std::string> listingBlock(const std::string& log, unsigned n) {
  const std::string rule(70, '-');
  std::vector<std::string> block;
  std::istringstream in(log);
  unsigned rules = 0;
  for (std::string line; rules < 2 && std::getline(in, line);) {
    if (block.empty() && line != drive(n)) continue;
    block.push_back(line);
    if (line.ends_with(rule)) ++rules;
  }
  return block;
}

// Runs query all and analyze drivehealth all (which lists the drives
// first) on drives, each failing so that its log is kept, and hands check
// the run's log and what names the run in a failure.
template <class Check>
void checkListingLogs(const std::string& drives, Check check) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"query", "all"}, std::vector<std::string>{"analyze", "drivehealth", "all"}}) {
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(args, drives);
    const std::string log = runs.applicationLog();
    const std::string where = qortest::typedLine(args) + "\n" + log;
    EXPECT_NE(r.exitCode, 0) << where;
    check(log, where);
  }
}

// Stopped while its sleeps are held (each pause waits until the test lets
// it go), once as many threads as drives waited for have paused: had the
// run waited for them one after another, or a round of the listing after
// another, only one would have. Each wait, for a drive becoming ready or a
// busy one, is named with what it sent, and no line says that a drive that
// only waited holds a command; where no drive holds one, no line says that
// a command goes on.
TEST(ProgramDriveWaits, StoppedInWaitsEachDriveIsNamed) {
  qortest::TempDir work;
  const std::string conf = shortConfiguration(work.path());
  const std::string becomingReady = ": the run was waiting for the drive to become ready: ";
  const std::string busy = ": the run was waiting for the busy drive: ";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string drives;
    std::vector<unsigned> waiting;
    bool everyDriveWaits;
    const std::string& named;  // how a wait is named
  };
  const Case cases[] = {
      {"query all, three of eight never ready", {"query", "all"}, qortest::sasDrivesNeverReady(kAll, kNeverReady),
       kNeverReady, false, becomingReady},
      {"osntf run on two waiting drives", {"osntf", "run", "1,4", conf, "-od", work.path()},
       qortest::sasDrivesNeverReady({1, 4}, {1, 4}), {1, 4}, true, becomingReady},
      {"query all, every drive waiting", {"query", "all"}, qortest::sasDrivesNeverReady({1, 4}, {1, 4}), {1, 4},
       true, becomingReady},
      {"query all, drives of several transports waiting while found and while examined", {"query", "all"},
       qortest::mixedDrivesNeverReady(kAll), kNeverReady, false, becomingReady},
      {"query all, four drives busy", {"query", "all"}, qortest::drivesBusyForEver(), {0, 1, 2, 3}, true, busy},
      {"query all, twenty drives waiting", {"query", "all"}, qortest::sasDrivesNeverReady(kTwenty, kTwenty), kTwenty,
       true, becomingReady},
  };
  for (const Case& c : cases) {
    qortest::TempDir scratch;
    const std::string drives = scratch.path() + "/drives.json";
    std::ofstream(drives) << c.drives;
    const std::string hold = scratch.path() + "/hold", paused = scratch.path() + "/paused";
    std::ofstream(hold) << "";
    qortest::EnvList env = qortest::withoutSleeps(hold, scratch.path() + "/never", paused);
    env.insert(env.end(), {{"QORDEX_VIRTUAL_DRIVES", drives}, {"programdata", scratch.path()}});
    qortest::ChildProcess child(qortest::programBody(c.args, env, scratch.path()));
    auto pauses = [&] { return std::filesystem::exists(paused) ? std::filesystem::file_size(paused) : 0u; };
    for (int waited = 0; waited < 6000 && pauses() < c.waiting.size(); ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pauses(), c.waiting.size()) << c.name << ": the waits did not run side by side";
    ::kill(child.pid(), SIGINT);
    ChildResult r = child.wait();
    const std::string where = std::string(c.name) + "\n" + r.err;
    EXPECT_EQ(r.exitCode, 130) << where;
    for (unsigned n : c.waiting) {
      EXPECT_NE(r.err.find(drive(n) + c.named), std::string::npos) << where;
      EXPECT_EQ(r.err.find(drive(n) + ": Command already initiated"), std::string::npos) << where;
    }
    if (c.everyDriveWaits) {
      EXPECT_EQ(r.err.find("Command already initiated"), std::string::npos) << where;
      EXPECT_NE(r.err.find("No command was running: every command sent to the device had ended.\n"),
                std::string::npos)
          << where;
    }
  }
}

// A SAS drive that answered READ CAPACITY(16) becoming ready as it was
// opened, then a READ(16) of its read test becoming ready once. Where the
// open's wait ended in a completion, the drive did what it was waited for:
// its waits are given back, the READ(16) is waited for and sent again, and
// the test passes, as on a drive that never had the first wait. Where that
// wait ran out, the commands the drive completes at once since give nothing
// back: the READ(16) is refused at once, and the test stops, the drive not
// ready within 120 s.
TEST(ProgramDriveWaits, OnlyAWaitThatEndsInACompletionGivesTheWaitsBack) {
  const std::string notReady = R"("type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 1)";
  auto openWait = [&](size_t times) {
    return "{" + notReady + R"(, "opcode": "0x9E", "times": )" + std::to_string(times) + "}, ";
  };
  const std::string oneRead = "{" + notReady + R"(, "opcode": "0x88", "after": 2, "times": 1})";
  const size_t oneWait = qortest::sendsOfOneReadyWait();
  struct Case {
    const char* name;
    std::string faults;
    int exitCode;
    size_t resent;  // the READ(16) answered becoming ready, sent again
  };
  const Case cases[] = {
      {"after a wait that ended in a completion", openWait(oneWait - 1) + oneRead, 0, 1},
      {"after a wait that ran out", openWait(oneWait) + oneRead, 135, 0},
      {"without it", oneRead, 0, 1},
  };
  for (const Case& c : cases) {
    ProgramRuns runs;
    const std::string drives = R"({"drives": [{"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00003",
        "firmware": "RP05", "lba_count": 2000000, "faults": [)" + c.faults + "]}]}";
    ChildResult r = runs.runWithoutSleeps({"diagtest", "read", "0", "seq", "-c", "1000", "-s"}, drives);
    const std::string where = std::string(c.name) + "\n" + r.out + r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << where;
    const bool stopped =
        r.err.find("Read operation stopped at LBA 0x0000000200: the drive did not become ready within 120 s.") !=
        std::string::npos;
    EXPECT_EQ(stopped, c.exitCode != 0) << where;
    size_t resent = 0;
    const std::vector<uint8_t>* before = nullptr;
    for (const qortest::DriveCommand& command : runs.lastCommands()) {
      resent += command.opcode() == 0x88 && before != nullptr && *before == command.cdb;
      before = &command.cdb;
    }
    EXPECT_EQ(resent, c.resent) << where;
  }
}

// Four SAS drives, the second and the fourth busy for ever, listed and
// judged for health: every line the examination of the drives logs (the
// busy drives' waits and refusals, in threads of their own) begins with the
// id of the drive it concerns, and no line is logged of the healthy ones.
TEST(ProgramDriveWaits, EachLineOfTheExaminationNamesItsDrive) {
  std::vector<std::string> described;
  for (unsigned n = 0; n < 4; ++n)
    described.push_back(qortest::readywait::drive(n, true, "sas", n % 2 == 1 ? R"({"type": "busy"})" : ""));
  const std::string drives = qortest::readywait::driveSet(described);
  checkListingLogs(drives, [](const std::string& log, const std::string& where) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      for (const char* level : {"Error: ", "Warning: ", "Notice: ", "Info: "})
        EXPECT_NE(line.rfind(level, 0), 0u) << "names no drive: " << line << "\n" << where;
    for (unsigned n : {1u, 3u}) {
      EXPECT_EQ(qortest::occurrences(log, "[" + drive(n) + "] Error: Drive still busy (BUSY (08h)"), 1u) << where;
      EXPECT_NE(log.find("[" + drive(n) + "] Error: The command was refused: the drive stayed busy"),
                std::string::npos)
          << where;
    }
    for (unsigned n : {0u, 2u}) EXPECT_EQ(log.find("[" + drive(n) + "] Error"), std::string::npos) << where;
  });
}

// A listing over a drive that never becomes ready, one busy for ever, one
// reserved by another host and healthy ones beside them, and the drive
// health check that starts with it: grep -w for a drive's name in the
// run's log prints every line of the listing's block about the drive (its
// unit status, and why it is not ready or not identified), and no line that
// names another drive. A listing of one drive names none.
TEST(ProgramDriveWaits, ADrivesNameFindsItsListingLinesInTheLog) {
  const std::string notReady = "the drive did not become ready within " +
                               std::to_string(DezozuDevlib::kDriveReadyWaitMs / 1000) + " s";
  struct Case {
    unsigned n;
    bool sas;
    std::string faults;
    const char* status;
    std::string reason;  // empty: none
  };
  const Case cases[] = {
      {0, true, "", "Ready", ""},
      {1, true, qortest::readywait::spinUpBecomingReady(), "Not ready", notReady},
      {2, false, "", "Ready", ""},
      {3, true, R"({"type": "busy"})", "Not identified", "the drive stayed busy through every retry"},
      {4, true, R"({"type": "status", "status": 24})", "Not identified", "the drive is reserved by another host"},
  };
  std::vector<std::string> described;
  for (const Case& c : cases)
    described.push_back(qortest::readywait::drive(c.n, c.sas, c.sas ? "sas" : "sata", c.faults));
  const std::string drives = qortest::readywait::driveSet(described);
  auto row = [](const std::string& label, const std::string& value) {
    return label + std::string(55 - label.size(), ' ') + " : " + value;
  };
  checkListingLogs(drives, [&](const std::string& log, const std::string& where) {
    for (const Case& c : cases) {
      const std::string about = "grep -w " + drive(c.n) + " after " + where;
      const std::vector<std::string> block = listingBlock(log, c.n);
      auto holds = [&](const std::string& wanted) {
        return std::any_of(block.begin(), block.end(), [&](const std::string& line) { return line.ends_with(wanted); });
      };
      EXPECT_TRUE(holds(row("Unit Status", c.status))) << about;
      EXPECT_TRUE(c.reason.empty() || holds(row("Reason", c.reason))) << about;
      for (const std::string& line : block) EXPECT_TRUE(namesDrive(line, c.n)) << "misses: " << line << "\n" << about;
      std::istringstream lines(log);
      for (std::string line; std::getline(lines, line);) {
        if (!namesDrive(line, c.n)) continue;
        for (const Case& other : cases)
          EXPECT_TRUE(other.n == c.n || !namesDrive(line, other.n)) << "prints: " << line << "\n" << about;
      }
    }
  });  // A listing of one drive logs as any run on one drive does: without ids.
  ProgramRuns one;
  EXPECT_NE(one.runWithoutSleeps({"query", "4"}, drives).exitCode, 0);
  const std::string log = one.applicationLog();
  EXPECT_TRUE(listingBlock(log, 4).size() > 2) << log;
  EXPECT_EQ(log.find("[PHYSICALDRIVE"), std::string::npos) << log;
}

// Real elapsed time (the bound is two minutes): query all and the short
// suite on every drive over eight SAS drives of which three never become
// ready, and query all and analyze drivehealth all over eight drives of
// several transports of which three never become ready, one while it is
// found and two while they are examined, all four runs at once. Each ends
// within one bound of its run on the five healthy drives alone, and says of
// each healthy drive what that run says. Beside them, query all over four
// drives busy for ever, one of each route, ends within the busy bound and a
// few seconds, each listed as busy.
TEST(ProgramDriveWaits, NeverReadyDrivesCostARunOneBound) {
  qortest::TempDir work;
  const std::string conf = shortConfiguration(work.path());
  struct Timed {
    ChildResult result;
    std::chrono::steady_clock::duration took{};
  };
  struct Run {
    std::vector<std::string> alone, mixed;
    std::string healthyDrives, mixedDrives;
    Timed aloneRun{}, mixedRun{};
  };
  const std::string sas = qortest::sasDrivesNeverReady(kAll, kNeverReady);
  const std::string sasHealthy = qortest::sasDrivesNeverReady(kHealthy, {});
  const std::string several = qortest::mixedDrivesNeverReady(kAll);
  const std::string severalHealthy = qortest::mixedDrivesNeverReady(kHealthy);
  const std::vector<std::string> query = {"query", "all"}, health = {"analyze", "drivehealth", "all"};
  std::vector<Run> runs = {
      {query, query, sasHealthy, sas},
      {{"osntf", "run", idList(kHealthy), conf, "-od", work.path()},
       {"osntf", "run", idList(kAll), conf, "-od", work.path()},
       sasHealthy,
       sas},
      {query, query, severalHealthy, several},
      {health, health, severalHealthy, several},
  };
  auto timed = [](const std::vector<std::string>& args, const std::string& drives, Timed& run) {
    ProgramRuns program;
    const auto start = std::chrono::steady_clock::now();
    run.result = program.run(args, drives);
    run.took = std::chrono::steady_clock::now() - start;
  };
  for (Run& run : runs) timed(run.alone, run.healthyDrives, run.aloneRun);
  std::vector<std::thread> together;
  for (Run& run : runs)
    together.emplace_back([&timed, target = &run] { timed(target->mixed, target->mixedDrives, target->mixedRun); });
  Timed busy;
  together.emplace_back([&] { timed(query, qortest::drivesBusyForEver(), busy); });
  for (std::thread& thread : together) thread.join();
  const std::string busyWhere = "query all, four drives busy\n" + busy.result.out + busy.result.err;
  EXPECT_LE(busy.took, std::chrono::milliseconds(DezozuDevlib::kDriveBusyWaitMs) + std::chrono::seconds(10))
      << busyWhere << "took " << std::chrono::duration_cast<std::chrono::seconds>(busy.took).count() << " s";
  for (unsigned n = 0; n < 4; ++n)
    EXPECT_NE(busy.result.out.find(drive(n) + "    Not identified: the drive stayed busy through every retry"),
              std::string::npos)
        << busyWhere;
  for (const Run& run : runs) {
    const ChildResult& alone = run.aloneRun.result;
    const ChildResult& result = run.mixedRun.result;
    const std::string where = qortest::typedLine(run.mixed) + "\n" + result.out + result.err;
    const auto bound = std::chrono::seconds(120 + 10) + run.aloneRun.took;
    EXPECT_LE(run.mixedRun.took, bound) << where << "took "
                                        << std::chrono::duration_cast<std::chrono::seconds>(run.mixedRun.took).count()
                                        << " s";
    for (unsigned n : kHealthy)
      EXPECT_EQ(linesOf(result.out + result.err, n), linesOf(alone.out + alone.err, n))
          << where << "\nalone:\n" << alone.out << alone.err;
    for (unsigned n : kNeverReady) EXPECT_FALSE(linesOf(result.out + result.err, n).empty()) << where;
  }
}

// Real elapsed time, all runs at once: a SAS drive that answers READ
// CAPACITY(16) becoming ready for good while TEST UNIT READY completes, one
// that answers the reverse, and one that answers READ CAPACITY(16) NOT READY,
// initializing command required, and BUSY in turn for good. The quick
// suite, the listing and the health check over each cost no more than over a
// drive that answers every command becoming ready (one bound: what completes
// between, a start made for the command among it, gives the waits nothing
// back), within a tenth and a few seconds. Beside them, a SAS drive NOT
// READY for its first 60 s passes the short suite of osntf run alone and
// beside a storage port's id (which has the run list the host): one wait of
// its minute each, counted once however many threads wait, within a tenth
// of each other; no command reaches it while another is in flight, and its
// id and the port's each name their own lines only.
TEST(ProgramDriveWaits, WhatCompletesBetweenWaitsGivesThemNothingBack) {
  const std::string notReady = R"("type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 1)";
  auto oneDrive = [](const std::string& faults) {
    return qortest::readywait::driveSet({qortest::readywait::drive(0, true, "sas", faults)});
  };
  std::string stopsAgain;
  for (int k = 0; k < 3000; ++k)
    stopsAgain += std::string(k == 0 ? "" : ", ") +
                  R"({"type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 2, "opcode": "0x9E", "times": 1}, )"
                  R"({"type": "busy", "opcode": "0x9E", "times": 1})";
  const std::string plain = oneDrive("{" + notReady + "}");
  struct Drives {
    const char* name;
    std::string set;
  };
  const Drives variants[] = {
      {"READ CAPACITY(16) never ready", oneDrive("{" + notReady + R"(, "opcode": "0x9E"})")},
      {"TEST UNIT READY never ready", oneDrive("{" + notReady + R"(, "opcode": "0x00"})")},
      {"READ CAPACITY(16) stopped and busy in turn", oneDrive(stopsAgain)},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"diagtest", "quick", "0"}, {"query", "all"}, {"analyze", "drivehealth", "0"}};
  struct Timed {
    std::string where;
    std::string drives;
    std::vector<std::string> args;
    ChildResult result;
    std::chrono::steady_clock::duration took{};
    size_t plainRun = 0;  // the run over the plain drive to compare with
    std::string log;
    std::vector<qortest::DriveCommand> sent;
  };
  std::vector<Timed> runs;
  auto add = [&runs](const std::string& where, const std::string& drives, const std::vector<std::string>& args,
                     size_t plainRun) {
    Timed run;
    run.where = where;
    run.drives = drives;
    run.args = args;
    run.plainRun = plainRun;
    runs.push_back(std::move(run));
  };
  for (const std::vector<std::string>& args : commands) {
    const size_t plainRun = runs.size();
    add("plain: " + qortest::typedLine(args), plain, args, plainRun);
    for (const Drives& v : variants)
      add(std::string(v.name) + ": " + qortest::typedLine(args), v.set, args, plainRun);
  }
  qortest::TempDir work;
  const std::string conf = shortConfiguration(work.path());
  const std::string aMinute = oneDrive("{" + notReady + R"(, "seconds": 60})");
  const size_t alone = runs.size();
  for (const char* ids : {"0", "0,SCSI0:p2"}) {
    const std::vector<std::string> args = {"osntf", "run", ids, conf, "-od", work.path()};
    add("not ready for a minute: " + qortest::typedLine(args), aMinute, args, alone);
  }
  std::vector<std::thread> together;
  for (Timed& run : runs)
    together.emplace_back([&run] {
      ProgramRuns program;
      const auto start = std::chrono::steady_clock::now();
      run.result = program.run(run.args, run.drives);
      run.took = std::chrono::steady_clock::now() - start;
      run.log = program.applicationLog();
      run.sent = program.lastCommands();
    });
  for (std::thread& thread : together) thread.join();
  auto seconds = [](std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); };
  for (size_t at = alone; at < runs.size(); ++at) {
    const Timed& run = runs[at];
    const std::string where = run.where + "\n" + run.result.out + run.result.err;
    EXPECT_NE(run.result.out.find("PHYSICALDRIVE0: Command completed successfully"), std::string::npos) << where;
    EXPECT_GE(seconds(run.took), 60.0) << where;
    EXPECT_LE(seconds(run.took), 1.1 * seconds(runs[alone].took)) << where << "took " << seconds(run.took) << " s";
    EXPECT_TRUE(std::none_of(run.sent.begin(), run.sent.end(), [](const auto& c) { return c.overlapped; }))
        << where;
    // Each id names its own lines: none of the port's names the drive.
    std::istringstream lines(run.log);
    for (std::string line; std::getline(lines, line);)
      EXPECT_FALSE(line.find("[SCSI0:p2]") != std::string::npos && line.find("PHYSICALDRIVE0") != std::string::npos)
          << where << line;
  }
  runs.resize(alone);
  for (const Timed& run : runs) {
    const std::string where = run.where + "\n" + run.result.out + run.result.err;
    if (run.drives == plain) {
      // The plain drive's one bound, and a few seconds.
      EXPECT_GE(seconds(run.took), 120.0) << where;
      EXPECT_LE(seconds(run.took), 130.0) << where;
      continue;
    }
    EXPECT_LE(seconds(run.took), 1.1 * seconds(runs[run.plainRun].took) + 3.0)
        << where << "took " << seconds(run.took) << " s, the plain drive " << seconds(runs[run.plainRun].took)
        << " s";
  }
}

// Real elapsed time: analyze drivehealth all over 4, 12 and 40 SAS drives
// busy for good that answer UNIT ATTENTION 06/29/00 to every ninth command,
// the three runs at once. Each drive's checks wait for their drive side by
// side with the others', as the listing's examination does, so that 12 and
// 40 such drives cost the run about what 4 do (one after another, each drive
// adds its own spells). Each drive gets its verdict line, once.
TEST(ProgramDriveWaits, BusyDrivesCostTheHealthCheckOfAllWhatFourCost) {
  std::string faults;
  for (int k = 1; k <= 2000; ++k)
    faults += R"({"type": "check_condition", "sense_key": 6, "asc": 41, "times": 1, "after": )" +
              std::to_string(8 * k) + "}, ";
  faults += R"({"type": "busy"})";
  struct Run {
    unsigned drives;
    ChildResult result{};
    std::chrono::steady_clock::duration took{};
  };
  std::vector<Run> runs = {{4}, {12}, {40}};
  std::vector<std::thread> together;
  for (Run& run : runs)
    together.emplace_back([&faults, target = &run] {
      std::vector<std::string> drives;
      for (unsigned n = 0; n < target->drives; ++n)
        drives.push_back(qortest::readywait::drive(n, true, "sas", faults));
      ProgramRuns program;
      const auto start = std::chrono::steady_clock::now();
      target->result = program.run({"analyze", "drivehealth", "all"}, qortest::readywait::driveSet(drives));
      target->took = std::chrono::steady_clock::now() - start;
    });
  for (std::thread& thread : together) thread.join();
  auto seconds = [](std::chrono::steady_clock::duration took) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 1000.0) + " s";
  };
  for (const Run& run : runs) {
    const std::string where = std::to_string(run.drives) + " drives, took " + seconds(run.took) + " (4 drives " +
                              seconds(runs[0].took) + ")\n" + run.result.out + run.result.err;
    EXPECT_NE(run.result.exitCode, 0) << where;
    EXPECT_LE(run.took, runs[0].took * 13 / 10) << where;
    std::vector<unsigned> verdicts;
    std::istringstream out(run.result.out);
    for (std::string line; std::getline(out, line);)
      if (line.rfind("PHYSICALDRIVE", 0) == 0) verdicts.push_back(unsigned(std::stoul(line.substr(13))));
    std::sort(verdicts.begin(), verdicts.end());
    std::vector<unsigned> each(run.drives);
    std::iota(each.begin(), each.end(), 0u);
    EXPECT_EQ(verdicts, each) << where;
  }
}

}  // namespace
