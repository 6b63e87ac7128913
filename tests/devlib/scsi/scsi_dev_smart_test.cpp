// QorScsiDev's SMART slots against simulated SAS drives: the items of the
// Informational Exceptions and vendor SMART pages, the trip check, and the
// drives that lack or reject the pages.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_drive.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using qortest::libCode;

namespace {

constexpr uint8_t kLogSense = 0x4D;

// id -> (name, value) of every item.
std::map<uint32_t, std::pair<std::string, uint64_t>> itemsById(const QorDevGenData<_QorDataItem>& out) {
  std::map<uint32_t, std::pair<std::string, uint64_t>> items;
  for (const _QorDataItem& item : out.items) items[uint32_t(item.id)] = {item.name, item.value};
  return items;
}

// A SAS drive whose LOG SENSE answers hand-made pages (the whole page
// whatever the parameter pointer); a page not given is rejected.
class DriveWithPages : public QordexSim::SimSasDrive {
 public:
  using SimSasDrive::SimSasDrive;
  std::map<uint8_t, QordexSim::Bytes> pages;

 protected:
  std::span<const QordexSim::SimScsiRow> scsiTable() const override {
    if (rows_.empty()) {
      rows_.push_back({kLogSense, -1, [](QordexSim::SimDrive& drive, const QordexSim::SimScsiCommand& cmd) {
                         auto& self = static_cast<DriveWithPages&>(drive);
                         auto page = self.pages.find(uint8_t(cmd.cdb[2] & 0x3F));
                         if (page == self.pages.end())
                           return drive.checkCondition(QordexSim::kKeyIllegalRequest,
                                                       QordexSim::kAscInvalidFieldInCdb);
                         return QordexSim::simRespond(cmd, page->second, (uint64_t(cmd.cdb[7]) << 8) | cmd.cdb[8]);
                       }});
      for (const auto& row : SimSasDrive::scsiTable())
        if (row.opcode != kLogSense) rows_.push_back(row);
    }
    return rows_;
  }

 private:
  mutable std::vector<QordexSim::SimScsiRow> rows_;
};

// Adds the drive with those pages next to the default one: PHYSICALDRIVE1.
DriveWithPages& addDriveWithPages(QorTest::VirtualDrives& drives, std::map<uint8_t, QordexSim::Bytes> pages) {
  auto drive = std::make_unique<DriveWithPages>(drives.drive(0).identity());
  drive->setPlacement(drives.drive(0).placement());
  drive->pages = std::move(pages);
  DriveWithPages& added = *drive;
  drives.host().drives().add(std::move(drive));
  return added;
}

class ScsiDevSmart : public ::testing::Test {
 protected:
  QordexSim::SimLogPages& pages() { return QordexSim::simSas(drives.drive(0)).logPages(); }
  // ASC 5Dh (failure prediction threshold exceeded), ASCQ 0, 41 degrees
  // (the drive's temperature, which the page reports), trip point 65.
  void trip() {
    pages().setValue(0x2F, 0x0000, 0x5D002941);
    QordexSim::simSas(drives.drive(0)).life().temperature = 0x29;
  }

  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
};

TEST_F(ScsiDevSmart, ItemsOfBothPages) {
  trip();
  QordexSim::simSas(drives.drive(0)).life().powerOnHours = 0x12345;  // the page keeps it in minutes
  pages().setValue(0x38, 0x0006, 0x0000002A);
  pages().setValue(0x38, 0x0007, 0x00000103);
  pages().setValue(0x38, 0x000B, 0x0000BEEF);
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorDevGenData<_QorDataItem> out;
  bool tripped = false;
  ASSERT_EQ(dev.getSmartInfo(out, false, false, tripped), 0u);
  EXPECT_TRUE(tripped);
  EXPECT_EQ(out.flag, 1);
  const std::map<uint32_t, std::pair<std::string, uint64_t>> expected = {
      {0x2F000000, {"SMART trip failure", 1}},
      {0x2F040000, {"SMART trip additional sense code", 0x5D}},
      {0x2F050000, {"SMART trip additional sense code qualifier", 0}},
      {0x2F060000, {"Recent temperature (in Celsius)", 0x29}},
      {0x38000001, {"Power-on Time (in minutes)", 0x12345 * 60}},
      {0x38000006, {"Percentage Used Endurance Indicator", 0x2A}},
      {0x38000007, {"Failure prediction condition", 1}},
      {0x38010007, {"Prediction detection processing type", 3}},
      {0x3800000B, {"PosCap Capacity 2", 0xBEEF}},
  };
  EXPECT_EQ(itemsById(out), expected);
  ASSERT_EQ(out.buffers.size(), 2u);
  auto& first = dynamic_cast<QorLogBuffer&>(*out.buffers[0]);
  auto& second = dynamic_cast<QorLogBuffer&>(*out.buffers[1]);
  EXPECT_EQ(first.getName(), "Information Exceptions Log Page");
  EXPECT_EQ(first.getPageId(), 0x2F);
  EXPECT_EQ(second.getName(), "SMART Log page");
  EXPECT_EQ(second.getPageId(), 0x38);
}

// The first bool picks the vendor page, the second the exceptions page
// (without the temperature); both or neither read both.
TEST_F(ScsiDevSmart, PageSelection) {
  const struct {
    bool dataOnly, statusOnly;
    size_t items;
    bool temperature;
  } kCases[] = {
      {false, false, 9, true},
      {true, true, 9, true},
      {true, false, 5, false},
      {false, true, 3, false},
  };
  QorScsiDev dev("PHYSICALDRIVE0", false);
  for (const auto& c : kCases) {
    QorDevGenData<_QorDataItem> out;
    bool tripped = true;
    EXPECT_EQ(dev.getSmartInfo(out, c.dataOnly, c.statusOnly, tripped), 0u);
    auto items = itemsById(out);
    EXPECT_EQ(items.size(), c.items) << c.dataOnly << c.statusOnly;
    EXPECT_EQ(items.count(0x2F060000), c.temperature ? 1u : 0u) << c.dataOnly << c.statusOnly;
    if (c.statusOnly || !c.dataOnly) {
      EXPECT_FALSE(tripped) << "a clean page clears the trip";
    }
  }
}

TEST_F(ScsiDevSmart, CheckSmartStatus) {
  QorScsiDev dev("PHYSICALDRIVE0", false);
  std::string text;
  EXPECT_EQ(dev.checkSmartStatus(text), 0u);
  EXPECT_EQ(text, "ASC = 0x0, ASCQ = 0x0");
  trip();
  EXPECT_EQ(libCode(dev.checkSmartStatus(text)), 181);
  EXPECT_EQ(text, "ASC = 0x5d, ASCQ = 0x0");
}

// A drive without page 11h: success, no items.
TEST_F(ScsiDevSmart, SsdStatsWithoutThePage) {
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorDevGenData<_QorDataItem> out;
  EXPECT_EQ(dev.getSsdStatsInfo(out), 0u);
  EXPECT_EQ(out.flag, 1);
  EXPECT_TRUE(out.items.empty());
  EXPECT_TRUE(out.buffers.empty());
}

// Asked for both pages, a drive listing neither has no SMART pages (87);
// asked for one, it has nothing to report.
TEST_F(ScsiDevSmart, NeitherPageListed) {
  addDriveWithPages(drives, {{0x00, {0x00, 0x00, 0x00, 0x02, 0x00, 0x0D}}});
  QorScsiDev dev("PHYSICALDRIVE1", false);
  QorDevGenData<_QorDataItem> out;
  bool tripped = false;
  EXPECT_EQ(libCode(dev.getSmartInfo(out, false, false, tripped)), 87);
  EXPECT_EQ(dev.getSmartInfo(out, false, true, tripped), 0u);
  EXPECT_EQ(dev.getSmartInfo(out, true, false, tripped), 0u);
  EXPECT_TRUE(out.items.empty());
}

// A parameter that runs past the end of its page ends that page's walk
// with code 6; the parameters before it still count, the next page is
// still read, and the page stays with the holder. The SSD page yields
// its first parameter only.
TEST_F(ScsiDevSmart, HandMadePages) {
  addDriveWithPages(drives, {
                                {0x00, {0x00, 0x00, 0x00, 0x03, 0x11, 0x2F, 0x38}},
                                // Parameter 0000h, then one claiming 9 bytes of 2.
                                {0x2F, {0x2F, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x03, 0x04, 0x00, 0x00, 0x30, 0x00,
                                        0x00, 0x01, 0x03, 0x09, 0x01, 0x02}},
                                // 0001h with 4 bytes: too short for its value, skipped; then 0006h.
                                {0x38, {0x38, 0x00, 0x00, 0x12, 0x00, 0x01, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0x00, 0x06, 0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07}},
                                // 0001h (endurance 12%), then a second 0001h that is not the first.
                                {0x11, {0x11, 0x00, 0x00, 0x10, 0x00, 0x01, 0x03, 0x04, 0x00, 0x00, 0x00, 0x0C,
                                        0x00, 0x01, 0x03, 0x04, 0x00, 0x00, 0x00, 0x63}},
                            });
  QorScsiDev dev("PHYSICALDRIVE1", false);
  QorDevGenData<_QorDataItem> info;
  bool tripped = false;
  EXPECT_EQ(libCode(dev.getSmartInfo(info, false, true, tripped)), 6);
  EXPECT_EQ(itemsById(info).size(), 3u);
  EXPECT_EQ(info.buffers.size(), 1u);

  QorDevGenData<_QorDataItem> both;
  EXPECT_EQ(dev.getSmartInfo(both, false, false, tripped), 0u) << "the status of the last page";
  const std::map<uint32_t, std::pair<std::string, uint64_t>> expected = {
      {0x2F000000, {"SMART trip failure", 0}},
      {0x2F040000, {"SMART trip additional sense code", 0}},
      {0x2F050000, {"SMART trip additional sense code qualifier", 0}},
      {0x2F060000, {"Recent temperature (in Celsius)", 0x30}},
      {0x38000006, {"Percentage Used Endurance Indicator", 7}},
  };
  EXPECT_EQ(itemsById(both), expected);

  QorDevGenData<_QorDataItem> ssd;
  EXPECT_EQ(dev.getSsdStatsInfo(ssd), 0u);
  EXPECT_EQ(itemsById(ssd), (std::map<uint32_t, std::pair<std::string, uint64_t>>{
                                {0x11000001, {"SSD Percentage used Endurance Indicator", 12}}}));
  EXPECT_EQ(ssd.buffers.size(), 1u);
}

// The counters of the write, read, verify and non-medium pages; with reset
// the drive's counters are zero afterwards.
TEST_F(ScsiDevSmart, EventCounters) {
  pages().setValue(0x03, 0x0006, 17);
  pages().setValue(0x02, 0x0005, 0x123456789A);
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorDevGenData<_QorDataItem> out;
  bool reset = true;
  ASSERT_EQ(dev.getEventInfo(out, reset), 0u);
  EXPECT_TRUE(reset);
  auto items = itemsById(out);
  EXPECT_EQ(items.size(), 22u);
  EXPECT_EQ(items[0x03000006], (std::pair<std::string, uint64_t>{"Read Error:Total Uncorrected Errors", 17}));
  EXPECT_EQ(items[0x02000005], (std::pair<std::string, uint64_t>{"Write Error:Total Bytes processed", 0x123456789A}));
  EXPECT_EQ(items[0x05000000].first, "Verify Error:Errors Corrected without substantial delay");
  EXPECT_EQ(items[0x06000000].first, "Non Medium:Non-medium Error Count");
  ASSERT_EQ(out.buffers.size(), 4u);
  EXPECT_EQ(out.buffers[1]->getName(), "Read Error Log");
  EXPECT_EQ(pages().value(0x03, 0x0006), 0u);
  EXPECT_EQ(pages().value(0x02, 0x0005), 0u);
}

// A drive that refuses LOG SELECT still reports its counters; the reset
// bool tells the caller they were not reset.
TEST(ScsiDevSmartRejected, EventResetRefused) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(QorTest::checkConditionFault(0x4C, 5, 0x20, 0)));
  QordexSim::simSas(drives.drive(0)).logPages().setValue(0x03, 0x0006, 4);
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorDevGenData<_QorDataItem> out;
  bool reset = true;
  EXPECT_EQ(dev.getEventInfo(out, reset), 0u);
  EXPECT_FALSE(reset);
  EXPECT_EQ(itemsById(out)[0x03000006].second, 4u);
  EXPECT_EQ(QordexSim::simSas(drives.drive(0)).logPages().value(0x03, 0x0006), 4u);
}

// Statistics from hand-made pages: eight counters of parameter 0001h with
// the offset in their ids, the temperatures and the SSD endurance; on an
// error-counter page a second parameter 0000h ends the walk and a value
// longer than 8 bytes is no counter.
TEST_F(ScsiDevSmart, StatisticsAndCounterWalk) {
  QordexSim::Bytes general = {0x19, 0x00, 0x00, 0x44, 0x00, 0x01, 0x03, 0x40};
  for (uint8_t n = 1; n <= 8; ++n) general.insert(general.end(), {0, 0, 0, 0, 0, 0, 0, uint8_t(n * 3)});
  addDriveWithPages(drives, {
                                {0x00, {0x00, 0x00, 0x00, 0x04, 0x02, 0x0D, 0x11, 0x19}},
                                {0x19, general},
                                {0x0D, {0x0D, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x03, 0x02, 0x00, 0x24, 0x00, 0x01,
                                        0x03, 0x02, 0x00, 0x41}},
                                {0x11, {0x11, 0x00, 0x00, 0x08, 0x00, 0x01, 0x03, 0x04, 0x00, 0x00, 0x00, 0x05}},
                                // 0000h, 0001h with 9 bytes, 0002h, 0000h again, 0003h.
                                {0x02, {0x02, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00, 0x02, 0x01, 0x02, 0x00, 0x01,
                                        0x00, 0x09, 1,    2,    3,    4,    5,    6,    7,    8,    9,    0x00,
                                        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07, 0x00, 0x03, 0x00, 0x01,
                                        0x09}},
                            });
  QorScsiDev dev("PHYSICALDRIVE1", false);
  QorDevGenData<_QorDataItem> stats;
  ASSERT_EQ(dev.getStatsInfo(stats), 0u);
  auto items = itemsById(stats);
  ASSERT_EQ(items.size(), 11u);
  for (uint32_t n = 0; n < 8; ++n) EXPECT_EQ(items[0x19040001 + (n << 19)].second, (n + 1) * 3) << n;
  EXPECT_EQ(items[0x19040001].first, "Number of Read commands");
  EXPECT_EQ(items[0x193C0001].first, "Sum of the weighted command time");
  EXPECT_EQ(items[0x0D000000], (std::pair<std::string, uint64_t>{"Current Temperature", 0x24}));
  EXPECT_EQ(items[0x0D000001], (std::pair<std::string, uint64_t>{"Reference Temperature", 0x41}));
  EXPECT_EQ(items[0x11000001], (std::pair<std::string, uint64_t>{"SSD Percentage used Endurance Indicator", 5}));
  ASSERT_EQ(stats.buffers.size(), 3u);
  EXPECT_EQ(stats.buffers[0]->getName(), "General Statistics Log");

  QorDevGenData<_QorDataItem> events;
  bool reset = false;
  ASSERT_EQ(dev.getEventInfo(events, reset), 0u);
  const std::map<uint32_t, std::pair<std::string, uint64_t>> expected = {
      {0x02000000, {"Write Error:Errors Corrected without substantial delay", 0x0102}},
      {0x02000002, {"Write Error:Total Rewrites or Rereads", 0}},
  };
  EXPECT_EQ(itemsById(events), expected);
}

// Slots with no SCSI counterpart.
TEST_F(ScsiDevSmart, UnsupportedSlots) {
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorDevGenData<_QorDataItem> items;
  QorDevGenData<_QorSmartAttr> attributes;
  QorDevGenData<_QorSmartAttrThreshold> thresholds;
  std::vector<QorGenDev::_extCompErr> errors;
  EXPECT_EQ(libCode(dev.getSmartAttributes(attributes, "")), 83);
  EXPECT_EQ(libCode(dev.getSmartThresholds(thresholds, "")), 83);
  EXPECT_EQ(libCode(dev.getTemperatureInfo(items)), 83);
  EXPECT_EQ(libCode(dev.getExtCompErrList(errors)), 83);
}

// A drive that rejects LOG SENSE: every slot ends with the command's
// status and nothing in the holder.
TEST(ScsiDevSmartRejected, LogSenseRejected) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(QorTest::checkConditionFault(kLogSense, 5, 0x20, 0)));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorDevGenData<_QorDataItem> out;
  bool tripped = false;
  EXPECT_EQ(libCode(dev.getSmartInfo(out, false, false, tripped)), 114);
  EXPECT_EQ(libCode(dev.getSsdStatsInfo(out)), 114);
  std::string text = "untouched";
  EXPECT_EQ(libCode(dev.checkSmartStatus(text)), 114);
  EXPECT_EQ(text, "untouched");
  EXPECT_TRUE(out.items.empty());
  EXPECT_FALSE(tripped);
}

}  // namespace
