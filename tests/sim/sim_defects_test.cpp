// Grown defects of a simulated SATA drive: unreadable when they reproduce,
// recorded in the Extended Comprehensive SMART error log and, when asked,
// the self-test log; a write cures, reallocates (attribute 5 rises) or
// fails; attribute 197 counts the blocks still pending.
#include "sim/sim_defects.h"

#include <gtest/gtest.h>

#include "testutil/sim_drives.h"

namespace {

using QordexSim::Bytes;
using QordexSim::SimDataDir;

// The raw value of attribute id in SMART data, or -1 when it is missing.
int64_t rawOf(const Bytes& smart, uint8_t id) {
  // The attribute table starts at byte 2 and has 30 entries of 12 bytes, ending at 2 + 30 * 12 =
  // 362. The id is the first byte of an entry, and the raw value is its bytes 5 to 10, lowest byte
  // first.
  for (unsigned at = 2; at + 12 <= 362; at += 12) {
    if (smart[at] != id) continue;
    int64_t raw = 0;
    for (unsigned i = 0; i < 6; ++i) raw |= int64_t(smart[at + 5 + i]) << (8 * i);
    return raw;
  }
  return -1;
}

// Each test calls load() first: until then drives is null and the helpers have no drive to talk
// to. The status helpers return the whole status register, and the tests mask bit 0, ERR.
class SimDefects : public ::testing::Test {
 protected:
  void load(const char* defects) {
    // defects is the JSON value for the key, brackets included. Loading again would replace the
    // drive set along with all the state its drives had gathered.
    drives = std::make_unique<QorTest::VirtualDrives>(QorTest::sataDriveJson(std::string(R"("defects": )") + defects));
  }
  QordexSim::SimDrive& drive() { return drives->drive(0); }
  Bytes smartData() {
    Bytes data(512);
    // SMART READ DATA: command 0xB0 with feature 0xD0. The 0x4F and 0xC2 in the LBA are the
    // signature that SMART commands require.
    EXPECT_EQ(QorTest::sendAta(drive(), QorTest::ataTaskfile(0xB0, 0xD0, 1, 0xC24F00), SimDataDir::In, data)
                  .regs.current[QordexSim::kRegStatus] & 1,
              0);
    return data;
  }
  uint8_t readStatus(uint64_t lba) {
    Bytes data(512);
    return QorTest::sendAta(drive(), QorTest::ataTaskfile(0x25, 0, 1, lba, true), SimDataDir::In, data)
        .regs.current[QordexSim::kRegStatus];
  }
  uint8_t writeStatus(uint64_t lba) {
    Bytes data(512, 0);
    return QorTest::sendAta(drive(), QorTest::ataTaskfile(0x35, 0, 1, lba, true), SimDataDir::Out, data)
        .regs.current[QordexSim::kRegStatus];
  }

  std::unique_ptr<QorTest::VirtualDrives> drives;
};

TEST_F(SimDefects, WritesDecideTheirFate) {
  load(R"([{"lba": 100, "write": "cure"}, {"lba": 200, "write": "reallocate"}, {"lba": 300, "write": "fail"},
           {"lba": 400, "reproduces": false}])");
  // Blocks 100, 200 and 300 are pending. Block 400 does not reproduce and is not counted. These
  // first checks must come before the writes, which change the drive's state.
  EXPECT_EQ(rawOf(smartData(), 0xC5), 3);
  EXPECT_EQ(rawOf(smartData(), 0x05), 0);
  for (uint64_t lba : {100, 200, 300}) EXPECT_EQ(readStatus(lba) & 1, 1) << lba;
  EXPECT_EQ(readStatus(400) & 1, 0) << "a defect that does not reproduce reads";

  EXPECT_EQ(writeStatus(100) & 1, 0);
  EXPECT_EQ(writeStatus(200) & 1, 0);
  EXPECT_EQ(writeStatus(300) & 1, 1) << "its write fails";
  EXPECT_EQ(readStatus(100) & 1, 0);
  EXPECT_EQ(readStatus(200) & 1, 0);
  EXPECT_EQ(readStatus(300) & 1, 1);
  Bytes smart = smartData();
  EXPECT_EQ(rawOf(smart, 0xC5), 1) << "only the block whose write failed is pending";
  EXPECT_EQ(rawOf(smart, 0x05), 1) << "one block reallocated";
}

// Entries in the order given, the newest last: LBA in register-pair order
// in both the failing command and the error, the index naming the newest;
// an entry may leave its commands out.
TEST_F(SimDefects, ErrorLogEntries) {
  // The first LBA has six different bytes, so a byte in the wrong place can be told. Five entries
  // are one more than a page holds: 4 + 4 * 124 = 500 of the 512 bytes.
  load(R"([{"lba": "0x0A0B0C0D0E0F"}, {"lba": 7, "commands": false}, {"lba": 9}, {"lba": 11}, {"lba": 13}])");
  Bytes page(512);
  auto read = QorTest::sendAta(drive(), QorTest::ataTaskfile(0x2F, 0, 1, 0x03, true), SimDataDir::In, page);
  ASSERT_EQ(read.regs.current[QordexSim::kRegStatus] & 1, 0);
  EXPECT_EQ(page[2] | page[3] << 8, 5) << "the index of the newest";
  // Entries start at byte 4 and take 124 bytes: five command structures of 18 bytes, the failing
  // one last at 72, then the error structure at 90.
  const unsigned first = 4;
  // The registers go in pairs, low byte of each before its high-order one: LBA bytes 0 and 3, 1
  // and 4, 2 and 5. For 0x0A0B0C0D0E0F this gives 0F 0C, 0E 0B, 0D 0A.
  const Bytes paired{0x0F, 0x0C, 0x0E, 0x0B, 0x0D, 0x0A};
  EXPECT_EQ(Bytes(page.begin() + first + 72 + 5, page.begin() + first + 72 + 11), paired) << "failing command";
  EXPECT_EQ(page[first + 72 + 11], 0x40);
  EXPECT_EQ(page[first + 72 + 12], 0x60) << "READ FPDMA QUEUED";
  EXPECT_EQ(Bytes(page.begin() + first + 90 + 4, page.begin() + first + 90 + 10), paired) << "error";
  EXPECT_EQ(page[first + 90 + 1], 0x40) << "UNC";
  EXPECT_EQ(page[first + 90 + 11], 0x41);
  const unsigned second = first + 124;
  EXPECT_EQ(page[second + 72 + 12], 0) << "no commands";
  EXPECT_EQ(page[second + 90 + 4], 7);
  // The last byte is chosen so that all 512 bytes add up to 0 modulo 256.
  uint8_t sum = 0;
  for (uint8_t b : page) sum = uint8_t(sum + b);
  EXPECT_EQ(sum, 0) << "checksum";
  Bytes next(512);
  // The low byte of the LBA field is the log address, 03h, and the next byte is the page number,
  // so 0x0103 reads page 1.
  QorTest::sendAta(drive(), QorTest::ataTaskfile(0x2F, 0, 1, 0x0103, true), SimDataDir::In, next);
  EXPECT_EQ(next[4 + 90 + 4], 13) << "the fifth entry on the second page";
}

TEST_F(SimDefects, SelfTestLogAndDescription) {
  load(R"([{"lba": 4660, "self_test": true}])");
  Bytes log(512);
  QorTest::sendAta(drive(), QorTest::ataTaskfile(0x2F, 0, 1, 0x07, true), SimDataDir::In, log);
  EXPECT_EQ(log[4 + 1] >> 4, 7) << "read element failure";
  // 4660 is 0x1234, so the two lowest LBA bytes differ (0x34, then 0x12) and a swap would be
  // noticed.
  EXPECT_EQ(log[4 + 5] | log[4 + 6] << 8, 4660);

  QordexSim::SimDriveSet set;
  std::string error;
  // In turn: an entry without its LBA, an unknown outcome for "write", an object where the array
  // belongs, and an unknown key.
  for (const char* bad : {R"([{"write": "cure"}])", R"([{"lba": 1, "write": "mend"}])", R"({"lba": 1})",
                          R"([{"lba": 1, "colour": 2}])"}) {
    std::string json = "{\"drives\": [" + QorTest::sataDriveJson(std::string(R"("defects": )") + bad) + "]}";
    EXPECT_NE(QordexSim::SimDriveSet::parse(QorTest::sataDriveJson(std::string(R"("defects": )") + bad), &set, &error),
              0u)
        << bad;
  }
}

}  // namespace
