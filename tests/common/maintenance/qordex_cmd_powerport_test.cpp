// The power-port commands against the simulated board: the channel list in
// order, failures reported with the first as the answer, channel 0 refused,
// and two threads switching ports at once.
#include "common/maintenance/qordex_cmd_powerport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "osl/osl_time.h"
#include "sim/sim_power_board.h"
#include "testutil/lock_folder.h"
#include "testutil/print_capture.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

#define QOR_STATUS_UNIT "qordex_handlers"

namespace {

using qortest::ChildResult;
using qortest::libCode;
using qortest::moduleCode;
using QordexHandlers::CliCmdPowerPortOn;
using QordexHandlers::CliCmdPowerPortStatus;

constexpr char kBoard[] = R"({"drives": [],
 "serial_ports": [{"name": "COM1"}, {"name": "COM3", "power_board": true}]})";

// Every wait of the board protocol takes a little real time, so that two
// exchanges that are not serialised overlap.
void shortSleep(unsigned) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

class PowerPort : public ::testing::Test {
 protected:
  void SetUp() override { m_previous = osl_clib_set_sleeper(shortSleep); }
  void TearDown() override { osl_clib_set_sleeper(m_previous); }
  std::vector<std::string> boardLines() { return drives.host().drives().powerBoard()->lines(); }

  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{kBoard};
  osl_sleeper_t m_previous = nullptr;
};

// Channel 3 does not answer: the others are switched and printed, the
// failure is the answer although the last channel succeeded.
class FlakyPortOn : public CliCmdPowerPortOn {
 public:
  using CliCmdPowerPortOn::CliCmdPowerPortOn;

 protected:
  qor_status_t channelStep(const char* board, uint8_t channel, bool& powerOn) override {
    if (channel == 3) return QOR_OSL_STATUS(59);
    return CliCmdPowerPortOn::channelStep(board, channel, powerOn);
  }
};

TEST_F(PowerPort, FirstFailureIsTheAnswer) {
  CliOptionMap options{{"channel", "2-4"}};
  FlakyPortOn on(options);
  EXPECT_EQ(moduleCode(on.execute(true)), "5/59");
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { on.print(f); }), "Port: 2,Power: ON\nPort: 4,Power: ON\n");
  EXPECT_EQ(boardLines(), (std::vector<std::string>{"*idn?", "port:2:power:up", "port:4:power:up"}));
}

// Channel 0 would switch every port; it never reaches the board.
TEST_F(PowerPort, ChannelZeroIsRefused) {
  for (const char* text : {"0", "0-3", "3,0", "25"}) {
    CliOptionMap options{{"channel", text}};
    CliCmdPowerPortOn on(options);
    EXPECT_EQ(libCode(on.execute(true)), 35) << text;
  }
  EXPECT_TRUE(boardLines().empty());
}

// The power-port mutex keeps two threads' exchanges apart: neither finds
// the board's port busy.
TEST_F(PowerPort, TwoThreadsSwitchAtOnce) {
  qor_status_t first = 1;
  qor_status_t second = 1;
  std::thread a([&] {
    CliOptionMap options{{"channel", "1-3"}};
    first = CliCmdPowerPortOn(options).execute(false);
  });
  std::thread b([&] {
    CliOptionMap options{{"channel", "4-6"}};
    second = CliCmdPowerPortOn(options).execute(false);
  });
  a.join();
  b.join();
  EXPECT_EQ(moduleCode(first), "0");
  EXPECT_EQ(moduleCode(second), "0");
}

TEST(PowerPortRuns, StatusInChannelOrder) {
  qortest::ProgramRuns runs;
  ChildResult r = runs.runWithoutWaits({"powerport", "status", "3,1"}, kBoard);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(qortest::head(r.out, "Port: 1,Power: ON\nPort: 3,Power: ON\n"), "Port: 1,Power: ON\nPort: 3,Power: ON\n")
      << r.out;
}

}  // namespace
