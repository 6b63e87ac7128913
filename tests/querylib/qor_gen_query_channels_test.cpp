// Drives by power-board channel against the simulated board: the channel
// text, the switching and its waits, and the entries of the channels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "querylib/qor_gen_query.h"
#include "testutil/fake_sleeper.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

namespace {

using QordexQuerylib::QorGenQuery;
using qortest::moduleCode;
using Lines = std::vector<std::string>;
using Waits = std::vector<unsigned>;

// One drive outside the board, one on channel 3 and one on channel 5; the
// board sits behind the second serial port.
constexpr char kRig[] = R"({
  "serial_ports": [{"name": "COM1"}, {"name": "COM3", "power_board": true}],
  "drives": [
    {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0002", "firmware": "RP05", "lba_count": 23437770752},
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0003", "firmware": "RT04A010", "lba_count": 15628053168,
     "channel": 3},
    {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0005", "firmware": "RP05", "lba_count": 23437770752,
     "channel": 5}]})";

class ChannelList : public ::testing::Test {
 protected:
  const std::vector<std::string> boardLines() { return drives.host().drives().powerBoard()->lines(); }
  std::string describe(const _osl_dev_identity& e) {
    return std::string(e.dev_id) + "/" + e.serial + "/" + std::to_string(e.channel);
  }
  std::vector<std::string> entries() {
    std::vector<std::string> all;
    for (unsigned i = 0; i < list->count; ++i)
      if (list->entries[i].valid == 1) all.push_back(describe(list->entries[i]));
    return all;
  }

  QorTest::FakeSleeper sleeper;
  QorTest::VirtualDrives drives{kRig};
  std::unique_ptr<_osl_dev_info> list = std::make_unique<_osl_dev_info>();
};

TEST_F(ChannelList, ChosenChannelsInTurn) {
  ASSERT_EQ(QorGenQuery::list_channel_drives(list.get(), false, "3 5 24"), 0u);
  EXPECT_EQ(boardLines(), (Lines{"*idn?", "port:3:power:down", "port:5:power:down", "port:24:power:down",
                                 "port:3:power:up", "port:5:power:up", "port:24:power:up"}));
  EXPECT_EQ(entries(), (std::vector<std::string>{"PHYSICALDRIVE0/Q5TEST0002/0", "PHYSICALDRIVE1/Q4TEST0003/3",
                                                 "PHYSICALDRIVE2/Q5TEST0005/5", "DNR_24/DNR_24/24"}));
  const _osl_dev_identity& placeholder = list->entries[3];
  EXPECT_STREQ(placeholder.model, "DNR_24");
  // The search waits 1 s for each port's answer; each switch waits 1 s for
  // the board and 5 s for the drives; a drive on its channel is found by the
  // first listing, an empty channel is listed 15 times, 2 s apart.
  Waits waits = {1000, 1000};
  for (int switched = 0; switched < 6; ++switched) waits.insert(waits.end(), {1000, 5000});
  waits.insert(waits.end(), 15, 2000);
  EXPECT_EQ(sleeper.waits(), waits);
}

TEST_F(ChannelList, AllChannelsInAnyCase) {
  for (const char* text : {"ALL", "all", "aLl"}) {
    SCOPED_TRACE(text);
    *list = {};
    ASSERT_EQ(QorGenQuery::list_channel_drives(list.get(), false, text), 0u);
    EXPECT_EQ(list->count, 1 + 24);
    EXPECT_EQ(list->entries[1 + 2].channel, 3);
    EXPECT_STREQ(list->entries[1 + 2].serial, "Q4TEST0003");
    EXPECT_STREQ(list->entries[1 + 23].dev_id, "DNR_24");
  }
  // The whole board goes off at once, then each channel comes on.
  Lines lines = boardLines();
  ASSERT_EQ(lines.size(), 3 * 26u);
  EXPECT_EQ(lines[1], "port:1-24:power:down");
  EXPECT_EQ(lines[2], "port:1:power:up");
  EXPECT_EQ(lines[25], "port:24:power:up");
}

// Texts that name no channel fail before the board is asked anything.
TEST_F(ChannelList, TextsThatNameNoChannel) {
  for (const char* text : {"0", "25", "x", "3 ", "", " ", "3 25", "3x", "259", "-3", "al"}) {
    EXPECT_EQ(moduleCode(QorGenQuery::list_channel_drives(list.get(), false, text)), "4/207") << '"' << text << '"';
  }
  EXPECT_TRUE(boardLines().empty());
  EXPECT_TRUE(sleeper.waits().empty());
  EXPECT_EQ(list->count, 0);
}

TEST(ChannelListWithoutBoard, FailsBeforeSwitching) {
  QorTest::FakeSleeper sleeper;
  QorTest::VirtualDrives drives(R"({"serial_ports": [{"name": "COM1"}], "drives": []})");
  auto list = std::make_unique<_osl_dev_info>();
  EXPECT_EQ(moduleCode(QorGenQuery::list_channel_drives(list.get(), false, "3")), "5/5");
  EXPECT_EQ(list->count, 0);
}

}  // namespace
