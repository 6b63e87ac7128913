// The built program's read test against drives that fail: one that
// vanishes part-way, one whose every read fails, one that is formatting.
// Each run ends soon, with the drive's answer, and says what it cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil/program_runs.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;

// A SATA drive of 15.6 G blocks, and the same with faults.
std::string sataDrive(const std::string& faults = "") {
  return R"({"drives": [{"type": "sata", "model": "RQ44THT800", "serial": "96SATA0001", "firmware": "RT04A010",
             "lba_count": 15628053168)" +
         (faults.empty() ? "" : R"(, "faults": [)" + faults + "]") + "}]}";
}

const std::vector<std::string> kRead = {"diagtest", "read", "0", "seq", "-s", "-c", "1000000"};

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The drive commands of the read on a healthy drive.
size_t healthyCommands() {
  ProgramRuns runs;
  ChildResult r = runs.run(kRead, sataDrive());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return runs.lastCommands().size();
}

TEST(ProgramIoFailures, DriveThatVanishesEndsTheReadTest) {
  const size_t healthy = healthyCommands();
  ProgramRuns runs;
  ChildResult r = runs.run(kRead, sataDrive(R"({"type": "ioctl_failure", "os_error": 19, "after": 400, "times": 0})"));
  EXPECT_EQ(r.exitCode, 135) << r.out << r.err;
  EXPECT_LE(runs.lastCommands().size(), 2 * healthy);
  const std::string line = "PHYSICALDRIVE0: Read operation stopped at LBA 0x";
  const std::string stopped = ": the drive stopped answering.\n";
  EXPECT_EQ(count(r.err, line), 1u) << r.err;
  EXPECT_EQ(count(r.err, stopped), 1u) << r.err;
  const std::string log = runs.applicationLog();
  EXPECT_EQ(count(log, line), 1u) << log;
  EXPECT_EQ(count(log, stopped), 1u) << log;
  // Where the drive vanished is no failing block.
  EXPECT_EQ(log.find("operation failed on following LBA(s)"), std::string::npos) << log;
}

TEST(ProgramIoFailures, DriveWhoseReadsAllFailIsListedWithinTheBound) {
  const size_t healthy = healthyCommands();
  ProgramRuns runs;
  ChildResult r = runs.run(
      kRead, sataDrive(R"({"type": "ata_error", "ata_command": "0x25", "after": 300, "times": 0, "status": "0x51",
                           "error": "0x40"})"));
  EXPECT_EQ(r.exitCode, 135) << r.out << r.err;
  EXPECT_LE(runs.lastCommands().size(), 10 * healthy);
  const std::string log = runs.applicationLog();
  const size_t total = log.find("Total: ");
  ASSERT_NE(total, std::string::npos) << log;
  EXPECT_LE(std::stoull(log.substr(total + 7)), 4096u) << log.substr(total, 20);
  const std::string cut = "PHYSICALDRIVE0: Failed LBA list cut: at most 1024 LBA(s) are named one by one";
  EXPECT_EQ(count(r.err, cut), 1u) << r.err;
  EXPECT_EQ(count(log, cut), 1u);
  EXPECT_EQ(count(r.err, "stopped answering"), 0u) << r.err;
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
