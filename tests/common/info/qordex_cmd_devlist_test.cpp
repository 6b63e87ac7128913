// The devlist command: the discovery table, the channel listing against the
// simulated power board, its structured form, and a host without drives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testutil/program_runs.h"

namespace {

using qortest::ChildResult;
using qortest::head;

std::string row(const char* id, const char* transport, const char* type, const char* media) {
  char text[128];
  std::snprintf(text, sizeof text, "%-18s%-10s%-10s%-10s\n", id, transport, type, media);
  return text;
}

std::string channelRow(const char* id, const char* transport, const char* type, const char* media, unsigned channel) {
  char text[128];
  std::snprintf(text, sizeof text, "%-18s%-10s%-10s%-10s%-10u\n", id, transport, type, media, channel);
  return text;
}

// Two drives on channels 1 and 2 of the board, one drive powered from
// elsewhere.
constexpr char kBoardDrives[] = R"({"drives": [
  {"type": "sata", "model": "RQ44THT800", "serial": "Q4CHAN0001", "firmware": "RT04A010", "lba_count": 1000000,
   "channel": 1},
  {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5CHAN0002", "firmware": "RP05", "lba_count": 1000000,
   "channel": 2},
  {"type": "sata", "model": "RQ44THT800", "serial": "Q4FIXED003", "firmware": "RT04A010", "lba_count": 1000000}],
 "serial_ports": [{"name": "COM1"}, {"name": "COM3", "power_board": true}]})";

class DevListRuns : public ::testing::Test {
 protected:
  qortest::ProgramRuns runs;
};

TEST_F(DevListRuns, DiscoveryTable) {
  ChildResult r = runs.run({"devlist"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  char header[128];
  std::snprintf(header, sizeof header, "\n%-18s%-10s%-10s%-10s\n", "PHYSICAL-DRIVE", "TRANSPORT", "DEV-TYPE",
                "DEV-CLASS");
  std::string table = header + std::string(46, '-') + "\n" + row("PHYSICALDRIVE0", "ATA", "ATA", "HDD") +
                      row("PHYSICALDRIVE1", "SCSI", "ATA", "HDD") + row("PHYSICALDRIVE2", "SCSI", "SCSI", "HDD") +
                      row("PHYSICALDRIVE3", "SCSI", "SCSI", "HDD") + "\n";
  EXPECT_EQ(head(r.out, table), table) << r.out;
}

TEST_F(DevListRuns, NoDrivesEndsWithCodeFive) {
  ChildResult r = runs.run({"devlist"}, R"({"drives": []})");
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out.find("PHYSICAL-DRIVE"), std::string::npos) << r.out;
}

// Every channel powered on in turn: the drives that appear are attributed
// to their channel, a channel without a drive gets a placeholder, and the
// drive that was there all along keeps channel 0 (shown in the table only).
TEST_F(DevListRuns, ChannelsOfThePowerBoard) {
  ChildResult r = runs.runWithoutWaits({"devlist", "-ch", "all"}, kBoardDrives);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  char header[128];
  std::snprintf(header, sizeof header, "\n%-18s%-10s%-10s%-10s%-10s\n", "PHYSICAL-DRIVE", "TRANSPORT", "DEV-TYPE",
                "DEV-CLASS", "CH-NUMBER");
  std::string table = header + std::string(56, '-') + "\n";
  EXPECT_EQ(head(r.out, table), table) << r.out;
  for (const std::string& line : {channelRow("PHYSICALDRIVE2", "ATA", "ATA", "HDD", 0),
                                  channelRow("PHYSICALDRIVE0", "ATA", "ATA", "HDD", 1),
                                  channelRow("PHYSICALDRIVE1", "SCSI", "SCSI", "HDD", 2)})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_NE(r.out.find("DNR_3"), std::string::npos) << r.out;

  ChildResult terse = runs.runWithoutWaits({"devlist", "-ch", "all", "-t"}, kBoardDrives);
  EXPECT_EQ(terse.exitCode, 0) << terse.err;
  EXPECT_NE(terse.out.find("Q4CHAN0001"), std::string::npos) << terse.out;
  EXPECT_NE(terse.out.find("Q5CHAN0002"), std::string::npos);
  EXPECT_NE(terse.out.find("DNR_3"), std::string::npos);
  EXPECT_EQ(terse.out.find("PHYSICALDRIVE2"), std::string::npos) << "a drive on no channel is not listed";
}

}  // namespace
