// The collection tests of the suites on simulated drives: identify, SMART
// data and the trip check, SMART errors, the device error data test against
// the drive's grown defects, and the internal log.
#include "common/diagnostics/qordex_custom_test_collect.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cmdlib/cmdlib_smart.h"
#include "common/diagnostics/qordex_custom_test_errdata.h"
#include "common/diagnostics/qordex_custom_test_intlog.h"
#include "testutil/cmd_dev_stub.h"
#include "testutil/custom_test_suite.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::libCode;
using namespace QordexHandlers;

using qortest::details;
using qortest::TestSuite;

// Both helpers are fixture members, so they are built before a test body starts and outlive the
// drives and the suite that the body creates.
class CollectTests : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
};

TEST_F(CollectTests, HealthySataDrive) {
  // The drives are declared ahead of the suite, so the suite is destroyed while they still exist.
  // The other tests keep the same order.
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  TestSuite suite(CliOptionMap{{"devid", "0"}});
  auto* identify = suite.add<CliCmdCustomTests::CliCustomTestIdentify>();
  auto* smart = suite.add<CliCmdCustomTests::CliCustomTestSmartInfo>();
  auto* trip = suite.add<CliCmdCustomTests::CliCustomTestSmartTripCheck>();
  // This is an ASSERT because the identity, title and details checked below are results of this
  // run.
  ASSERT_EQ(suite.execute(false), 0u);
  std::string firmware, model, serial;
  identify->getIdentity(firmware, model, serial);
  EXPECT_EQ(model, "RQ44THT800");
  EXPECT_EQ(serial, "Q4TEST0001");
  EXPECT_NE(details(*identify).find("\nPHYSICALDRIVE0 Identify data\n\nHex-dump\n"), std::string::npos);
  EXPECT_EQ(smart->getTitle(), "SMART attributes") << "an ATA drive's attributes";
  EXPECT_NE(details(*smart).find("::SMART attributes for PHYSICALDRIVE0::"), std::string::npos);
  EXPECT_NE(details(*trip).find("SMART-trip test passed on device\n"), std::string::npos) << details(*trip);
  CliObjectItem items("");
  EXPECT_EQ(trip->addOutputItems(items), 0u);
  // The cast is unchecked: it relies on the trip check storing its verdict under this key as a
  // CliStrItem.
  EXPECT_EQ(static_cast<CliStrItem*>(items.findChild("SMART-trip test"))->value, "PASS");
}

TEST_F(CollectTests, TripIsAFailure) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("smart_trip": true)"));
  TestSuite suite(CliOptionMap{{"devid", "0"}});
  auto* trip = suite.add<CliCmdCustomTests::CliCustomTestSmartTripCheck>();
  // The failed check's code comes back twice, as the suite's result and as the test's own status.
  EXPECT_EQ(libCode(suite.execute(false)), 181);
  EXPECT_EQ(libCode(trip->getStatus()), 181);
  EXPECT_NE(details(*trip).find("SMART-trip test failed on device\n"), std::string::npos);
}

// Test 2 on a drive that lists no thresholds: no attribute line, status 1.
class NoThresholds : public CliCmdCustomTests::CliCustomTestSmartInfo {
 public:
  using CliCustomTestSmartInfo::CliCustomTestSmartInfo;

 protected:
  // Hands the test a scripted query in place of one that asks the drive. The device type is set to
  // ATA before the query is returned. Nothing here keeps or deletes the pointer.
  QordexCmdlib::QorDexSmartAttrThresh* newThresholdQuery(const std::string& deviceId) override {
    auto* query = new qortest::OnScriptedDev<QordexCmdlib::QorDexSmartAttrThresh>(deviceId, std::string(), 0u);
    query->useScriptedDevice().deviceType = OSL_DEV_ATA;
    return query;
  }
};

TEST_F(CollectTests, EmptyThresholdList) {
  // The drive is the same healthy one as in the first test, so the different outcome comes from
  // the overridden query alone.
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  TestSuite suite(CliOptionMap{{"devid", "0"}});
  auto* smart = suite.add<NoThresholds>();
  EXPECT_EQ(libCode(suite.execute(false)), 1);
  EXPECT_EQ(libCode(smart->getStatus()), 1);
  EXPECT_EQ(details(*smart).find("0x05"), std::string::npos) << details(*smart);
}

// The error log of a drive with defects, one entry without its commands;
// the device error data test counts the pending sectors.
TEST_F(CollectTests, ErrorLogAndDeviceErrors) {
  // Two defects against a limit of PSC=1: the error log test gets through, and the device error
  // data test then fails because 2 pending sectors exceed 1. The suite's status is therefore that
  // of the second test.
  QorTest::VirtualDrives drives(
      QorTest::sataDriveJson(R"("defects": [{"lba": 4660}, {"lba": 8000, "commands": false}])"));
  TestSuite suite(CliOptionMap{{"devid", "0"}, {"threshold", "PSC=1"}});
  auto* errors = suite.add<CliCmdCustomTests::CliCustomTestSmartErr>();
  auto* devErrors = suite.add<CliCmdCustomTests::CliCustomTestErrData>();
  EXPECT_EQ(libCode(suite.execute(false)), 197);
  std::string log = details(*errors);
  EXPECT_NE(log.find("Total                             : 2\n"), std::string::npos) << log;
  // 0x1f40 is 8000, the defect given without commands, which accounts for the Unknown line. The
  // opcode line has to come from the entry for LBA 4660.
  EXPECT_NE(log.find("        LBA                       : 0x1f40\n"), std::string::npos) << log;
  EXPECT_NE(log.find("    Last command- Unknown\n"), std::string::npos) << log;
  EXPECT_NE(log.find("        Command (OpCode)          : 0x60\n"), std::string::npos) << log;
  EXPECT_EQ(libCode(devErrors->getStatus()), 197);
  char row[160];
  // Builds the expected table row: name padded to 40 columns, count and limit to 20 each, then the
  // verdict. With the newline that is 85 characters, well inside the buffer.
  std::snprintf(row, sizeof row, "%-40s%-20llu%-20s%s\n", "Pending sector count", 2ull, "1", "FAIL");
  EXPECT_NE(details(*devErrors).find(row), std::string::npos) << details(*devErrors);
}

TEST_F(CollectTests, BadThresholdEndsTheSuiteBeforeItsFirstTest) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  TestSuite suite(CliOptionMap{{"devid", "0"}, {"threshold", "PSC=10,"}});
  auto* identify = suite.add<CliCmdCustomTests::CliCustomTestIdentify>();
  suite.add<CliCmdCustomTests::CliCustomTestErrData>();
  // The comma with nothing after it makes the option invalid. Identify was added first and still
  // shows 0 percent, so the option is checked before the suite runs its tests.
  EXPECT_EQ(libCode(suite.execute(false)), 35);
  EXPECT_EQ(identify->getPercent(), 0) << "not run";
}

// The dump file goes into out_dir and is listed; a failed read lists none.
TEST_F(CollectTests, InternalLog) {
  qortest::TempDir out;
  {
    // The inner block ends these drives and their suite before the second set is created, while
    // the output folder serves both halves.
    QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("internal_status_areas": [8, 12, 16])"));
    TestSuite suite(CliOptionMap{{"devid", "0"}, {"out_dir", out.path()}});
    auto* log = suite.add<CliCmdCustomTests::CliCustomTestInternalLog>();
    ASSERT_EQ(suite.execute(false), 0u);
    bool flag = false;
    std::string file = log->getExtraInfo(flag);
    EXPECT_TRUE(flag);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // path begins with the output folder.
    EXPECT_EQ(file.rfind(out.path() + "/", 0), 0u) << file;
    EXPECT_EQ(out.entries().size(), 1u);
    CliObjectItem items("");
    EXPECT_EQ(log->addOutputItems(items), 0u);
    EXPECT_EQ(static_cast<CliStrItem*>(items.findChild("Internal log collection"))->value, "PASS");
  }
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  TestSuite suite(CliOptionMap{{"devid", "0"}, {"out_dir", out.path()}});
  auto* log = suite.add<CliCmdCustomTests::CliCustomTestInternalLog>();
  // These drives define no status areas. The result is judged by the skip message and the empty
  // file name, not by the suite's status.
  suite.execute(false);
  EXPECT_EQ(log->getMessage(), "Skipped (Feature not supported)");
  bool flag = false;
  EXPECT_EQ(log->getExtraInfo(flag), "");
}

}  // namespace
