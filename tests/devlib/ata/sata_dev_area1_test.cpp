// QorSataDev's internal log decoded end to end against simulated drives
// that keep a generated Area 1 log as log 24h: the read log split through
// parseInternalLog, the error-LBA list, and RQ41's sector geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "testutil/area1_images.h"
#include "testutil/sata_device.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using QorTest::itemUnder;
using QorTest::partOf;
using qortest::libCode;
using Parts = QorDevGenData<_QorInternalLogDataTuple>;

namespace {

using Drive = QorTest::OpenSataDrive<QorSataDev>;

// The drive's log shows the power-on time and the highest and lowest
// temperatures its SMART attributes report: 2000 hours, 46 and 20 degrees,
// those of the image the tests compare with.
std::string keeping(const char* model, unsigned area1Model, unsigned physical = 4096) {
  return std::string(R"("model": ")") + model + R"(", "internal_log_area1": )" + std::to_string(area1Model) +
         R"(, "logical_sector_size": 512, "physical_sector_size": )" + std::to_string(physical) + ", " +
         R"("smart_data": {"power_on_hours": 2000}, "health": {"attributes": [{"id": 194, "raw": "0x002E00140024"}]}, )" +
         QorTest::kArea1TestSense;
}

// Every anchor of image found in out (the device enables every section).
void expectAnchors(const Parts& out, const QordexSim::SimArea1Image& image) {
  for (const auto& anchor : image.anchors) {
    const auto* items = partOf(out, anchor.part);
    ASSERT_NE(items, nullptr) << anchor.part;
    EXPECT_EQ(itemUnder(*items, anchor.title, anchor.item), anchor.value) << anchor.title << " / " << anchor.item;
  }
}

}  // namespace

TEST(SataDevArea1, ReadLogSplitsIntoItsSections) {
  Drive sata(keeping("RQ47THT800", 7));
  QorLogBuffer log;
  ASSERT_EQ(sata.dev->readInternalLog(QOR_INTLOG_ALL, log, 0, 0, false, QOR_LOG_PARSE_ALL), 0u);
  Parts out;
  ASSERT_EQ(sata.dev->parseInternalLog(log, 0, out, true, QOR_LOG_PARSE_ALL), 0u);
  ASSERT_EQ(out.items.size(), 3u);
  expectAnchors(out, QorTest::area1Image(7));

  // A log the device deciphered as it read it is not deciphered again.
  QorLogBuffer plain;
  ASSERT_EQ(sata.dev->readInternalLog(QOR_INTLOG_ALL, plain, 0, 0, true, QOR_LOG_PARSE_ALL), 0u);
  QorLogBuffer before = plain;
  Parts refused;
  EXPECT_EQ(libCode(sata.dev->parseInternalLog(plain, 0, refused, true, QOR_LOG_PARSE_ALL)), 193);
  EXPECT_TRUE(plain.compare(before));
  ASSERT_EQ(sata.dev->parseInternalLog(plain, 0, refused, false, QOR_LOG_PARSE_ALL), 0u);
  expectAnchors(refused, QorTest::area1Image(7));
}

TEST(SataDevArea1, ErrorLbasOfTheSenseLogOnceEach) {
  Drive sata(keeping("RQ44THT800", 3));
  std::vector<uint64_t> lbas = {99};
  ASSERT_EQ(sata.dev->getIntLogErrLbaList(lbas), 0u);
  EXPECT_EQ(lbas, QorTest::area1Image(3).mediumErrorLbas);
  EXPECT_EQ(lbas, (std::vector<uint64_t>{0x1000, 0x2000, 0x4000}));
  ASSERT_EQ(sata.dev->getIntLogErrLbaList(lbas), 0u);
  EXPECT_EQ(lbas, (std::vector<uint64_t>{0x1000, 0x2000, 0x4000})) << "a second decode adds none twice";
}

TEST(SataDevArea1, SenseLogRecordsChosenByTheDescription) {
  std::vector<uint64_t> lbas;
  Drive chosen(keeping("RQ43THT600", 2) + R"(, "internal_log_sense": [{"record": 4, "key": 1, "lba": 5},
      {"record": 7, "key": 3, "lba": "0x9000"}, {"record": 95, "key": 3, "lba": 6}])");
  ASSERT_EQ(chosen.dev->getIntLogErrLbaList(lbas), 0u);
  EXPECT_EQ(lbas, (std::vector<uint64_t>{0x9000})) << "medium errors of records 0-89 only";
  Drive none(keeping("RQ43THT600", 2) + R"(, "internal_log_sense": [])");
  ASSERT_EQ(none.dev->getIntLogErrLbaList(lbas), 0u);
  EXPECT_TRUE(lbas.empty());
}

TEST(SataDevArea1, Rq41PlacesFollowTheSectorGeometry) {
  for (unsigned physical : {512u, 4096u}) {
    Drive sata(keeping("RQ41THT800", 0, physical));
    QordexSim::SimArea1Options options;
    options.model = 0;
    options.native512 = physical == 512;
    QordexSim::SimArea1Image image = QordexSim::simArea1Image(options);
    QorLogBuffer log;
    ASSERT_EQ(sata.dev->readInternalLog(QOR_INTLOG_AREA1, log, 0, 0, false, QOR_LOG_PARSE_ALL), 0u);
    Parts out;
    ASSERT_EQ(sata.dev->parseInternalLog(log, 0, out, true, QOR_LOG_PARSE_ALL), 0u) << physical;
    ASSERT_EQ(out.items.size(), 1u);
    expectAnchors(out, image);
    std::vector<uint64_t> lbas;
    EXPECT_EQ(sata.dev->getIntLogErrLbaList(lbas), 0u);
    EXPECT_TRUE(lbas.empty()) << "RQ41 keeps no Sense Log";
  }
}
