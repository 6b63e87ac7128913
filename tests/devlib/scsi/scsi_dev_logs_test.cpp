// QorScsiDev's log pages against simulated SAS drives: the directory of
// pages and subpages, the reading of one page (also one longer than a
// LOG SENSE can return), and the uncorrected-error totals.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_drive.h"
#include "testutil/log_capture.h"
#include "testutil/dir_entries.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using qortest::libCode;

namespace {

constexpr uint8_t kLogSense = 0x4D;

using Entry = QorTest::DirEntry;

std::vector<Entry> entries(const QorDevGenData<_QorDirEntry>& dir) { return QorTest::scsiDirEntries(dir); }

// Every page of the drive; page 00h with its pair list, the statistics
// page with its two subpages.
const std::vector<Entry> kDefaultDirectory = {
    {0x00, {0, 0xFF}, "Log Directory"},
    {0x02, {0}, "Write Error Counter"},
    {0x03, {0}, "Read Error Counter"},
    {0x05, {0}, "Verify Error Counter"},
    {0x06, {0}, "Non-Medium Error"},
    {0x0D, {0}, "Temperature"},
    {0x0E, {0}, "Start-Stop Cycle Counter"},
    {0x10, {0}, "Self-Test Results"},
    {0x15, {0}, "Background Scan Results"},
    {0x18, {0}, "Protocol Specific Port"},
    {0x19, {0, 0x01, 0x20}, "Statistics"},
    {0x2F, {0}, "Informational Exceptions"},
    {0x38, {0}, "Vendor specific"},
};

class ScsiDevLogs : public ::testing::Test {
 protected:
  QordexSim::SimLogPages& pages() { return QordexSim::simSas(drives.drive(0)).logPages(); }
  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
};

TEST_F(ScsiDevLogs, Directory) {
  pages().addParameter(0x18, 0x01, 0x0001, {0});
  pages().addParameter(0x18, 0x02, 0x0001, {0});
  // A page the page list leaves out, which only the pair list names.
  pages().addPage(0x31, 0x07, false);
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorDevGenData<_QorDirEntry> dir;
  ASSERT_EQ(dev.readLogDir(dir, QOR_LOG_TYPE_AUTO, false), 0u);
  std::vector<Entry> expected = kDefaultDirectory;
  expected[9].subpages = {0, 0x01, 0x02};
  expected.push_back({0x31, {0x07}, "Vendor specific"});
  EXPECT_EQ(entries(dir), expected);
  ASSERT_EQ(dir.buffers.size(), 2u);
  auto& list = dynamic_cast<QorLogBuffer&>(*dir.buffers[0]);
  auto& pairs = dynamic_cast<QorLogBuffer&>(*dir.buffers[1]);
  EXPECT_EQ(list.getName(), "Supported Log Pages");
  EXPECT_EQ(pairs.getName(), "Supported Log Pages and Subpages");
  EXPECT_EQ(pairs.getSubPageId(), 0xFF);
}

// A drive that refuses the pair list still gives every page with
// subpage list {0}; the refusal is no error line.
TEST(ScsiDevLogsNoSubpages, DirectoryWithoutThePairList) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("log_subpages": false)"));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorTest::LogCapture log;
  QorDevGenData<_QorDirEntry> dir;
  ASSERT_EQ(dev.readLogDir(dir, QOR_LOG_TYPE_AUTO, false), 0u);
  std::vector<Entry> expected = kDefaultDirectory;
  expected[0].subpages = {0};
  expected[10].subpages = {0};
  EXPECT_EQ(entries(dir), expected);
  EXPECT_EQ(dir.buffers.size(), 1u);
  for (const auto& line : log.lines()) EXPECT_NE(line.priority, 3) << line.text;
}

// Without the page list there is no directory.
TEST(ScsiDevLogsRejected, DirectoryAndPagesOfADriveRejectingLogSense) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(QorTest::checkConditionFault(kLogSense, 5, 0x20, 0)));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorDevGenData<_QorDirEntry> dir;
  EXPECT_EQ(libCode(dev.readLogDir(dir, QOR_LOG_TYPE_AUTO, false)), 114);
  EXPECT_TRUE(dir.items.empty());
  EXPECT_TRUE(dir.buffers.empty());
  std::vector<QorLogBuffer*> read;
  _QorDevLogType type = QOR_LOG_TYPE_AUTO;
  EXPECT_EQ(libCode(dev.readLog(0x2F, 0, read, type, false, 0, 0, 0)), 114);
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(type, QOR_LOG_TYPE_AUTO);
  uint64_t count = 99;
  bool found = true;
  EXPECT_EQ(libCode(dev.getReadErrCount(count, found)), 114);
  EXPECT_EQ(count, 99u);
  EXPECT_TRUE(found);
}

TEST_F(ScsiDevLogs, ReadOnePage) {
  QorScsiDev dev("PHYSICALDRIVE0", false);
  std::vector<QorLogBuffer*> read;
  _QorDevLogType type = QOR_LOG_TYPE_AUTO;
  ASSERT_EQ(dev.readLog(0x19, 0x20, read, type, true, 7, 0, 0), 0u);
  ASSERT_EQ(read.size(), 1u);
  std::unique_ptr<QorLogBuffer> page(read[0]);
  EXPECT_EQ(type, QOR_LOG_TYPE_SCSI);
  EXPECT_EQ(page->getName(), "Cache Memory Statistics");
  EXPECT_EQ(page->getPageId(), 0x19);
  EXPECT_EQ(page->getSubPageId(), 0x20);
  EXPECT_EQ(page->getLength(), 12u);
  EXPECT_EQ(page->getEndianess(), QOR_BIG_ENDIAN);
  // A length probe, then the whole page.
  const auto& commands = drives.commands(0);
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[commands.size() - 2].cdb, (QordexSim::Bytes{kLogSense, 0, 0x59, 0x20, 0, 0, 0, 0, 4, 0}));
  EXPECT_EQ(commands.back().cdb, (QordexSim::Bytes{kLogSense, 0, 0x59, 0x20, 0, 0, 0, 0, 12, 0}));
}

// Offset and count options have no meaning for a log page; offset is
// reported first. Nothing is sent.
TEST_F(ScsiDevLogs, ReadLogRefusesOffsetAndCount) {
  QorScsiDev dev("PHYSICALDRIVE0", false);
  size_t sent = drives.commands(0).size();
  const struct {
    uint16_t subpage;
    uint32_t offset, count;
    const char* message;
  } kCases[] = {
      {0, 1, 1, "Error: Invalid Parameter [-o]\n"},
      {0, 0, 5, "Error: Invalid Parameter [-c]\n"},
      {0x100, 0, 0, ""},
  };
  for (const auto& c : kCases) {
    QorTest::LogCapture log;
    std::vector<QorLogBuffer*> read;
    _QorDevLogType type = QOR_LOG_TYPE_AUTO;
    EXPECT_EQ(libCode(dev.readLog(0x2F, c.subpage, read, type, false, 0, c.offset, c.count)), 35) << c.message;
    EXPECT_EQ(log.text(), c.message);
    if (*c.message != 0) {
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_EQ(log.lines()[0].priority, 3);
    }
    EXPECT_TRUE(read.empty());
  }
  EXPECT_EQ(drives.commands(0).size(), sent);
}

// A page of the greatest page length is 3 bytes longer than one LOG SENSE
// can return: it is read up to that limit, never with a wrapped length.
TEST_F(ScsiDevLogs, PageLongerThanOneLogSense) {
  for (unsigned n = 0; n < 257; ++n)
    pages().addParameter(0x30, 0, uint16_t(n), QordexSim::Bytes(251, uint8_t(n % 255 + 1)));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  uint32_t length = 0;
  ASSERT_EQ(dev.getLogPageLength(0x30, 0, length), 0u);
  EXPECT_EQ(length, 0xFFFFu + 4);
  std::vector<QorLogBuffer*> read;
  _QorDevLogType type = QOR_LOG_TYPE_AUTO;
  ASSERT_EQ(dev.readLog(0x30, 0, read, type, false, 0, 0, 0), 0u);
  std::unique_ptr<QorLogBuffer> page(read.at(0));
  EXPECT_EQ(page->getLength(), 0xFFFFu);
  EXPECT_EQ(drives.commands(0).back().cdb, (QordexSim::Bytes{kLogSense, 0, 0x70, 0, 0, 0, 0, 0xFF, 0xFF, 0}));
  EXPECT_EQ((*page)[0xFFFE], 2);  // inside the last parameter's value, which is cut after it
}

// Slots 64-66: the sum of every Total Uncorrected Errors counter of the
// page, each at its own width; found false when the page has none.
TEST_F(ScsiDevLogs, UncorrectedErrorCounts) {
  pages().setValue(0x02, 0x0006, 11);
  pages().setValue(0x03, 0x0006, 0x01000000);
  pages().addParameter(0x03, 0, 0x0006, {0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01});
  pages().addParameter(0x03, 0, 0x0006, {0x00, 0x03});  // a last 2-byte counter
  QorScsiDev dev("PHYSICALDRIVE0", false);
  uint64_t count = 0;
  bool found = false;
  ASSERT_EQ(dev.getWriteErrCount(count, found), 0u);
  EXPECT_EQ(count, 11u);
  EXPECT_TRUE(found);
  ASSERT_EQ(dev.getReadErrCount(count, found), 0u);
  EXPECT_EQ(count, 0x01000000u + 0x200000001ull + 3);
  EXPECT_TRUE(found);
  ASSERT_EQ(dev.getVerifyErrCount(count, found), 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(found);
}

}  // namespace
