// QorSataDev's internal status log slots against simulated SATA drives that
// keep log 24h: the size of each area from the header, the chunked read,
// the range check, the decipher per model family, the abort, and the
// hand-over to the family's decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "testutil/ata_log_commands.h"
#include "testutil/log_capture.h"
#include "testutil/sata_device.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using QorTest::ataLogCommands;
using qortest::libCode;
using Commands = std::vector<std::string>;

namespace {

using Drive = QorTest::OpenSataDrive<QorSataDev>;

// A drive of the given model whose log 24h has these last area pages.
std::string withLog(const char* model, unsigned a1, unsigned a2, unsigned a3) {
  return std::string(R"("model": ")") + model + R"(", "internal_status_areas": [)" + std::to_string(a1) + ", " +
         std::to_string(a2) + ", " + std::to_string(a3) + "]";
}

// Pages first..first+count-1 of what the drive stores (enciphered) or of
// what it enciphered (plain).
bool samePages(const QorBuffer& buffer, const QordexSim::Bytes& log, unsigned first, unsigned count) {
  return buffer.getLength() == count * 512 &&
         std::memcmp(buffer.getBuffer(), log.data() + first * 512, count * 512) == 0;
}

const Commands kSizeReads = {"2F 00:0000 x1 f0", "2F 24:0000 x1 f1"};

}  // namespace

TEST(SataDevIntLog, AreaSizesFromTheHeader) {
  struct Case {
    unsigned a1, a2, a3;
    _QorInternalLogMode mode;
    int code;
    uint32_t pages;
  };
  const Case cases[] = {
      {100, 100, 0, QOR_INTLOG_ALL, 0, 101},     {100, 250, 0, QOR_INTLOG_ALL, 0, 251},
      {100, 250, 250, QOR_INTLOG_ALL, 0, 251},   {100, 250, 400, QOR_INTLOG_ALL, 0, 401},
      {100, 100, 0, QOR_INTLOG_AREA1, 0, 101},   {100, 100, 0, QOR_INTLOG_AREA2, 83, 0},
      {100, 250, 250, QOR_INTLOG_AREA3, 83, 0},  {100, 250, 400, QOR_INTLOG_AREA3, 0, 401},
      {100, 250, 400, QOR_INTLOG_AREA2, 0, 251}, {100, 250, 250, QOR_INTLOG_DRIVE_STATUS, 83, 0},
  };
  for (const Case& c : cases) {
    Drive sata(withLog("RQ44THT800", c.a1, c.a2, c.a3));
    uint32_t pages = 0;
    EXPECT_EQ(libCode(sata.dev->getInternalLogSize(c.mode, pages)), c.code) << c.a1 << " " << c.a2 << " " << c.a3;
    EXPECT_EQ(pages, c.pages) << c.a1 << " " << c.a2 << " " << c.a3 << " mode " << c.mode;
  }
  Drive without;
  uint32_t pages = 0;
  EXPECT_EQ(libCode(without.dev->getInternalLogSize(QOR_INTLOG_ALL, pages)), 83) << "no log 24h in the directory";
  EXPECT_EQ(ataLogCommands(without.drives.commands(0)), (Commands{"2F 00:0000 x1 f0"}));
}

TEST(SataDevIntLog, ReadsAnAreaInChunks) {
  Drive sata(withLog("RQ44THT800", 100, 300, 300));  // 256 pages a command
  const QordexSim::Bytes& stored = sata.sim().ataState().logs[0x24].data;
  QorLogBuffer area;
  ASSERT_EQ(sata.dev->readInternalLog(QOR_INTLOG_ALL, area, 0, 0, false, QOR_LOG_PARSE_ALL), 0u);
  EXPECT_TRUE(samePages(area, stored, 0, 301)) << "header page included, as the drive sent it";
  EXPECT_EQ(area.getName(), "Current Device Internal Status Data Area 2");
  EXPECT_EQ(area.getPageId(), 0x24);
  Commands expected = kSizeReads;
  expected.insert(expected.end(), {"2F 24:0000 x256 f1", "2F 24:0100 x45 f1"});
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), expected);

  // From page 5 to the area's end.
  QorLogBuffer tail;
  ASSERT_EQ(sata.dev->readInternalLog(QOR_INTLOG_AREA1, tail, 5, 0, false, QOR_LOG_PARSE_ALL), 0u);
  EXPECT_TRUE(samePages(tail, stored, 5, 96));
  EXPECT_EQ(tail.getSubPageId(), 5);
  EXPECT_EQ(tail.getName(), "Current Device Internal Status Data Area 1");

  // READ LOG DMA EXT where IDENTIFY offers it (not for the directory).
  Drive dma(withLog("RQ44THT800", 3, 3, 3) + R"(, "identify_words": {"76": "0x810E"})");
  QorLogBuffer viaDma;
  ASSERT_EQ(dma.dev->readInternalLog(QOR_INTLOG_AREA1, viaDma, 0, 0, false, QOR_LOG_PARSE_ALL), 0u);
  EXPECT_EQ(ataLogCommands(dma.drives.commands(0)),
            (Commands{"2F 00:0000 x1 f0", "47 24:0000 x1 f1", "47 24:0000 x4 f1"}));
}

TEST(SataDevIntLog, RequestsOutsideTheArea) {
  struct Case {
    uint32_t first, count;
  };
  const Case cases[] = {{100, 2}, {0, 102}, {0xFFFFFFFFu, 2}, {2, 0xFFFFFFFFu}, {101, 0}};
  for (const Case& c : cases) {
    Drive sata(withLog("RQ44THT800", 100, 250, 250));
    QorTest::LogCapture log;
    QorLogBuffer area;
    EXPECT_EQ(libCode(sata.dev->readInternalLog(QOR_INTLOG_AREA1, area, c.first, c.count, false, QOR_LOG_PARSE_ALL)),
              6)
        << c.first << "+" << c.count;
    EXPECT_TRUE(log.contains("Critical: Invalid buffer length [Max log pages = 101] [Input:OffsetPage = " +
                             std::to_string(c.first) + "] [Input:PageCount = " + std::to_string(c.count) + "]\n"))
        << log.text();
    EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), kSizeReads) << "no page read";
  }
}

TEST(SataDevIntLog, DecipherPerFamily) {
  // Models whose Area 1 ends before Area 2: the stream runs to the end of
  // Area 2 and the header comes back as the drive sent it.
  Drive rq43(withLog("RQ43THT800", 3, 6, 6));
  const QordexSim::Bytes& plain43 = rq43.sim().ataState().internalStatusPlain;
  QorLogBuffer area2;
  ASSERT_EQ(rq43.dev->readInternalLog(QOR_INTLOG_AREA2, area2, 0, 0, true, QOR_LOG_PARSE_ALL), 0u);
  EXPECT_TRUE(samePages(area2, plain43, 0, 7));
  EXPECT_EQ(area2[8], 3);
  EXPECT_EQ(area2[10], 6);

  // RQ41 and RQ42 store the Area 2 word one short in its high byte: the
  // decipher is given it one higher, and the header comes back as the drive
  // sent it, Area 1 deciphered.
  Drive rq41(withLog("RQ41THT800", 3, 6, 6));
  const QordexSim::Bytes& stored41 = rq41.sim().ataState().logs[0x24].data;
  QorLogBuffer area1;
  ASSERT_EQ(rq41.dev->readInternalLog(QOR_INTLOG_AREA1, area1, 0, 0, true, QOR_LOG_PARSE_ALL), 0u);
  EXPECT_EQ(std::memcmp(area1.getBuffer(), stored41.data(), 512), 0);
  EXPECT_EQ(std::memcmp(area1.getBuffer() + 512, rq41.sim().ataState().internalStatusPlain.data() + 512, 3 * 512), 0);

  // A read that does not start with the header cannot be deciphered; the
  // pages stay as read.
  Drive rq44(withLog("RQ44THT800", 3, 6, 6));
  QorLogBuffer part;
  EXPECT_EQ(libCode(rq44.dev->readInternalLog(QOR_INTLOG_AREA2, part, 2, 0, true, QOR_LOG_PARSE_ALL)), 100);
  EXPECT_TRUE(samePages(part, rq44.sim().ataState().logs[0x24].data, 2, 5));

  // Other drives' logs are not enciphered: nothing is done to them.
  Drive other(withLog("OTHER-DISK", 3, 6, 6));
  QorLogBuffer raw;
  ASSERT_EQ(other.dev->readInternalLog(QOR_INTLOG_AREA2, raw, 0, 0, true, QOR_LOG_PARSE_ALL), 0u);
  EXPECT_TRUE(samePages(raw, other.sim().ataState().logs[0x24].data, 0, 7));
}

TEST(SataDevIntLog, AbortEndsTheReadNowAndLater) {
  Drive sata(withLog("RQ44THT800", 600, 600, 600));
  // Asked while the first transfer runs: no further transfer follows.
  sata.sim().ataState().onLogRead = [&](uint8_t address) {
    if (address == 0x24) sata.dev->abortCmd();
  };
  QorLogBuffer area;
  EXPECT_EQ(libCode(sata.dev->readInternalLog(QOR_INTLOG_AREA1, area, 0, 0, false, QOR_LOG_PARSE_ALL)), 1);
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), (Commands{"2F 00:0000 x1 f0", "2F 24:0000 x1 f1"}));
  EXPECT_EQ(libCode(sata.dev->readInternalLog(QOR_INTLOG_AREA1, area, 0, 1, false, QOR_LOG_PARSE_ALL)), 1);
  EXPECT_EQ(libCode(sata.dev->readInternalLog(QOR_INTLOG_DRIVE_STATUS, area, 0, 1, false, QOR_LOG_PARSE_ALL)), 1);
}

TEST(SataDevIntLog, DecodingGoesToTheFamilysDecoder) {
  // A model without a layout: 83 before anything is read or decoded.
  Drive unknown(withLog("RQ40THT800", 3, 6, 6));
  QorLogBuffer log(3 * 512, QOR_LITTLE_ENDIAN, 0x24, 0, "");
  QorDevGenData<_QorInternalLogDataTuple> out;
  EXPECT_EQ(libCode(unknown.dev->parseInternalLog(log, 0, out, true, QOR_LOG_PARSE_ALL)), 83);
  std::vector<uint64_t> lbas = {7};
  EXPECT_EQ(libCode(unknown.dev->getIntLogErrLbaList(lbas)), 83);
  EXPECT_TRUE(lbas.empty()) << "the device's list, empty on a fresh object";

  // A known family: Area 1 is read whole and handed over, deciphered there;
  // a log that is not enciphered is refused by the decoder.
  Drive known(withLog("RQ44THT800", 3, 6, 6));
  EXPECT_EQ(libCode(known.dev->parseInternalLog(log, 0, out, true, QOR_LOG_PARSE_ALL)), 193);
  known.drives.drive(0).clearCommands();
  EXPECT_NE(known.dev->getIntLogErrLbaList(lbas), 0u);
  Commands areaRead = kSizeReads;
  areaRead.push_back("2F 24:0000 x4 f1");
  EXPECT_EQ(ataLogCommands(known.drives.commands(0)), areaRead);
}
