// QorSataDev's SMART slots against simulated SATA drives: attributes and
// thresholds with names, the SMART data items, the trip status on every
// route and completion form, and the life counters with the date code.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "osl/osl_time.h"
#include "querylib/qor_bstore_query.h"
#include "sim/sim_sata_drive.h"
#include "testutil/fixed_clock.h"
#include "testutil/sim_drives.h"
#include "testutil/standin_libraries.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using qortest::libCode;

namespace {

using QorTest::FixedClock;

constexpr uint8_t kSmart = 0xB0;
constexpr uint8_t kLogSense = 0x4D;
// A drive answers SMART RETURN STATUS in its LBA Mid and High registers: C24Fh while no threshold
// is exceeded, 2CF4h once one is. The trip tests compare against this pair.
constexpr uint64_t kTrip = 0x2CF4;

// Opens up two static helpers, so that a test can decode a hand-made sector or a date code without
// any drive.
class SataDev : public QorSataDev {
 public:
  using QorSataDev::decodeSmartData;
  using QorSataDev::parseDateCode;
  using QorSataDev::QorSataDev;
};

// One simulated drive with the device object opened on it. The drives are declared before dev, so
// they exist when its constructor opens PHYSICALDRIVE0 and are still there when it is destroyed.
struct SataDrive {
  explicit SataDrive(std::string_view extraKeys = {})
      : drives(QorTest::sataDriveJson(extraKeys)), dev(std::make_unique<SataDev>("PHYSICALDRIVE0", false)) {
    // Opening the device may send commands of its own; clearing them here leaves sent() with those
    // of the slot under test.
    drives.drive(0).clearCommands();
  }
  // SMART commands (by feature) and LOG SENSE pages the drive received.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& c : drives.commands(0)) {
      char text[16];
      // The two top bits of CDB byte 2 are the page control field, so the mask leaves the page
      // code. A command that is neither LOG SENSE nor SMART is listed too, as ATA, and so breaks
      // an exact comparison.
      if (c.opcode() == kLogSense)
        std::snprintf(text, sizeof text, "LOG SENSE %02X", c.cdb[2] & 0x3F);
      else if (c.ataCommand() == kSmart)
        std::snprintf(text, sizeof text, "SMART %02X", c.taskfile[0]);
      else
        std::snprintf(text, sizeof text, "ATA %02X", c.ataCommand());
      out.push_back(text);
    }
    return out;
  }
  QorTest::VirtualDrives drives;
  std::unique_ptr<SataDev> dev;
};

// Returns the first item of that name, or null. The pointer goes into the holder's own list, so it
// must not outlive the holder or a change to its items.
const _QorDataItem* findItem(const QorDevGenData<_QorDataItem>& holder, const std::string& name) {
  for (const _QorDataItem& item : holder.items)
    if (item.name == name) return &item;
  return nullptr;
}

// One 12-byte attribute entry (n from 1) of a hand-made SMART data sector.
void putAttribute(QorBuffer& sector, unsigned n, uint8_t id, uint8_t value, uint64_t raw) {
  // The entries follow a two-byte revision number: entry 1 starts at byte 2, entry 30 at byte 350.
  unsigned at = 2 + 12 * (n - 1);
  sector[at] = id;
  sector[at + 3] = value;
  // The raw value is six bytes, lowest first: 0201h is stored as 01 02 00 00 00 00. Bits above 48
  // are dropped.
  for (unsigned i = 0; i < 6; ++i) sector[at + 5 + i] = uint8_t(raw >> (8 * i));
}

}  // namespace

TEST(SataDevSmart, AttributesAndThresholdsWithNames) {
  SataDrive sata;
  qortest::TempDir dir;
  std::string parserPath = dir.path() + "/parser.json";
  FILE* file = std::fopen(parserPath.c_str(), "w");
  // The device entry picks its parser by index, here the single one in the list. Attribute 194 is
  // left out of it on purpose for the fallback name below.
  std::fputs(R"({"devices": [{"model": "RQ44", "firmware": ".*", "parser_index": "0"}],
                 "parsers": [{"attributes": [{"id": "0x05", "name": "Reallocated"},
                                             {"id": "0x09", "name": "Hours On"}]}]})",
             file);
  std::fclose(file);

  QorDevGenData<_QorSmartAttr> attributes;
  ASSERT_EQ(sata.dev->getSmartAttributes(attributes, parserPath), 0u);
  ASSERT_EQ(attributes.count(), 30u);  // every entry, the empty ones too
  EXPECT_EQ(attributes.buffers.size(), 1u);
  const _QorSmartAttr& hours = attributes.items[1];
  EXPECT_EQ(hours.id, 9);
  EXPECT_EQ(hours.name, "Hours On");
  EXPECT_EQ(hours.flags, 0x32);
  EXPECT_EQ(hours.value, 80);
  EXPECT_EQ(hours.raw, 0x000100011171u);  // raw bytes 71 11 01 00 01 00, all 48 bits
  EXPECT_EQ(attributes.items[0].name, "Reallocated");
  // The fallback name carries the id in hexadecimal without padding: 194 gives C2, and the id 0 of
  // an empty entry gives a single 0.
  EXPECT_EQ(attributes.items[2].name, "Unknown_C2");  // no entry for 194
  EXPECT_EQ(attributes.items[3].id, 0);
  EXPECT_EQ(attributes.items[3].name, "Unknown_0");

  QorDevGenData<_QorSmartAttrThreshold> thresholds;
  ASSERT_EQ(sata.dev->getSmartThresholds(thresholds, parserPath), 0u);
  ASSERT_EQ(thresholds.count(), 30u);
  EXPECT_EQ(thresholds.items[0].id, 5);
  EXPECT_EQ(thresholds.items[0].name, "Reallocated");
  EXPECT_EQ(thresholds.items[0].threshold, 10);
  EXPECT_EQ(sata.sent(), (std::vector<std::string>{"SMART D0", "SMART D1"}));

  // A parser file that cannot be read: nothing is sent.
  sata.drives.drive(0).clearCommands();
  QorDevGenData<_QorSmartAttr> none;
  EXPECT_NE(sata.dev->getSmartAttributes(none, dir.path() + "/missing.json"), 0u);
  EXPECT_EQ(none.count(), 0u);
  EXPECT_TRUE(sata.sent().empty());
}

// The fault makes every SMART command (B0h) end in an error. A slot must return that error and
// leave the caller's holder, flag and text as they were.
TEST(SataDevSmart, CommandFailuresEndTheSlot) {
  SataDrive sata(R"("faults": [{"type": "ata_error", "ata_command": "0xB0", "error": 4}])");
  QorDevGenData<_QorSmartAttr> attributes;
  EXPECT_NE(sata.dev->getSmartAttributes(attributes, ""), 0u);
  // Both counts are unsigned, so the sum is 0 only when there is neither an item nor a buffer.
  EXPECT_EQ(attributes.count() + attributes.buffers.size(), 0u);
  QorDevGenData<_QorDataItem> items;
  bool trip = false;
  EXPECT_NE(sata.dev->getSmartInfo(items, true, true, trip), 0u);
  EXPECT_EQ(items.flag, 0);
  std::string text = "kept";
  EXPECT_NE(sata.dev->checkSmartStatus(text), 0u);
  EXPECT_EQ(text, "kept");
}

TEST(SataDevSmart, SmartDataItemsAndWhatIsRead) {
  SataDrive sata;
  QorDevGenData<_QorDataItem> items;
  // Starts as true, the opposite of what this untripped drive would report, so a stray write would
  // show.
  bool trip = true;
  ASSERT_EQ(sata.dev->getSmartInfo(items, true, false, trip), 0u);
  EXPECT_EQ(sata.sent(), (std::vector<std::string>{"SMART D0"}));
  EXPECT_TRUE(trip);  // untouched without the trip read
  // The flag tells that the decoded SMART data was asked for; the trip-only call at the end leaves
  // it 0.
  EXPECT_EQ(items.flag, 1);
  ASSERT_EQ(items.buffers.size(), 1u);
  EXPECT_EQ(items.buffers[0]->getName(), "SMART Data");
  ASSERT_NE(findItem(items, "Power on Hours"), nullptr);
  // The item keeps the low 32 bits of the raw value: 000100011171h becomes 00011171h, 70001 hours.
  // The attribute list and getSmartData give all 48 bits.
  EXPECT_EQ(findItem(items, "Power on Hours")->value, 0x00011171u);  // 32 bits
  EXPECT_EQ(findItem(items, "Current Temperature(in Celsius)")->value, 36u);
  EXPECT_EQ(findItem(items, "Minimum Temperature(in Celsius)")->value, 30u);
  // One attribute can give several items. The id's low byte stays the attribute number, and 100h
  // or 200h marks the second and third value.
  EXPECT_EQ(findItem(items, "Minimum Temperature(in Celsius)")->id, 194 | 0x100);
  EXPECT_EQ(findItem(items, "Maximum Temperature(in Celsius)")->id, 194 | 0x200);

  // Asking for neither part means both: the two calls must send the same commands and return two
  // buffers.
  for (auto [readData, readTrip] : {std::pair{false, false}, std::pair{true, true}}) {
    sata.drives.drive(0).clearCommands();
    QorDevGenData<_QorDataItem> both;
    ASSERT_EQ(sata.dev->getSmartInfo(both, readData, readTrip, trip), 0u);
    EXPECT_EQ(sata.sent(), (std::vector<std::string>{"SMART D0", "SMART DA"}));
    EXPECT_FALSE(trip);
    EXPECT_EQ(both.buffers.size(), 2u);
  }
  sata.drives.drive(0).clearCommands();
  QorDevGenData<_QorDataItem> tripOnly;
  ASSERT_EQ(sata.dev->getSmartInfo(tripOnly, false, true, trip), 0u);
  EXPECT_EQ(sata.sent(), (std::vector<std::string>{"SMART DA"}));
  EXPECT_EQ(tripOnly.flag, 0);
}

// Feeds the decoder a sector built by hand. Items come out in the order of the entries, and the
// unfilled entries, with id 0, add none.
TEST(SataDevSmart, DecodingCoversEveryEntry) {
  QorBuffer sector(512, QOR_LITTLE_ENDIAN);
  putAttribute(sector, 1, 169, 97, 0);
  putAttribute(sector, 2, 173, 250, 0);
  putAttribute(sector, 3, 12, 100, 0x123456789ABCull);
  putAttribute(sector, 4, 167, 100, 0x0201);
  // Three 16-bit words, lowest first: 002Ah is 42 now, 0014h is 20 minimum, 003Ch is 60 maximum.
  // Attribute 232 below is split the same way into 1, 2 and 3.
  putAttribute(sector, 28, 194, 100, 0x003C0014002Aull);  // past the first 26 entries
  putAttribute(sector, 30, 232, 100, 0x000300020001ull);
  QorDevGenData<_QorDataItem> items;
  SataDev::decodeSmartData(sector, items);
  struct Expected {
    const char* name;
    uint64_t value;
    int id;
  };
  // Some items come from the normalized value, not the raw one: 100 - 97 gives 3 bad blocks, and
  // 200 - 250 wraps to 2^64 - 50. Attribute 167 takes just the low part of its raw 0201h.
  const Expected expected[] = {
      {"Total Bad Block Count", 3, 169},
      {"Erase Count(User Data)", uint64_t(200) - 250, 173},  // wraps as an unsigned 64-bit number
      {"Drive Power Cycle Count", 0x123456789ABCull, 12},
      {"SSD Protect Mode", 1, 167},
      {"Current Temperature(in Celsius)", 42, 194},
      {"Minimum Temperature(in Celsius)", 20, 0x1C2},
      {"Maximum Temperature(in Celsius)", 60, 0x2C2},
      {"Number of Capacitor Error", 1, 232},
      {"Detection of PLP failure", 2, 0x1E8},
      {"Operation Mode", 3, 0x2E8},
  };
  // Must stop the test on a mismatch, since the loop indexes both lists by the same counter.
  ASSERT_EQ(items.count(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(items.items[i].name, expected[i].name);
    EXPECT_EQ(items.items[i].value, expected[i].value) << expected[i].name;
    EXPECT_EQ(items.items[i].id, expected[i].id) << expected[i].name;
  }
}

// Both slots read the same registers but report a trip differently: checkSmartStatus returns code
// 181, while getSmartInfo succeeds and sets its trip argument.
TEST(SataDevSmart, TripOnTheNativeRoute) {
  struct Case {
    const char* keys;
    uint64_t value;
    const char* text;
    int code;
  };
  const Case cases[] = {
      {R"("attach": "sata", "smart_trip": true)", kTrip, "0X2cf4", 181},
      {R"("attach": "sata")", 0xC24F, "0Xc24f", 0},
      // A USB bridge: SCSI pass-through, yet never the log-page route; the
      // registers come back in the sense data's ATA Status Return descriptor.
      {R"("attach": "usb", "smart_trip": true)", kTrip, "0X2cf4", 181},
      {R"("attach": "usb")", 0xC24F, "0Xc24f", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SataDrive sata(c.keys);
    QorDevGenData<_QorDataItem> items;
    bool trip = false;
    ASSERT_EQ(sata.dev->getSmartInfo(items, false, true, trip), 0u);
    ASSERT_NE(findItem(items, "SMART trip status"), nullptr);
    EXPECT_EQ(findItem(items, "SMART trip status")->value, c.value);
    EXPECT_EQ(findItem(items, "SMART trip status")->id, 0x2F000100);
    EXPECT_EQ(findItem(items, "SMART trip failure")->value, c.value == kTrip ? 1u : 0u);
    EXPECT_EQ(trip, c.value == kTrip);
    ASSERT_EQ(items.buffers.size(), 1u);
    EXPECT_EQ(items.buffers[0]->getName(), "SMART Status");
    std::string text;
    EXPECT_EQ(libCode(sata.dev->checkSmartStatus(text)), c.code);
    EXPECT_EQ(text, c.text);
    for (const std::string& sent : sata.sent()) EXPECT_EQ(sent, "SMART DA");
  }
}

TEST(SataDevSmart, TripBehindABroadcomControllerComesInAFis) {
  QordexSim::SimDriveSet drives = QorTest::driveSet(QorTest::sataDriveJson(R"("smart_trip": true)"));
  QorTest::StandInLibraries libs;
  libs.storelib().controllers.emplace_back(0, std::vector<QorStandIn::StoreLibDrive>{{13, &drives.drive(0)}});
  ASSERT_EQ(QordexQuerylib::QorBStoreQuery::init(), 0u);
  {
    // The path names controller 0 and device 13, the pair registered above.
    QorSataDev dev("raid_b0:13", false);
    ASSERT_EQ(dev.getBusType(), OSL_BUS_BROADCOM);
    std::string text;
    EXPECT_EQ(libCode(dev.checkSmartStatus(text)), 181);
    EXPECT_EQ(text, "0X2cf4");
    QorDevGenData<_QorDataItem> items;
    bool trip = false;
    ASSERT_EQ(dev.getSmartInfo(items, false, true, trip), 0u);
    EXPECT_TRUE(trip);
    EXPECT_EQ(findItem(items, "SMART trip status")->value, kTrip);
  }
  QordexQuerylib::QorBStoreQuery::deinit();
}

// Behind a SAS-attached bridge the trip comes from log page 2Fh as a sense code pair, not from ATA
// registers, so the text and the items differ from the native route.
TEST(SataDevSmart, TripThroughTheTranslatingBridge) {
  struct Case {
    bool tripped;
    const char* text;
    int code;
  };
  for (const Case& c : {Case{true, "ASC = 0x5d, ASCQ = 0x10", 181}, Case{false, "ASC = 0x0, ASCQ = 0x0", 0}}) {
    SCOPED_TRACE(c.text);
    SataDrive sata(c.tripped ? R"("attach": "sas", "smart_trip": true)" : R"("attach": "sas")");
    std::string text;
    EXPECT_EQ(libCode(sata.dev->checkSmartStatus(text)), c.code);
    EXPECT_EQ(text, c.text);
    QorDevGenData<_QorDataItem> items;
    // Starts as the opposite of the expected result, so the slot has to write it in both cases.
    bool trip = !c.tripped;
    ASSERT_EQ(sata.dev->getSmartInfo(items, false, true, trip), 0u);
    EXPECT_EQ(trip, c.tripped);
    ASSERT_EQ(items.count(), 3u);
    EXPECT_EQ(items.items[0].name, "SMART trip additional sense code");
    EXPECT_EQ(items.items[0].value, c.tripped ? 0x5Du : 0u);
    EXPECT_EQ(items.items[1].value, c.tripped ? 0x10u : 0u);
    EXPECT_EQ(items.items[2].name, "SMART trip failure");
    EXPECT_EQ(items.items[2].id, 0x2F000000);
    ASSERT_EQ(items.buffers.size(), 1u);
    // Four bytes of page header and the eight-byte IE parameter, which is itself a four-byte
    // header and four bytes of data.
    EXPECT_EQ(items.buffers[0]->getLength(), 12u);  // cut to the page
    EXPECT_EQ(items.buffers[0]->getName(), "SAT information exception log page");
    // One read for each of the two slots, and no SMART command beside them.
    EXPECT_EQ(sata.sent(), (std::vector<std::string>{"LOG SENSE 2F", "LOG SENSE 2F"}));
  }
}

// A translator that returns the Informational Exceptions page without the
// IE parameter (page length 0, or 4: the parameter's header alone) has said
// nothing of the drive's health: status unknown, never "passed".
TEST(SataDevSmart, ThroughTheBridgeAPageWithoutTheIeParameterIsNoPass) {
  for (uint8_t length : {0, 4}) {
    SCOPED_TRACE(int(length));
    SataDrive sata(R"("attach": "sas")");
    static_cast<QordexSim::SimSataDrive&>(sata.drives.drive(0)).setIePageLength(length);
    std::string text = "unchanged";
    // 199 is neither success nor the trip code 181, so a caller can tell an unknown state from a
    // healthy or a failing drive.
    EXPECT_EQ(libCode(sata.dev->checkSmartStatus(text)), 199);
    EXPECT_EQ(text, "unchanged");
    QorDevGenData<_QorDataItem> items;
    bool trip = false;
    EXPECT_EQ(libCode(sata.dev->getSmartInfo(items, false, true, trip)), 199);
    EXPECT_EQ(items.count(), 0u) << "no trip items made up";
  }
}

TEST(SataDevSmart, DateCodeYearWindowEndsAtTheCurrentYear) {
  struct Case {
    int clockYear;
    const char* code;
    int status;
    unsigned month;
    unsigned year;
  };
  // The first character is the month: 1 to 9, then X, Y, Z for 10 to 12 in either case. The second
  // is the year's last digit, taken as the latest such year not after the clock's: 7 is 2027 in
  // 2027 but 2017 in 2026. "A1" fails at the month and writes nothing; "1A" fails at the year,
  // with month 1 already written.
  const Case cases[] = {
      {2026, "X8", 0, 10, 2018}, {2027, "z7", 0, 12, 2027}, {2026, "z7", 0, 12, 2017},
      {2026, "90", 0, 9, 2020},  {2030, "y0", 0, 11, 2030}, {2031, "18", 0, 1, 2028},
      {2026, "A1", 3, 0, 0},     {2026, "1A", 3, 1, 0},     {2026, "", 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " in " + std::to_string(c.clockYear));
    // The window depends on today's year, so the clock is fixed before the code is parsed and
    // stays so through the checks.
    FixedClock clock(c.clockYear, 6, 15);
    unsigned char month = 0;
    unsigned short year = 0;
    EXPECT_EQ(libCode(SataDev::parseDateCode(c.code, month, year)), c.status);
    EXPECT_EQ(month, c.month);  // written as soon as it is read
    EXPECT_EQ(year, c.year);
  }
}

TEST(SataDevSmart, LifeCountersAndAge) {
  FixedClock clock(2026, 12, 12);
  // The first two characters of the serial number are the date code: X8 is October 2018.
  SataDrive sata(R"("serial": "X8SATA0001")");
  uint64_t hours = 0, temperature = 0, age = 0, cycles = 7, loads = 9;
  ASSERT_EQ(sata.dev->getSmartData(hours, temperature, age, cycles, loads), 0u);
  EXPECT_EQ(hours, 0x000100011171u);  // past 65535 hours, not wrapped
  EXPECT_EQ(temperature, 36u);        // the current temperature word
  EXPECT_EQ(cycles, 7u);              // not reported: kept
  EXPECT_EQ(loads, 9u);
  // The age is in days, counted from the first of the month: eight years with two leap days are
  // 2922, and 1 October to 12 December adds 72.
  EXPECT_EQ(age, 2994u);  // 1 October 2018 to 12 December 2026

  SataDrive badCode(R"("serial": "A1SATA0001")");
  // Cleared so that the values checked below must come from this call, which fails only after the
  // SMART data was read. The age keeps its 5.
  hours = temperature = 0;
  age = 5;
  EXPECT_EQ(libCode(badCode.dev->getSmartData(hours, temperature, age, cycles, loads)), 3);
  EXPECT_EQ(hours, 0x000100011171u);  // the SMART outputs are already set
  EXPECT_EQ(temperature, 36u);
  EXPECT_EQ(age, 5u);
}
