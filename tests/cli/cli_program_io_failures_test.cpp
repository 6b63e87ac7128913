// The built program's IO tests against drives that fail: one that vanishes
// part-way or stays busy, one whose every read fails, one that is
// formatting, and drives that fail once and then answer as before. A drive
// that is gone ends the run soon, with the test's own code, and the run says
// what it cut short; one event after which the drive answers leaves the test
// covering its whole range, and passing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil/program_runs.h"

namespace {

using qortest::ChildResult;
using qortest::occurrences;
using qortest::ProgramRuns;

// A SATA drive of 15.6 G blocks, and the same with faults.
std::string sataDrive(const std::string& faults = "") {
  return R"({"drives": [{"type": "sata", "model": "RQ44THT800", "serial": "96SATA0001", "firmware": "RT04A010",
             "lba_count": 15628053168)" +
         (faults.empty() ? "" : R"(, "faults": [)" + faults + "]") + "}]}";
}

const std::vector<std::string> kRead = {"diagtest", "read", "0", "seq", "-s", "-c", "1000000"};

// The drive commands of the read on a healthy drive.
size_t healthyCommands() {
  ProgramRuns runs;
  ChildResult r = runs.runWithoutSleeps(kRead, sataDrive());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return runs.lastCommands().size();
}

TEST(ProgramIoFailures, DriveThatVanishesEndsTheReadTest) {
  const size_t healthy = healthyCommands();
  ProgramRuns runs;
  ChildResult r = runs.runWithoutSleeps(
      kRead, sataDrive(R"({"type": "ioctl_failure", "os_error": 19, "after": 400, "times": 0})"));
  EXPECT_EQ(r.exitCode, 135) << r.out << r.err;
  EXPECT_LE(runs.lastCommands().size(), 2 * healthy);
  const std::string line = "PHYSICALDRIVE0: Read operation stopped at LBA 0x";
  const std::string stopped = ": the drive stopped answering.\n";
  EXPECT_EQ(occurrences(r.err, line), 1u) << r.err;
  EXPECT_EQ(occurrences(r.err, stopped), 1u) << r.err;
  const std::string log = runs.applicationLog();
  EXPECT_EQ(occurrences(log, line), 1u) << log;
  EXPECT_EQ(occurrences(log, stopped), 1u) << log;
  // Where the drive vanished is no failing block.
  EXPECT_EQ(log.find("operation failed on following LBA(s)"), std::string::npos) << log;
}

TEST(ProgramIoFailures, DriveWhoseReadsAllFailIsListedWithinTheBound) {
  const size_t healthy = healthyCommands();
  ProgramRuns runs;
  ChildResult r = runs.runWithoutSleeps(
      kRead, sataDrive(R"({"type": "ata_error", "ata_command": "0x25", "after": 300, "times": 0, "status": "0x51",
                           "error": "0x40"})"));
  EXPECT_EQ(r.exitCode, 135) << r.out << r.err;
  EXPECT_LE(runs.lastCommands().size(), 10 * healthy);
  const std::string log = runs.applicationLog();
  const size_t total = log.find("Total: ");
  ASSERT_NE(total, std::string::npos) << log;
  EXPECT_LE(std::stoull(log.substr(total + 7)), 4096u) << log.substr(total, 20);
  const std::string cut = "PHYSICALDRIVE0: Failed LBA search cut: at most 1024 LBA(s) are named one by one";
  EXPECT_EQ(occurrences(r.err, cut), 1u) << r.err;
  EXPECT_EQ(occurrences(log, cut), 1u);
  EXPECT_EQ(occurrences(r.err, "failed transfer(s) of"), 1u) << r.err;
  EXPECT_EQ(occurrences(r.err, "stopped answering"), 0u) << r.err;
}

// ---- One event, and a drive gone or busy for good, on every route ----

// A drive of 2,000,000 blocks: "sas", "sata" (on a SATA port) or "sat" (a
// SATA drive behind a SAS adapter), with extra keys.
std::string driveOf(const std::string& kind, const std::string& keys = "") {
  const std::string extra = keys.empty() ? "" : ", " + keys;
  if (kind == "sas")
    return R"({"drives": [{"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00003", "firmware": "RP05",
               "lba_count": 2000000)" + extra + "}]}";
  return R"({"drives": [{"type": "sata", "attach": ")" + std::string(kind == "sat" ? "sas" : "sata") +
         R"(", "model": "RQ44THT800", "serial": "96SATA0001", "firmware": "RT04A010", "lba_count": 2000000)" +
         extra + "}]}";
}

// The fault of a kind of drive on the command a test sends (read or
// verify), with its own keys, after 50 commands.
std::string faultOn(const std::string& kind, const std::string& test, const std::string& keys,
                    const char* times = "1") {
  const bool verify = test == "lbatest";
  const std::string filter = kind == "sas" ? std::string(R"("opcode": ")") + (verify ? "0x8F" : "0x88") + "\""
                                           : std::string(R"("ata_command": ")") + (verify ? "0x42" : "0x25") + "\"";
  return R"("faults": [{)" + keys + ", " + filter + R"(, "after": 50, "times": )" + times + "}]";
}

const char* const kStopped = "stopped answering";

// The "<pass> LBA count" of the statistics in a run log; 0 when missing.
uint64_t lbaCountIn(const std::string& log) {
  const size_t label = log.find(" LBA count ");
  const size_t colon = log.find(':', label);
  return label == std::string::npos || colon == std::string::npos ? 0 : std::stoull(log.substr(colon + 1));
}

TEST(ProgramIoFailures, OneEventLeavesTheTestCoveringItsRange) {
  struct Case {
    std::string kind, test, fault;
    bool transient;
  };
  const std::string busy = R"("type": "status", "status": 8)", full = R"("type": "status", "status": 40)";
  const std::vector<std::string> hostErrors = {R"("type": "ioctl_failure", "os_error": 110)",
                                               R"("type": "ioctl_failure", "os_error": 5)",
                                               R"("type": "ioctl_failure", "os_error": 16)"};
  std::vector<Case> cases = {
      {"sas", "read", busy, false},          {"sas", "read", full, false},    {"sat", "read", busy, false},
      {"sata", "read", busy, false},         {"sas", "lbatest", busy, false}, {"sat", "lbatest", full, false},
      {"sata", "lbatest", full, false},      {"sata", "lbatest", R"("type": "registers_dropped")", false},
      {"sat", "lbatest", R"("type": "registers_dropped")", false},
  };
  for (const char* kind : {"sas", "sata", "sat"})
    for (const char* test : {"read", "lbatest"})
      for (const std::string& error : hostErrors) cases.push_back({kind, test, error, true});
  for (const Case& c : cases) {
    const std::string where = c.kind + " " + c.test + ", " + c.fault;
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps({"diagtest", c.test, "0", "seq", "-s", "-c", "20000"},
                                          driveOf(c.kind, faultOn(c.kind, c.test, c.fault)));
    EXPECT_EQ(r.exitCode, 0) << where << "\n" << r.err;
    EXPECT_EQ(occurrences(r.err, kStopped), 0u) << where << "\n" << r.err;
    const std::string log = runs.applicationLog();
    EXPECT_EQ(lbaCountIn(log), 20000u) << where << "\n" << log;
    EXPECT_EQ(occurrences(r.err, "1 transient failure(s)"), c.transient ? 1u : 0u) << where << "\n" << r.err;
  }
}

// A drive gone for good (ENODEV, or every command timing out) or busy for
// good ends the test with its failure code, having sent at most twice the
// commands of the clean drive and a few: one more ask of the command the
// drive did not answer, the retries of one busy command. The stop line
// names a busy drive's command, its spell and its answer.
TEST(ProgramIoFailures, DriveGoneOrBusyForGoodEndsTheTestSoon) {
  const std::vector<std::string> args = {"diagtest", "read", "0", "seq", "-s", "-c", "20000"};
  for (const char* kind : {"sas", "sata", "sat"}) {
    ProgramRuns clean;
    ASSERT_EQ(clean.runWithoutSleeps(args, driveOf(kind)).exitCode, 0) << kind;
    const size_t cleanCommands = clean.lastCommands().size();
    const std::string read = std::string(kind) == "sas" ? "READ(16) (88h)" : "READ DMA EXT (25h)";
    const std::pair<std::string, std::string> faults[] = {
        {R"("type": "ioctl_failure", "os_error": 19)", std::string("the drive ") + kStopped},
        {R"("type": "ioctl_failure", "os_error": 110)", std::string("the drive ") + kStopped},
        {R"("type": "status", "status": 8)",
         read + ": the drive stayed busy for 10.2 s through every retry, answering BUSY (08h) without sense data"}};
    for (const auto& [fault, end] : faults) {
      const std::string where = std::string(kind) + ", " + fault;
      ProgramRuns runs;
      ChildResult r = runs.runWithoutSleeps(args, driveOf(kind, faultOn(kind, "read", fault, "0")));
      EXPECT_EQ(r.exitCode, 135) << where << "\n" << r.err;
      EXPECT_LE(runs.lastCommands().size(), 2 * cleanCommands + 10) << where;
      EXPECT_EQ(occurrences(r.err, "PHYSICALDRIVE0: Read operation stopped at LBA 0x0000003200: " + end + ".\n"), 1u)
          << where << "\n" << r.err;
    }
  }
}

// A transfer the drive fails once with ABORTED COMMAND and whose blocks all
// read fine when searched lists no LBA: it is a transient failure, and the
// test passes.
TEST(ProgramIoFailures, AbortedCommandCuredByARetryListsNoLba) {
  ProgramRuns runs;
  ChildResult r = runs.run({"diagtest", "read", "0", "seq", "-s", "-c", "20000"},
                           driveOf("sas", faultOn("sas", "read", R"("type": "check_condition", "sense_key": 11)")));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(occurrences(r.err, "PHYSICALDRIVE0: Read operation: 1 transient failure(s)"), 1u) << r.err;
  const std::string log = runs.applicationLog();
  EXPECT_EQ(log.find("operation failed on following LBA(s)"), std::string::npos) << log;
  EXPECT_NE(log.find("Read LBA failure count        : 0\n"), std::string::npos) << log;
}

// The standard suite on a drive that answers BUSY once passes; on one busy
// for good its random read fails, and the suite says why under the test.
TEST(ProgramIoFailures, StandardSuiteTakesOneBusyAndTellsOfABusyDrive) {
  const std::vector<std::string> args = {"diagtest", "standard", "0", "-c", "20000", "-s"};
  ProgramRuns once;
  ChildResult passed =
      once.runWithoutSleeps(args, driveOf("sas", faultOn("sas", "read", R"("type": "status", "status": 8)")));
  EXPECT_EQ(passed.exitCode, 0) << passed.out << passed.err;
  ProgramRuns forGood;
  ChildResult failed = forGood.runWithoutSleeps(
      args, driveOf("sas", faultOn("sas", "read", R"("type": "status", "status": 8)", "0")));
  EXPECT_EQ(failed.exitCode, 135) << failed.out << failed.err;
  const size_t line = failed.out.find("PHYSICALDRIVE0: Random Read operation stopped at LBA 0x");
  ASSERT_NE(line, std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find(": READ(16) (88h): the drive stayed busy for 10.2 s through every retry, answering BUSY "
                            "(08h) without sense data.\n",
                            line),
            std::string::npos)
      << failed.out;
  EXPECT_LT(line, failed.out.find("Random read test                         - Failed")) << failed.out;
  // The same in the suite's JSON, under the test, the reason with it.
  ProgramRuns json;
  ChildResult document =
      json.runWithoutSleeps({"diagtest", "standard", "0", "-c", "20000", "-s", "-j"},
                            driveOf("sas", faultOn("sas", "read", R"("type": "status", "status": 8)", "0")));
  EXPECT_EQ(document.exitCode, 135) << document.err;
  const size_t test = document.out.find(R"("random_read_test": {)");
  ASSERT_NE(test, std::string::npos) << document.out;
  const std::string item = document.out.substr(test, document.out.find('}', test) - test);
  EXPECT_NE(item.find(R"("drive": "Stayed busy")"), std::string::npos) << item;
  EXPECT_NE(item.find(R"("stopped_at_lba": )"), std::string::npos) << item;
  EXPECT_NE(item.find(R"("reason": "READ(16) (88h): the drive stayed busy for 10.2 s through every retry, answering )"
                      R"(BUSY (08h) without sense data")"),
            std::string::npos)
      << item;
}

// Error duplication settles its verifies as every IO test does: one the
// host fails and the drive then answers is a transient and the test passes;
// a drive gone ends it with the verify's own code, saying where.
TEST(ProgramIoFailures, ErrorDuplicationTakesOneTimeoutAndEndsOnALostDrive) {
  auto drive = [](const char* osError, const char* times) {
    return std::string(R"({"drives": [{"type": "sata", "model": "RQ44THT800", "serial": "96SATA0001",
        "firmware": "RT04A010", "lba_count": 2000000, "ext_errors": [{"command": "0x25", "count": 8,
        "lba": 300000, "lba_mode": true, "error": "0x40", "status": "0x51", "feature": 0}],
        "faults": [{"type": "ioctl_failure", "ata_command": "0x42", "os_error": )") +
           osError + R"(, "after": 2, "times": )" + times + "}]}]}";
  };
  ProgramRuns once;
  ChildResult passed = once.runWithoutSleeps({"diagtest", "errdup", "0"}, drive("110", "1"));
  EXPECT_EQ(passed.exitCode, 0) << passed.out << passed.err;
  EXPECT_EQ(occurrences(passed.err, "PHYSICALDRIVE0: Error duplication operation: 1 transient failure(s)"), 1u)
      << passed.err;
  ProgramRuns gone;
  ChildResult ended = gone.runWithoutSleeps({"diagtest", "errdup", "0"}, drive("19", "0"));
  EXPECT_EQ(ended.exitCode, 137) << ended.out << ended.err;
  EXPECT_EQ(occurrences(ended.err, "PHYSICALDRIVE0: Error duplication operation stopped at LBA 0x"), 1u) << ended.err;
  EXPECT_EQ(occurrences(ended.err, ": the drive stopped answering.\n"), 1u) << ended.err;
  EXPECT_LE(gone.lastCommands().size(), 20u);
}

// 100 bad blocks scattered over 300,000: each one named exactly, whatever
// the drive's MEDIUM ERROR names, at a few commands per failing transfer.
TEST(ProgramIoFailures, ScatteredBadBlocksAreNamedAtAFewCommandsEach) {
  std::vector<uint64_t> bad;
  for (uint64_t i = 0; i < 100; ++i) bad.push_back(1234 + i * 2971 + (i * i) % 97);
  std::string list;
  for (uint64_t lba : bad) list += (list.empty() ? "" : ", ") + std::to_string(lba);
  for (const char* form : {"transfer_start", "none"}) {
    ProgramRuns runs;
    ChildResult r = runs.run({"diagtest", "read", "0", "seq", "-s", "-c", "300000"},
                             driveOf("sas", std::string(R"("medium_error_information": ")") + form +
                                                R"(", "medium_errors": [)" + list + "]"));
    EXPECT_EQ(r.exitCode, 135) << form << r.err;
    EXPECT_LE(runs.lastCommands().size(), 6600u) << form;
    const std::string log = runs.applicationLog();
    const size_t block = log.find("operation failed on following LBA(s)::");
    ASSERT_NE(block, std::string::npos) << log;
    std::vector<uint64_t> named;
    for (size_t at = log.find("0x", block); at < log.find("Total: ", block); at = log.find("0x", at + 1))
      named.push_back(std::stoull(log.substr(at, 12), nullptr, 16));
    EXPECT_EQ(named, bad) << form;
  }
}

// A format started by one run is under way in the next: the read test
// gives the drive's answer, not an LBA beyond a capacity it did not learn.
TEST(ProgramIoFailures, ReadDuringAFormatGivesTheDrivesAnswer) {
  ProgramRuns runs;
  ChildResult started = runs.runWithoutWaits({"format", "start", "2", "-s"}, "builtin");
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  for (const char* kind : {"read", "lbatest"}) {
    ChildResult r = runs.runWithoutWaits({"diagtest", kind, "2", "seq", "-s", "-c", "1000"}, "builtin");
    EXPECT_EQ(r.exitCode, 167) << kind << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("QORERR167: Format operation is active on device"), std::string::npos) << kind << r.err;
  }
}

}  // namespace
