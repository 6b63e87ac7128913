// The count of the IO tests and of the suites with a range, through the
// built program: a percentage that comes to no block is refused with status
// 160 before anything reaches the medium, on every command that takes a
// count, and the refusal says once what the count takes on the drive; a
// range past the drive's end is refused by a suite before its first step,
// as by the read test; a count of 0 without "%" is every block up to the
// drive's end, and a percentage is that share of the drive.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testutil/program_runs.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;

// A SATA and a SAS drive of 200,000 blocks, a SATA drive of 50, and a SATA
// drive of 200,000 behind a SAS adapter.
const char* const kDrives = R"({"drives": [
    {"type": "sata", "model": "RQ44THT800", "serial": "96SATA0001", "firmware": "RT04A010", "lba_count": 200000},
    {"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00003", "firmware": "RP05", "lba_count": 200000},
    {"type": "sata", "model": "RQ44THT800", "serial": "96SATA0002", "firmware": "RT04A010", "lba_count": 50},
    {"type": "sata", "attach": "sas", "model": "RQ44THT800", "serial": "96SATA0003", "firmware": "RT04A010",
     "lba_count": 200000}]})";

// Whether a command reads, writes or verifies blocks of the medium: the
// ATA READ, WRITE and READ VERIFY commands (PIO, DMA, queued), WRITE
// UNCORRECTABLE; SCSI READ, WRITE, VERIFY and WRITE AND VERIFY.
bool reachesTheMedium(const qortest::DriveCommand& sent) {
  if (sent.cdb.empty() || sent.opcode() == 0x85 || sent.opcode() == 0xA1) {
    for (uint8_t code : {0x20, 0x24, 0x25, 0x29, 0xC4, 0xC8, 0x60, 0x30, 0x34, 0x35, 0x39, 0xC5, 0xCA, 0x61, 0x3D,
                         0x40, 0x42, 0x45})
      if (sent.ataCommand() == code) return true;
    return false;
  }
  for (uint8_t code : {0x08, 0x28, 0x88, 0xA8, 0x0A, 0x2A, 0x8A, 0xAA, 0x2F, 0x8F, 0xAF, 0x2E, 0x8E})
    if (sent.opcode() == code) return true;
  return false;
}

const char* const kNtfTakes = "count takes: 1% to 100% of the drive, or 0 to 100 (0: no sequential read)\n";

TEST(ProgramCount, APercentageOfNoBlockIsRefusedOnEveryCommand) {
  const std::string onTheLargeDrives =
      "count takes: 0 to 200000 in decimal (0: up to the drive's last LBA, 199999), or 1% to 100%\n";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string takes;  // on standard error
  };
  const Case kCases[] = {
      {{"diagtest", "read", "0", "seq", "-c", "0%", "-s"}, 160, onTheLargeDrives},
      {{"diagtest", "read", "1", "rand", "-c", "0%", "-r", "10", "-s"}, 160, onTheLargeDrives},
      {{"diagtest", "write", "0", "seq", "-c", "0%", "-f", "-s"}, 160, onTheLargeDrives},
      {{"diagtest", "write", "1", "rand", "-c", "0%", "-r", "10", "-f", "-s"}, 160, onTheLargeDrives},
      {{"diagtest", "lbatest", "1", "seq", "-c", "0%", "-s"}, 160, onTheLargeDrives},
      {{"diagtest", "standard", "0", "-c", "0%", "-s"}, 160, onTheLargeDrives},
      {{"diagtest", "standard", "1", "-c", "0%", "-w", "-s"}, 160, onTheLargeDrives},
      {{"diagtest", "extended", "0", "-c", "0%", "-w", "-s"}, 160, onTheLargeDrives},
      // 1% of 50 blocks is none; 2% is one.
      {{"diagtest", "read", "2", "seq", "-c", "1%", "-s"}, 160,
       "count takes: 0 to 50 in decimal (0: up to the drive's last LBA, 49), or 2% to 100%\n"},
      {{"diagtest", "standard", "2", "-c", "1%", "-w", "-s"}, 160,
       "count takes: 0 to 50 in decimal (0: up to the drive's last LBA, 49), or 2% to 100%\n"},
      // The parser refuses what no drive takes.
      {{"diagtest", "standard", "0", "-c", "101%", "-s"}, 35,
       "-c takes: a decimal count of blocks up to the drive's end (0: all of them), or 1% to 100%\n"},
      {{"uncorrect", "write", "0", "0x100000", "0"}, 35, "count takes: 1 to 100\n"},
      // The NTF suite's count is a share of the drive already: 0% is
      // refused as everywhere else, where a plain 0 runs no sequential read.
      {{"diagtest", "ntf", "1", "-c", "0%"}, 160, kNtfTakes},
      {{"diagtest", "ntf", "1", "-c", "101"}, 35, kNtfTakes},
  };
  for (const Case& c : kCases) {
    const std::string where = qortest::typedLine(c.args);
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(c.args, kDrives);
    EXPECT_EQ(r.exitCode, c.exitCode) << where << "\n" << r.out << r.err;
    // One refusal, one line of what the count takes.
    EXPECT_EQ(qortest::occurrences(r.err, c.takes), 1u) << where << "\n" << r.err;
    EXPECT_EQ(qortest::occurrences(r.err, "takes: "), 1u) << where << "\n" << r.err;
    EXPECT_EQ(r.err.find("0% to"), std::string::npos) << where << "\n" << r.err;
    EXPECT_EQ(r.out.find("Application will wait"), std::string::npos) << where << "\n" << r.out;
    for (const qortest::DriveCommand& sent : runs.lastCommands())
      EXPECT_FALSE(reachesTheMedium(sent)) << where << ": sent " << int(sent.opcode()) << "/" << int(sent.ataCommand());
  }
}

// Whether a command is one that only opening a drive sends: INQUIRY, TEST
// UNIT READY, READ CAPACITY, MODE SENSE, REPORT SUPPORTED OPERATION CODES;
// IDENTIFY DEVICE and CHECK POWER MODE, natively or through ATA
// PASS-THROUGH.
bool opensTheDrive(const qortest::DriveCommand& sent) {
  if (sent.cdb.empty() || sent.opcode() == 0x85 || sent.opcode() == 0xA1)
    return sent.ataCommand() == 0xEC || sent.ataCommand() == 0xE5;
  for (uint8_t code : {0x12, 0x00, 0x25, 0x9E, 0x1A, 0x5A, 0xA3})
    if (sent.opcode() == code) return true;
  return false;
}

// A range past the drive's end is refused by every suite that takes one
// before its first step, as the read test refuses it: status 91 and what the
// parameter at fault takes on the drive, no step started, nothing sent but
// what opens the drive; with and without the write permit, on a SATA port
// (0), on a SAS drive (1) and behind a SAS adapter (3). The NTF suite's
// count is the share of the drive its read covers from the start LBA.
TEST(ProgramCount, ARangePastTheEndIsRefusedBeforeTheFirstStep) {
  const std::string pastTheEnd =
      "count takes: 0 to 200000 in decimal (0: up to the drive's last LBA, 199999), or 1% to 100%\n";
  const std::string lbaPastTheEnd = "lba takes: 0 to 199999 (the drive's last LBA)\n";
  struct Case {
    std::vector<std::string> args;
    std::string takes;  // on standard error
  };
  const Case kCases[] = {
      {{"diagtest", "standard", "0", "-c", "200001", "-s"}, pastTheEnd},
      {{"diagtest", "standard", "1", "-c", "200001", "-s", "-w"}, pastTheEnd},
      {{"diagtest", "standard", "3", "-c", "200001", "-s"}, pastTheEnd},
      {{"diagtest", "extended", "0", "-c", "200001", "-s", "-w"}, pastTheEnd},
      {{"diagtest", "extended", "1", "-c", "200001", "-s"}, pastTheEnd},
      {{"diagtest", "extended", "3", "-c", "200001", "-s", "-w"}, pastTheEnd},
      {{"diagtest", "standard", "1", "-l", "100000", "-c", "100001", "-s"},
       "count takes: 0 to 100000 in decimal from lba 100000 (0: up to the drive's last LBA, 199999), or 1% to 50%\n"},
      {{"diagtest", "extended", "3", "-l", "200000", "-s"}, lbaPastTheEnd},
      {{"diagtest", "ntf", "0", "-l", "190000", "-c", "25"},
       "count takes: 0 to 5 (percent of the drive's capacity, from lba 190000)\n"},
      {{"diagtest", "ntf", "1", "-l", "200000", "-c", "0"}, lbaPastTheEnd},
  };
  for (const Case& c : kCases) {
    const std::string where = qortest::typedLine(c.args);
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(c.args, kDrives);
    EXPECT_EQ(r.exitCode, 91) << where << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.takes), std::string::npos) << where << "\n" << r.err;
    for (const char* step : {" - Started", "Application will wait"})
      EXPECT_EQ(r.out.find(step), std::string::npos) << where << "\n" << r.out;
    for (const qortest::DriveCommand& sent : runs.lastCommands())
      EXPECT_TRUE(opensTheDrive(sent)) << where << ": sent " << int(sent.opcode()) << "/" << int(sent.ataCommand());
  }
}

// What a count covers, as the read test's statistics count it.
TEST(ProgramCount, ACountCoversWhatItSays) {
  struct Case {
    const char* count;
    unsigned long long blocks;
  };
  for (const Case& c : {Case{"0", 200000}, Case{"50%", 100000}, Case{"1%", 2000}, Case{"100", 100}}) {
    ProgramRuns runs;
    ChildResult r = runs.run({"diagtest", "read", "1", "seq", "-c", c.count, "-s"}, kDrives);
    EXPECT_EQ(r.exitCode, 0) << c.count << "\n" << r.out << r.err;
    char line[64];
    std::snprintf(line, sizeof line, "%-30s: %llu\n", "Read LBA count", c.blocks);
    EXPECT_NE(runs.applicationLog().find(line), std::string::npos) << c.count << "\n" << runs.applicationLog();
  }
}

}  // namespace
