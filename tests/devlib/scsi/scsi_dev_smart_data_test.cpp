// QorScsiDev's life figures (slot 88) and last-sense text (slot 90) on
// simulated SAS drives: the log pages, the internal log's layouts and the
// serial number's date code they come from, and which sense-log entry is
// the last significant one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_drive.h"
#include "testutil/fixed_clock.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QordexSim::Bytes;
using QordexSim::SimInternalLog;
using QorTest::FixedClock;
using qortest::libCode;

namespace {

struct Figures {
  uint64_t hours = 1, temperature = 2, age = 3, powerCycles = 4, loadCycles = 5;
  qor_status_t read(QorScsiDev& dev) { return dev.getSmartData(hours, temperature, age, powerCycles, loadCycles); }
};

TEST(ScsiDevSmartData, PagesAndDateCode) {
  FixedClock clock(2026, 12, 12);
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("serial": "Z8SAS00001")"));
  QordexSim::simSas(drives.drive(0)).logPages().setValue(0x0E, 0x0006, 4321);
  QorScsiDev dev("PHYSICALDRIVE0", false);
  Figures f;
  ASSERT_EQ(f.read(dev), 0u);
  EXPECT_EQ(f.hours, 25000u);     // from the power-on minutes of page 15h
  EXPECT_EQ(f.loadCycles, 4321u);  // page 0Eh bytes 52-55
  EXPECT_EQ(f.temperature, 2u);    // variant 5 keeps neither
  EXPECT_EQ(f.powerCycles, 4u);
  EXPECT_EQ(f.age, 2933u);  // 1 December 2018 to 12 December 2026
}

TEST(ScsiDevSmartData, InternalLogFiguresByLayout) {
  FixedClock clock(2026, 12, 12);
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("serial": "90SAS00001")"));
  SimInternalLog& log = QordexSim::simSas(drives.drive(0)).internalLog();
  struct Case {
    uint32_t size;
    uint32_t temperatureAt, cyclesAt;
  };
  const Case cases[] = {{2897572, 1089680, 1087576}, {4448628, 2047340, 2045048}, {841944, 137744, 137492}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    log.setModes({{0x01, c.size}});
    log.place(0x01, c.temperatureAt, {47});
    log.place(0x01, c.cyclesAt, {0x45, 0x23, 0x01, 0x00});  // little-endian
    QorScsiDev dev("PHYSICALDRIVE0", false);
    Figures f;
    ASSERT_EQ(f.read(dev), 0u);
    EXPECT_EQ(f.temperature, 47u);
    EXPECT_EQ(f.powerCycles, 0x12345u);
    EXPECT_EQ(f.age, 2293u);  // 1 September 2020 to 12 December 2026
  }
  log.setModes({{0x01, 500000}});
  QorScsiDev dev("PHYSICALDRIVE0", false);
  Figures f;
  EXPECT_EQ(libCode(f.read(dev)), 83);
  EXPECT_EQ(f.hours, 25000u);  // the page figures came first
  EXPECT_EQ(f.temperature, 2u);
}

TEST(ScsiDevSmartData, BadDateCode) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("serial": "0XSAS00001")"));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  Figures f;
  EXPECT_EQ(libCode(f.read(dev)), 3);
  EXPECT_EQ(f.age, 3u);
}

SimInternalLog::SenseEntry entry(uint32_t time, uint8_t key, uint8_t asc, uint8_t ascq) {
  SimInternalLog::SenseEntry e;
  e.time = time;
  e.key = key;
  e.asc = asc;
  e.ascq = ascq;
  return e;
}

TEST(ScsiDevCsvSense, LastSignificantEntry) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  SimInternalLog& log = QordexSim::simSas(drives.drive(0)).internalLog();
  struct Case {
    const char* name;
    std::vector<SimInternalLog::SenseEntry> entries;
    std::string text;
  };
  const Case cases[] = {
      {"only recovered errors: the latest", {entry(5, 1, 0x18, 1), entry(900, 1, 0x17, 2), entry(7, 1, 0x18, 3)},
       "1-23-2"},
      {"an older hardware error loses", {entry(10, 1, 0x18, 0), entry(8, 4, 0x44, 0)}, "1-24-0"},
      {"a newer hardware error wins, recovered ones after it do not",
       {entry(10, 1, 0x18, 0), entry(12, 4, 0x44, 0), entry(20, 1, 0x18, 7)}, "4-68-0"},
      {"the latest of the severe keys", {entry(5, 3, 0x11, 0), entry(6, 11, 0x47, 1), entry(2, 3, 0x11, 4)},
       "11-71-1"},
      {"other keys never", {entry(50, 2, 0x04, 0), entry(60, 6, 0x29, 0)}, "0-0-0"},
      // 256 s is later than 2 s: the times are read in the drive's byte
      // order, not as big-endian words (2 would then read as 2000000h).
      {"times compared as the drive writes them", {entry(256, 1, 0x18, 1), entry(2, 1, 0x17, 2)}, "1-24-1"},
      {"nothing logged", {}, "0-0-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.setSenseLog(c.entries);
    QorScsiDev dev("PHYSICALDRIVE0", false);
    std::string text = "unchanged";
    ASSERT_EQ(dev.getCsvSenseData(text), 0u);
    EXPECT_EQ(text, c.text);
  }
  log.setModes({{0x01, 500000}});
  QorScsiDev dev("PHYSICALDRIVE0", false);
  std::string text = "unchanged";
  EXPECT_EQ(libCode(dev.getCsvSenseData(text)), 83);
  EXPECT_EQ(text, "unchanged");
}

}  // namespace
