// QorScsiDev's feature slots against simulated SAS drives: what each
// feature reads as, and how changing one lands in the drive's mode pages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"
#include "testutil/sas_mode_sense_hook.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using qortest::libCode;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";
constexpr uint8_t kPageCaching = 0x08;
constexpr uint8_t kPageInformationalExceptions = 0x1C;
constexpr unsigned kWce = 2, kRcd = 0, kDexcpt = 3, kEwasc = 4;  // bits of byte 2

// Both mode-command forms: the drive's own (10-byte), and a drive that
// knows only the 6-byte commands, whose mode header is shorter.
const char* const kForms[] = {"", R"("unsupported_opcodes": ["0x5A", "0x55"])"};

QordexSim::SimModePages& pagesOf(QorTest::VirtualDrives& drives) {
  return QordexSim::simSas(drives.drive(0)).modePages();
}

// A SAS drive whose Caching page lets neither cache bit change: its
// MODE SENSE(10) of the changeable values (DBD set) reports WCE and RCD
// clear.
QordexSim::SimScsiOutcome fixedCachesModeSense(QordexSim::SimDrive& drive, const QordexSim::SimScsiCommand& cmd) {
  QordexSim::SimScsiOutcome out = QordexSim::simModeSense10(drive, cmd);
  constexpr unsigned kCacheBits = 8 + 2;  // 8-byte header, no block descriptor, byte 2
  bool changeable = (cmd.cdb[2] >> 6) == 1, caching = (cmd.cdb[2] & 0x3F) == kPageCaching;
  if (changeable && caching && out.transferred > kCacheBits) cmd.data[kCacheBits] &= uint8_t(~0x05);
  return out;
}

}  // namespace

// The default drive: caches and SMART on, block and cryptographic
// SANITIZE but no SECURITY PROTOCOL OUT; unknown ids refused.
TEST(ScsiDevFeature, ReadsOfTheDefaultDrive) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorScsiDev dev(kDrive, false);
  const struct {
    _QorDevFeatureId id;
    bool isSupported;  // slot 32
    int code;          // of getFeature; 0 success
    uint32_t value;
  } rows[] = {
      {QOR_FEATURE_WRITE_CACHE, true, 0, 1},
      {QOR_FEATURE_READ_CACHE, true, 0, 1},
      {QOR_FEATURE_SMART, true, 0, 1},
      {QOR_FEATURE_SECURITY, true, 0, 1},
      {QOR_FEATURE_ENHANCED_SECURITY, true, 0, 1},
      {QOR_FEATURE_SENSE_DATA_REPORTING, true, 0, 1},
      {QOR_FEATURE_SECURITY_PROTOCOLS, false, 0, 0},
      {QOR_FEATURE_EVENT_COUNTERS, true, 83, 7},
      {QOR_FEATURE_POWER_STATE, false, 83, 7},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(dev.isFeatureSupported(r.id), r.isSupported) << r.id;
    bool supported = !r.isSupported;
    uint32_t value = 7;
    qor_status_t status = dev.getFeature(r.id, supported, value);
    EXPECT_EQ(libCode(status), r.code) << r.id;
    EXPECT_EQ(value, r.value) << r.id;
    if (r.code == 0) {
      EXPECT_EQ(supported, r.isSupported) << r.id;
    }
  }
}

// The caches go off and on again in both forms; only their own bit moves
// and any nonzero value enables.
TEST(ScsiDevFeature, CachesFollowSetFeature) {
  for (const char* form : kForms) {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(form));
    auto& pages = pagesOf(drives);
    QorScsiDev dev(kDrive, false);
    ASSERT_EQ(dev.setFeature(QOR_FEATURE_WRITE_CACHE, 0, 0), 0u) << form;
    EXPECT_FALSE(pages.currentBit(kPageCaching, 2, kWce)) << form;
    EXPECT_FALSE(pages.currentBit(kPageCaching, 2, kRcd)) << form;
    bool supported = false;
    uint32_t value = 7;
    ASSERT_EQ(dev.getFeature(QOR_FEATURE_WRITE_CACHE, supported, value), 0u) << form;
    EXPECT_TRUE(supported) << form;
    EXPECT_EQ(value, 0u) << form;

    ASSERT_EQ(dev.setFeature(QOR_FEATURE_READ_CACHE, 0, 0), 0u) << form;
    EXPECT_TRUE(pages.currentBit(kPageCaching, 2, kRcd)) << form;
    ASSERT_EQ(dev.setFeature(QOR_FEATURE_READ_CACHE, 1, 0), 0u) << form;
    EXPECT_FALSE(pages.currentBit(kPageCaching, 2, kRcd)) << form;

    ASSERT_EQ(dev.setFeature(QOR_FEATURE_WRITE_CACHE, 0x100, 0), 0u) << form;
    EXPECT_TRUE(pages.currentBit(kPageCaching, 2, kWce)) << form;
    EXPECT_FALSE(pages.currentBit(kPageCaching, 2, kRcd)) << form;
  }
}

// A feature that already has the value sends no MODE SELECT; one that
// needs it passes the drive's refusal on and keeps the drive as it was.
TEST(ScsiDevFeature, NoCommandWhenUnchangedAndFailuresPassOn) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(QorTest::checkConditionFault(0x55, 5, 0x26, 0)));
  QorScsiDev dev(kDrive, false);
  EXPECT_EQ(dev.setFeature(QOR_FEATURE_WRITE_CACHE, 1, 0), 0u);
  EXPECT_EQ(dev.setFeature(QOR_FEATURE_SMART, 1, 0), 0u);
  for (const auto& c : drives.commands(0)) EXPECT_NE(c.cdb.at(0), 0x55);
  EXPECT_NE(dev.setFeature(QOR_FEATURE_WRITE_CACHE, 0, 0), 0u);
  EXPECT_TRUE(pagesOf(drives).currentBit(kPageCaching, 2, kWce));
}

// SMART: enabling clears DEXCPT and sets EWASC; disabling the reverse.
TEST(ScsiDevFeature, SmartFollowsSetFeature) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  auto& pages = pagesOf(drives);
  pages.setCurrentBit(kPageInformationalExceptions, 2, kDexcpt, true);
  pages.setCurrentBit(kPageInformationalExceptions, 2, kEwasc, false);
  QorScsiDev dev(kDrive, false);
  ASSERT_EQ(dev.setFeature(QOR_FEATURE_SMART, 1, 0), 0u);
  EXPECT_FALSE(pages.currentBit(kPageInformationalExceptions, 2, kDexcpt));
  EXPECT_TRUE(pages.currentBit(kPageInformationalExceptions, 2, kEwasc));
  bool supported = false;
  uint32_t value = 0;
  ASSERT_EQ(dev.getFeature(QOR_FEATURE_SMART, supported, value), 0u);
  EXPECT_EQ(value, 1u);

  ASSERT_EQ(dev.setFeature(QOR_FEATURE_SMART, 0, 0), 0u);
  EXPECT_TRUE(pages.currentBit(kPageInformationalExceptions, 2, kDexcpt));
  EXPECT_FALSE(pages.currentBit(kPageInformationalExceptions, 2, kEwasc));
}

// Features that cannot change, and the always-on one.
TEST(ScsiDevFeature, UnchangeableFeatures) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorScsiDev dev(kDrive, false);
  const struct {
    _QorDevFeatureId id;
    uint32_t value;
    int code;
  } rows[] = {
      {QOR_FEATURE_SENSE_DATA_REPORTING, 1, 0},
      {QOR_FEATURE_SENSE_DATA_REPORTING, 0, 118},
      {QOR_FEATURE_SECURITY, 1, 83},
      {QOR_FEATURE_SECURITY_PROTOCOLS, 1, 83},
      {QOR_FEATURE_SMART_INFO, 1, 83},
      {QOR_FEATURE_POWER_STATE, 1, 83},
  };
  for (const auto& r : rows) EXPECT_EQ(libCode(dev.setFeature(r.id, r.value, 0)), r.code) << r.id << "=" << r.value;
}

// A cache bit the drive does not let change: setting the write cache
// throws 118 of the parser module through setFeature, and nothing is sent;
// a read cache that is on stays supported, one that is off is not.
TEST(ScsiDevFeature, CacheBitsThatCannotChange) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QordexSim::SimDrive& fixed = QorTest::ModeSenseHookDrive::addTo(drives, fixedCachesModeSense);
  QorScsiDev dev("PHYSICALDRIVE1", false);
  try {
    dev.setFeature(QOR_FEATURE_WRITE_CACHE, 0, 0);
    ADD_FAILURE() << "no throw";
  } catch (qor_status_t thrown) {
    EXPECT_EQ(qortest::moduleCode(thrown), "1/118");
  }
  for (const auto& c : fixed.commands()) EXPECT_NE(c.cdb.at(0), 0x55);
  EXPECT_TRUE(QordexSim::simSas(fixed).modePages().currentBit(kPageCaching, 2, kWce));

  EXPECT_TRUE(dev.isFeatureSupported(QOR_FEATURE_READ_CACHE));
  QordexSim::simSas(fixed).modePages().setCurrentBit(kPageCaching, 2, kRcd, true);
  EXPECT_FALSE(dev.isFeatureSupported(QOR_FEATURE_READ_CACHE));
}
