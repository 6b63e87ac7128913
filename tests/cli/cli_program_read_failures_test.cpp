// A read the simulated drive fails leaves its trace as on a real drive, for
// the runs after it: the block pending until rewritten, the error logs and
// the internal log's sense log with an entry, so that every reader of them
// sees what the host saw; a verification's in the SAS drive's Verify Error
// Counter page, a self-test's in its own log. And a format runs in time
// whether or not anyone polls it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil/program_runs.h"
#include "testutil/sim_time.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;

// Block 5000 (0x1388) reads as unrecoverable until written.
struct Transport {
  const char* name;
  std::string drive;
  // What a reader of the error counters shows after the failed reads, by
  // its command line.
  std::vector<std::string> errorsShown;
  std::string shown;
  int smartNtfExit;  // the failing row: 2 the pending attribute, 3 the error log
};

const Transport kTransports[] = {
    {"SATA",
     R"({"drives": [{"type": "sata", "model": "RQ45TKT1200", "serial": "86SATA0102", "firmware": "RT05A020",
         "lba_count": 1000000, "internal_log_area1": 5, "medium_errors": [5000]}]})",
     {"smart", "errors", "0"},
     "LBA                       : 0x1388",
     2},
    // The Read Error Counter page's total uncorrected errors (parameter
    // 0006h): the test's read and its retry of the one block.
    {"SAS",
     R"({"drives": [{"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00103", "firmware": "RP05",
         "lba_count": 1000000, "internal_log_sas": 11, "medium_errors": [5000]}]})",
     {"logs", "read", "0", "0x03"},
     "00 06 00 04 00 00 00 02",
     3},
};

TEST(ProgramReadFailures, FailedReadIsSeenByEveryReader) {
  for (const Transport& t : kTransports) {
    SCOPED_TRACE(t.name);
    ProgramRuns runs;
    runs.passSleeps();  // the pauses after the read tests spin the drive down
    ChildResult healthy = runs.run({"analyze", "smartntf", "0"}, t.drive);
    EXPECT_EQ(healthy.exitCode, 0) << healthy.out << healthy.err;

    ChildResult read = runs.run({"diagtest", "read", "0", "seq", "-l", "4990", "-c", "100", "-s"}, t.drive);
    ASSERT_EQ(read.exitCode, 135) << read.out << read.err;

    ChildResult shown = runs.run(t.errorsShown, t.drive);
    EXPECT_NE(shown.out.find(t.shown), std::string::npos) << shown.out << shown.err;
    ChildResult errdup = runs.run({"diagtest", "errdup", "0"}, t.drive);
    EXPECT_NE(errdup.out.find("LBA verification terminated on first error (LBA: 0x1388)"), std::string::npos)
        << errdup.out << errdup.err;
    ChildResult ntf = runs.run({"analyze", "smartntf", "0"}, t.drive);
    EXPECT_EQ(ntf.exitCode, t.smartNtfExit) << ntf.out << ntf.err;
    ChildResult health = runs.run({"analyze", "drivehealth", "0"}, t.drive);
    EXPECT_NE(health.out.find("Error Sense                     FAIL      1 "), std::string::npos)
        << health.out << health.err;
  }
}

// The raw value of attribute C5h (pending sectors) in "smart attr" output:
// its line's column after the flags.
std::string pendingRaw(const std::string& out) {
  const size_t line = out.find("0xC5  Current Pending Sector Count");
  if (line == std::string::npos) return "none";
  const size_t flags = out.find("] ", line);
  const size_t raw = out.find_first_not_of(' ', flags + 1);
  return out.substr(raw, out.find(']', raw) + 1 - raw);
}

// The SATA drive's pending count, and the offline diagnosis of its internal
// log; a rewrite of the block clears it from the pending list.
TEST(ProgramReadFailures, PendingUntilRewrittenAndInTheInternalLog) {
  const std::string drive = kTransports[0].drive;
  ProgramRuns runs;
  runs.passSleeps();  // the pauses after the read tests spin the drive down
  auto logDiagnosis = [&] {
    const std::string folder = runs.currentPath() + "/log";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ChildResult dumped = runs.run({"logs", "internal", "0", "A1", "-bin", "-nohex", "-od", folder}, drive);
    EXPECT_EQ(dumped.exitCode, 0) << dumped.out << dumped.err;
    std::string file;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) file = entry.path().string();
    ChildResult diagnosis = runs.run({"logdiag", file, "RQ45THT"}, drive);
    EXPECT_EQ(diagnosis.exitCode, 0) << diagnosis.out << diagnosis.err;
    return diagnosis.out;
  };
  EXPECT_NE(logDiagnosis().find("Test Result: NTF"), std::string::npos);
  EXPECT_EQ(pendingRaw(runs.run({"smart", "attr", "0"}, drive).out), "0 [0x0]");

  ASSERT_EQ(runs.run({"diagtest", "read", "0", "seq", "-l", "4990", "-c", "100", "-s"}, drive).exitCode, 135);
  EXPECT_EQ(pendingRaw(runs.run({"smart", "attr", "0"}, drive).out), "1 [0x1]");
  std::string diagnosis = logDiagnosis();
  EXPECT_NE(diagnosis.find("Test Result: Other Error"), std::string::npos) << diagnosis;

  ChildResult rewritten = runs.run({"diagtest", "errdup", "0", "-w"}, drive);
  ASSERT_EQ(rewritten.exitCode, 0) << rewritten.out << rewritten.err;
  EXPECT_EQ(pendingRaw(runs.run({"smart", "attr", "0"}, drive).out), "0 [0x0]") << "rewritten: no longer pending";
}

// The value "smart info" shows of a counter, by its name: "12 (0xC)".
std::string shown(const std::string& out, const std::string& name) {
  const size_t line = out.find(name + " [");
  if (line == std::string::npos) return "none";
  const size_t value = out.find(": ", line) + 2;
  return out.substr(value, out.find('\n', value) - value);
}

// The SAS drive counts a failed VERIFY in its Verify Error Counter page and
// a failed READ in its Read Error Counter page, each page since its
// counters were last reset, in the runs after the failure too.
TEST(ProgramReadFailures, EachCounterPageCountsItsOwnCommands) {
  const std::string drive = kTransports[1].drive;
  ProgramRuns runs;
  auto counted = [&] {
    const std::string out = runs.run({"smart", "info", "0", "-src", "events"}, drive).out;
    return shown(out, "Read Error:Total Uncorrected Errors") + " / " +
           shown(out, "Verify Error:Total Uncorrected Errors");
  };
  const std::vector<std::string> verify = {"diagtest", "lbatest", "0", "seq", "-l", "4990", "-c", "100", "-s"};
  ASSERT_EQ(runs.run(verify, drive).exitCode, 137);
  EXPECT_EQ(counted(), "0 (0x0) / 2 (0x2)") << "the test's verification and its retry of the one block";

  ASSERT_EQ(runs.run({"smart", "info", "0", "-src", "events", "-r"}, drive).exitCode, 0);
  EXPECT_EQ(counted(), "0 (0x0) / 0 (0x0)");
  ASSERT_EQ(runs.run(verify, drive).exitCode, 137);
  EXPECT_EQ(counted(), "0 (0x0) / 2 (0x2)") << "those since the reset";

  ASSERT_EQ(runs.run({"diagtest", "read", "0", "seq", "-l", "4990", "-c", "100", "-s"}, drive).exitCode, 135);
  EXPECT_EQ(counted(), "2 (0x2) / 2 (0x2)");
}

// A self-test that meets the unreadable block fails there: its log names
// the block and the block is pending, but the SATA drive's error log and
// its count of uncorrectable errors reported are the host's commands' and
// stay as they were, until a host read fails.
TEST(ProgramReadFailures, FailedSelfTestIsInItsLogAndPendingOnly) {
  const std::string drive = kTransports[0].drive;
  ProgramRuns runs;
  runs.passSleeps();  // the pause after the read test spins the drive down
  auto reported = [&] {
    return shown(runs.run({"smart", "info", "0", "-src", "stats"}, drive).out,
                 "Number of Reported Uncorrectable Errors");
  };
  auto errorLog = [&](unsigned entries, unsigned counted) {
    const std::string expected = "::Comprehensive error information 'PHYSICALDRIVE0'::\n"
                                 "Total                             : " + std::to_string(entries) + "\n"
                                 "Device error count                : " + std::to_string(counted) + "\n";
    const std::string out = runs.run({"smart", "errors", "0"}, drive).out;
    EXPECT_EQ(qortest::head(out, expected), expected) << out;
  };

  ChildResult test = runs.runWithoutWaits({"selftest", "short", "0", "-s", "-p"}, drive);
  EXPECT_NE(test.out.find("Offline Short       LBA Error"), std::string::npos) << test.out << test.err;
  EXPECT_NE(test.out.find("0x1388"), std::string::npos) << test.out;
  EXPECT_EQ(pendingRaw(runs.run({"smart", "attr", "0"}, drive).out), "1 [0x1]");
  EXPECT_EQ(reported(), "0 (0x0)");
  errorLog(0, 0);

  ASSERT_EQ(runs.run({"diagtest", "read", "0", "seq", "-l", "4990", "-c", "100", "-s"}, drive).exitCode, 135);
  EXPECT_EQ(reported(), "2 (0x2)");
  errorLog(2, 2);
}

// The built-in SAS drive formats for the time it takes to pass over its
// medium (its extended self-test's four hours); each status run's poll
// moves it on by a quarter as well.
TEST(ProgramReadFailures, FormatProgressFollowsTheClock) {
  constexpr int64_t kHour = 3600 * 1000;
  ProgramRuns runs;
  ChildResult started = runs.runWithoutWaits({"format", "start", "2", "-s"}, "builtin");
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  qortest::simTimePass(kHour);
  ChildResult status = runs.runWithoutWaits({"format", "status", "2"}, "builtin");
  // A quarter in time (less the seconds the start run waited after it
  // began the format), and a quarter polled.
  const std::string active = "    Active:     Yes\n    Completion: ";
  const size_t completion = status.out.find(active);
  ASSERT_NE(completion, std::string::npos) << status.out;
  EXPECT_NEAR(std::stoi(status.out.substr(completion + active.size())), 50, 1) << status.out;
  qortest::simTimePass(2 * kHour);
  status = runs.runWithoutWaits({"format", "status", "2"}, "builtin");
  EXPECT_NE(status.out.find("    Active:     No\n"), std::string::npos) << "75 % in time, 50 % polled: done\n"
                                                                         << status.out;
}

}  // namespace
