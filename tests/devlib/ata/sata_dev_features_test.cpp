// QorSataDev's feature slots against simulated SATA drives: answers from
// IDENTIFY, changes sent only when they change something and seen in the
// next IDENTIFY, the refusals, the power state and spread spectrum
// clocking, and the format slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "sim/sim_sata_drive.h"
#include "testutil/fake_sleeper.h"
#include "testutil/log_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using qortest::libCode;

namespace {

struct SataDrive {
  explicit SataDrive(std::string_view extraKeys = {})
      : drives(QorTest::sataDriveJson(extraKeys)), dev(std::make_unique<QorSataDev>("PHYSICALDRIVE0", false)) {
    drives.drive(0).clearCommands();
  }
  QordexSim::SimAtaState& state() { return static_cast<QordexSim::SimSataDrive&>(drives.drive(0)).ataState(); }
  // The ATA commands the drive received since the last call: command code,
  // then the Feature register.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& c : drives.commands(0)) {
      char text[16];
      std::snprintf(text, sizeof text, "%02X/%02X", c.ataCommand(), c.taskfile.empty() ? 0 : c.taskfile[0]);
      out.push_back(text);
    }
    drives.drive(0).clearCommands();
    return out;
  }
  QorTest::FakeSleeper noWaits;  // a power change waits for the drive to settle
  QorTest::VirtualDrives drives;
  std::unique_ptr<QorSataDev> dev;
};

using Sent = std::vector<std::string>;

// The default drive: SMART, power management, write cache and look-ahead
// supported and on; sense data reporting supported and off; no security,
// no trusted computing.
TEST(SataDevFeatures, AnswersFromIdentify) {
  SataDrive d;
  struct Case {
    uint32_t id;
    bool listed;    // isFeatureSupported
    int code;       // getFeature's status code
    bool supported;
    uint32_t value;
  };
  const Case cases[] = {
      {QOR_FEATURE_WRITE_CACHE, true, 0, true, 1},
      {QOR_FEATURE_READ_CACHE, true, 0, true, 1},
      {QOR_FEATURE_SMART, true, 0, true, 1},
      {QOR_FEATURE_SECURITY, false, 0, false, 0},
      {QOR_FEATURE_ENHANCED_SECURITY, false, 0, false, 0},
      {QOR_FEATURE_SENSE_DATA_REPORTING, true, 0, true, 0},
      {QOR_FEATURE_SECURITY_PROTOCOLS, false, 0, false, 0},
      {QOR_FEATURE_POWER_STATE, true, 0, true, 0},
      {QOR_FEATURE_SSC, true, 0, true, 1},
      {8, false, 83, false, 7},
      {QOR_FEATURE_EVENT_COUNTERS, true, 83, false, 7},
      {QOR_FEATURE_THROTTLE_TEMPS, false, 83, false, 7},
      {QOR_FEATURE_MT1, false, 83, false, 7},
  };
  for (const Case& c : cases) {
    auto id = _QorDevFeatureId(c.id);
    bool supported = !c.supported;
    uint32_t value = 7;
    EXPECT_EQ(d.dev->isFeatureSupported(id), c.listed) << c.id;
    EXPECT_EQ(libCode(d.dev->getFeature(id, supported, value)), c.code) << c.id;
    if (c.code == 0) {
      EXPECT_EQ(supported, c.supported) << c.id;
    }
    EXPECT_EQ(value, c.value) << c.id;
  }
}

// A change goes out only when it changes the drive, by the value's low
// byte, and the next IDENTIFY shows it.
TEST(SataDevFeatures, SetSendsOnlyChanges) {
  SataDrive d;
  bool supported = false;
  uint32_t value = 9;
  EXPECT_EQ(d.dev->setFeature(QOR_FEATURE_WRITE_CACHE, 1, 0), 0u);
  EXPECT_EQ(d.sent(), Sent{});
  EXPECT_EQ(d.dev->setFeature(QOR_FEATURE_WRITE_CACHE, 256, 0), 0u);  // low byte 0: off
  EXPECT_EQ(d.sent(), (Sent{"EF/82", "EC/00"}));
  EXPECT_FALSE(d.state().writeCache);
  EXPECT_EQ(d.dev->getFeature(QOR_FEATURE_WRITE_CACHE, supported, value), 0u);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(d.dev->setFeature(QOR_FEATURE_WRITE_CACHE, 0, 0), 0u);
  EXPECT_EQ(d.sent(), Sent{});

  EXPECT_EQ(d.dev->setFeature(QOR_FEATURE_READ_CACHE, 0, 0), 0u);
  EXPECT_EQ(d.dev->setFeature(QOR_FEATURE_SENSE_DATA_REPORTING, 1, 0), 0u);
  EXPECT_EQ(d.dev->setFeature(QOR_FEATURE_SMART, 0, 0), 0u);
  EXPECT_EQ(d.sent(), (Sent{"EF/55", "EC/00", "EF/C3", "EC/00", "B0/D9", "EC/00"}));
  EXPECT_TRUE(d.state().senseDataReporting);
  EXPECT_FALSE(d.state().smartEnabled);
  EXPECT_EQ(d.dev->getFeature(QOR_FEATURE_SENSE_DATA_REPORTING, supported, value), 0u);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(d.dev->setFeature(QOR_FEATURE_SMART, 1, 0), 0u);
  EXPECT_EQ(d.sent(), (Sent{"B0/D8", "EC/00"}));
}

TEST(SataDevFeatures, SetRefusals) {
  {
    SataDrive d;  // no security feature set
    EXPECT_EQ(libCode(d.dev->setFeature(QOR_FEATURE_SECURITY, 1, 0)), 83);
    EXPECT_EQ(libCode(d.dev->setFeature(QOR_FEATURE_EVENT_COUNTERS, 1, 0)), 83);
    EXPECT_EQ(libCode(d.dev->setFeature(QOR_FEATURE_MT2, 1, 0)), 83);
    EXPECT_EQ(d.sent(), Sent{});
  }
  {
    SataDrive d(R"("identify_words": {"82": "0x706B", "48": "0x4001"})");
    EXPECT_TRUE(d.dev->isFeatureSupported(QOR_FEATURE_SECURITY));
    EXPECT_EQ(libCode(d.dev->setFeature(QOR_FEATURE_SECURITY, 1, 0)), 118);
    EXPECT_EQ(libCode(d.dev->setFeature(QOR_FEATURE_SECURITY_PROTOCOLS, 0, 0)), 118);
    EXPECT_EQ(d.sent(), Sent{});
  }
  {
    SataDrive d(R"("faults": [{"type": "ata_error", "ata_command": "0xEF", "error": 4}])");
    EXPECT_EQ(libCode(d.dev->setFeature(QOR_FEATURE_WRITE_CACHE, 0, 0)), 84);
    EXPECT_EQ(d.sent(), Sent{"EF/82"});  // no IDENTIFY after a failure
  }
}

TEST(SataDevFeatures, PowerState) {
  SataDrive d;
  bool supported = false;
  uint32_t value = 9;
  struct Case {
    uint8_t count;
    uint32_t state;
  };
  for (Case c : {Case{0xFF, 0}, Case{0x81, 1}, Case{0x00, 2}, Case{0x01, 2}, Case{0x40, 15}}) {
    d.state().powerMode = c.count;
    EXPECT_EQ(d.dev->getFeature(QOR_FEATURE_POWER_STATE, supported, value), 0u);
    EXPECT_EQ(value, c.state) << int(c.count);
  }
  d.sent();

  // The state the drive is in: nothing to do. Standby or idle to active: a
  // verify of one block, an access to the medium.
  d.state().powerMode = 0x00;
  EXPECT_EQ(d.dev->setFeature(QOR_FEATURE_POWER_STATE, 2, 0), 0u);
  EXPECT_EQ(d.sent(), Sent{"E5/00"});
  for (uint8_t found : {0x00, 0x80}) {
    d.state().powerMode = found;
    EXPECT_EQ(d.dev->setFeature(QOR_FEATURE_POWER_STATE, 0, 0), 0u) << int(found);
    EXPECT_EQ(d.sent(), (Sent{"E5/00", "42/00", "EC/00"})) << int(found);
    EXPECT_EQ(d.state().powerMode, 0xFF) << int(found);
  }

  QorTest::LogCapture log;
  EXPECT_EQ(libCode(d.dev->setFeature(QOR_FEATURE_POWER_STATE, 3, 0)), 35);
  EXPECT_TRUE(log.contains("Warning: Unsupported power state '3'\n")) << log.text();

  SataDrive noPm(R"("identify_words": {"82": "0x7061"})");
  EXPECT_FALSE(noPm.dev->isFeatureSupported(QOR_FEATURE_POWER_STATE));
  EXPECT_EQ(libCode(noPm.dev->getFeature(QOR_FEATURE_POWER_STATE, supported, value)), 83);
  EXPECT_EQ(libCode(noPm.dev->setFeature(QOR_FEATURE_POWER_STATE, 0, 0)), 83);
}

// A failed CHECK POWER MODE shows as state 3, not as a failure; asking
// for state 3 then is still refused, not taken as done.
TEST(SataDevFeatures, PowerStateUnknown) {
  SataDrive d(R"("faults": [{"type": "ata_error", "ata_command": "0xE5", "error": 4}])");
  bool supported = false;
  uint32_t value = 9;
  EXPECT_EQ(d.dev->getFeature(QOR_FEATURE_POWER_STATE, supported, value), 0u);
  EXPECT_TRUE(supported);
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(libCode(d.dev->setFeature(QOR_FEATURE_POWER_STATE, 3, 0)), 35);
  EXPECT_EQ(libCode(d.dev->setFeature(QOR_FEATURE_POWER_STATE, 15, 0)), 35);
}

TEST(SataDevFeatures, SpreadSpectrumClocking) {
  SataDrive d;
  bool supported = false;
  uint32_t value = 9;
  d.state().sscState = 1;  // off
  EXPECT_EQ(d.dev->getFeature(QOR_FEATURE_SSC, supported, value), 0u);
  EXPECT_TRUE(supported);
  EXPECT_EQ(value, 0u);
  d.sent();
  // Already off: only the state is read, the unit is not stopped.
  EXPECT_EQ(d.dev->setFeature(QOR_FEATURE_SSC, 0, 0), 0u);
  EXPECT_EQ(d.sent(), Sent{"B0/D6"});
  d.state().sscState = 0x0102;
  EXPECT_EQ(d.dev->getFeature(QOR_FEATURE_SSC, supported, value), 0u);
  EXPECT_EQ(value, 1u);

  SataDrive noSct(R"("identify_words": {"206": "0x0001"})");
  EXPECT_FALSE(noSct.dev->isFeatureSupported(QOR_FEATURE_SSC));
  EXPECT_EQ(noSct.sent(), Sent{});
}

// Changing the spread spectrum clocking stops the unit: the drive is put
// back into the power mode it was found in.
TEST(SataDevFeatures, SpreadSpectrumChangeLeavesThePowerModeAsFound) {
  for (uint8_t found : {0xFF, 0x80}) {
    SataDrive d;
    d.state().sscState = 0;  // on
    d.state().powerMode = found;
    EXPECT_EQ(d.dev->setFeature(QOR_FEATURE_SSC, 0, 0), 0u) << int(found);
    EXPECT_EQ(d.state().sscState, 1u) << int(found);
    EXPECT_EQ(d.state().powerMode, found) << int(found);
  }
}

// The SCT command is refused: the state read fails, supported stays false.
TEST(SataDevFeatures, SpreadSpectrumRefused) {
  SataDrive d(R"("faults": [{"type": "ata_error", "ata_command": "0xB0", "error": 4}])");
  bool supported = true;
  uint32_t value = 9;
  EXPECT_FALSE(d.dev->isFeatureSupported(QOR_FEATURE_SSC));
  EXPECT_NE(d.dev->getFeature(QOR_FEATURE_SSC, supported, value), 0u);
  EXPECT_FALSE(supported);
  EXPECT_EQ(value, 0u);
}

// Behind a translating bridge the registers come back in sense data; the
// SCT state is fetched with a request for the last registers.
TEST(SataDevFeatures, ThroughTranslatingBridge) {
  SataDrive d(R"("attach": "sat")");
  bool supported = false;
  uint32_t value = 9;
  d.state().sscState = 1;
  d.state().powerMode = 0x00;
  EXPECT_EQ(d.dev->getFeature(QOR_FEATURE_SSC, supported, value), 0u);
  EXPECT_TRUE(supported);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(d.dev->getFeature(QOR_FEATURE_POWER_STATE, supported, value), 0u);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(d.sent(), (Sent{"B0/D6", "00/00", "E5/00"}));  // 00/00: return the registers

  EXPECT_EQ(d.dev->setFeature(QOR_FEATURE_READ_CACHE, 0, 0), 0u);
  EXPECT_FALSE(d.state().readLookAhead);
}

TEST(SataDevFeatures, FormatSlotsUnsupported) {
  SataDrive d;
  uint8_t percent = 42;
  bool inProgress = true;
  EXPECT_EQ(libCode(d.dev->formatUnit(0, 0)), 83);
  EXPECT_EQ(libCode(d.dev->fastFormat(4096)), 83);
  EXPECT_EQ(libCode(d.dev->formatUnitProgress(percent, inProgress)), 83);
  EXPECT_EQ(percent, 42);
  EXPECT_TRUE(inProgress);
  EXPECT_EQ(d.sent(), Sent{});
}

}  // namespace
