// How much one command may move, and unit readiness, over simulated drives.
#include "querylib/osl_util_limits.h"

#include <gtest/gtest.h>

#include <string>

#include "querylib/osl_cmd.h"
#include "querylib/osl_util_os.h"
#include "testutil/fake_host.h"
#include "testutil/sim_drives.h"

namespace {

// The limit is the smaller of the adapter's transfer length and its page count less one, capped at
// 1 MiB. With 4096-byte pages, 9 pages allow 8 * 4096 = 32768, while 33 allow 131072 and the
// adapter's 65536 wins. A zero length, or a page count that leaves nothing after the subtraction,
// falls back to 262144.
TEST(OslUtilMaxTransfer, SmallestOfAdapterPagesAndRoute) {
  // The expected values are computed from the host's page size, so the cases also hold where it is
  // not 4096.
  const uint32_t page = osl_util_page_size();
  struct Case {
    const char* name;
    std::string drive;
    osl_bus_type bus;
    uint32_t expected;
  };
  // Opcode 0 is TEST UNIT READY, the probe for the direct form. Its failure lowers the SAS limit
  // to 16384 but leaves the ATA route as it was.
  const std::string tur_fails = R"("faults": [{"type": "check_condition", "opcode": 0, "sense_key": 5, "asc": 32}])";
  const Case cases[] = {
      {"33 pages", QorTest::sataDriveJson(R"("max_transfer": 65536, "physical_pages": 33)"), OSL_BUS_SATA,
       std::min(65536u, 32 * page)},
      {"17 pages", QorTest::sataDriveJson(R"("max_transfer": 65536, "physical_pages": 17)"), OSL_BUS_SATA,
       std::min(65536u, 16 * page)},
      {"9 pages", QorTest::sataDriveJson(R"("max_transfer": 65536, "physical_pages": 9)"), OSL_BUS_SATA,
       std::min(65536u, 8 * page)},
      {"1 MiB at most", QorTest::sasDriveJson(R"("max_transfer": 4194304, "physical_pages": 4096)"), OSL_BUS_SAS,
       1048576},
      {"direct form fails", QorTest::sasDriveJson(R"("max_transfer": 65536, "physical_pages": 33, )" + tur_fails),
       OSL_BUS_SAS, 16384},
      {"direct form fails, ATA route", QorTest::sataDriveJson(R"("max_transfer": 65536, )" + tur_fails), OSL_BUS_SATA,
       std::min(65536u, 32 * page)},
      {"no transfer length", QorTest::sasDriveJson(R"("max_transfer": 0)"), OSL_BUS_SAS, 262144},
      {"no pages", QorTest::sasDriveJson(R"("physical_pages": 0)"), OSL_BUS_SAS, 262144},
      {"one page", QorTest::sasDriveJson(R"("physical_pages": 1)"), OSL_BUS_SAS, 262144},
  };
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(c.drive);
    _OSL_PDEV* device = osl_cmd_open_device("PHYSICALDRIVE0");
    ASSERT_NE(device, nullptr) << c.name;
    EXPECT_EQ(osl_util_get_max_transfer(device, c.bus), c.expected) << c.name;
    osl_cmd_close_device(device);
  }
  EXPECT_EQ(osl_util_get_max_transfer(nullptr, OSL_BUS_SAS), 262144u);
}

// No answer is queued, so the adapter query fails and the fallback must be returned without
// probing the direct form.
TEST(OslUtilMaxTransfer, AdapterQueryFailing) {
  QorTest::FakeHostScope fake;
  _OSL_PDEV device{100, 0, -1, 0};
  EXPECT_EQ(osl_util_get_max_transfer(&device, OSL_BUS_SAS), 262144u);
  ASSERT_EQ(fake->calls.size(), 1u) << "nothing is sent after the failed query";
}

// Four buses with one command each make 4, so a resend on NOT READY would break the count. SATA
// reports ready without sending anything, even though the fault is still active.
TEST(OslUtilUnitReady, TestUnitReadyOnScsiClassBuses) {
  QorTest::VirtualDrives drives(
      QorTest::sasDriveJson(R"("faults": [{"type": "check_condition", "opcode": 0, "sense_key": 2, "asc": 4}])"));
  _OSL_PDEV* device = osl_cmd_open_device("PHYSICALDRIVE0");
  ASSERT_NE(device, nullptr);
  for (osl_bus_type bus : {OSL_BUS_SAS, OSL_BUS_SCSI, OSL_BUS_RAID_DEV, OSL_BUS_USB})
    EXPECT_FALSE(osl_util_is_unit_ready(device, bus)) << bus;
  EXPECT_EQ(drives.commands(0).size(), 4u);
  EXPECT_TRUE(osl_util_is_unit_ready(device, OSL_BUS_SATA)) << "not asked on the ATA route";
  EXPECT_EQ(drives.commands(0).size(), 4u);
  drives.drive(0).clearFaults();
  EXPECT_TRUE(osl_util_is_unit_ready(device, OSL_BUS_SAS));
  osl_cmd_close_device(device);
}

}  // namespace
