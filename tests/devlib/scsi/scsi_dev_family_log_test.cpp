// The slots that read the SAS internal log's mode 01h (error LBAs, defect
// counts, life figures, last-sense text) on the log each drive family
// generates: the family's mode-01h size must name a layout, its sense log
// must lie where that layout says, and the life figures must come from the
// family's own Environment and Boot Event Logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_log_image.h"
#include "testutil/fixed_clock.h"
#include "testutil/sim_drives.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QorTest::FixedClock;

namespace {

struct Family {
  int index;
  const char* model;
};
const Family kFamilies[] = {{8, "RQ43PHT800"},  {9, "RQ44PHT800"},  {10, "RQ45PHT1200"},
                            {11, "RQ45PKT1200"}, {12, "RQ46PHT1200"}, {13, "RQ47PHT1600"}};

// Two read errors at one LBA, a recovered verify, a hardware error on a
// seek, a write error and a not-ready entry; times in seconds, the hardware
// error the latest of the severe ones.
constexpr char kSense[] = R"("internal_log_sense": [
    {"record": 0, "time": 3600, "key": 3, "asc": "0x11", "lba": "0x12345678", "opcode": "0x88"},
    {"record": 1, "time": 7200, "key": 3, "asc": "0x11", "lba": "0x12345678", "opcode": "0x28"},
    {"record": 2, "time": 9000, "key": 1, "asc": "0x18", "ascq": 2, "lba": "0x2000", "opcode": "0x2F"},
    {"record": 3, "time": 300, "key": 4, "asc": "0x44", "lba": "0x3000", "opcode": "0x0B"},
    {"record": 4, "time": 20000, "key": 3, "asc": "0x0C", "lba": "0x4000", "opcode": "0x2A"},
    {"record": 5, "time": 40000, "key": 2, "asc": 4, "lba": "0x5000", "opcode": "0x28"}])";

uint64_t anchor(const QordexSim::SasLogImage& image, const std::string& item) {
  for (const auto& a : image.anchors)
    if (a.item == item) return a.value;
  ADD_FAILURE() << "no anchor " << item;
  return 0;
}

TEST(ScsiDevFamilyLog, SlotsReadEachFamilysLog) {
  FixedClock clock(2026, 12, 12);
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.model);
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(std::string(R"("model": ")") + family.model +
                                                        R"(", "serial": "91SAS00001", "internal_log_sas": )" +
                                                        std::to_string(family.index) + ", " + kSense));
    QorScsiDev dev("PHYSICALDRIVE0", false);

    std::vector<uint64_t> lbas;
    ASSERT_EQ(dev.getErrLogLbaList(lbas), 0u);
    EXPECT_EQ(lbas, (std::vector<uint64_t>{0x12345678, 0x12345678, 0x2000, 0x3000}));  // not the write

    QorDevGenData<_QorDataItem> counts;
    ASSERT_EQ(dev.getDefectCounts(counts), 0u);
    ASSERT_EQ(counts.items.size(), 4u);
    EXPECT_EQ(counts.items[2].value, 2u);  // 0x12345678 and the write's 0x4000
    EXPECT_EQ(counts.items[3].value, 2u);  // the recovered and the hardware error

    std::string text;
    ASSERT_EQ(dev.getCsvSenseData(text), 0u);
    EXPECT_EQ(text, "3-12-0");  // the write error at 20000 s, the latest severe one

    QordexSim::SasLogRequest request;
    request.model = family.index;
    const QordexSim::SasLogImage image = QordexSim::simSasLogImage(request);
    uint64_t hours = 0, temperature = 0, age = 0, cycles = 0, loads = 0;
    ASSERT_EQ(dev.getSmartData(hours, temperature, age, cycles, loads), 0u);
    EXPECT_EQ(temperature, anchor(image, "Highest temperature from shipment [Deg C]"));
    EXPECT_EQ(cycles, anchor(image, "Power On Count Without Firmware DownLoad"));
    EXPECT_EQ(age, 1928u);  // 1 September 2021 to 12 December 2026
  }
}

}  // namespace
