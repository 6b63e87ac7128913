// The list of all drives: native drives from the simulated host, drives
// behind a Broadcom and a PMC controller from the stand-in libraries, the
// serial pass that reads serial numbers from the drives again, and the
// duplicate filter.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "querylib/qor_gen_query.h"
#include "testutil/log_capture.h"
#include "testutil/open_device.h"
#include "testutil/sim_drives.h"
#include "testutil/split_host.h"
#include "testutil/standin_libraries.h"
#include "testutil/status_expect.h"

namespace {

using QordexQuerylib::QorGenQuery;
using qortest::moduleCode;

constexpr char kNative[] = R"({"drives": [
  {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010", "lba_count": 15628053168},
  {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0002", "firmware": "RP05", "lba_count": 23437770752}]})";

// Behind the controllers: the native SATA drive seen again, and two others.
constexpr char kControllerDrives[] = R"({"drives": [
  {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010", "lba_count": 15628053168},
  {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0009", "firmware": "RP05", "lba_count": 23437770752},
  {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0010", "firmware": "RP05", "lba_count": 23437770752}]})";

// Serial-number reads a drive received: INQUIRY of the Unit Serial Number
// page, or IDENTIFY DEVICE.
unsigned serialReads(QordexSim::SimDrive& drive) {
  unsigned n = 0;
  for (const auto& c : drive.commands())
    n += (c.opcode() == 0x12 && c.cdb.size() > 2 && (c.cdb[1] & 1) && c.cdb[2] == 0x80) || c.ataCommand() == 0xEC;
  return n;
}

class DriveList : public ::testing::Test {
 protected:
  // Native drives from the description; controller drives as the test adds
  // them to the stand-ins before it calls start().
  void start(const char* native = kNative) {
    split_.reset();  // the scopes give their hosts back in reverse order
    native_.reset();
    native_ = std::make_unique<QorTest::VirtualDrives>(native);
    split_ = std::make_unique<QorTest::SplitHostScope>(native_->host(), libs.host());
    QorGenQuery::init_libs();
  }
  void TearDown() override {
    QorGenQuery::deinit_libs();
    split_.reset();
    native_.reset();
  }
  QorTest::VirtualDrives& native() { return *native_; }
  std::vector<std::string> validIds(const _osl_dev_info& list) {
    std::vector<std::string> ids;
    for (unsigned i = 0; i < list.count; ++i)
      if (list.entries[i].valid == 1) ids.push_back(list.entries[i].dev_id);
    return ids;
  }

  QordexSim::SimDriveSet controllerDrives = QorTest::driveSet(kControllerDrives);
  QorTest::StandInLibraries libs;
  std::unique_ptr<_osl_dev_info> list = std::make_unique<_osl_dev_info>();

 private:
  std::unique_ptr<QorTest::VirtualDrives> native_;
  std::unique_ptr<QorTest::SplitHostScope> split_;
};

TEST_F(DriveList, AllSourcesInOrder) {
  libs.storelib().controllers.emplace_back(0, std::vector<QorStandIn::StoreLibDrive>{{12, &controllerDrives.drive(1)}});
  libs.storarc().drives = {{0, 0, 3, &controllerDrives.drive(2), 0}};
  start();
  ASSERT_EQ(QorGenQuery::list_drives(list.get(), false), 0u);
  EXPECT_EQ(validIds(*list), (std::vector<std::string>{"PHYSICALDRIVE0", "PHYSICALDRIVE1", "raid_b0:12", "raid_p0:3"}));
  EXPECT_EQ(list->extra_added, 1);
  EXPECT_STREQ(list->entries[2].serial, "Q5TEST0009");
  EXPECT_STREQ(list->entries[3].serial, "Q5TEST0010");
}

// The native SATA drive is seen again behind the Broadcom controller.
class SerialPass : public DriveList {
 protected:
  void SetUp() override {
    libs.storelib().controllers.emplace_back(
        0, std::vector<QorStandIn::StoreLibDrive>{{12, &controllerDrives.drive(0)}, {13, &controllerDrives.drive(1)}});
    start();
  }
  // Serial reads of the native drives and of the Broadcom drives.
  unsigned nativeReads() { return serialReads(native().drive(0)) + serialReads(native().drive(1)); }
  unsigned controllerReads() {
    return serialReads(controllerDrives.drive(0)) + serialReads(controllerDrives.drive(1));
  }
};

TEST_F(SerialPass, OffReadsNothingAndKeepsDuplicates) {
  ASSERT_EQ(QorGenQuery::list_drives(list.get(), false), 0u);
  EXPECT_EQ(validIds(*list), (std::vector<std::string>{"PHYSICALDRIVE0", "PHYSICALDRIVE1", "raid_b0:12", "raid_b0:13"}));
  EXPECT_EQ(nativeReads() + controllerReads(), 0u);
}

TEST_F(SerialPass, OnKeepsTheFirstEntryOfEachSerial) {
  ASSERT_EQ(QorGenQuery::list_drives(list.get(), true), 0u);
  EXPECT_EQ(validIds(*list), (std::vector<std::string>{"PHYSICALDRIVE0", "PHYSICALDRIVE1", "raid_b0:13"}));
  // Drives on OS buses that the list gave a serial are not asked again;
  // Broadcom drives always are.
  EXPECT_EQ(nativeReads(), 0u);
  EXPECT_EQ(controllerReads(), 2u);
}

// A SATA drive on a CSMI phy is listed without a serial: the pass reads it
// through IDENTIFY DEVICE, which shows it to be the native disk again.
TEST_F(DriveList, CsmiDriveGetsItsSerialAndIsSeenOnce) {
  const char* rig = R"({"storage_ports": [{"phys": 4}], "drives": [
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4DISK0001", "firmware": "RT04A010", "lba_count": 100000},
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4DISK0001", "firmware": "RT04A010", "lba_count": 100000,
     "csmi": {"port": 0, "phy": 2}}]})";
  for (bool check : {false, true}) {
    SCOPED_TRACE(check);
    start(rig);
    *list = {};
    ASSERT_EQ(QorGenQuery::list_drives(list.get(), check), 0u);
    ASSERT_EQ(list->count, 2);
    EXPECT_STREQ(list->entries[1].dev_id, "SCSI0:p2");
    EXPECT_STREQ(list->entries[1].serial, check ? "Q4DISK0001" : "");
    EXPECT_EQ(list->entries[1].valid, check ? 0 : 1);
    EXPECT_EQ(serialReads(native().drive(1)), check ? 1u : 0u);
  }
}

// With only native drives the pass does not run, even when two of them
// report the same serial.
TEST_F(DriveList, NativeDrivesAloneKeepTheirDuplicates) {
  start(R"({"drives": [
    {"type": "sata", "model": "M", "serial": "SAME", "firmware": "F", "lba_count": 1000},
    {"type": "sas", "model": "M", "serial": "SAME", "firmware": "F", "lba_count": 1000}]})");
  ASSERT_EQ(QorGenQuery::list_drives(list.get(), true), 0u);
  EXPECT_EQ(list->extra_added, 0);
  EXPECT_EQ(validIds(*list), (std::vector<std::string>{"PHYSICALDRIVE0", "PHYSICALDRIVE1"}));
}

// A serial that cannot be read names no drive: drives without one are all
// kept.
TEST_F(DriveList, DrivesWithoutSerialAreNotDuplicates) {
  QordexSim::SimDriveSet blank = QorTest::driveSet(R"({"drives": [
    {"type": "sas", "model": "M", "serial": "", "firmware": "F", "lba_count": 1000},
    {"type": "sas", "model": "M", "serial": "", "firmware": "F", "lba_count": 1000}]})");
  libs.storelib().controllers.emplace_back(
      0, std::vector<QorStandIn::StoreLibDrive>{{1, &blank.drive(0)}, {2, &blank.drive(1)}});
  start();
  ASSERT_EQ(QorGenQuery::list_drives(list.get(), true), 0u);
  EXPECT_EQ(validIds(*list), (std::vector<std::string>{"PHYSICALDRIVE0", "PHYSICALDRIVE1", "raid_b0:1", "raid_b0:2"}));
  EXPECT_STREQ(list->entries[2].serial, "");
}

TEST_F(DriveList, NoNativeDriveEndsTheList) {
  libs.storelib().controllers.emplace_back(0, std::vector<QorStandIn::StoreLibDrive>{{12, &controllerDrives.drive(1)}});
  start(R"({"drives": []})");
  EXPECT_EQ(moduleCode(QorGenQuery::list_drives(list.get(), true)), "5/5");
  EXPECT_EQ(list->count, 0);
}

// A run that lists no drive never searches for the controller libraries:
// they are loaded by the first list after init_libs, once, and not again
// after deinit_libs.
TEST_F(DriveList, ControllerLibrariesLoadedByTheFirstList) {
  libs.storelib().controllers.emplace_back(0, std::vector<QorStandIn::StoreLibDrive>{{12, &controllerDrives.drive(1)}});
  start();
  EXPECT_TRUE(libs.host().librariesAsked.empty());
  ASSERT_EQ(QorGenQuery::list_drives(list.get(), false), 0u);
  const size_t asked = libs.host().librariesAsked.size();
  EXPECT_GT(asked, 0u);
  EXPECT_EQ(validIds(*list), (std::vector<std::string>{"PHYSICALDRIVE0", "PHYSICALDRIVE1", "raid_b0:12"}));
  ASSERT_EQ(QorGenQuery::list_drives(list.get(), false), 0u);
  EXPECT_EQ(libs.host().librariesAsked.size(), asked);
  QorGenQuery::deinit_libs();
  ASSERT_EQ(QorGenQuery::list_drives(list.get(), false), 0u);
  EXPECT_EQ(libs.host().librariesAsked.size(), asked);
  EXPECT_EQ(validIds(*list), (std::vector<std::string>{"PHYSICALDRIVE0", "PHYSICALDRIVE1"}));
}

TEST_F(DriveList, ControllerLibrariesNotInitialised) {
  QorTest::LogCapture log;
  start();
  QorGenQuery::deinit_libs();
  ASSERT_EQ(QorGenQuery::list_drives(list.get(), true), 0u);
  EXPECT_EQ(list->count, 2);
  EXPECT_EQ(list->extra_added, 0);
  EXPECT_TRUE(log.contains("Debug: Broadcom StoreLib is not initialized.\n"));
}

}  // namespace
