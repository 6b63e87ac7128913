// The life figures and grown defects a simulated drive is described with,
// as the library's commands read them back from either transport.
#include "sim/sim_smart_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_defects.h"
#include "cmdlib/cmdlib_smart.h"
#include "sim/sim_drive_set.h"
#include "sim/sim_sata_drive.h"
#include "testutil/fixed_clock.h"
#include "testutil/lock_folder.h"
#include "testutil/sim_drives.h"

namespace {

using QordexCmdlib::DezOzuDevErr;
using QordexCmdlib::QorDexSmartData;

constexpr char kDrive[] = "PHYSICALDRIVE0";
// A drive at its highest temperature: the library reads the temperature
// now from a SATA drive's attribute and the highest from a SAS drive's
// internal log, and both are 41.
constexpr char kFigures[] =
    R"("smart_data": {"power_on_hours": 1000, "temperature": 41, "max_temperature": 41, "power_cycles": 77,
                      "load_cycles": 150})";

std::vector<uint64_t> counters() {
  QorDexSmartData data(kDrive, 0u);
  EXPECT_EQ(data.execute(), 0u);
  uint64_t c[5] = {};
  data.getSmartData(c[0], c[1], c[2], c[3], c[4]);
  return {c[0], c[1], c[2], c[3], c[4]};
}

uint64_t glist() {
  DezOzuDevErr defects(kDrive, 0);
  EXPECT_EQ(defects.execute(), 0u);
  uint64_t count = 0;
  EXPECT_EQ(defects.getGlistCount(count), 0u);
  return count;
}

class SimSmartData : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::FixedClock clock{2026, 12, 12};
};

TEST_F(SimSmartData, FiguresReachTheLibraryOnBothTransports) {
  struct Case {
    const char* name;
    std::string json;
  } cases[] = {
      {"SATA", QorTest::sataDriveJson(std::string(R"("serial": "Y4SATA0001", )") + kFigures)},
      {"SAS", QorTest::sasDriveJson(std::string(R"("serial": "Y4SAS00001",
               "internal_log_modes": [{"mode": 1, "size": 841944}], )") + kFigures)},
      {"SAS, generated log", QorTest::sasDriveJson(std::string(R"("serial": "Y4SAS00001",
               "internal_log_sas": 11, )") + kFigures)},
  };
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(c.json);
    // Days from 1 November 2024 to 12 December 2026.
    EXPECT_EQ(counters(), (std::vector<uint64_t>{1000, 41, 771, 77, 150})) << c.name;
  }
}

// The SATA temperature now is the attribute's low word, the highest its
// third; each key sets its own word, and a temperature above the highest
// so far is the new highest.
TEST_F(SimSmartData, SataTemperatureWords) {
  struct Case {
    const char* smartData;
    uint64_t raw;
  } cases[] = {
      {R"({"temperature": "0x125"})", 0x01250014'0125},
      {R"({"temperature": 40})", 0x002F0014'0028},
      {R"({"max_temperature": 60})", 0x003C0014'0024},
      {R"({"temperature": 25, "max_temperature": 52})", 0x00340014'0019},
  };
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(QorTest::sataDriveJson(std::string(R"("serial": "Y4SATA0001",
        "health": {"attributes": [{"id": 194, "raw": "0x002F00140024"}]}, "smart_data": )") + c.smartData));
    QordexSim::SimAtaState& state = static_cast<QordexSim::SimSataDrive&>(drives.drive(0)).ataState();
    auto t = std::find_if(state.smartAttributes.begin(), state.smartAttributes.end(),
                          [](const QordexSim::SimSmartAttribute& a) { return a.id == 0xC2; });
    ASSERT_NE(t, state.smartAttributes.end()) << c.smartData;
    EXPECT_EQ(t->raw, c.raw) << c.smartData;
    EXPECT_EQ(counters()[1], c.raw & 0xFFFF) << c.smartData;
  }
}

TEST_F(SimSmartData, RefusedDescriptions) {
  struct Case {
    const char* name;
    std::string json;
    const char* problem;
  } cases[] = {
      {"unknown key", QorTest::sataDriveJson(R"("smart_data": {"hours": 1})"), "smart_data.hours: unknown key"},
      {"not a number", QorTest::sataDriveJson(R"("smart_data": {"load_cycles": true})"),
       "smart_data.load_cycles: invalid value"},
      {"SATA word", QorTest::sataDriveJson(R"("smart_data": {"max_temperature": 65536})"),
       "smart_data.max_temperature: more than"},
      {"SATA highest below now", QorTest::sataDriveJson(R"("smart_data": {"temperature": 50, "max_temperature": 45})"),
       "smart_data.max_temperature: below the drive's temperature now (50)"},
      {"SAS highest below now", QorTest::sasDriveJson(R"("smart_data": {"max_temperature": 20})"),
       "smart_data.max_temperature: below the drive's temperature now (35)"},
      {"SAS byte",
       QorTest::sasDriveJson(R"("internal_log_modes": [{"mode": 1, "size": 841944}],
                                "smart_data": {"max_temperature": 256})"),
       "smart_data.max_temperature: more than a byte"},
      {"SAS layout without figures", QorTest::sasDriveJson(R"("smart_data": {"power_cycles": 5})"),
       "smart_data.power_cycles: the internal log's mode 01h has no layout"},
  };
  for (const Case& c : cases) {
    QordexSim::SimDriveSet set;
    std::string error;
    EXPECT_NE(QordexSim::SimDriveSet::parse(c.json, &set, &error), 0u) << c.name;
    EXPECT_NE(error.find(c.problem), std::string::npos) << c.name << ": " << error;
  }
}

// Defects described as reallocated read, and count as grown defects: in
// attribute 5 of a SATA drive, in the grown list of a SAS drive (after the
// one entry it ships with).
TEST_F(SimSmartData, ReallocatedDefectsAreTheGrownList) {
  const std::string defects = R"("defects": [{"lba": 10, "reallocated": true}, {"lba": 70000, "reallocated": true},
                                             {"lba": 90}])";
  {
    QorTest::VirtualDrives drives(QorTest::sataDriveJson(defects));
    EXPECT_EQ(glist(), 2u);
    EXPECT_FALSE(drives.drive(0).media().firstUncorrectable(10, 1).has_value());
    EXPECT_TRUE(drives.drive(0).media().firstUncorrectable(90, 1).has_value());
  }
  {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(defects));
    EXPECT_EQ(glist(), 3u);
  }
}

}  // namespace
