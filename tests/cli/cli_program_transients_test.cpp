// One failure that does not repeat, through the built program: on SAS, SATA
// and SATA behind a SAS adapter (SAT), a drive healthy but for one event
// passes every IO test, every suite step and every command, shows the event
// as a transient, and lists no LBA; a drive that refuses for a reason it
// gives is named, and one whose blocks fail each time still has them listed.
// The program's sleeps pass at once (countdowns, busy pauses), and runs go
// on side by side.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testutil/child_process.h"
#include "testutil/osl_seams.h"
#include "testutil/program_runs.h"
#include "testutil/route_drives.h"
#include "testutil/temp_dir.h"
#include "testutil/under_way.h"

namespace {

using qortest::ChildResult;
using qortest::occurrences;
using qortest::ProgramRuns;
using qortest::Route;
using qortest::driveOn;
using qortest::routeName;

// Runs each job, a few at once (most of a run's time is the program's own
// start and its drive's answers).
void runSideBySide(const std::vector<std::function<void()>>& jobs) {
  constexpr size_t kAtOnce = 8;
  std::mutex mutex;
  size_t next = 0;
  auto worker = [&] {
    for (;;) {
      size_t mine = 0;
      {
        std::lock_guard<std::mutex> guard(mutex);
        if (next == jobs.size()) return;
        mine = next++;
      }
      jobs[mine]();
    }
  };
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::min(kAtOnce, jobs.size()); ++i) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
}

// What fails once: its fault keys, and the routes it is had on.
struct Event {
  const char* name;
  std::string keys;
  std::vector<Route> routes;
};
const std::vector<Event>& events() {
  static const std::vector<Event> kEvents = {
      {"timeout", R"("type": "ioctl_failure", "os_error": 110)", {Route::Sas, Route::Sata, Route::Sat}},
      {"EIO", R"("type": "ioctl_failure", "os_error": 5)", {Route::Sas, Route::Sata, Route::Sat}},
      {"EBUSY", R"("type": "ioctl_failure", "os_error": 16)", {Route::Sas, Route::Sata, Route::Sat}},
      {"ABORTED COMMAND", R"("type": "check_condition", "sense_key": 11)", {Route::Sas, Route::Sat}},
      {"MEDIUM ERROR", R"("type": "check_condition", "sense_key": 3, "asc": 17)", {Route::Sas}},
      {"ICRC ABRT", R"("type": "ata_error", "status": "0x51", "error": "0x84")", {Route::Sata, Route::Sat}},
      {"UNC", R"("type": "ata_error", "status": "0x51", "error": "0x40")", {Route::Sata, Route::Sat}},
  };
  return kEvents;
}

// The fault of event on a command (SCSI operation code on SAS, ATA command
// otherwise; a SAT translator's own answers go to its ATA PASS-THROUGH),
// firing once after the given commands of that kind.
std::string faultOn(Route route, const Event& event, uint8_t scsi, uint8_t ata, unsigned after) {
  char filter[64];
  if (route == Route::Sas)
    std::snprintf(filter, sizeof filter, R"("opcode": "0x%02X")", scsi);
  else if (route == Route::Sat && event.keys.find("check_condition") != std::string::npos)
    std::snprintf(filter, sizeof filter, R"("ata_command": "0x%02X", "opcode": "0x85")", ata);
  else
    std::snprintf(filter, sizeof filter, R"("ata_command": "0x%02X")", ata);
  return "{" + event.keys + ", " + filter + R"(, "after": )" + std::to_string(after) + R"(, "times": 1})";
}

// The IO tests by the command that fails once: READ(16) and READ DMA EXT,
// WRITE(16) and WRITE DMA EXT, VERIFY(16) and READ VERIFY SECTORS EXT; a
// write test with -ver through a write and through its read-back.
struct IoTest {
  const char* name;
  std::vector<std::string> args;
  uint8_t scsi, ata;
};
const IoTest kIoTests[] = {
    {"read", {"diagtest", "read", "0", "seq", "-s"}, 0x88, 0x25},
    {"write", {"diagtest", "write", "0", "seq", "-s", "-f", "-p", "a5"}, 0x8A, 0x35},
    {"write -ver", {"diagtest", "write", "0", "seq", "-s", "-f", "-p", "a5", "-ver"}, 0x8A, 0x35},
    {"write -ver read-back", {"diagtest", "write", "0", "seq", "-s", "-f", "-p", "a5", "-ver"}, 0x88, 0x25},
    {"verify", {"diagtest", "lbatest", "0", "seq", "-s"}, 0x8F, 0x42},
};

const char* const kListed = "operation failed on following LBA(s)";

// How many commands of a code the drive received in the last run: SCSI
// operation codes on SAS, ATA commands (native, or carried by an ATA
// PASS-THROUGH) otherwise.
size_t sentOf(const ProgramRuns& runs, Route route, uint8_t scsi, uint8_t ata) {
  size_t n = 0;
  for (const qortest::DriveCommand& c : runs.lastCommands()) {
    const bool passThrough = c.opcode() == 0x85 && c.cdb.size() == 16;
    const uint8_t code = route == Route::Sas ? c.opcode() : !c.taskfile.empty() ? c.ataCommand()
                                                         : passThrough        ? c.cdb[14]
                                                                              : 0;
    n += code == (route == Route::Sas ? scsi : ata);
  }
  return n;
}

// The "<label> LBA count" of the statistics in a run log; 0 when missing.
uint64_t lbaCountIn(const std::string& log, const std::string& label) {
  const size_t at = log.find(label + " LBA count ");
  const size_t colon = log.find(':', at);
  return at == std::string::npos || colon == std::string::npos ? 0 : std::stoull(log.substr(colon + 1));
}
const char* passLabel(const IoTest& test) {
  return test.scsi == 0x88 ? "Read" : test.scsi == 0x8A ? "Write" : "LBA verification";
}
// How the transient's line names the command that failed.
const char* commandNamed(const IoTest& test) {
  return test.scsi == 0x88 ? "), a read: " : test.scsi == 0x8A ? "), a write: " : "), a verify: ";
}

// Every IO test, on every route, for transfers of many blocks and of one,
// through one failure of each kind that does not repeat: it covers its
// whole range, passes, shows the transient on the console with its LBA, the
// command and what failed, and lists no LBA. A write test writes its pattern
// in the failed transfer's search too, and with -ver reads back every block.
TEST(ProgramTransients, IoTestsPassThroughOneFailureThatDoesNotRepeat) {
  struct Size {
    const char* count;
    const char* blocks;  // "" for the drive's own transfer length
  };
  const Size sizes[] = {{"2000", ""}, {"200", "1"}};
  std::vector<std::function<void()>> jobs;
  for (const IoTest& test : kIoTests)
    for (const Event& event : events())
      for (Route route : event.routes)
        for (const Size& size : sizes)
          jobs.push_back([&test, &event, route, size] {
            std::vector<std::string> args = test.args;
            args.insert(args.end(), {"-c", size.count});
            if (*size.blocks != '\0') args.insert(args.end(), {"-b", size.blocks});
            const std::string where = std::string(test.name) + ", " + event.name + ", " + routeName(route) +
                                      (*size.blocks != '\0' ? ", one block a transfer" : "");
            ProgramRuns runs;
            ChildResult r = runs.runWithoutSleeps(args, driveOn(route, faultOn(route, event, test.scsi, test.ata, 3)));
            EXPECT_EQ(r.exitCode, 0) << where << "\n" << r.out << r.err;
            EXPECT_EQ(occurrences(r.err, ": 1 transient failure(s)"), 1u) << where << "\n" << r.err;
            EXPECT_EQ(occurrences(r.err, "PHYSICALDRIVE0:   LBA 0x0000000"), 1u) << where << "\n" << r.err;
            EXPECT_EQ(occurrences(r.err, commandNamed(test)), 1u) << where << "\n" << r.err;
            const std::string log = runs.applicationLog();
            EXPECT_EQ(log.find(kListed), std::string::npos) << where << "\n" << log;
            const uint64_t covered = std::stoull(size.count);
            EXPECT_EQ(lbaCountIn(log, passLabel(test)), covered) << where << "\n" << log;
            if (test.args.back() == "-ver") {
              EXPECT_EQ(lbaCountIn(log, "Read"), covered) << where << "\n" << log;
            }
          });
  runSideBySide(jobs);
}

// A write test through one write the drive fails with ABORTED COMMAND: its
// search writes the pattern, every block is read back, and the next run
// reads the pattern from all of them.
TEST(ProgramTransients, WriteSearchedWritesItsPatternEverywhere) {
  const Event aborted = events()[3];
  for (Route route : {Route::Sas, Route::Sat}) {
    ProgramRuns runs;
    const std::string drive = driveOn(route, faultOn(route, aborted, 0x8A, 0x35, 10));
    ChildResult written = runs.runWithoutSleeps(
        {"diagtest", "write", "0", "seq", "-s", "-f", "-p", "a5", "-ver", "-c", "20000"}, drive);
    EXPECT_EQ(written.exitCode, 0) << routeName(route) << "\n" << written.err;
    EXPECT_EQ(lbaCountIn(runs.applicationLog(), "Read"), 20000u) << runs.applicationLog();
    ChildResult read =
        runs.runWithoutSleeps({"diagtest", "read", "0", "seq", "-s", "-p", "a5", "-ver", "-c", "20000"}, drive);
    EXPECT_EQ(read.exitCode, 0) << routeName(route) << "\n" << read.err;
  }
}

// The on-site NTF configuration osntf writes.
std::string fullConfiguration(const std::string& folder) {
  ProgramRuns gen;
  qortest::TempDir out;
  ChildResult made = gen.run({"osntf", "genfile", "full", "-od", out.path()});
  EXPECT_EQ(made.exitCode, 0) << made.out << made.err;
  const std::string path = folder + "/full.json";
  std::ofstream(path) << (out.entries().empty() ? "" : qortest::readFile(out.path() + "/" + out.entries()[0]));
  return path;
}

// A run in a forked child of this program whose clock moves a second each
// time it is read, so that the timed steps of a suite (random reads of some
// minutes, a self-test) end without the test waiting for them. Such runs go
// one at a time: the child goes on in this process's image.
ChildResult runTimed(ProgramRuns& runs, const std::vector<std::string>& args, const std::string& drives) {
  return runs.runWithoutWaits(args, drives, "", [] { new QorTest::SteppingClock(1); });
}

// Each suite through one failure that does not repeat, on every route, in
// its IO steps (a whole transfer, and the one-block reads of the random read
// test) and in the commands that only read (IDENTIFY, SMART, READ LOG EXT,
// LOG SENSE): every step passes, the suite goes on, and the transient is
// shown under its step (on-site NTF: under its progress line). The quick
// and standard suites are the built program; the suites with timed steps
// run on a moving clock. The standard and extended suites, which write and
// seek some ten thousand times, take the routes in turn.
TEST(ProgramTransients, SuitesPassThroughOneFailureThatDoesNotRepeat) {
  qortest::TempDir work;
  const std::string conf = fullConfiguration(work.path());
  const Event& timeout = events()[0];
  const Event& aborted = events()[3];
  const Event& unc = events()[6];
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Route route;
    std::string fault;
    bool shown;  // the transient is shown on the console; else the command is seen sent once more
    bool timed;
    uint8_t scsi = 0, ata = 0;  // the command that fails once
  };
  const std::vector<std::string> standard = {"diagtest", "standard", "0", "-c", "20000", "-w", "-s"};
  const std::vector<std::string> extended = {"diagtest", "extended", "0", "-c", "20000", "-w", "-s"};
  const std::vector<std::string> ntf = {"diagtest", "ntf", "0", "-c", "1", "-r", "1"};
  const std::vector<std::string> osntf = {"osntf", "run", "0", conf, "-od", work.path(), "-w"};
  std::vector<Case> cases;
  for (Route route : {Route::Sas, Route::Sata, Route::Sat}) {
    const std::string r = routeName(route);
    const Event& answered = route == Route::Sas ? aborted : unc;
    cases.push_back({"quick, IDENTIFY/INQUIRY " + r, {"diagtest", "quick", "0"}, route,
                     faultOn(route, timeout, 0x12, 0xEC, 2), false, false, 0x12, 0xEC});
    cases.push_back({"quick, SMART/LOG SENSE " + r, {"diagtest", "quick", "0"}, route,
                     faultOn(route, timeout, 0x4D, 0xB0, 1), false, false, 0x4D, 0xB0});
    cases.push_back({"ntf, read " + r, ntf, route, faultOn(route, answered, 0x88, 0x25, 20), true, true});
    cases.push_back({"osntf, verify " + r, osntf, route, faultOn(route, timeout, 0x8F, 0x42, 20), true, true});
  }
  cases.push_back({"standard, read SAS", standard, Route::Sas, faultOn(Route::Sas, timeout, 0x88, 0x25, 20), true,
                   false});
  cases.push_back({"standard, one-block read SATA", standard, Route::Sata,
                   faultOn(Route::Sata, unc, 0x88, 0x25, 120), true, false});
  cases.push_back({"standard, one-block read SAS", standard, Route::Sas,
                   faultOn(Route::Sas, aborted, 0x88, 0x25, 120), true, false});
  cases.push_back({"standard, write SAT", standard, Route::Sat, faultOn(Route::Sat, timeout, 0x8A, 0x35, 20), true,
                   false});
  cases.push_back({"extended, read SATA", extended, Route::Sata, faultOn(Route::Sata, timeout, 0x88, 0x25, 20),
                   true, true});
  cases.push_back({"quick, READ LOG EXT SATA", {"diagtest", "quick", "0"}, Route::Sata,
                   faultOn(Route::Sata, timeout, 0, 0x2F, 2), false, false, 0, 0x2F});
  auto check = [](const Case& c, ProgramRuns& runs, const ChildResult& r) {
    EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.find("- Failed"), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_EQ(runs.applicationLog().find(": FAIL"), std::string::npos) << c.name << "\n" << runs.applicationLog();
    if (c.shown) {
      EXPECT_EQ(occurrences(r.out, "1 transient failure(s)"), 1u) << c.name << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find(kListed), std::string::npos) << c.name << "\n" << r.out;
  };
  std::vector<std::function<void()>> jobs;
  for (const Case& c : cases)
    if (!c.timed)
      jobs.push_back([&c, &check] {
        ProgramRuns runs;
        check(c, runs, runs.runWithoutSleeps(c.args, driveOn(c.route, c.fault)));
        if (c.shown) return;
        const size_t faulted = sentOf(runs, c.route, c.scsi, c.ata);
        ProgramRuns clean;
        clean.runWithoutSleeps(c.args, driveOn(c.route, ""));
        EXPECT_EQ(faulted, sentOf(clean, c.route, c.scsi, c.ata) + 1) << c.name << ": sent once more";
      });
  runSideBySide(jobs);
  for (const Case& c : cases)
    if (c.timed) {
      ProgramRuns runs;
      check(c, runs, runTimed(runs, c.args, driveOn(c.route, c.fault)));
    }
}

// The drive health check through one command that goes unanswered once:
// IDENTIFY, SMART and READ LOG EXT (its internal-log pages too) of a SATA
// drive, INQUIRY, MODE SENSE, READ DEFECT DATA and the internal-log read
// (FEh) of a SAS drive, the first, a middle and the last of each the check
// sends: the same judgement of every criterion as on the drive without the
// fault, and the command sent once more.
TEST(ProgramTransients, DriveHealthPassesThroughOneUnansweredCommand) {
  struct Drive {
    Route route;
    std::string description;  // up to its faults' list
    std::vector<uint8_t> codes;
  };
  const Drive drives[] = {
      {Route::Sata, R"({"drives": [{"type": "sata", "model": "RQ45TKT1200", "serial": "86SATA0002",
          "firmware": "RT05A020", "lba_count": 2000000, "internal_log_area1": 5, "faults": [)",
       {0xEC, 0xB0, 0x2F}},
      {Route::Sas, R"({"drives": [{"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00003",
          "firmware": "RP05", "lba_count": 2000000, "internal_log_sas": 11, "faults": [)",
       {0x12, 0x5A, 0xB7, 0xFE}},
  };
  // The check's table, which the drive's own values decide.
  auto table = [](const std::string& out) {
    const size_t from = out.find("Drive Health Result for ");
    return from == std::string::npos ? std::string() : out.substr(from, out.find("Result file", from) - from);
  };
  auto check = [](ProgramRuns& runs, const std::string& drive) {
    qortest::TempDir out;
    return runs.run({"analyze", "drivehealth", "0", "-od", out.path()}, drive);
  };
  for (const Drive& d : drives) {
    ProgramRuns clean;
    ChildResult r = check(clean, d.description + "]}]}");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string expected = table(r.out);
    ASSERT_FALSE(expected.empty()) << r.out;
    std::vector<std::function<void()>> jobs;
    for (uint8_t code : d.codes) {
      const size_t sent = sentOf(clean, d.route, code, code);
      ASSERT_NE(sent, 0u) << routeName(d.route) << " " << int(code);
      for (size_t after : {size_t(0), sent / 2, sent - 1})
        jobs.push_back([&, code, after, sent] {
          char fault[128];
          std::snprintf(fault, sizeof fault, R"({"type": "ioctl_failure", "os_error": 110, "%s": "0x%02X", )"
                        R"("after": %zu, "times": 1}]}]})",
                        d.route == Route::Sas ? "opcode" : "ata_command", code, after);
          const std::string where = std::string(routeName(d.route)) + " " + std::to_string(code) + " after " +
                                    std::to_string(after);
          ProgramRuns runs;
          ChildResult faulted = check(runs, d.description + fault);
          EXPECT_EQ(faulted.exitCode, 0) << where << "\n" << faulted.out << faulted.err;
          EXPECT_EQ(table(faulted.out), expected) << where;
          EXPECT_EQ(sentOf(runs, d.route, code, code), sent + 1) << where << ": sent once more";
        });
    }
    runSideBySide(jobs);
  }
}

// BUSY answers waited out are counted on the console; a drive reserved by
// another host, or answering a bare status for good, is named so, with no
// LBA listed; a drive whose blocks fail each time still has them listed.
TEST(ProgramTransients, BusyCountedRefusalsNamedBadBlocksListed) {
  // Fault i fires on the 2i-th read: five reads answered busy once each.
  std::string busyEveryFew;
  for (unsigned i = 0; i < 5; ++i)
    busyEveryFew += std::string(i != 0 ? ", " : "") +
                    R"({"type": "status", "status": 8, "opcode": "0x88", "times": 1, "after": )" +
                    std::to_string(i) + "}";
  struct Case {
    const char* name;
    std::string drive;
    int exitCode;
    std::string console;
    bool listed;
  };
  const std::string reserved = R"({"type": "status", "status": 24, "after": 3, "times": 0, )";
  const std::string aborted = R"({"type": "status", "status": 64, "after": 3, "times": 0, )";
  const Case cases[] = {
      {"SAS busy five times", driveOn(Route::Sas, busyEveryFew), 0,
       "PHYSICALDRIVE0: Read operation: the drive answered busy 5 time(s)", false},
      {"SATA busy once",
       driveOn(Route::Sata, R"({"type": "status", "status": 8, "ata_command": "0x25", "after": 3, "times": 1})"), 0,
       "PHYSICALDRIVE0: Read operation: the drive answered busy 1 time(s)", false},
      {"SAS reserved", driveOn(Route::Sas, reserved + R"("opcode": "0x88"})"), 135,
       "PHYSICALDRIVE0: Read operation stopped at LBA 0x0000000300: the drive is reserved by another host.", false},
      {"SATA reserved", driveOn(Route::Sata, reserved + R"("ata_command": "0x25"})"), 135,
       "PHYSICALDRIVE0: Read operation stopped at LBA 0x0000000300: the drive is reserved by another host.", false},
      {"SAT task aborted", driveOn(Route::Sat, aborted + R"("ata_command": "0x25"})"), 135,
       "stopped at LBA 0x0000000300: the drive answered TASK ABORTED (40h) without sense data, also when asked "
       "once more.",
       false},
      {"SAS bad blocks", driveOn(Route::Sas, "", R"(, "medium_errors": [1000, 1500])"), 135, "", true},
      {"SATA bad block, one block a transfer", driveOn(Route::Sata, "", R"(, "medium_errors": [150])"), 135, "",
       true},
  };
  for (const Case& c : cases) {
    ProgramRuns runs;
    const bool oneBlock = std::string(c.name).find("one block") != std::string::npos;
    const std::vector<std::string> args = {"diagtest", "read", "0",  "seq", "-s", "-c", oneBlock ? "200" : "2000",
                                           "-b",       oneBlock ? "1" : "256"};
    ChildResult r = runs.runWithoutSleeps(args, c.drive);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
    if (!c.console.empty()) {
      EXPECT_NE(r.err.find(c.console), std::string::npos) << c.name << "\n" << r.err;
    }
    const std::string log = runs.applicationLog();
    EXPECT_EQ(log.find(kListed) != std::string::npos, c.listed) << c.name << "\n" << log;
    EXPECT_EQ(r.err.find("transient"), std::string::npos) << c.name << "\n" << r.err;
  }
}

// The suites' documents carry what the drive did to a step: its transients
// one by one and its BUSY answers waited out, in JSON and in XML.
TEST(ProgramTransients, SuiteDocumentsCarryTransientsAndBusyRetries) {
  const std::string faults = R"({"type": "ioctl_failure", "os_error": 110, "opcode": "0x88", "after": 20, "times": 1},
      {"type": "status", "status": 8, "opcode": "0x88", "after": 30, "times": 1})";
  for (const char* format : {"-j", "-xml"}) {
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps({"diagtest", "standard", "0", "-c", "20000", "-s", format},
                                          driveOn(Route::Sas, faults));
    EXPECT_EQ(r.exitCode, 0) << format << "\n" << r.err;
    const bool json = format[1] == 'j';
    const size_t step = r.out.find(json ? "\"random_read_test\": {" : "<RANDOM_READ_TEST>");
    ASSERT_NE(step, std::string::npos) << r.out;
    const size_t end = r.out.find(json ? "\"random_write_test\"" : "</RANDOM_READ_TEST>", step);
    const std::string item = r.out.substr(step, end - step);
    for (const char* key : {"transient_failures", "busy_retries"}) {
      std::string name = key;
      if (!json)
        for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_NE(item.find(json ? "\"" + name + "\": 1" : "<" + name + ">1<"), std::string::npos)
          << format << " " << key << "\n" << item;
    }
    EXPECT_NE(item.find(json ? "\"failure\": \"no answer\"" : "<FAILURE>no answer<"), std::string::npos)
        << format << "\n" << item;
  }
}

// A SATA drive whose sanitize a run started and the operator stopped
// following (Ctrl+C once the drive took it), on a SATA port and behind a
// translating SAS adapter (whose START STOP UNIT the sanitizing drive
// refuses): the next runs open the drive as it is and name the sanitize
// with the drive. The status command shows it; a read test ends at its
// first transfer with no LBA listed; a write test, a suite that may write,
// a second sanitize, a security erase, a media cache initialisation and the
// uncorrectable commands are refused before their countdown, with their own
// status; a SMART read and a suite, which spins the drive up first, say why
// they failed. Each run names the sanitize once.
TEST(ProgramTransients, SanitizeUnderWayIsNamedBeforeAnyCountdown) {
  for (const char* attach : {"sata", "sas"}) {
    SCOPED_TRACE(attach);
    const bool sat = std::string(attach) == "sas";
    qortest::TempDir data, work;
    const std::string drives = work.path() + "/drives.json";
    std::ofstream(drives) << R"({"drives": [{"type": "sata", "attach": ")" << attach
                          << R"(", "model": "RQ45TKT1200", "serial": "86SATA0106",
        "firmware": "RT05A020", "lba_count": 1000000,
        "identify_words": {"59": "0xF110", "82": 28779, "89": 3, "90": 5, "128": 33},
        "sanitize_steps": 1000, "media_cache_usage": 10}]})";
    qortest::EnvList env = qortest::withoutSleeps("", "");
    env.insert(env.end(), {{"QORDEX_VIRTUAL_DRIVES", drives}, {"programdata", data.path()}});
    const std::string state = data.path() + "/vorlane/QORDEX/simulated_drives_state.json";
    ASSERT_EQ(qortest::stopOnceUnderWay({"secerase", "0", "-st", "block", "-s"}, env, state).exitCode, 130);

    ChildResult status = qortest::runProgram({"ststatus", "0"}, env);
    EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
    EXPECT_NE(status.out.find("Active:     Ongoing"), std::string::npos) << status.out << status.err;

    const std::string named = "a sanitize is under way on the drive";
    struct Case {
      std::vector<std::string> args;
      int exitCode;
    };
    const Case cases[] = {
        {{"diagtest", "read", "0", "seq", "-s", "-c", "1000"}, 135},
        {{"diagtest", "write", "0", "seq", "-s", "-f", "-c", "100"}, 136},
        {{"secerase", "0", "-st", "crypto", "-s"}, 191},
        {{"secerase", "0", "-pwd", "pass1234", "-s"}, 69},
        {{"diagtest", "standard", "0", "-s", "-w", "-c", "1000"}, 136},
        {{"mediacache", "init", "0", "-f"}, 103},
        {{"uncorrect", "write", "0", "0x100000", "1"}, 1},
        {{"uncorrect", "recover", "0", "0x100000", "1"}, 136},
        {{"smart", "info", "0"}, 39},
        // The suite's spin-up is refused: START STOP UNIT behind the
        // adapter, IDLE on the port.
        {{"diagtest", "quick", "0"}, sat ? 139 : 141},
    };
    for (const Case& c : cases) {
      const std::string where = qortest::typedLine(c.args);
      ChildResult r = qortest::runProgram(c.args, env);
      EXPECT_EQ(r.exitCode, c.exitCode) << where << "\n" << r.out << r.err;
      // Named once where it was met; a command without a status of its own
      // for the state (1) names it in its closing status as well.
      EXPECT_EQ(occurrences(r.out + r.err, named), c.exitCode == 1 ? 2u : 1u)
          << where << ": named, once\n" << r.out << r.err;
      EXPECT_EQ(r.err.find("Critical: :"), std::string::npos) << where << "\n" << r.err;
      EXPECT_EQ(r.out.find("Application will wait"), std::string::npos) << where << "\n" << r.out;
      EXPECT_EQ(r.out.find(kListed), std::string::npos) << where << "\n" << r.out;
    }
    ChildResult read = qortest::runProgram({"diagtest", "read", "0", "seq", "-s", "-c", "1000"}, env);
    EXPECT_NE(read.err.find("Read operation stopped at LBA 0x0000000000: " + named + "."), std::string::npos)
        << read.err;
  }
}

}  // namespace
