// QorSataDev's spin-down, spin-up and readiness test on simulated SATA
// drives, natively (ATA power commands, CHECK POWER MODE) and behind a
// translating bridge (START STOP UNIT, TEST UNIT READY).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "sim/sim_sata_drive.h"
#include "testutil/fake_sleeper.h"
#include "testutil/sata_device.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using qortest::libCode;

namespace {

constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kStartStopUnit = 0x1B;

// Nothing waits for the drive to settle.
struct PowerDrive : QorTest::FakeSleeper, QorTest::OpenSataDrive<QorSataDev> {
  using OpenSataDrive::OpenSataDrive;
  QorTest::FakeSleeper& sleeper = *this;
  std::vector<uint8_t> ataCommands() {
    std::vector<uint8_t> sent;
    for (const auto& c : drives.commands(0)) sent.push_back(c.ataCommand());
    return sent;
  }
};

}  // namespace

TEST(SataDevPower, CheckPowerModeDecidesReadiness) {
  PowerDrive drive;
  const std::pair<uint8_t, bool> kModes[] = {{0x00, false}, {0x01, false}, {0x80, true},
                                             {0x83, true},  {0x84, false}, {0xFF, true}};
  for (auto [mode, expected] : kModes) {
    drive.sim().ataState().powerMode = mode;
    bool ready = !expected;
    EXPECT_EQ(drive.dev->isUnitReady(ready), 0u);
    EXPECT_EQ(ready, expected) << "mode " << int(mode);
  }
}

TEST(SataDevPower, ACompletionWithoutRegistersFallsBackToTestUnitReady) {
  // Through this bridge CHECK POWER MODE succeeds without sense data, so the
  // Count register is not there to read; the bridge's own answer decides.
  PowerDrive drive(R"("attach": "sat", "standby": true)");
  bool ready = true;
  EXPECT_EQ(drive.dev->isUnitReady(ready), 0u);
  EXPECT_FALSE(ready);
  EXPECT_EQ(drive.drives.commands(0).back().opcode(), kTestUnitReady);
  drive.sim().ataState().powerMode = 0xFF;
  EXPECT_EQ(drive.dev->isUnitReady(ready), 0u);
  EXPECT_TRUE(ready);
}

TEST(SataDevPower, NativeSpinDownAndUpUseTheAtaPowerCommands) {
  PowerDrive drive;
  EXPECT_EQ(drive.dev->stopUnit(true), 0u);
  EXPECT_EQ(drive.sim().ataState().powerMode, 0x00);
  EXPECT_EQ(drive.dev->startUnit(true), 0u);
  EXPECT_EQ(drive.dev->stopUnit(false), 0u);
  EXPECT_EQ(drive.dev->startUnit(false), 0u);
  EXPECT_EQ(drive.ataCommands(), (std::vector<uint8_t>{0xE0, 0xE1, 0xE2, 0xE3}));
  EXPECT_EQ(drive.sleeper.waits(), (std::vector<unsigned>{1000, 1000, 1000, 1000}));
  bool ready = false;
  EXPECT_EQ(drive.dev->isUnitReady(ready), 0u);
  EXPECT_TRUE(ready);
}

TEST(SataDevPower, FailuresKeepTheirNumbers) {
  PowerDrive drive(R"("faults": [{"type": "ata_error", "ata_command": "0xE5", "error": 4},
                                 {"type": "ata_error", "ata_command": "0xE0", "error": 4},
                                 {"type": "ata_error", "ata_command": "0xE3", "error": 4}])");
  bool ready = true;
  EXPECT_EQ(libCode(drive.dev->isUnitReady(ready)), 142);
  EXPECT_FALSE(ready);
  EXPECT_EQ(libCode(drive.dev->stopUnit(true)), 140);
  EXPECT_EQ(libCode(drive.dev->startUnit(false)), 141);
  EXPECT_EQ(drive.sleeper.waits().size(), 2u);  // the settle follows a failure too
}

TEST(SataDevPower, BehindABridgeTheStandbyDriveIsNotReadyAndIsSpunUp) {
  PowerDrive drive(R"("attach": "sas", "standby": true)");
  bool ready = true;
  EXPECT_EQ(drive.dev->isUnitReady(ready), 0u);
  EXPECT_FALSE(ready);
  EXPECT_EQ(drive.dev->startUnit(false), 0u);
  EXPECT_EQ(drive.dev->isUnitReady(ready), 0u);
  EXPECT_TRUE(ready);
  EXPECT_EQ(drive.dev->stopUnit(true), 0u);
  EXPECT_EQ(drive.sim().ataState().powerMode, 0x00);
  std::vector<std::pair<uint8_t, uint8_t>> sent;  // opcode, START/IMMED byte
  for (const auto& c : drive.drives.commands(0))
    sent.emplace_back(c.opcode(), c.opcode() == kStartStopUnit ? uint8_t(c.cdb[4] | c.cdb[1] << 4) : 0);
  EXPECT_EQ(sent, (std::vector<std::pair<uint8_t, uint8_t>>{
                      {kTestUnitReady, 0}, {kStartStopUnit, 0x01}, {kTestUnitReady, 0}, {kStartStopUnit, 0x10}}));
}

TEST(SataDevPower, BehindABridgeOtherSenseIsAFailureOfAReadyDrive) {
  PowerDrive drive(std::string(R"("attach": "sas", )") + QorTest::checkConditionFault(kTestUnitReady, 6, 0x29, 0));
  bool ready = false;
  EXPECT_NE(drive.dev->isUnitReady(ready), 0u);
  EXPECT_TRUE(ready);
}

// A bridge that reports a power command failed although the drive took it
// is forgiven only when the drive's registers came back clear; a bridge that
// refuses the pass-through itself (ILLEGAL REQUEST, INVALID COMMAND OPERATION
// CODE in fixed format: no register in it, so the Error register would read
// 0) fails it. The drive sits behind a SCSI adapter and is given the ATA
// power commands.
TEST(SataDevPower, ABridgesOwnRefusalIsNotForgiven) {
  struct BridgeDev : QorSataDev {
    using QorSataDev::QorSataDev;
    void useAtaPowerCommands() { transportType = OSL_BUS_SATA; }
  };
  struct Bridge : QorTest::FakeSleeper, QorTest::OpenSataDrive<BridgeDev> {
    explicit Bridge(std::string_view keys) : OpenSataDrive(keys) { dev->useAtaPowerCommands(); }
  };
  Bridge refusing(R"("attach": "sat", "faults": [
      {"type": "check_condition", "opcode": 133, "ata_command": "0xE0", "sense_key": 5, "asc": 32, "ascq": 0},
      {"type": "check_condition", "opcode": 133, "ata_command": "0xE1", "sense_key": 5, "asc": 32, "ascq": 0}])");
  EXPECT_EQ(libCode(refusing.dev->stopUnit(true)), 140);
  EXPECT_EQ(libCode(refusing.dev->startUnit(true)), 141);

  Bridge aborting(R"("attach": "sat", "faults": [{"type": "ata_error", "ata_command": "0xE0", "error": 4}])");
  EXPECT_EQ(libCode(aborting.dev->stopUnit(true)), 140);
  Bridge taking(R"("attach": "sat")");
  EXPECT_EQ(taking.dev->stopUnit(true), 0u);
}
