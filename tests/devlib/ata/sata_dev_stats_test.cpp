// QorSataDev's statistics slots against simulated SATA drives: device
// statistics pages (supported and valid bits, the page list), the PHY event
// counters (sizes, the walk's bounds, the refused reset) and the SCT
// temperature history with its "unsupported" answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "sim/sim_ata_life.h"
#include "sim/sim_sata_drive.h"
#include "testutil/fake_sleeper.h"
#include "testutil/sata_device.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using qortest::libCode;

namespace {

struct StatsDrive : QorTest::FakeSleeper, QorTest::OpenSataDrive<QorSataDev> {
  using OpenSataDrive::OpenSataDrive;
  QordexSim::Bytes& log(uint8_t address) { return sim().ataState().logs[address].data; }
  void putLe(uint8_t address, unsigned offset, unsigned bytes, uint64_t value) {
    for (unsigned i = 0; i < bytes; ++i) log(address)[offset + i] = uint8_t(value >> (8 * i));
  }
};

const _QorDataItem* find(const QorDevGenData<_QorDataItem>& out, const std::string& name) {
  for (const _QorDataItem& item : out.items)
    if (item.name == name) return &item;
  return nullptr;
}

constexpr uint64_t kSupportedValid = 3ull << 62;

}  // namespace

TEST(SataDevStats, DeviceStatisticsOfEveryListedPage) {
  StatsDrive drive;
  // The current temperature statistic reads the drive's temperature now.
  QordexSim::simAtaSetTemperatures(drive.sim().ataState(), {25, 20, 47});
  drive.putLe(0x04, 1 * 512 + 16, 8, (1ull << 63) | 9170);            // supported, not valid
  drive.putLe(0x04, 1 * 512 + 24, 8, kSupportedValid | 0xFFFF123456789ABCull);  // 48 bits taken
  QorDevGenData<_QorDataItem> out;
  ASSERT_EQ(drive.dev->getStatsInfo(out), 0u);
  EXPECT_EQ(out.flag, 1);
  const _QorDataItem* temperature = find(out, "Current Temperature");
  ASSERT_NE(temperature, nullptr);
  EXPECT_EQ(temperature->value, 25u);
  EXPECT_EQ(uint32_t(temperature->id), 0x04050800u);
  EXPECT_EQ(find(out, "Power-on Hours"), nullptr);
  ASSERT_NE(find(out, "Logical Sectors Written"), nullptr);
  EXPECT_EQ(find(out, "Logical Sectors Written")->value, 0x123456789ABCu);
  EXPECT_EQ(find(out, "Percentage Used Endurance Indicator"), nullptr);  // listed, not supported
  // Pages 1-7 go to the holder, named; the page list itself does not.
  ASSERT_EQ(out.buffers.size(), 7u);
  EXPECT_EQ(out.buffers[4]->getName(), "Temperature Statistics");
}

TEST(SataDevStats, OnlyTheListedPagesAreRead) {
  StatsDrive drive;
  // Two pages listed: 0 (ignored) and 5; a ninth byte (page 3) is past the count.
  drive.putLe(0x04, 8, 1, 2);
  drive.putLe(0x04, 9, 3, 0x030500);
  QorDevGenData<_QorDataItem> out;
  ASSERT_EQ(drive.dev->getStatsInfo(out), 0u);
  ASSERT_EQ(out.buffers.size(), 1u);
  EXPECT_EQ(find(out, "Head Flying Hours"), nullptr);
  EXPECT_NE(find(out, "Current Temperature"), nullptr);

  // Slot 10 without page 7 in the list: nothing, and no failure.
  QorDevGenData<_QorDataItem> ssd;
  EXPECT_EQ(drive.dev->getSsdStatsInfo(ssd), 0u);
  EXPECT_TRUE(ssd.items.empty());
  EXPECT_EQ(ssd.flag, 1);
}

TEST(SataDevStats, SolidStateStatisticsAlone) {
  StatsDrive drive;
  drive.putLe(0x04, 7 * 512 + 8, 8, kSupportedValid | 3);
  QorDevGenData<_QorDataItem> out;
  ASSERT_EQ(drive.dev->getSsdStatsInfo(out), 0u);
  ASSERT_EQ(out.items.size(), 1u);
  EXPECT_EQ(out.items[0].name, "Percentage Used Endurance Indicator");
  EXPECT_EQ(uint32_t(out.items[0].id), 0x04070800u);
}

namespace {

// A log 11h page of hand-made counter words and values.
void putCounters(StatsDrive& drive, const std::vector<std::pair<uint16_t, uint64_t>>& counters) {
  std::vector<QordexSim::SimPhyEvent> events;
  for (auto [word, value] : counters) events.push_back({uint16_t(word & 0x8FFF), uint8_t((word >> 12) & 7), value});
  drive.sim().ataState().phyEvents = events;
}

}  // namespace

TEST(SataDevStats, PhyEventCountersAndTheirSizes) {
  StatsDrive drive;
  putCounters(drive, {{0x1001, 7}, {0x200A, 0x12345678}, {0x300B, 0xABCD00112233ull}, {0x4C01, ~0ull}, {0x9123, 5}});
  QorDevGenData<_QorDataItem> out;
  bool reset = false;
  ASSERT_EQ(drive.dev->getEventInfo(out, reset), 0u);
  ASSERT_EQ(out.items.size(), 5u);
  EXPECT_EQ(out.items[0].name, "ICRC error bit set to 1 in Error register due to Command failure");
  EXPECT_EQ(out.items[0].value, 7u);
  EXPECT_EQ(uint32_t(out.items[0].id), 0x11000001u);
  EXPECT_EQ(out.items[1].value, 0x12345678u);
  EXPECT_EQ(out.items[2].value, 0xABCD00112233ull);  // 48 bits
  EXPECT_EQ(out.items[3].value, ~0ull);
  EXPECT_EQ(out.items[4].name, "Vendor Specific");
  EXPECT_EQ(uint32_t(out.items[4].id), 0x11008123u);  // bit 15 kept, the size bits not
  EXPECT_EQ(out.buffers.size(), 1u);
}

TEST(SataDevStats, TheCounterWalkStaysInsideThePage) {
  // Two-byte counters fill the page: the walk ends before byte 507.
  StatsDrive full;
  full.sim().ataState().phyEvents.assign(130, QordexSim::SimPhyEvent{0x001, 1, 1});
  QorDevGenData<_QorDataItem> out;
  bool reset = false;
  ASSERT_EQ(full.dev->getEventInfo(out, reset), 0u);
  EXPECT_EQ(out.items.size(), 126u);  // offsets 4 to 504

  // A counter near the end: its value is read only where the whole value
  // lies before the page's end, else it reads 0. The page's tail is FFh.
  struct Case {
    unsigned offset;
    uint16_t word;
    uint64_t value;
  };
  const Case kCases[] = {
      {504, 0x1001, 0xFFFF},        {500, 0x2001, 0xFFFFFFFF}, {504, 0x2001, 0},
      {500, 0x3001, 0xFFFFFFFFFFFF}, {504, 0x3001, 0},          {500, 0x4001, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << std::hex << c.word);
    StatsDrive drive;
    QordexSim::Bytes page(512, 0xFF);
    // Zero-valued filler counters (identifier 2, 16 bits) up to the case's offset.
    for (unsigned offset = 0; offset < c.offset; ++offset) page[offset] = 0;
    for (unsigned offset = 4; offset < c.offset; offset += 4) page[offset + 1] = 0x10, page[offset] = 0x02;
    page[c.offset] = uint8_t(c.word);
    page[c.offset + 1] = uint8_t(c.word >> 8);
    drive.sim().ataState().phyEventPageAsIs = page;
    QorDevGenData<_QorDataItem> items;
    ASSERT_EQ(drive.dev->getEventInfo(items, reset), 0u);
    ASSERT_EQ(items.items.size(), (c.offset - 4) / 4 + 1);
    EXPECT_EQ(uint32_t(items.items.back().id), 0x11000001u);
    EXPECT_EQ(items.items.back().value, c.value);
  }
}

TEST(SataDevStats, ACounterWithABadSizeEndsTheWalk) {
  StatsDrive drive;
  putCounters(drive, {{0x1001, 1}, {0x5002, 2}, {0x1003, 3}});
  drive.sim().ataState().phyEvents[1].size = 5;  // no such size
  QorDevGenData<_QorDataItem> out;
  bool reset = false;
  ASSERT_EQ(drive.dev->getEventInfo(out, reset), 0u);
  EXPECT_EQ(out.items.size(), 1u);
}

TEST(SataDevStats, ResetOfThePhyEventCounters) {
  StatsDrive drive;
  putCounters(drive, {{0x1001, 9}});
  QorDevGenData<_QorDataItem> out;
  bool reset = true;
  ASSERT_EQ(drive.dev->getEventInfo(out, reset), 0u);
  EXPECT_TRUE(reset);
  EXPECT_EQ(out.items.at(0).value, 9u);
  EXPECT_EQ(drive.sim().ataState().phyEvents.at(0).value, 0u);

  // A drive that refuses the resetting read (an abort, asked once more) is
  // read again without it.
  StatsDrive refusing(R"("phy_event_reset_refused": true)");
  putCounters(refusing, {{0x1001, 9}});
  QorDevGenData<_QorDataItem> again;
  reset = true;
  ASSERT_EQ(refusing.dev->getEventInfo(again, reset), 0u);
  EXPECT_FALSE(reset);
  EXPECT_EQ(again.items.at(0).value, 9u);
  EXPECT_EQ(refusing.drives.commands(0).size(), 3u);
}

TEST(SataDevStats, TemperatureHistory) {
  StatsDrive drive(R"("temperature_history": [30, 31, -128, 29])");
  QorDevGenData<_QorDataItem> out;
  ASSERT_EQ(drive.dev->getTemperatureInfo(out), 0u);
  ASSERT_NE(find(out, "Number of entries"), nullptr);
  EXPECT_EQ(find(out, "Number of entries")->text, "4");
  EXPECT_EQ(find(out, "Temperature [2] ")->text, "Invalid");
  EXPECT_EQ(find(out, "Temperature table Mean")->text, "30.00");
  EXPECT_TRUE(out.buffers.empty());
}

TEST(SataDevStats, TemperatureHistoryTheDriveLacks) {
  // The drive aborts the table read and says why after a power cycle.
  StatsDrive drive;
  QorDevGenData<_QorDataItem> out;
  EXPECT_EQ(libCode(drive.dev->getTemperatureInfo(out)), 83);
  EXPECT_EQ(drive.waits().size(), 2u);
  // Without SCT at all nothing is sent.
  StatsDrive noSct(R"("identify_words": {"206": 0})");
  EXPECT_EQ(libCode(noSct.dev->getTemperatureInfo(out)), 83);
  EXPECT_TRUE(noSct.drives.commands(0).empty());
}
