// The power switch board's protocol against scripted serial ports: the exact
// command texts, the replies that count, the waits, and the search over the
// serial-port map.
#include "osl/osl_power_board.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testutil/fake_host.h"
#include "testutil/fake_sleeper.h"
#include "testutil/status_expect.h"

namespace {

using qortest::moduleCode;
using Waits = std::vector<unsigned>;

// The search takes a port for the board when it answers like this; the modem reply used further
// down must not match.
constexpr char kBoardReply[] = "Name:       24 Port Power Switch Board\r\nVersion:    2.1\r\n";
constexpr char kCom3[] = "\\\\.\\COM3";

// The test framework builds a new fixture for each test, so ports, opened paths and recorded waits
// do not carry over between tests. Within one test they add up, which is why the loops below clear
// or replace them.
class PowerBoard : public ::testing::Test {
 protected:
  // A port in the serial-port map, scripted with the given replies.
  std::shared_ptr<QorTest::FakeSerialPort> addPort(const std::string& name, std::vector<std::string> replies = {}) {
    // The port is shared between the test and the fake host, so a test can set failure flags after
    // adding it and read what was written once the call is over.
    auto port = std::make_shared<QorTest::FakeSerialPort>();
    port->replies.assign(replies.begin(), replies.end());
    // The two tables play different parts: the search reads names from serialMap, while opening
    // looks up the prefixed path in serialPorts. A name listed only in the map is therefore found
    // but cannot be opened.
    host_->serialMap.push_back({"\\Device\\Serial" + std::to_string(host_->serialMap.size()), name});
    host_->serialPorts["\\\\.\\" + name] = port;
    return port;
  }

  QorTest::FakeHostScope host_;
  QorTest::FakeSleeper sleeper_;
};

TEST_F(PowerBoard, ChannelText) {
  struct Case {
    uint8_t channel;
    const char* text;
    const char* status;
  };
  // Channel 0 stands for the whole range, 1 to 24 for themselves, and 25 is the first one refused.
  // Expected statuses are written as module/code, with "0" for success.
  for (const Case& c : {Case{0, "1-24", "0"}, Case{1, "1", "0"}, Case{24, "24", "0"}, Case{25, "", "5/207"}}) {
    char text[OSL_POWER_CHANNEL_TEXT_SIZE] = "";
    EXPECT_EQ(moduleCode(osl_file_power_channel_text(c.channel, text)), c.status) << int(c.channel);
    EXPECT_STREQ(text, c.text) << int(c.channel);
  }
}

TEST_F(PowerBoard, SwitchSendsTheChannelAndWaitsForTheDrives) {
  struct Case {
    const char* name;
    uint8_t channel;
    int on;
    std::vector<std::string> replies;
    const char* sent;
    const char* status;
    Waits waits;
  };
  // The wait of 1000 appears even when the reply is refused or absent, so it does not depend on
  // the verdict. The wait of 5000 follows only an accepted switch. Channel 25 fails before
  // anything is sent or waited for.
  const Case cases[] = {
      {"all off", 0, 0, {"OK\r\n"}, "port:1-24:power:down\r\n", "0", {1000, 5000}},
      {"24 on", 24, 1, {"OK\r\n"}, "port:24:power:up\r\n", "0", {1000, 5000}},
      {"refused", 3, 1, {"ERROR\r\n"}, "port:3:power:up\r\n", "5/59", {1000}},
      {"no reply", 3, 0, {}, "port:3:power:down\r\n", "5/59", {1000}},
      {"channel 25", 25, 1, {"OK\r\n"}, "", "5/207", {}},
  };
  for (const Case& c : cases) {
    // Adding COM3 again replaces the port under that path, so each case has its own replies and an
    // empty record of what was written.
    auto port = addPort("COM3", c.replies);
    sleeper_.clear();
    EXPECT_EQ(moduleCode(osl_file_set_port_power(kCom3, c.channel, c.on)), c.status) << c.name;
    EXPECT_EQ(port->written, c.sent) << c.name;
    EXPECT_EQ(sleeper_.waits(), c.waits) << c.name;
  }
  EXPECT_EQ(host_->serialOpened.size(), std::size(cases));  // channel 25 too opened the port
}

TEST_F(PowerBoard, PortFailures) {
  // An accepting reply is queued, so only the failed write can cause the 5/60 expected from this
  // port.
  auto writeFails = addPort("COM1", {"OK\r\n"});
  writeFails->failWrite = true;
  auto readFails = addPort("COM2");
  readFails->failRead = true;
  // No call below succeeds, so this value must survive them all. COM9 was never added and fails at
  // opening (5/16), COM1 at the write (5/60) and COM2 at the read (5/59), the same code as a reply
  // that is not accepted.
  uint8_t state = 7;
  EXPECT_EQ(moduleCode(osl_file_set_port_power("\\\\.\\COM9", 1, 1)), "5/16");
  EXPECT_EQ(moduleCode(osl_file_get_port_power("\\\\.\\COM9", 1, &state)), "5/16");
  EXPECT_EQ(moduleCode(osl_file_set_port_power("\\\\.\\COM1", 1, 1)), "5/60");
  EXPECT_EQ(moduleCode(osl_file_get_port_power("\\\\.\\COM1", 1, &state)), "5/60");
  EXPECT_EQ(moduleCode(osl_file_set_port_power("\\\\.\\COM2", 1, 1)), "5/59");
  EXPECT_EQ(moduleCode(osl_file_get_port_power("\\\\.\\COM2", 1, &state)), "5/59");
  EXPECT_EQ(state, 7);
  // Reads give up after a while, so a silent device cannot hang the program.
  for (uint32_t timeout : readFails->readTimeouts) EXPECT_GT(timeout, 0u);
}

TEST_F(PowerBoard, StateFromTheReply) {
  struct Case {
    const char* reply;
    const char* status;
    int state;
  };
  // ON counts even after other text, as in "port 5: ON". "OK" holds neither ON nor OFF and must
  // not be read as a state; the 9 set before the call then stays.
  for (const Case& c : {Case{"OFF\r\n", "0", 0}, Case{"ON\r\n", "0", 1}, Case{"port 5: ON", "0", 1},
                        Case{"OK\r\n", "5/59", 9}, Case{"", "5/59", 9}}) {
    auto port = addPort("COM3", {c.reply});
    uint8_t state = 9;
    EXPECT_EQ(moduleCode(osl_file_get_port_power(kCom3, 5, &state)), c.status) << c.reply;
    EXPECT_EQ(state, c.state) << c.reply;
    EXPECT_EQ(port->written, "port:5:power?\r\n");
  }
  // Asking for the state changes nothing on the board, so unlike switching it involves no wait.
  EXPECT_TRUE(sleeper_.waits().empty());
}

TEST_F(PowerBoard, FoundBehindTheSecondPort) {
  auto modem = addPort("COM1", {"ATI\r\nOK\r\n"});
  auto board = addPort("COM4", {kBoardReply});
  char path[OSL_POWER_PORT_PATH_SIZE] = "";
  ASSERT_EQ(moduleCode(osl_file_find_power_board(path)), "0");
  EXPECT_STREQ(path, "\\\\.\\COM4");
  EXPECT_EQ(modem->written, "*idn?\r\n");
  EXPECT_EQ(board->written, "*idn?\r\n");
  // One wait for each port asked: the modem's answer costs 1000 before the search moves on to the
  // board.
  EXPECT_EQ(sleeper_.waits(), (Waits{1000, 1000}));
}

// Every port is asked: one that is missing, busy, silent or another device
// does not end the search, and a search that finds no board fails.
TEST_F(PowerBoard, SearchGoesOnPastPortsThatFail) {
  host_->serialMap.push_back({"\\Device\\Serial9", "COM9"});  // listed, but refused
  auto writeFails = addPort("COM2");
  writeFails->failWrite = true;
  addPort("A_SERIAL_PORT_NAME_TOO_LONG_");  // 28 characters: no room for the prefix
  auto board = addPort("COM5", {kBoardReply});
  char path[OSL_POWER_PORT_PATH_SIZE] = "";
  ASSERT_EQ(moduleCode(osl_file_find_power_board(path)), "0");
  EXPECT_STREQ(path, "\\\\.\\COM5");
}

TEST_F(PowerBoard, NoBoardIsAFailure) {
  struct Case {
    const char* name;
    const char* port;       // null: none in the map
    bool opens;             // the host lets the port be opened
    const char* reply;      // null: the port never answers
    const char* status;
  };
  // With a single port in the map, a failure to open it (5/16) or to build its path (5/8) comes
  // back as its own code. A port that opens but does not answer as the board ends in 5/5, the same
  // as an empty map.
  const Case cases[] = {
      {"no ports", nullptr, false, nullptr, "5/5"},
      {"another device", "COM1", true, "ATI\r\nOK\r\n", "5/5"},
      {"silent port", "COM1", true, nullptr, "5/5"},
      {"port refused", "COM7", false, nullptr, "5/16"},
      {"name too long", "A_SERIAL_PORT_NAME_TOO_LONG_", true, kBoardReply, "5/8"},
  };
  for (const Case& c : cases) {
    // Both tables must be emptied, or a port of an earlier case would be listed again or could
    // still be opened.
    host_->serialMap.clear();
    host_->serialPorts.clear();
    if (c.port != nullptr && c.opens) addPort(c.port, c.reply ? std::vector<std::string>{c.reply} : std::vector<std::string>{});
    if (c.port != nullptr && !c.opens) host_->serialMap.push_back({"\\Device\\Serial7", c.port});
    // A plausible path is put in first to show that a failed search clears it, so a caller cannot
    // go on with an old port.
    char path[OSL_POWER_PORT_PATH_SIZE] = "\\\\.\\COM0";
    EXPECT_EQ(moduleCode(osl_file_find_power_board(path)), c.status) << c.name;
    EXPECT_STREQ(path, "") << c.name;
  }
  // A map that cannot be read at all is reported as 5/207, apart from the 5/5 of a map without
  // entries.
  host_->serialMapMissing = true;
  char path[OSL_POWER_PORT_PATH_SIZE] = "";
  EXPECT_EQ(moduleCode(osl_file_find_power_board(path)), "5/207");
}

}  // namespace
