// The simulated power board behind the virtual backend's serial ports: it
// answers the board protocol and powers the drives described on its channels.
#include "sim/sim_power_board.h"

#include <gtest/gtest.h>

#include "osl/host/win_ioctl.h"
#include "osl/osl_power_board.h"
#include "testutil/fake_sleeper.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

namespace {

using qortest::moduleCode;
using QordexSim::SimDriveSet;

// Left without braces so that drive() can append further keys before it closes the object.
constexpr char kDriveKeys[] = R"("type": "sas", "model": "M", "serial": "S", "firmware": "F", "lba_count": 1000)";

// The set has two ports, and only COM3 carries the board, so a search has to pass over COM1. The
// argument is pasted between the array's brackets: drive objects joined by commas, or an empty
// string for a set without drives.
std::string boardSet(const std::string& drives) {
  return R"({"serial_ports": [{"name": "COM1"}, {"name": "COM3", "power_board": true}], "drives": [)" + drives + "]}";
}

// Extra keys must bring their own leading comma, as in `, "channel": 2`; an empty string gives a
// drive on no channel.
std::string drive(const std::string& extra) { return std::string("{") + kDriveKeys + extra + "}"; }

TEST(SimPowerBoard, ChannelsPowerTheirDrives) {
  QorTest::FakeSleeper sleeper;
  // The first drive names no channel and so stays present throughout; the second, PHYSICALDRIVE1,
  // hangs on channel 2.
  QorTest::VirtualDrives drives(boardSet(drive("") + "," + drive(R"(, "channel": 2)")));
  auto& host = drives.host();
  ASSERT_EQ(host.diskInterfaces().size(), 2u);

  char path[OSL_POWER_PORT_PATH_SIZE] = "";
  ASSERT_EQ(moduleCode(osl_file_find_power_board(path)), "0");
  EXPECT_STREQ(path, "\\\\.\\COM3");

  uint32_t error = 0;
  // Opened while the drive still has power, so that the handle outlives the switch-off below.
  QorHost::Handle open = host.open("\\\\.\\PHYSICALDRIVE1", &error);
  ASSERT_GT(open, 0);
  ASSERT_EQ(moduleCode(osl_file_set_port_power(path, 2, 0)), "0");
  auto disks = host.diskInterfaces();
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].device_number, 0u);
  EXPECT_EQ(host.open("\\\\.\\PHYSICALDRIVE1", &error), QorHost::kNoHandle);
  uint32_t returned = 0;
  uint8_t record[64] = {};
  EXPECT_FALSE(host.ioctl(open, QorWin::IOCTL_STORAGE_GET_DEVICE_NUMBER, record, 0, record, sizeof record, &returned, &error));
  EXPECT_EQ(error, uint32_t(ENXIO));  // the handle opened before lost its drive
  // Starts at neither 0 nor 1, so a query that left it unwritten would fail the check.
  uint8_t state = 9;
  ASSERT_EQ(moduleCode(osl_file_get_port_power(path, 2, &state)), "0");
  EXPECT_EQ(state, 0);

  // Port 0 addresses all channels at once: the board receives it as the range 1-24, and channel 2
  // comes back with the rest.
  ASSERT_EQ(moduleCode(osl_file_set_port_power(path, 0, 1)), "0");
  EXPECT_EQ(host.diskInterfaces().size(), 2u);
  ASSERT_EQ(moduleCode(osl_file_get_port_power(path, 2, &state)), "0");
  EXPECT_EQ(state, 1);
  // The exact list also shows that each call sends a single line and that only the search asks for
  // the identification.
  EXPECT_EQ(host.drives().powerBoard()->lines(),
            (std::vector<std::string>{"*idn?", "port:2:power:down", "port:2:power?", "port:1-24:power:up",
                                      "port:2:power?"}));
}

TEST(SimPowerBoard, AnswersTheProtocol) {
  QordexSim::SimPowerBoard board;
  struct Case {
    const char* line;
    const char* reply;
  };
  // The order matters, since one board answers all the lines and keeps its state: after 1-24 go
  // down, 24 alone comes up and 23 still reads OFF. The refused lines name a port outside 1-24, a
  // reversed range, an unknown power word or no known command.
  const Case cases[] = {
      {"port:1-24:power:down", "OK\r\n"}, {"port:24:power?", "OFF\r\n"}, {"port:24:power:up", "OK\r\n"},
      {"port:24:power?", "ON\r\n"},       {"port:23:power?", "OFF\r\n"}, {"port:25:power:up", "ERROR\r\n"},
      {"port:0:power?", "ERROR\r\n"},     {"port:5-3:power:up", "ERROR\r\n"}, {"port:3:power:sideways", "ERROR\r\n"},
      {"hello", "ERROR\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(board.answer(c.line), c.reply) << c.line;
}

TEST(SimPowerBoard, PortsAreExclusiveAndListedInTheSerialMap) {
  QorTest::VirtualDrives drives(boardSet(""));
  auto& host = drives.host();
  std::vector<QorHost::RegistryValue> map;
  ASSERT_TRUE(host.registryValues("hardware\\devicemap\\serialcomm", &map));
  ASSERT_EQ(map.size(), 2u);
  // The map follows the order of the description, so COM3 comes second, after COM1.
  EXPECT_EQ(map[1].data, "COM3");
  EXPECT_FALSE(host.registryValues("HARDWARE\\DEVICEMAP\\SCSI", &map));
  uint32_t error = 0;
  auto first = host.openSerialPort("\\\\.\\COM3", &error);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(host.openSerialPort("\\\\.\\COM3", &error), nullptr);
  EXPECT_EQ(error, uint32_t(EBUSY));
  // Giving up the first port object frees the port; until then a second open fails with EBUSY.
  first.reset();
  EXPECT_NE(host.openSerialPort("\\\\.\\COM3", &error), nullptr);
  EXPECT_EQ(host.openSerialPort("\\\\.\\COM4", &error), nullptr);
}

TEST(SimPowerBoard, RefusesBadDescriptions) {
  struct Case {
    std::string json;
    const char* where;
  };
  // Each text is a fragment the error must contain, mostly the path of the offending key. Channels
  // 0 and 25 lie just outside 1-24, and the first case has a channel but no serial ports at all.
  const Case cases[] = {
      {R"({"drives": [)" + drive(R"(, "channel": 1)") + "]}", "no power board"},
      {boardSet(drive(R"(, "channel": 25)")), "drives[0].channel"},
      {boardSet(drive(R"(, "channel": 0)")), "drives[0].channel"},
      {R"({"drives": [], "serial_ports": [{"power_board": true}]})", "serial_ports[0].name: missing"},
      {R"({"drives": [], "serial_ports": [{"name": "A"}, {"name": "A"}]})", "named twice"},
      {R"({"drives": [], "serial_ports": [{"name": "A", "power_board": true}, {"name": "B", "power_board": true}]})",
       "a second power board"},
  };
  for (const Case& c : cases) {
    SimDriveSet set;
    std::string error;
    // A nonzero result means the description was refused.
    EXPECT_NE(SimDriveSet::parse(c.json, &set, &error), 0u) << c.json;
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
  }
}

}  // namespace
