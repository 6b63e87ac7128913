// QorScsiDev's internal log against simulated SAS drives: mode values, the
// sum and the read of all modes (with and without the drive's directory,
// with mode 20h refused in either way), ranges and transfer sizes, the
// sense section of what was read, and the combined log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_intlog.h"
#include "sim/sim_sas_drive.h"
#include "testutil/log_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QordexSim::Bytes;
using QordexSim::SimInternalLog;
using qortest::libCode;

namespace {

// Opcode that tells the internal log reads apart from the other commands in the drive's record, so
// tests can count and compare just those.
constexpr uint8_t kInternalLogCommand = 0xFE;

Bytes bytesOf(const QorBuffer& b) { return Bytes(b.getBuffer(), b.getBuffer() + b.getLength()); }

// One internal log command as the drive saw it. The defaulted comparison lets a test check a whole
// vector of transfers, order included, with a single EXPECT_EQ.
struct Transfer {
  uint8_t mode;
  uint32_t offset, length;
  bool operator==(const Transfer&) const = default;
};

// Gives each test one simulated SAS drive. Tests shape its log through log(), open their own
// QorScsiDev on it, and then compare what the device returns with image() and what it sent with
// transfers().
class ScsiDevIntLog : public ::testing::Test {
 protected:
  explicit ScsiDevIntLog(std::string_view keys = {}) : drives(QorTest::sasDriveJson(keys)) {}
  SimInternalLog& log() { return QordexSim::simSas(drives.drive(0)).internalLog(); }
  // Copies the drive's bytes for a mode. The result of the lookup is dereferenced unchecked, so
  // the code must be one the simulated log holds.
  Bytes image(uint8_t code) { return *log().image(code); }
  // The vendor commands the drive received, as (mode, offset, length).
  std::vector<Transfer> transfers() {
    std::vector<Transfer> out;
    for (const auto& c : drives.commands(0)) {
      if (c.opcode() != kInternalLogCommand) continue;
      // Joins three CDB bytes, highest first: 04 00 00 gives 262144.
      auto be = [&](unsigned at) { return uint32_t(c.cdb[at]) << 16 | uint32_t(c.cdb[at + 1]) << 8 | c.cdb[at + 2]; };
      // The mode is the low seven bits of byte 1; the top bit is masked off so that it cannot
      // affect the comparison. Offset is in bytes 3-5 and length in bytes 6-8.
      out.push_back({uint8_t(c.cdb[1] & 0x7F), be(3), be(6)});
    }
    return out;
  }
  QorTest::VirtualDrives drives;
};

class ScsiDevIntLogLargeTransfers : public ScsiDevIntLog {
 protected:
  // The 1 MiB adapter limit lies well above 256 KiB, so the cap seen in the transfers is the
  // library's own and not the adapter's.
  ScsiDevIntLogLargeTransfers() : ScsiDevIntLog(R"("max_transfer": 1048576, "physical_pages": 300)") {}
};

TEST_F(ScsiDevIntLog, InvalidModeValues) {
  QorScsiDev dev("PHYSICALDRIVE0", false);
  for (uint32_t mode : {0u, 9u, 0x100u}) {
    QorTest::LogCapture capture;
    // A recognisable value, checked again below: a refused call must leave the caller's size as it
    // was.
    uint32_t size = 5;
    QorLogBuffer buffer;
    EXPECT_EQ(libCode(dev.getInternalLogSize(_QorInternalLogMode(mode), size)), 35);
    EXPECT_EQ(libCode(dev.readInternalLog(_QorInternalLogMode(mode), buffer, 0, 0, false, QOR_LOG_PARSE_ALL)), 35);
    char expected[100];
    // %02X sets a minimum width only, so the three modes print as 0x00, 0x09 and 0x100.
    std::snprintf(expected, sizeof expected, "Critical: Invalid mode type [0x%02X]. Mode type not supported by SCSI.\n",
                  mode);
    // One line from the size query and one from the read.
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0].priority, 2);
    EXPECT_EQ(capture.lines()[0].text, expected);
    EXPECT_EQ(size, 5u);
  }
  // Both calls reject the mode before any internal log command goes out.
  EXPECT_TRUE(transfers().empty());
}

// The drive lists its modes; 20h is not among them and is never asked for.
TEST_F(ScsiDevIntLog, AllModesFromTheDirectory) {
  log().setModes({{0x02, 5000}, {0x80, 100}, {0x10, 7000}, {0x20, 3000}});
  QorScsiDev dev("PHYSICALDRIVE0", false);
  uint32_t size = 0;
  ASSERT_EQ(dev.getInternalLogSize(QOR_INTLOG_ALL, size), 0u);
  // 5000 + 7000 + 3000; the 100 bytes of 80h are not counted.
  EXPECT_EQ(size, 15000u);  // 80h is no mode of the device
  QorLogBuffer all;
  ASSERT_EQ(dev.readInternalLog(QOR_INTLOG_ALL, all, 0, 0, false, QOR_LOG_PARSE_DIAGNOSTICS), 0u);
  Bytes expected = image(0x02);
  // The modes follow one another with nothing between them, so the expected bytes are the plain
  // images joined in this order.
  for (uint8_t code : {0x10, 0x20}) {
    Bytes more = image(code);
    expected.insert(expected.end(), more.begin(), more.end());
  }
  EXPECT_EQ(bytesOf(all), expected);
  // The device keeps the parse type given to the read.
  EXPECT_EQ(dev.getLogParseTestType(), QOR_LOG_PARSE_DIAGNOSTICS);

  QorLogBuffer one;
  ASSERT_EQ(dev.readInternalLog(QOR_INTLOG_EXT_DRIVE_HISTORY, one, 0, 0, false, QOR_LOG_PARSE_ALL), 0u);
  EXPECT_EQ(bytesOf(one), image(0x10));
  EXPECT_EQ(one.getPageId(), 0x10);
  EXPECT_EQ(one.getName(), "Extended Drive History Log");
  EXPECT_EQ(one.getEndianess(), QOR_BIG_ENDIAN);
}

// Without a directory the default modes are tried; a drive without 20h
// refuses it as an invalid field, and it is left out of sum and read.
TEST_F(ScsiDevIntLog, DefaultModesWithoutTheDirectory) {
  // Mode 00h is the directory. Sense key 5 with 24h/00h is ILLEGAL REQUEST, invalid field in CDB.
  log().refuse(0x00, {5, {0x24, 0x00}});
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorTest::LogCapture capture;
  uint32_t size = 0;
  ASSERT_EQ(dev.getInternalLogSize(QOR_INTLOG_ALL, size), 0u);
  uint32_t expected = 0;
  for (const auto& m : log().modes()) expected += m.size;
  EXPECT_EQ(size, expected);
  QorLogBuffer all;
  ASSERT_EQ(dev.readInternalLogByMode(QOR_INTLOG_ALL, all, 0, 0), 0u);
  ASSERT_EQ(all.getLength(), expected);
  uint32_t at = 0;
  for (const auto& m : log().modes()) {
    // Each mode's image must start exactly where the one before it ended, in the order modes()
    // gives.
    EXPECT_EQ(Bytes(all.getBuffer() + at, all.getBuffer() + at + m.size), image(m.code)) << int(m.code);
    at += m.size;
  }
  for (const auto& line : capture.lines()) EXPECT_GT(line.priority, 3) << line.text;
}

// Mode 20h refused with other sense is kept, and its failure ends the sum.
TEST_F(ScsiDevIntLog, ModeRefusedForAnotherReasonStays) {
  log().setModes({{0x01, 413700}, {0x20, 3000}});
  // Sense key 4 is HARDWARE ERROR: it says nothing about whether the drive has the mode, so the
  // mode still counts as supported.
  log().refuse(0x20, {4, {0x44, 0x00}});
  QorScsiDev dev("PHYSICALDRIVE0", false);
  EXPECT_TRUE(dev.isInternalLogModeSupported(0x20));
  uint32_t size = 0;
  EXPECT_EQ(libCode(dev.getInternalLogSize(QOR_INTLOG_ALL, size)), 175);
  EXPECT_EQ(size, 0u);
  QorLogBuffer all;
  EXPECT_EQ(libCode(dev.readInternalLog(QOR_INTLOG_ALL, all, 0, 0, false, QOR_LOG_PARSE_ALL)), 175);

  // The same device object now gives the opposite answer, so the support of 20h must be asked of
  // the drive on each call and not remembered.
  log().refuse(0x20, {5, {0x24, 0x00}});
  EXPECT_FALSE(dev.isInternalLogModeSupported(0x20));
  // The drive lists only 01h and 20h here, yet the other device modes are still reported as
  // supported: this query does not depend on the directory's list.
  for (uint8_t code : {0x01, 0x02, 0x04, 0x08, 0x10, 0x12, 0x40}) EXPECT_TRUE(dev.isInternalLogModeSupported(code));
  for (uint8_t code : {0x00, 0x03, 0x80, 0xFF}) EXPECT_FALSE(dev.isInternalLogModeSupported(code));
}

TEST_F(ScsiDevIntLog, RangesOfAMode) {
  log().setModes({{0x02, 5000}});
  QorScsiDev dev("PHYSICALDRIVE0", false);
  Bytes whole = image(0x02);

  QorLogBuffer tail;
  // Arguments after the buffer are the log size, the length and then the offset. Length 0 means up
  // to the end, here 4000 bytes from offset 1000.
  ASSERT_EQ(dev.readInternalLogData(0x02, tail, 5000, 0, 1000), 0u);
  EXPECT_EQ(bytesOf(tail), Bytes(whole.begin() + 1000, whole.end()));
  QorLogBuffer middle;
  // This call takes the offset before the length, the reverse of readInternalLogData: 50 bytes
  // from offset 100.
  ASSERT_EQ(dev.readInternalLog(QOR_INTLOG_DRIVE_INTERNAL, middle, 100, 50, false, QOR_LOG_PARSE_ALL), 0u);
  EXPECT_EQ(bytesOf(middle), Bytes(whole.begin() + 100, whole.begin() + 150));

  struct Refused {
    uint32_t offset, length;
    const char* line;
  };
  // The first range ends at 6000, past the 5000 bytes; the second starts past the end, which is
  // refused even with length 0. The third needs a check that does not trust a 32-bit sum, since
  // the wrapped sum would look like a valid end.
  const Refused kRefused[] = {
      {4000, 2000,
       "Critical: Invalid buffer length [Max log size = 5000] [Input:Offset = 4000] [Input:Length = 2000]\n"},
      {5001, 0, "Critical: Invalid buffer length [Max log size = 5000] [Input:Offset = 5001] [Input:Length = 0]\n"},
      // offset + length wraps 32 bits to 904
      {1000, 0xFFFFFF00u,
       "Critical: Invalid buffer length [Max log size = 5000] [Input:Offset = 1000] [Input:Length = 4294967040]\n"},
  };
  // Drops the commands of the two good reads above, so that the final check sees only what the
  // refused reads sent.
  drives.drive(0).clearCommands();
  for (const Refused& r : kRefused) {
    QorTest::LogCapture capture;
    QorLogBuffer buffer;
    EXPECT_EQ(libCode(dev.readInternalLogData(0x02, buffer, 5000, r.length, r.offset)), 6) << r.line;
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].priority, 2);
    EXPECT_EQ(capture.lines()[0].text, r.line);
    EXPECT_EQ(buffer.getLength(), 0u);
  }
  EXPECT_TRUE(transfers().empty());
}

// Transfers of at most 256 KiB, fewer when the adapter allows less.
TEST_F(ScsiDevIntLogLargeTransfers, TransferSizes) {
  log().setModes({{0x02, 600 * 1024}});
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorLogBuffer buffer;
  ASSERT_EQ(dev.readInternalLog(QOR_INTLOG_DRIVE_INTERNAL, buffer, 0, 0, false, QOR_LOG_PARSE_ALL), 0u);
  EXPECT_EQ(bytesOf(buffer), image(0x02));
  // A 4-byte read at offset 0 comes before the data. The 614400 bytes then take two full transfers
  // of 262144 and a last one of 90112.
  EXPECT_EQ(transfers(),
            (std::vector<Transfer>{{0x02, 0, 4}, {0x02, 0, 262144}, {0x02, 262144, 262144}, {0x02, 524288, 90112}}));
}

TEST(ScsiDevIntLogSmallTransfers, ChunksFollowTheAdapter) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("max_transfer": 3000)"));
  QordexSim::simSas(drives.drive(0)).internalLog().setModes({{0x04, 7000}});
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorLogBuffer buffer;
  // The caller supplies the log size, so no 4-byte read comes first. The 6500 bytes from offset
  // 100 go as 3000, 3000 and 500.
  ASSERT_EQ(dev.readInternalLogData(0x04, buffer, 7000, 6500, 100), 0u);
  // Only the low two bytes of offset and length are collected, which is enough because all values
  // here are below 65536.
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  for (const auto& c : drives.commands(0))
    if (c.opcode() == kInternalLogCommand) seen.emplace_back(c.cdb[4] << 8 | c.cdb[5], c.cdb[7] << 8 | c.cdb[8]);
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{100, 3000}, {3100, 3000}, {6100, 500}}));
}

// What a read of mode 01h gives is where the sense section is found, and
// the scrambled layouts come back as the drive's entries.
TEST_F(ScsiDevIntLog, SenseSectionOfTheReadLog) {
  SimInternalLog::SenseEntry failed;
  failed.key = 3;
  failed.asc = 0x11;
  failed.information = 0x00123456;
  failed.command = {0x88, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56};
  for (bool variant4 : {false, true}) {
    // The failed command is placed second, so finding it also proves the entry length returned for
    // each layout.
    log().setSenseLog({SimInternalLog::SenseEntry{}, failed}, variant4);
    QorScsiDev dev("PHYSICALDRIVE0", false);
    QorLogBuffer status;
    ASSERT_EQ(dev.readInternalLog(QOR_INTLOG_DRIVE_STATUS, status, 0, 0, false, QOR_LOG_PARSE_ALL), 0u);
    uint8_t variant = 0;
    uint32_t offset = 0, size = 0, entry = 0, command = 0;
    ASSERT_EQ(qorlib_scsi_locate_sense_log(status, variant, offset, size, entry, command), 0u);
    EXPECT_EQ(variant, variant4 ? 4 : 5);
    EXPECT_EQ(size, variant4 ? 19204u : 23044u);
    // Needs the offset and size found by the locate call, and rewrites the section inside the same
    // buffer.
    ASSERT_EQ(qorlib_scsi_unscramble_sense_log(status, offset, size), 0u);
    // Skips the 8 bytes ahead of the first entry, then one whole entry. Within an entry the sense
    // data starts at byte 8 and the CDB at the located command offset.
    const uint8_t* second = status.getBuffer() + offset + 8 + entry;
    EXPECT_EQ(second[8], 0xF0);  // VALID, fixed format
    EXPECT_EQ(second[8 + 2], 3);
    EXPECT_EQ(second[8 + 12], 0x11);
    // Compared by length, because the information field starts with a zero byte that would end a
    // string comparison.
    EXPECT_EQ(std::memcmp(second + 8 + 3, "\x00\x12\x34\x56", 4), 0);
    EXPECT_EQ(std::memcmp(second + command, failed.command.data(), failed.command.size()), 0);
  }
}

// Mode 01h, then one 4 KiB unit of mode 10h for every 14 hours of
// power-on time the drive reports at bytes 32-35 of mode 01h.
TEST_F(ScsiDevIntLog, CombinedLog) {
  struct Case {
    uint32_t seconds, appended;
  };
  // One unit is 50400 seconds, and a part unit is dropped: 154799 seconds give 3 units, 50399 give
  // none. The largest value would ask for 85217 units and is cut to the 32 that fit in 131072
  // bytes.
  const Case kCases[] = {
      {3600 * 14 * 3 + 3599, 3 * 4096},  // three units
      {3600 * 14 - 1, 0},                // younger than one unit: nothing appended
      {0xFFFFFFFF, 131072},              // more than mode 10h holds
  };
  for (const Case& c : kCases) {
    // Stored lowest byte first: 154799 becomes AF 5C 02 00.
    log().place(0x01, 32,
                {uint8_t(c.seconds), uint8_t(c.seconds >> 8), uint8_t(c.seconds >> 16), uint8_t(c.seconds >> 24)});
    QorScsiDev dev("PHYSICALDRIVE0", false);
    QorLogBuffer combined;
    ASSERT_EQ(dev.readInternalLog(QOR_INTLOG_ALL, combined, 0, 0, false, QOR_LOG_PARSE_DRIVE_HEALTH), 0u) << c.seconds;
    // Taken after the power-on time was placed, so it contains the changed bytes.
    Bytes expected = image(0x01);
    Bytes history = image(0x10);
    expected.insert(expected.end(), history.begin(), history.begin() + c.appended);
    EXPECT_EQ(bytesOf(combined), expected) << c.seconds;
    // Counts the mode 10h part alone, without the mode 01h bytes before it.
    EXPECT_EQ(dev.getAppendedLogSize(), c.appended);
    EXPECT_EQ(dev.getLogParseTestType(), QOR_LOG_PARSE_DRIVE_HEALTH);
  }
}

TEST(ScsiDevIntLogOtherModel, CombinedLogOfAnotherModelIsRefused) {
  QorTest::VirtualDrives drives(R"({"drives": [{"type": "sas", "model": "RQ47PHT1200", "serial": "Q7TEST0001",
                                    "firmware": "RP07", "lba_count": 23437770752}]})");
  QorScsiDev dev("PHYSICALDRIVE0", false);
  // Filled with distinct contents, name and byte order to show that the refusal leaves the
  // caller's buffer untouched.
  QorLogBuffer buffer(10, QOR_LITTLE_ENDIAN, 7, 0, "kept");
  buffer.setByte(0xA5);
  EXPECT_EQ(libCode(dev.readInternalLog(QOR_INTLOG_DRIVE_STATUS, buffer, 0, 0, false, QOR_LOG_PARSE_DRIVE_HEALTH)), 83);
  EXPECT_EQ(bytesOf(buffer), Bytes(10, 0xA5));
  EXPECT_EQ(buffer.getName(), "kept");
  EXPECT_EQ(buffer.getEndianess(), QOR_LITTLE_ENDIAN);
  // The refusal comes before any part of the log is requested.
  for (const auto& c : drives.commands(0)) EXPECT_NE(c.opcode(), kInternalLogCommand);
}

}  // namespace
