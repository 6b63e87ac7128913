// QorScsiDev's property record and the mode-page states it is built from,
// against simulated SAS drives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_drive.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using qortest::libCode;

namespace {

constexpr uint8_t kPageCaching = 0x08;
constexpr uint8_t kPageInformationalExceptions = 0x1C;

_QorDevProperty propertyOf(const char* device, qor_status_t& status) {
  QorScsiDev dev(device, false);
  _QorDevProperty p{};
  status = dev.getDevProperty(p);
  return p;
}

// A SAS drive that also takes SEND DIAGNOSTIC and WRITE BUFFER, which
// have no service actions: asked for a WRITE BUFFER mode as a service
// action, it rejects the question.
class DriveWithDownload : public QordexSim::SimSasDrive {
 public:
  using SimSasDrive::SimSasDrive;

 protected:
  std::span<const QordexSim::SimScsiRow> scsiTable() const override {
    if (rows_.empty()) {
      auto base = SimSasDrive::scsiTable();
      rows_.assign(base.begin(), base.end());
      auto accept = [](QordexSim::SimDrive&, const QordexSim::SimScsiCommand&) { return QordexSim::SimScsiOutcome{}; };
      rows_.push_back({0x1D, -1, accept});
      rows_.push_back({0x3B, -1, accept});
    }
    return rows_;
  }

 private:
  mutable std::vector<QordexSim::SimScsiRow> rows_;
};

}  // namespace

TEST(ScsiDevProperty, RecordOfTheDrive) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  qor_status_t status = 1;
  _QorDevProperty p = propertyOf("PHYSICALDRIVE0", status);
  ASSERT_EQ(status, 0u);
  EXPECT_EQ(std::string(p.fw_rev), "RP05");
  EXPECT_EQ(std::string(p.model), "RQ45PKT1200     ");
  EXPECT_STREQ(p.serial, "Q5TEST0002");
  EXPECT_EQ(p.details_valid, 1);
  EXPECT_EQ(p.smart_supported, 1);
  EXPECT_EQ(p.smart_enabled, 1);
  EXPECT_EQ(p.write_cache_supported, 1);
  EXPECT_EQ(p.write_cache_enabled, 1);
  EXPECT_EQ(p.read_cache_supported, 1);
  EXPECT_EQ(p.read_cache_enabled, 1);
  EXPECT_EQ(p.read_log_supported, 1);    // LOG SENSE
  EXPECT_EQ(p.provision_supported, 1);   // a long LBA block descriptor
  EXPECT_EQ(p.sense_data_reporting, 1);
  // The drive takes SEND DIAGNOSTIC and WRITE BUFFER, which has no service
  // actions, so both download bits come from the plain answer.
  EXPECT_EQ(p.self_test_supported, 1);
  EXPECT_EQ(p.fw_download_supported, 1);
  EXPECT_EQ(p.deferred_fw_download_supported, 1);
  EXPECT_EQ(p.security_supported | p.enhanced_erase_supported | p.crypto_scramble_supported, 0);
  EXPECT_EQ(p.ext_inq_vendor_bit | p.spt_type2_only, 0);
}

// The two bits of the Extended INQUIRY Data page; SPT counts only when it
// says type 2 alone.
TEST(ScsiDevProperty, ExtendedInquiryBits) {
  const struct {
    const char* keys;
    int vendorBit;
    int type2Only;
  } kCases[] = {
      {R"("spt": 2, "ext_inquiry_vendor_bit": true)", 1, 1},
      {R"("spt": 3)", 0, 0},
      {R"("ext_inquiry_vendor_bit": true)", 1, 0},
  };
  for (const auto& c : kCases) {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(c.keys));
    qor_status_t status = 1;
    _QorDevProperty p = propertyOf("PHYSICALDRIVE0", status);
    ASSERT_EQ(status, 0u) << c.keys;
    EXPECT_EQ(p.ext_inq_vendor_bit, c.vendorBit) << c.keys;
    EXPECT_EQ(p.spt_type2_only, c.type2Only) << c.keys;
  }
}

// Without the Extended INQUIRY Data page the slot fails with that INQUIRY's
// status, every other field already filled.
TEST(ScsiDevProperty, DriveWithoutExtendedInquiryPage) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("unsupported_vpd_pages": ["0x86"])"));
  qor_status_t status = 0;
  _QorDevProperty p = propertyOf("PHYSICALDRIVE0", status);
  EXPECT_EQ(libCode(status), 109);  // INQUIRY rejected
  EXPECT_STREQ(p.serial, "Q5TEST0002");
  EXPECT_EQ(p.details_valid, 1);
  EXPECT_EQ(p.smart_enabled, 1);
  EXPECT_EQ(p.provision_supported, 1);
  EXPECT_EQ(p.read_log_supported, 1);
}

// Without REPORT SUPPORTED OPERATION CODES no command counts as supported,
// and the record is still complete.
TEST(ScsiDevProperty, DriveWithoutCommandReport) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("unsupported_opcodes": ["0xA3"])"));
  qor_status_t status = 1;
  _QorDevProperty p = propertyOf("PHYSICALDRIVE0", status);
  ASSERT_EQ(status, 0u);
  EXPECT_EQ(p.details_valid, 1);
  EXPECT_EQ(p.self_test_supported | p.read_log_supported, 0);
  EXPECT_EQ(p.fw_download_supported | p.deferred_fw_download_supported, 0);
  EXPECT_EQ(p.smart_supported, 1);
}

// A drive that takes WRITE BUFFER but cannot answer for its modes: both
// download bits come from the plain answer.
TEST(ScsiDevProperty, DownloadFromThePlainWriteBufferAnswer) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  auto drive = std::make_unique<DriveWithDownload>(drives.drive(0).identity());
  drive->setPlacement(drives.drive(0).placement());
  drives.host().drives().add(std::move(drive));
  qor_status_t status = 1;
  _QorDevProperty p = propertyOf("PHYSICALDRIVE1", status);
  ASSERT_EQ(status, 0u);
  EXPECT_EQ(p.self_test_supported, 1);
  EXPECT_EQ(p.fw_download_supported, 1);
  EXPECT_EQ(p.deferred_fw_download_supported, 1);
}

// SMART and cache states follow the current and changeable mode values.
TEST(ScsiDevProperty, StatesFromTheModePages) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  auto& pages = QordexSim::simSas(drives.drive(0)).modePages();
  pages.setCurrentBit(kPageInformationalExceptions, 2, 3, true);  // DEXCPT
  pages.setCurrentBit(kPageCaching, 2, 2, false);                 // WCE, changeable
  pages.setCurrentBit(kPageCaching, 2, 0, true);                  // RCD, changeable
  QorScsiDev dev("PHYSICALDRIVE0", false);
  bool supported = false, enabled = true;
  ASSERT_EQ(dev.getSmartState(supported, enabled), 0u);
  EXPECT_TRUE(supported);
  EXPECT_FALSE(enabled);
  supported = false, enabled = true;
  ASSERT_EQ(dev.getCacheState(QorScsiDev::kWriteCache, supported, enabled), 0u);
  EXPECT_TRUE(supported);
  EXPECT_FALSE(enabled);
  supported = false, enabled = true;
  ASSERT_EQ(dev.getCacheState(QorScsiDev::kReadCache, supported, enabled), 0u);
  EXPECT_TRUE(supported);
  EXPECT_FALSE(enabled);
}

// The block descriptor in both mode-command forms: a drive without the
// 10-byte commands returns a short descriptor, which is whole in its form.
TEST(ScsiDevProperty, FullBlockDescriptorInBothForms) {
  for (const char* keys : {"", R"("unsupported_opcodes": ["0x5A", "0x55"])"}) {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(keys));
    QorScsiDev dev("PHYSICALDRIVE0", false);
    bool full = false;
    ASSERT_EQ(dev.hasFullBlockDescriptor(full), 0u) << keys;
    EXPECT_TRUE(full) << keys;
  }
}

// A drive that rejects MODE SENSE: the record stops after the identity,
// with its capability bits not valid.
TEST(ScsiDevProperty, FailingModeSenseEndsTheRecord) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(QorTest::checkConditionFault(0x5A, 5, 0x24, 0)));
  qor_status_t status = 0;
  _QorDevProperty p = propertyOf("PHYSICALDRIVE0", status);
  EXPECT_EQ(libCode(status), 113);  // MODE SENSE rejected
  EXPECT_STREQ(p.serial, "Q5TEST0002");
  EXPECT_EQ(p.details_valid, 0);
}
