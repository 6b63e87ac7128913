// QorSataDev::enableDescriptorSense against the translation front of
// simulated SATA drives: the Control page's D_SENSE read, set where it is
// off, and left alone on native paths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "sim/sim_sata_drive.h"
#include "testutil/sata_device.h"
#include "testutil/sim_drives.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;

namespace {

class SenseDev : public QorSataDev {
 public:
  using QorSataDev::descriptorSense;
  using QorSataDev::enableDescriptorSense;
  using QorSataDev::QorSataDev;
};

constexpr uint8_t kModeSelect10 = 0x55, kModeSense10 = 0x5A;

struct SenseDrive : QorTest::OpenSataDrive<SenseDev> {
  using OpenSataDrive::OpenSataDrive;
  std::vector<uint8_t> opcodes() {
    std::vector<uint8_t> out;
    for (const auto& c : drives.commands(0)) out.push_back(c.opcode());
    return out;
  }
};

}  // namespace

TEST(SataDevSense, ABridgeIsSwitchedToDescriptorSense) {
  SenseDrive drive(R"("attach": "sas")");
  EXPECT_EQ(drive.dev->enableDescriptorSense(), 0u);
  EXPECT_TRUE(drive.dev->descriptorSense);
  EXPECT_TRUE(drive.drives.drive(0).descriptorSense());
  EXPECT_EQ(drive.opcodes(), (std::vector<uint8_t>{kModeSense10, kModeSense10, kModeSelect10, kModeSense10}));
}

TEST(SataDevSense, ABridgeAlreadyInDescriptorFormatIsLeftAlone) {
  SenseDrive drive(R"("attach": "sas", "descriptor_sense": true)");
  EXPECT_EQ(drive.dev->enableDescriptorSense(), 0u);
  EXPECT_TRUE(drive.dev->descriptorSense);
  EXPECT_EQ(drive.opcodes(), (std::vector<uint8_t>{kModeSense10}));
}

TEST(SataDevSense, NativePathsSendNothingAndFailuresAreReturned) {
  SenseDrive native(R"("attach": "sata")");
  EXPECT_EQ(native.dev->enableDescriptorSense(), 0u);
  EXPECT_TRUE(native.opcodes().empty());

  SenseDrive rejected(std::string(R"("attach": "sas", )") + QorTest::checkConditionFault(kModeSense10, 5, 0x24, 0));
  EXPECT_NE(rejected.dev->enableDescriptorSense(), 0u);
  EXPECT_FALSE(rejected.dev->descriptorSense);
  EXPECT_FALSE(rejected.drives.drive(0).descriptorSense());
}

// The page goes back as the bridge returned it, and nothing after it: a
// translating bridge takes one page per MODE SELECT and refuses a list
// longer than that page.
TEST(SataDevSense, TheModeSelectListHoldsOnlyTheModeData) {
  SenseDrive drive(R"("attach": "sas")");
  ASSERT_EQ(drive.dev->enableDescriptorSense(), 0u);
  const auto& commands = drive.drives.commands(0);
  ASSERT_EQ(commands.size(), 4u);
  const auto& select = commands[2];
  EXPECT_EQ(select.cdb, (std::vector<uint8_t>{kModeSelect10, 0x10, 0, 0, 0, 0, 0, 0x00, 20, 0}));
  ASSERT_EQ(select.dataOut.size(), 20u);
  EXPECT_EQ(select.dataOut[8], 0x0A);       // PS cleared
  EXPECT_EQ(select.dataOut[8 + 2], 0x04);   // D_SENSE
  EXPECT_EQ(select.dataOut[1], 0x00);       // mode data length cleared
}

// A status query that needs descriptor-format sense (the sanitize state is in
// Count 15:0, which fixed format cuts) turns it on in the current values
// only, even where the bridge's Control page is saveable, and turns it off
// again afterwards: the drive's saved values never change on a read.
TEST(SataDevSense, AQueryLeavesTheSavedAndTheCurrentValuesAsTheyWere) {
  SenseDrive drive(R"("attach": "sas")");
  auto& sim = static_cast<QordexSim::SimSataDrive&>(drive.drives.drive(0));
  sim.setControlPageSaveable(true);
  sim.setAtaReturnFollowsDSense(true);
  sim.ataState().sanitize.completedWithoutError = true;
  _QorSanitizeDeviceState state{};
  uint16_t progress = 0;
  ASSERT_EQ(drive.dev->getSanitizeStatus(state, progress), 0u);
  EXPECT_EQ(state, QOR_SANITIZE_STATE_COMPLETED) << "the whole Count arrived";
  EXPECT_FALSE(sim.savedDescriptorSense());
  EXPECT_FALSE(sim.descriptorSense()) << "restored";
  EXPECT_FALSE(drive.dev->descriptorSense);
  unsigned selects = 0;
  for (const auto& c : drive.drives.commands(0)) {
    if (c.opcode() != kModeSelect10) continue;
    ++selects;
    EXPECT_EQ(c.cdb[1], 0x10) << "PF set, SP clear";
  }
  EXPECT_EQ(selects, 2u) << "on, then off again";
}
