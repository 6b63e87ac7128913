// Routing by device: each bus reaches its native transport, the others are
// refused before anything is sent; drives behind a controller reach the
// controller library's stand-in and the simulated drive behind it.
#include "querylib/qor_gen_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "querylib/osl_cmd.h"
#include "testutil/dev_cmd.h"
#include "testutil/open_device.h"
#include "testutil/sim_drives.h"
#include "testutil/standin_libraries.h"
#include "testutil/status_expect.h"

namespace {

using QordexQuerylib::QorGenQuery;
using Bytes = std::vector<uint8_t>;
using qortest::moduleCode;

// One row of the routing table. A handle of 0 keeps the one that opening the drive gave, and
// another value replaces it to force a controller route or none. The commands field counts what
// the simulated drive logged, so 0 shows that the refusal came before anything was sent.
struct RouteCase {
  const char* name;
  osl_bus_type bus;
  osl_cmd_type type;
  Bytes block;
  intptr_t handle;     // 0: the drive's own
  const char* status;  // module/code
  size_t commands;     // commands the drive received
};

TEST(QorGenQuery, SendCommandRoutes) {
  // Both blocks carry IDENTIFY DEVICE (0xEC), but at different places: index 12 of the taskfile
  // and index 14 of the 16-byte pass-through CDB. That lets one ataCommand() check serve the rows
  // of either form.
  const Bytes taskfile = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0, 0, 0};
  const Bytes passThrough = {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0};
  const RouteCase cases[] = {
      {"ATA pass-through", OSL_BUS_SATA, OSL_CMD_ATA, taskfile, 0, "0", 1},
      {"SCSI pass-through", OSL_BUS_SAS, OSL_CMD_ATA_SAT, passThrough, 0, "0", 1},
      {"USB", OSL_BUS_USB, OSL_CMD_ATA_SAT, passThrough, 0, "0", 1},
      {"bare request on a SCSI bus", OSL_BUS_SAS, OSL_CMD_BARE, passThrough, 0, "5/83", 0},
      {"NVMe", OSL_BUS_NVME, OSL_CMD_SCSI, passThrough, 0, "5/43", 0},
      {"SCSI command over CSMI", OSL_BUS_CSMI, OSL_CMD_SCSI, passThrough, 0, "5/83", 0},
      {"no native route", OSL_BUS_PMC, OSL_CMD_ATA_SAT, passThrough, 0, "5/43", 0},
      // The controller libraries are not initialised here.
      {"Broadcom controller", OSL_BUS_SAS, OSL_CMD_ATA_SAT, passThrough, OSL_HANDLE_BROADCOM, "5/2", 0},
      {"PMC controller", OSL_BUS_SAS, OSL_CMD_ATA_SAT, passThrough, OSL_HANDLE_PMC, "5/2", 0},
      {"no OS handle", OSL_BUS_SAS, OSL_CMD_ATA_SAT, passThrough, OSL_HANDLE_NONE, "5/1", 0},
  };
  for (const RouteCase& c : cases) {
    // Built anew for each row, so the command count below holds only what this row sent.
    QorTest::VirtualDrives drives(QorTest::sataDriveJson());
    _OSL_PDEV* device = osl_cmd_open_device("PHYSICALDRIVE0");
    ASSERT_NE(device, nullptr);
    // The override goes into a copy. The opened device keeps its own handle, which
    // osl_cmd_close_device needs at the end of the row.
    _OSL_PDEV routed = *device;
    if (c.handle != 0) routed.handle = c.handle;
    Bytes block = c.block;
    Bytes data(512);
    Bytes sense(64);
    _osl_dev_cmd cmd = QorTest::devCmd(block, data, sense);
    EXPECT_EQ(qortest::moduleCode(QorGenQuery::send_command(&routed, &cmd, c.bus, c.type)), c.status) << c.name;
    EXPECT_EQ(drives.commands(0).size(), c.commands) << c.name;
    // Rows that expect a refusal leave the log empty, and back() on an empty log would be
    // undefined.
    if (c.commands != 0) {
      EXPECT_EQ(drives.commands(0).back().ataCommand(), 0xEC) << c.name;
    }
    osl_cmd_close_device(device);
  }
  // Null pointers must come back as the same 5/1 as a device without an OS handle, instead of
  // being dereferenced.
  EXPECT_EQ(qortest::moduleCode(QorGenQuery::send_command(nullptr, nullptr, OSL_BUS_SAS, OSL_CMD_SCSI)), "5/1");
}

TEST(QorGenQuery, CsmiRouteReachesTheDriveOnItsPhy) {
  QorTest::VirtualDrives drives(R"({"storage_ports": [{"phys": 4}], "drives": [
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4CSMI0002", "firmware": "RT04A010", "lba_count": 100000,
     "csmi": {"port": 0, "phy": 2}}]})");
  // The id is port 0, phy 2, which matches the csmi entry of the rig.
  QorTest::OpenDevice device("SCSI0:p2");
  ASSERT_NE(device.dev, nullptr);
  Bytes taskfile = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0, 0, 0};
  Bytes data(512), response(16);
  _osl_dev_cmd cmd = QorTest::devCmd(taskfile, data, response);
  ASSERT_EQ(QorGenQuery::send_command(device.dev, &cmd, OSL_BUS_CSMI, OSL_CMD_ATA), 0u);
  ASSERT_EQ(drives.commands(0).size(), 1u);
  EXPECT_EQ(drives.commands(0)[0].ataCommand(), 0xEC);
  // Word 10 starts at byte 20. The serial Q4CSMI0002 splits into the pairs Q4 CS MI 00 02, and
  // swapping each pair gives 4Q SC IM 00 20.
  EXPECT_EQ(std::string(data.begin() + 20, data.begin() + 30), "4QSCIM0020");  // words 10-14, bytes swapped
}

class ControllerRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    QorStandIn::StoreLibController controller(0, {{12, &drives.drive(0)}});
    controller.maxTransferBlocks = 0;  // the controller gives no limit
    libs.storelib().controllers.push_back(controller);
    libs.storarc().drives = {{0, 0, 3, &drives.drive(1), 0}};
    QorGenQuery::init_libs();
  }
  void TearDown() override { QorGenQuery::deinit_libs(); }

  QordexSim::SimDriveSet drives = QorTest::driveSet(R"({"drives": [
    {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0002", "firmware": "RP05", "lba_count": 23437770752},
    {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0003", "firmware": "RP05", "lba_count": 23437770752}]})");
  QorTest::StandInLibraries libs;
};

TEST_F(ControllerRoutes, CommandsReachTheDrivesBehindTheControllers) {
  // The index picks the id and the drive expected behind it: 0 is Broadcom, 1 is PMC.
  for (size_t n = 0; n < 2; ++n) {
    QorTest::OpenDevice device(n == 0 ? "raid_b0:12" : "raid_p0:3");
    ASSERT_NE(device.dev, nullptr);
    Bytes inquiry = {0x12, 0, 0, 0, 36, 0};
    Bytes data(36), sense(32);
    _osl_dev_cmd cmd = QorTest::devCmd(inquiry, data, sense);
    // Cleared after the open, so that the single command counted below can only come from
    // send_command.
    drives.drive(n).clearCommands();
    // The bus is not looked at on a controller route.
    EXPECT_EQ(QorGenQuery::send_command(device.dev, &cmd, OSL_BUS_NVME, OSL_CMD_SCSI), 0u) << n;
    ASSERT_EQ(drives.drive(n).commands().size(), 1u) << n;
    EXPECT_EQ(drives.drive(n).commands()[0].cdb, inquiry) << n;
    EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 13), "MAKER") << n;
  }
}

TEST_F(ControllerRoutes, EntriesTypesAndTransferLimitsByRoute) {
  QorTest::OpenDevice broadcom("raid_b0:12");
  QorTest::OpenDevice pmc("raid_p0:3");
  auto list = std::make_unique<_osl_dev_info>();
  // drive_query appends, so two calls on one list give entries 0 and 1.
  ASSERT_EQ(QorGenQuery::drive_query(broadcom.dev, list.get()), 0u);
  ASSERT_EQ(QorGenQuery::drive_query(pmc.dev, list.get()), 0u);
  ASSERT_EQ(list->count, 2);
  EXPECT_STREQ(list->entries[0].serial, "Q5TEST0002");
  EXPECT_STREQ(list->entries[1].dev_id, "raid_p0:3");

  // Starting from the undefined values shows that the call itself filled in the results.
  osl_bus_type bus = OSL_BUS_UNDEF, transport = OSL_BUS_UNDEF;
  osl_dev_type type = OSL_DEV_UNDEF;
  ASSERT_EQ(QorGenQuery::get_bus_dev_type(pmc.dev, &bus, &type, &transport), 0u);
  EXPECT_EQ(bus, OSL_BUS_PMC);
  EXPECT_EQ(type, OSL_DEV_SCSI);

  // A controller that reports no limit allows one block; PMC drives 128 KiB.
  EXPECT_EQ(QorGenQuery::get_maxtranfer_size(broadcom.dev, OSL_BUS_BROADCOM), 512u);
  EXPECT_EQ(QorGenQuery::get_maxtranfer_size(pmc.dev, OSL_BUS_PMC), 131072u);
  // Without the running library the Broadcom limit rises from one block to 131072 bytes. TearDown
  // calls deinit_libs again, so a repeated call has to be harmless.
  QorGenQuery::deinit_libs();
  EXPECT_EQ(QorGenQuery::get_maxtranfer_size(broadcom.dev, OSL_BUS_BROADCOM), 131072u);
}

}  // namespace
