// The run's waits for a drive, through the built program: a drive busy or
// becoming ready costs a run 120 s of waits at most until it completes a
// command, however its waits are cut (a status of the task, no answer, a
// refusal, other answers between its busy spells), told once while they
// last; a wait says how it ended, and a command that stayed busy by which
// bound; a drive whose spells a completion parts is waited for spell after
// spell; and a run stopped in a busy wait tells the waits so far and their
// bound. The waits are read from a verbose run's log, each pause as it was
// begun; the program's sleeps pass at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "testutil/child_process.h"
#include "testutil/drive_journal.h"
#include "testutil/program_runs.h"
#include "testutil/ready_wait.h"
#include "testutil/route_drives.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;

constexpr char kNotReady[] = R"("type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 1)";
constexpr uint64_t kBoundMs = 120000;

// The run's pauses for each drive (by the id its lines carry, "" for a run
// of one drive) in a verbose run's log, and how much of them came before
// the drive's waits were told.
struct Waits {
  std::map<std::string, uint64_t> paused, beforeTold;
  std::map<std::string, unsigned> told;
};

Waits waitsIn(const std::string& log) {
  static const std::regex pause(R"(sent again in (\d+) ms)"), id(R"(^\[(PHYSICALDRIVE\d+)\] )");
  Waits waits;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    const std::string drive = std::regex_search(line, m, id) ? m[1].str() : "";
    if (std::regex_search(line, m, pause)) waits.paused[drive] += std::stoull(m[1].str());
    if (line.find(": waiting for it for at most 120 s") == std::string::npos &&
        line.find("; waiting for it for at most 120 s") == std::string::npos)
      continue;
    if (waits.told[drive]++ == 0) waits.beforeTold[drive] = waits.paused[drive];
  }
  return waits;
}

using qortest::readywait::driveSet;

std::string sasDrive(unsigned n, const std::string& faults) {
  return qortest::readywait::drive(n, true, "sas", faults);
}

// A SAS drive that never becomes ready, every command answered NOT READY,
// becoming ready, the wait of its first command cut by its 19th and 20th
// sends (the command and its one resend) answered TASK ABORTED, ACA ACTIVE
// or not at all, or its 19th answered ILLEGAL REQUEST; or by nothing. Each
// drive's commands wait 120 s in all in the run, told once, and no wait is
// said to have ended with the drive ready: alone, in the quick suite and
// the drive health check, and in a listing of them all side by side, where
// each costs what the plain drive costs alone.
TEST(ProgramRunWaits, ANeverReadyDriveCostsOneBoundHoweverItsWaitsAreCut) {
  struct Variant {
    const char* name;
    std::string cut;  // the fault before NOT READY
  };
  const Variant variants[] = {
      {"TASK ABORTED", R"({"type": "status", "status": 64, "times": 2, "after": 18}, )"},
      {"ACA ACTIVE", R"({"type": "status", "status": 48, "times": 2, "after": 18}, )"},
      {"no answer", R"({"type": "ioctl_failure", "times": 2, "after": 18}, )"},
      {"ILLEGAL REQUEST", R"({"type": "check_condition", "sense_key": 5, "asc": 36, "times": 1, "after": 18}, )"},
      {"nothing", ""},
  };
  auto expectOneBound = [](const ChildResult& r, const std::string& log, const std::string& drive,
                           const std::string& where) {
    const Waits waits = waitsIn(log);
    EXPECT_EQ(waits.paused.count(drive) != 0 ? waits.paused.at(drive) : 0u, kBoundMs) << where << log;
    EXPECT_EQ(waits.told.count(drive) != 0 ? waits.told.at(drive) : 0u, 1u) << where << log;
    const std::string name = drive.empty() ? "PHYSICALDRIVE0" : drive;
    // The wait cut in two is two waits, 120 s in all.
    EXPECT_NE(r.err.find(name + ": the drive was becoming ready; its commands waited 120.0 s for it"),
              std::string::npos)
        << where << r.err;
  };
  std::vector<std::string> all;
  for (const Variant& v : variants) {
    const std::string drive = sasDrive(0, v.cut + "{" + kNotReady + "}");
    all.push_back(sasDrive(unsigned(all.size()), v.cut + "{" + kNotReady + "}"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"diagtest", "quick", "0", "-v"}, {"analyze", "drivehealth", "0", "-v"}}) {
      const std::string where = std::string(v.name) + ": " + qortest::typedLine(args) + "\n";
      ProgramRuns runs;
      ChildResult r = runs.runWithoutSleeps(args, driveSet({drive}));
      EXPECT_NE(r.exitCode, 0) << where << r.err;
      EXPECT_EQ(r.err.find("became ready"), std::string::npos) << where << r.err;
      expectOneBound(r, runs.applicationLog(), "", where);
    }
  }
  ProgramRuns runs;
  ChildResult r = runs.runWithoutSleeps({"query", "all", "-v"}, driveSet(all));
  EXPECT_EQ(r.err.find("became ready"), std::string::npos) << r.err;
  for (size_t n = 0; n < all.size(); ++n)
    expectOneBound(r, runs.applicationLog(), "PHYSICALDRIVE" + std::to_string(n), std::string(variants[n].name) + "\n");
}

// A SAS drive whose READ CAPACITY(16) answers becoming ready 4 times, then
// twice an answer that does not show it ready: the wait is said with what
// ended it, not as the drive having become ready.
TEST(ProgramRunWaits, AWaitSaysHowItEnded) {
  struct Case {
    const char* name;
    std::string answer;
    std::string end;
  };
  const Case cases[] = {
      {"TASK ABORTED", R"("type": "status", "status": 64)", "TASK ABORTED (40h) without sense data"},
      {"ACA ACTIVE", R"("type": "status", "status": 48)", "ACA ACTIVE (30h) without sense data"},
      {"no answer", R"("type": "ioctl_failure")", "no answer"},
      {"NOT READY 04/02", R"("type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 2)",
       "sense key NOT READY (2h), ASC 04h, ASCQ 02h"},
      {"MEDIUM NOT PRESENT", R"("type": "check_condition", "sense_key": 2, "asc": 58)",
       "sense key NOT READY (2h), ASC 3Ah, ASCQ 00h"},
  };
  for (const Case& c : cases) {
    const std::string faults = std::string("{") + kNotReady + R"(, "opcode": "0x9E", "times": 4}, {)" + c.answer +
                               R"(, "opcode": "0x9E", "times": 2})";
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps({"identify", "0"}, qortest::driveOn(qortest::Route::Sas, faults));
    EXPECT_EQ(r.err.find("became ready"), std::string::npos) << c.name << "\n" << r.err;
    const std::string wait = "PHYSICALDRIVE0:   READ CAPACITY(16) (9Eh) waited 3.8 s: the wait ended with " + c.end;
    EXPECT_NE(r.err.find(wait + ".\n"), std::string::npos)
        << c.name << "\n"
        << r.err;
  }
}

// A drive busy for good that answers every ninth command otherwise: UNIT
// ATTENTION 06/29/00 or ABORTED COMMAND 0B/00/00 from a SAS drive, ABRT
// from a native SATA drive. Each command that meets it, of a listing, the
// suites, a read test or a parallel run beside healthy drives, costs the
// run 120 s of waits for it at most in all, told once while they last, a
// few seconds into them (a parallel run, which logs no pauses: told once,
// and each healthy drive passes).
TEST(ProgramRunWaits, ADriveBusyWithOtherAnswersBetweenCostsOneBound) {
  struct Drive {
    const char* name;
    qortest::Route route;
    std::string answer, busy;
  };
  const Drive drives[] = {
      {"SAS, UNIT ATTENTION", qortest::Route::Sas, R"("type": "check_condition", "sense_key": 6, "asc": 41)",
       R"("type": "busy")"},
      {"SAS, ABORTED COMMAND", qortest::Route::Sas, R"("type": "check_condition", "sense_key": 11)",
       R"("type": "busy")"},
      {"native SATA, ABRT", qortest::Route::Sata, R"("type": "ata_error", "status": "0x51", "error": 4)",
       R"("type": "ata_error", "status": "0x80")"},
  };
  auto expectBounded = [](const std::string& log, const std::string& drive, const std::string& where) {
    const Waits waits = waitsIn(log);
    ASSERT_NE(waits.paused.count(drive), 0u) << where << log;
    EXPECT_LE(waits.paused.at(drive), kBoundMs) << where << log;
    EXPECT_EQ(waits.told.count(drive) != 0 ? waits.told.at(drive) : 0u, 1u) << where << log;
    EXPECT_LE(waits.beforeTold.count(drive) != 0 ? waits.beforeTold.at(drive) : kBoundMs, 15000u) << where << log;
  };
  qortest::TempDir work;
  {
    ProgramRuns runs;
    ASSERT_EQ(runs.runWithoutSleeps({"osntf", "genfile", "short", "-od", work.path()}).exitCode, 0);
  }
  std::string conf;
  for (const auto& entry : std::filesystem::directory_iterator(work.path())) conf = entry.path();
  for (const Drive& d : drives) {
    std::string faults;
    for (int k = 1; k <= 2000; ++k)
      faults += "{" + d.answer + R"(, "times": 1, "after": )" + std::to_string(8 * k) + "}, ";
    faults += "{" + d.busy + "}";
    const std::string alone = qortest::driveOn(d.route, faults);
    const std::string drive = qortest::readywait::drive(0, d.route == qortest::Route::Sas,
                                                        d.route == qortest::Route::Sas ? "sas" : "sata", faults);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"query", "0", "-v"},
                                                 {"diagtest", "quick", "0", "-v"},
                                                 {"diagtest", "standard", "0", "-s", "-v"},
                                                 {"diagtest", "read", "0", "seq", "-s", "-c", "20000", "-v"}}) {
      const std::string where = std::string(d.name) + ": " + qortest::typedLine(args) + "\n";
      ProgramRuns runs;
      ChildResult r = runs.runWithoutSleeps(args, alone);
      EXPECT_NE(r.exitCode, 0) << where << r.err;
      expectBounded(runs.applicationLog(), "", where);
    }
    // Beside healthy drives: the listing, and a parallel run of twelve.
    std::vector<std::string> twelve = {drive};
    for (unsigned n = 1; n < 12; ++n) twelve.push_back(sasDrive(n, ""));
    ProgramRuns runs;
    ChildResult listing = runs.runWithoutSleeps({"query", "all", "-v"}, driveSet({twelve[0], twelve[1], twelve[2]}));
    EXPECT_NE(listing.exitCode, 0) << d.name << "\n" << listing.err;
    expectBounded(runs.applicationLog(), "PHYSICALDRIVE0", std::string(d.name) + ": query all\n");
    // A parallel run logs no pauses: each healthy drive passes, and the
    // drive's waits are told once.
    ChildResult parallel = runs.runWithoutSleeps(
        {"osntf", "run", "0,1,2,3,4,5,6,7,8,9,10,11", conf, "-od", work.path()}, driveSet(twelve));
    EXPECT_NE(parallel.exitCode, 0) << d.name << "\n" << parallel.err;
    for (unsigned n = 1; n < 12; ++n)
      EXPECT_NE(parallel.out.find("PHYSICALDRIVE" + std::to_string(n) + ": Command completed successfully"),
                std::string::npos)
          << d.name << "\n"
          << parallel.out << parallel.err;
    const Waits waits = waitsIn(runs.applicationLog());
    EXPECT_EQ(waits.told.count("PHYSICALDRIVE0") != 0 ? waits.told.at("PHYSICALDRIVE0") : 0u, 1u)
        << d.name << ": osntf run\n"
        << runs.applicationLog();
  }
}

// A SAS drive whose INQUIRY stays busy through its spell's bound twice, and
// then answers it UNIT ATTENTION before each busy answer until the run's
// waits for the drive run out, with commands it completes at once between,
// which give nothing back: the last command waits what the two spells left
// of the 120 s (99.5 s). The two ways a command stayed busy are told apart
// on the console and in the JSON and XML documents, a line of spells with
// the longest spell, never a length no spell had.
TEST(ProgramRunWaits, StayedBusyBySpellAndByTheRunsWaitsAreToldApart) {
  std::string faults = R"({"type": "busy", "opcode": "0x12", "times": 11}, )"
                       R"({"type": "busy", "opcode": "0x12", "times": 11, "after": 1})";
  for (int k = 0; k < 40; ++k)
    faults += R"(, {"type": "check_condition", "sense_key": 6, "asc": 41, "opcode": "0x12", "times": 1, "after": 2})"
              R"(, {"type": "busy", "opcode": "0x12", "times": 1, "after": 2})";
  const std::string drive = qortest::driveOn(qortest::Route::Sas, faults);
  ProgramRuns runs;
  ChildResult r = runs.runWithoutSleeps({"query", "0"}, drive);
  EXPECT_NE(r.err.find("PHYSICALDRIVE0: INQUIRY (12h): the drive stayed busy for 10.2 s through every retry, "
                       "answering BUSY (08h) without sense data, 2 times.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("PHYSICALDRIVE0: INQUIRY (12h): the drive stayed busy through every retry, other answers "
                       "between, until the run had waited 120 s for it, answering BUSY (08h) without sense data; the "
                       "command waited 99.5 s, 99.5 s of it busy.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("for 20."), std::string::npos) << r.err;
  ChildResult json = runs.runWithoutSleeps({"query", "0", "-j"}, drive);
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  const rapidjson::Value& stayed = document["Tarvello"]["drive"][0]["drive_events"]["stayed_busy"];
  ASSERT_TRUE(stayed.IsArray()) << json.out;
  ASSERT_EQ(stayed.Size(), 2u) << json.out;
  // A spell is read from the wait clock, which the skipped sleeps move and
  // the time the run takes moves too: at its bound, and within what still
  // reads 10.2 s.
  const auto atTheSpellsBound = [](uint64_t ms) { return ms >= 10230u && ms < 10250u; };
  EXPECT_PRED1(atTheSpellsBound, stayed[0]["busy_for_ms"].GetUint64()) << json.out;
  EXPECT_EQ(stayed[0]["times"].GetUint64(), 2u) << json.out;
  EXPECT_FALSE(stayed[1].HasMember("busy_for_ms")) << json.out;
  // What the two spells, each read on the wait clock, left of the bound.
  const auto leftOfTheBound = [](uint64_t ms) { return ms > 99500u && ms < 99560u; };
  EXPECT_PRED1(leftOfTheBound, stayed[1]["waited_ms"].GetUint64()) << json.out;
  EXPECT_EQ(stayed[1]["busy_ms"].GetUint64(), stayed[1]["waited_ms"].GetUint64()) << json.out;
  ChildResult xml = runs.runWithoutSleeps({"query", "0", "-xml"}, drive);
  static const std::regex spell(R"(<BUSY_FOR_MS>(\d+)</BUSY_FOR_MS>)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xml.out, m, spell)) << xml.out;
  EXPECT_PRED1(atTheSpellsBound, std::stoull(m[1].str())) << xml.out;
  static const std::regex waited(R"(<WAITED_MS>(\d+)</WAITED_MS>)");
  ASSERT_TRUE(std::regex_search(xml.out, m, waited)) << xml.out;
  EXPECT_PRED1(leftOfTheBound, std::stoull(m[1].str())) << xml.out;
}

// A marginal SAS drive: 14 busy spells of 9 s on READ(16), each pair parted
// by a READ(16) it completes, more than 120 s of waits in all: each
// completion gives the run's waits back, and the read test passes, each
// spell waited out. The sleeps pass at once, and their length on the
// drives' clock.
TEST(ProgramRunWaits, ADriveWhoseSpellsACompletionPartsIsWaitedForSpellAfterSpell) {
  std::string faults;
  for (int k = 0; k < 14; ++k)
    faults += std::string(k == 0 ? "" : ", ") + R"({"type": "busy", "seconds": 9, "opcode": "0x88", "after": )" +
              std::to_string(k) + "}";
  ProgramRuns runs;
  ChildResult r = runs.runWithoutWaits({"diagtest", "read", "0", "seq", "-s", "-c", "20000"},
                                       qortest::driveOn(qortest::Route::Sas, faults));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("stayed busy"), std::string::npos) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("not waited for again"), std::string::npos) << r.out << r.err;
  // Each spell met and waited out.
  static const std::regex counted(R"(the drive answered busy (\d+) time\(s\))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, counted)) << r.err;
  EXPECT_GE(std::stoul(m[1].str()), 14u) << r.err;
}

// A SAS drive whose READ(16) a read test is stopped in the middle of
// waiting for, after a number of pauses passed at once: the run tells the
// waits so far, their bound, what was sent and how often each way it was
// answered, as the drive's journal has it, no part larger than its whole.
// UNIT ATTENTION before each busy answer, for ever, stopped in the eleventh
// pause (10.23 s of waits before it); becoming ready 4 times, then busy,
// stopped in the thirteenth (6.3 s before it).
TEST(ProgramRunWaits, StoppedInABusyWaitTheRunTellsItsWaitsAndBound) {
  struct Case {
    const char* name;
    std::string faults;
    const char* pausesBefore;
    std::string told;  // the line, its figure of waits as (\d+\.\d)
    double fromS, toS;
  };
  std::string unitAttentions;
  for (int k = 0; k < 100; ++k)
    unitAttentions += std::string(k == 0 ? "" : ", ") +
                      R"({"type": "check_condition", "sense_key": 6, "asc": 41, "opcode": "0x88", "times": 1}, )" +
                      R"({"type": "busy", "opcode": "0x88", "times": 1})";
  const Case cases[] = {
      {"UNIT ATTENTION before each busy answer", unitAttentions, "10",
       R"(PHYSICALDRIVE0: the run was waiting for the busy drive: (\d+\.\d) s of at most 120 s; READ\(16\) \(88h\) was )"
       R"(sent 22 time\(s\), answered busy 11 time\(s\), otherwise 11 time\(s\)\.\n)",
       10.2, 20.5},
      {"becoming ready 4 times, then busy",
       std::string("{") + kNotReady + R"(, "opcode": "0x88", "times": 4}, {"type": "busy", "opcode": "0x88"})", "12",
       R"(PHYSICALDRIVE0: the run was waiting for the busy drive: (\d+\.\d) s of at most 120 s; READ\(16\) \(88h\) was )"
       R"(sent 13 time\(s\), answered busy 9 time\(s\), becoming ready 4 time\(s\)\.\n)",
       6.3, 8.9},
  };
  for (const Case& c : cases) {
    qortest::TempDir work;
    const std::string drives = work.path() + "/drives.json", journal = work.path() + "/journal";
    std::ofstream(drives) << qortest::driveOn(qortest::Route::Sas, c.faults);
    const std::string hold = work.path() + "/hold", paused = work.path() + "/paused";
    std::ofstream(hold) << "";
    qortest::EnvList env = qortest::withoutSleeps(hold, work.path() + "/never", paused);
    env.insert(env.end(), {{"QORDEX_VIRTUAL_DRIVES", drives},
                           {"programdata", work.path()},
                           {"QORDEX_VIRTUAL_JOURNAL", journal},
                           {"QORDEX_TEST_PAUSE_AFTER", c.pausesBefore}});
    qortest::ChildProcess child(
        qortest::programBody({"diagtest", "read", "0", "seq", "-s", "-c", "20000"}, env, work.path()));
    for (int waited = 0; waited < 6000 && !std::filesystem::exists(paused); ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(paused)) << c.name << ": never paused";
    ::kill(child.pid(), SIGINT);
    ChildResult r = child.wait();
    EXPECT_EQ(r.exitCode, 130) << c.name << "\n" << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex(c.told))) << c.name << "\n" << r.err;
    const double waited = std::strtod(m[1].str().c_str(), nullptr);
    EXPECT_GE(waited, c.fromS) << c.name << "\n" << r.err;
    EXPECT_LE(waited, c.toS) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err.find(" of them)"), std::string::npos) << c.name << "\n" << r.err;
    // The sends told are those the drive received.
    size_t reads = 0;
    for (const qortest::DriveCommand& sent : qortest::readDriveJournal(journal)) reads += sent.opcode() == 0x88;
    EXPECT_NE(m[0].str().find("sent " + std::to_string(reads) + " time(s)"), std::string::npos)
        << c.name << ": the journal holds " << reads << " READ(16)\n"
        << r.err;
  }
}

// A SAS drive that answers one command NOT READY, initializing command
// required (02/04/02), and BUSY in turn, 200 times each: the unit is started
// once for the command, which is then refused as not ready when it finds the
// unit stopped again, its waits and sends well within their bounds. So for
// READ CAPACITY(16) in the listing (the drive then not "Ready") and for
// READ(16) in a read test, however often the drive answers so.
TEST(ProgramRunWaits, AUnitThatStopsAgainIsStartedOnceForACommand) {
  struct Case {
    const char* name;
    const char* opcode;
    std::vector<std::string> args;
    int exitCode;
    std::string said;  // on the console
  };
  const Case cases[] = {
      {"READ CAPACITY(16)", "0x9E", {"query", "all", "-v"}, 0,
       "PHYSICALDRIVE0    Not ready   RP05      RQ45PKT1200"},
      {"READ(16)", "0x88", {"diagtest", "read", "0", "seq", "-s", "-c", "2000", "-v"}, 135,
       "PHYSICALDRIVE0: Read operation stopped at LBA 0x0000000000: the drive is not ready (ASC 04h, ASCQ 02h).\n"},
  };
  for (const Case& c : cases) {
    std::string faults;
    for (int k = 0; k < 200; ++k)
      faults += std::string(k == 0 ? "" : ", ") +
                R"({"type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 2, "times": 1, "opcode": ")" +
                c.opcode + R"("}, {"type": "busy", "times": 1, "opcode": ")" + c.opcode + R"("})";
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(c.args, driveSet({sasDrive(0, faults)}));
    const std::string where = std::string(c.name) + "\n" + r.out + r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << where;
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << where;
    // The listing sends READ CAPACITY(16) twice (its open and its probe),
    // the read test READ(16) once here: one start each.
    const uint8_t opcode = uint8_t(std::stoul(c.opcode, nullptr, 16));
    size_t sends = 0, starts = 0;
    for (const qortest::DriveCommand& sent : runs.lastCommands()) {
      sends += sent.opcode() == opcode;
      starts += sent.opcode() == 0x1B;
    }
    const size_t commands = opcode == 0x9E ? 2 : 1;
    EXPECT_EQ(starts, commands) << where;
    EXPECT_LE(sends, commands * DezozuDevlib::kQorMaxSends) << where;
    uint64_t paused = 0;
    for (const auto& [drive, ms] : waitsIn(runs.applicationLog()).paused) paused += ms;
    EXPECT_LE(paused, kBoundMs) << where;
  }
}

// A SAS drive that answers READ CAPACITY(16) becoming ready for good while
// TEST UNIT READY completes, and the reverse: the completions met no wait
// and give the waits nothing back, so each run waits 120 s for the drive in
// all (the quick suite, the listing, the health check).
TEST(ProgramRunWaits, ACompletionThatMetNoWaitGivesNothingBack) {
  struct Variant {
    const char* name;
    const char* neverReady;  // the command answered becoming ready for good
  };
  const Variant variants[] = {{"READ CAPACITY(16) never ready", "0x9E"}, {"TEST UNIT READY never ready", "0x00"}};
  for (const Variant& v : variants) {
    const std::string drive =
        sasDrive(0, std::string("{") + kNotReady + R"(, "opcode": ")" + v.neverReady + R"("})");
    // The listing passes: -log keeps its log.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"diagtest", "quick", "0", "-v"},
                                                 {"query", "all", "-v", "-log"},
                                                 {"analyze", "drivehealth", "0", "-v"}}) {
      const std::string where = std::string(v.name) + ": " + qortest::typedLine(args) + "\n";
      ProgramRuns runs;
      ChildResult r = runs.runWithoutSleeps(args, driveSet({drive}));
      // A listing names the drive on its lines, a run on one drive not.
      uint64_t paused = 0;
      for (const auto& [drive, ms] : waitsIn(runs.applicationLog()).paused) paused += ms;
      EXPECT_EQ(paused, kBoundMs) << where << r.out << r.err;
      EXPECT_EQ(r.err.find("became ready"), std::string::npos) << where << r.err;
    }
  }
}

// A SAS drive that answers LOG SENSE becoming ready 30 times (107.8 s of
// waits) before it completes it, completes the next, then answers becoming
// ready 10 times more: each wait ended in a completion, which gave the
// drive's waits back, and smart info passes, the drive told to have become
// ready both times.
TEST(ProgramRunWaits, AWaitThatEndsInACompletionGivesTheWaitsBack) {
  const std::string faults = std::string("{") + kNotReady + R"(, "opcode": "0x4D", "times": 30}, {)" + kNotReady +
                             R"(, "opcode": "0x4D", "times": 10, "after": 2})";
  ProgramRuns runs;
  ChildResult r = runs.runWithoutSleeps({"smart", "info", "0"}, driveSet({sasDrive(0, faults)}));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("PHYSICALDRIVE0:   LOG SENSE (4Dh) waited 135.5 s in all, 2 times: the drive became ready.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("PHYSICALDRIVE0: the drive was becoming ready; its commands waited 135.5 s for it in all.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("did not become ready"), std::string::npos) << r.err;
  // Told while it lasted, once a wait: the first given back, the second
  // told anew.
  EXPECT_EQ(qortest::occurrences(r.err, "the drive is becoming ready; waiting for it for at most 120 s."), 2u)
      << r.err;
}

}  // namespace
