// Command routing against the simulated drives: each bus reaches its native
// transport, the others are refused before anything is sent.
#include "querylib/qor_gen_query.h"

#include <gtest/gtest.h>

#include <vector>

#include "querylib/osl_cmd.h"
#include "testutil/dev_cmd.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

namespace {

using QordexQuerylib::QorGenQuery;
using Bytes = std::vector<uint8_t>;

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
    QorTest::VirtualDrives drives(QorTest::sataDriveJson());
    _OSL_PDEV* device = osl_cmd_open_device("PHYSICALDRIVE0");
    ASSERT_NE(device, nullptr);
    _OSL_PDEV routed = *device;
    if (c.handle != 0) routed.handle = c.handle;
    Bytes block = c.block;
    Bytes data(512);
    Bytes sense(64);
    _osl_dev_cmd cmd = QorTest::devCmd(block, data, sense);
    EXPECT_EQ(qortest::moduleCode(QorGenQuery::send_command(&routed, &cmd, c.bus, c.type)), c.status) << c.name;
    EXPECT_EQ(drives.commands(0).size(), c.commands) << c.name;
    if (c.commands != 0) {
      EXPECT_EQ(drives.commands(0).back().ataCommand(), 0xEC) << c.name;
    }
    osl_cmd_close_device(device);
  }
  EXPECT_EQ(qortest::moduleCode(QorGenQuery::send_command(nullptr, nullptr, OSL_BUS_SAS, OSL_CMD_SCSI)), "5/1");
}

}  // namespace
