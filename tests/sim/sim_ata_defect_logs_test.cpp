// The SATA drive's Pending Defects log (0Ch) and Write and Read Stream
// Error logs (21h, 22h), read with hand-made READ LOG EXT taskfiles: what
// the log directory lists, what the pages hold, and the drive that keeps
// none of them.
#include <gtest/gtest.h>

#include <string>

#include "sim/sim_drive_set.h"
#include "sim/sim_sata_drive.h"
#include "testutil/sim_drives.h"

using QordexSim::Bytes;
using QordexSim::SimDataDir;

namespace {

uint64_t le(const Bytes& b, size_t offset, unsigned length) {
  uint64_t v = 0;
  for (unsigned i = length; i-- > 0;) v = v << 8 | b.at(offset + i);
  return v;
}

struct Drive {
  explicit Drive(std::string_view keys)
      : drives(QorTest::sataDriveJson(keys)), sata(static_cast<QordexSim::SimSataDrive&>(drives.drive(0))) {}
  // Status of READ LOG EXT of pages of a log, with the data.
  uint8_t readLog(uint8_t address, unsigned pages, Bytes& data) {
    data.assign(pages * 512u, 0);
    auto out = QorTest::sendAta(sata, QorTest::ataTaskfile(0x2F, 0, pages, address, true), SimDataDir::In, data);
    return out.regs.current[QordexSim::kRegStatus];
  }
  uint16_t listedPages(uint8_t address) {
    Bytes directory;
    EXPECT_EQ(readLog(0, 1, directory), 0x50);
    return uint16_t(le(directory, 2u * address, 2));
  }
  uint8_t write(uint64_t lba) {
    Bytes data(512, 0xA5);
    return QorTest::sendAta(sata, QorTest::ataTaskfile(0x35, 0, 1, lba, true), SimDataDir::Out, data)
        .regs.current[QordexSim::kRegStatus];
  }
  QorTest::VirtualDrives drives;
  QordexSim::SimSataDrive& sata;
};

TEST(SimAtaDefectLogs, EveryDriveStartsWithEmptyLogs) {
  Drive d("");
  Bytes page;
  for (uint8_t address : {0x0C, 0x21, 0x22}) {
    EXPECT_EQ(d.listedPages(address), 1) << int(address);
    ASSERT_EQ(d.readLog(address, 1, page), 0x50) << int(address);
  }
  EXPECT_EQ(le(page, 0, 1), 1u) << "stream error log version";
  EXPECT_EQ(le(page, 2, 2), 0u);
  ASSERT_EQ(d.readLog(0x0C, 1, page), 0x50);
  EXPECT_EQ(le(page, 0, 4), 0u);
}

// A pending block leaves the list once a write cures it; a defect that was
// reallocated before never shows.
TEST(SimAtaDefectLogs, PendingDefectsFollowTheMedium) {
  Drive d(R"("defects": [{"lba": 100}, {"lba": 300}, {"lba": 500, "reproduces": false}])");
  Bytes page;
  ASSERT_EQ(d.readLog(0x0C, 1, page), 0x50);
  ASSERT_EQ(le(page, 0, 4), 2u);
  EXPECT_EQ(le(page, 16 + 8, 8), 100u);
  EXPECT_EQ(le(page, 32 + 8, 8), 300u);
  ASSERT_EQ(d.write(100), 0x50);
  ASSERT_EQ(d.readLog(0x0C, 1, page), 0x50);
  ASSERT_EQ(le(page, 0, 4), 1u);
  EXPECT_EQ(le(page, 16 + 8, 8), 300u);
}

// 40 pending blocks need a second page, and the directory says so.
TEST(SimAtaDefectLogs, LongPendingListSpansPages) {
  std::string defects = R"("defects": [)";
  for (int n = 0; n < 40; ++n) defects += (n ? "," : "") + std::string(R"({"lba": )") + std::to_string(10 + n) + "}";
  Drive d(defects + "]");
  EXPECT_EQ(d.listedPages(0x0C), 2);
  Bytes pages;
  ASSERT_EQ(d.readLog(0x0C, 2, pages), 0x50);
  EXPECT_EQ(le(pages, 0, 4), 40u);
  EXPECT_EQ(le(pages, 16 + 39 * 16 + 8, 8), 49u) << "the last descriptor, on page 1";
}

// The count may exceed the 31 entries a page holds.
TEST(SimAtaDefectLogs, StreamErrorCounts) {
  Drive d(R"("stream_errors": {"write": 40, "read": 2})");
  Bytes page;
  ASSERT_EQ(d.readLog(0x21, 1, page), 0x50);
  EXPECT_EQ(le(page, 2, 2), 40u);
  EXPECT_NE(le(page, 16 + 30 * 16 + 8, 8), 0u) << "entry 31 is there";
  ASSERT_EQ(d.readLog(0x22, 1, page), 0x50);
  EXPECT_EQ(le(page, 2, 2), 2u);
  EXPECT_NE(le(page, 16 + 1 * 16 + 8, 8), 0u);
  EXPECT_EQ(le(page, 16 + 2 * 16 + 8, 8), 0u) << "no third entry";
}

TEST(SimAtaDefectLogs, AbsentLogsAreNeitherListedNorRead) {
  Drive d(R"("absent_logs": [12, "0x21"])");
  Bytes page;
  EXPECT_EQ(d.listedPages(0x0C), 0);
  EXPECT_EQ(d.listedPages(0x21), 0);
  EXPECT_EQ(d.listedPages(0x22), 1);
  EXPECT_EQ(d.readLog(0x0C, 1, page), 0x51);
  EXPECT_EQ(d.readLog(0x21, 1, page), 0x51);
}

TEST(SimAtaDefectLogs, DescriptionKeysRefuseWhatTheyCannotMean) {
  for (const char* keys : {R"("absent_logs": [0])", R"("absent_logs": [256])", R"("absent_logs": 12)",
                           R"("stream_errors": {"verify": 1})", R"("stream_errors": {"write": 65536})",
                           R"("stream_errors": [1, 2])"}) {
    QordexSim::SimDriveSet set;
    std::string error;
    EXPECT_EQ(QordexSim::SimDriveSet::parse(QorTest::sataDriveJson(keys), &set, &error) & 0xFF, 35u) << keys;
    EXPECT_NE(error.find(keys[1] == 'a' ? "absent_logs" : "stream_errors"), std::string::npos) << error;
  }
}

}  // namespace
