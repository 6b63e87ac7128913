// Broadcom StoreLib through its stand-in libraries: initialisation and the
// controller map, drive lists and their entries, transfer limits, routing by
// library type, and the library being absent or not initialised.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "osl/osl_log.h"
#include "querylib/osl_cmd.h"
#include "querylib/qor_bstore_query.h"
#include "testutil/log_capture.h"
#include "testutil/open_device.h"
#include "testutil/sim_drives.h"
#include "testutil/standin_libraries.h"
#include "testutil/status_expect.h"

namespace {

using QordexQuerylib::QorBStoreQuery;
using QorStandIn::StoreLibController;
using QorStandIn::StoreLibDrive;
using qortest::moduleCode;

constexpr const char* kDrives = R"({"drives": [
  {"type": "sas", "model": "RQ45PKT1200ABCDE", "serial": "  Q5TEST0002", "firmware": "RP05",
   "lba_count": 23437770752},
  {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010",
   "lba_count": 15628053168}]})";

const uint8_t kInquiry[] = {0x12, 0, 0, 0, 36, 0};

using Device = QorTest::OpenDevice;

// Leaves init to the tests, because they first arrange the libraries and some check what happens
// without it.
class BroadcomQuery : public ::testing::Test {
 protected:
  // Runs after tests that never called init or already called deinit as well, which the class must
  // tolerate.
  void TearDown() override { QorBStoreQuery::deinit(); }

  std::unique_ptr<_osl_dev_info> list() { return std::make_unique<_osl_dev_info>(); }
  // Counts only commands meant for a drive, leaving out the library's own queries.
  unsigned passThroughCalls(const QorStandIn::StoreLibState& state) {
    unsigned n = 0;
    for (const auto& call : state.calls) n += call.cmdType == SL_CMD_TYPE_PASSTHRU;
    return n;
  }
  // Sends a 36-byte INQUIRY to the named drive. The data buffer must hold 36 bytes and the sense
  // buffer sense_len bytes. The cast is needed because sendCommand takes a writable CDB pointer.
  qor_status_t inquiry(const char* id, uint8_t* data, uint8_t* sense, uint16_t sense_len = 32) {
    Device device(id);
    return QorBStoreQuery().sendCommand(device.dev, OSL_CMD_SCSI, const_cast<uint8_t*>(kInquiry), 6, 1, data, 36,
                                        sense, sense_len, 0, 0);
  }

  // The priority of the first log line with exactly this text, or -1 if there is none.
  int priorityOf(const std::string& text) {
    for (const auto& line : log.lines())
      if (line.text == text) return line.priority;
    return -1;
  }

  // Declared before libs, whose controllers point at these drives, so that the drives outlive
  // them.
  QordexSim::SimDriveSet drives = QorTest::driveSet(kDrives);
  QorTest::StandInLibraries libs;
  QorTest::LogCapture log;
};

TEST_F(BroadcomQuery, ListsTheDrivesOfBothLibrariesWithTheirEntries) {
  StoreLibController c0(0);
  c0.drives.push_back({12, &drives.drive(0)});
  // The third value is the SCSI peripheral device type; 0x14 is a host-managed zoned disk, and it
  // is listed with the zoned flag set.
  StoreLibDrive zoned{13, &drives.drive(1), 0x14};
  zoned.solidState = true;
  c0.drives.push_back(zoned);
  c0.drives.push_back({14, &drives.drive(0), 0x01});  // not a disk: not listed
  StoreLibDrive failing{15, &drives.drive(0)};
  failing.infoFails = true;
  c0.drives.push_back(failing);  // listed, but its entry stays invalid
  libs.storelib().controllers.push_back(c0);
  // The library type 4 is in the top byte: 0x04000001 is 67108865, the number that appears in the
  // device id.
  libs.storelibIr3().controllers.emplace_back(0x04000001, std::vector<StoreLibDrive>{{3, &drives.drive(0)}});

  ASSERT_EQ(QorBStoreQuery::init(), 0u);
  auto l = list();
  ASSERT_EQ(QorBStoreQuery().driveList(l.get()), 0u);
  // Devices 12, 13 and 15 of the first library and device 3 of the second; 14 is dropped for its
  // type.
  ASSERT_EQ(l->count, 4);

  const _osl_dev_identity& sas = l->entries[0];
  EXPECT_STREQ(sas.dev_id, "raid_b0:12");
  EXPECT_EQ(sas.dev_num, 12);
  EXPECT_STREQ(sas.model, "RQ45PKT1200ABCD");  // 15 of the 16 product characters
  EXPECT_STREQ(sas.fw_rev, "RP0");              // 3 of the 4 revision characters
  EXPECT_STREQ(sas.serial, "Q5TEST0002");
  EXPECT_EQ(sas.bus_type, OSL_BUS_BROADCOM);
  EXPECT_EQ(sas.transport, OSL_BUS_BROADCOM);
  EXPECT_EQ(sas.dev_type, OSL_DEV_SCSI);
  EXPECT_EQ(sas.media_type, 2u);
  EXPECT_EQ(sas.valid, 1);
  EXPECT_EQ(sas.zoned, 0);

  const _osl_dev_identity& sata = l->entries[1];
  EXPECT_STREQ(sata.dev_id, "raid_b0:13");
  EXPECT_EQ(sata.dev_type, OSL_DEV_ATA);
  EXPECT_EQ(sata.zoned, 1);
  EXPECT_EQ(sata.media_type, 1u);

  // The slot of the failing drive is kept, so the entries behind it do not move up.
  EXPECT_EQ(l->entries[2].valid, 0);
  EXPECT_TRUE(log.contains("Error: Error finding device info (ctrl_id:0, dev_id:15) (error:12(C))\n"));

  // The controllers of storelibir-3 carry their library type in the top byte.
  EXPECT_STREQ(l->entries[3].dev_id, "raid_b67108865:3");
  // The number keeps only 16 bits: the controller id shifted by 8 loses its top byte, and what is
  // left is 0x0103, or 259. It is therefore not enough to find the controller again.
  EXPECT_EQ(l->entries[3].dev_num, uint16_t(0x04000001u << 8 | 3));
  EXPECT_TRUE(log.contains("Debug: Controller [0] ctrlId: 67108865 libType: 4\n"));
  EXPECT_TRUE(log.contains("Debug: Total ir-3 controller found: 1\n"));
  unsigned ir3Info = 0;
  for (const auto& call : libs.storelibIr3().calls) ir3Info += call.cmdType == 2 && call.deviceId == 3;
  // The request for device 3 reached the ir-3 library, and just once.
  EXPECT_EQ(ir3Info, 1u);

  // One drive queried by its id gives the same entry.
  Device device("raid_b0:13");
  auto one = list();
  // The query appends to an empty list, so the entry lands at index 0.
  ASSERT_EQ(QorBStoreQuery().driveQuery(device.dev, one.get()), 0u);
  EXPECT_EQ(one->count, 1);
  EXPECT_STREQ(one->entries[0].dev_id, "raid_b0:13");
  osl_bus_type bus = OSL_BUS_UNDEF, transport = OSL_BUS_UNDEF;
  osl_dev_type type = OSL_DEV_UNDEF;
  ASSERT_EQ(QorBStoreQuery().getBusDevtype(device.dev, &bus, &type, &transport), 0u);
  EXPECT_EQ(bus, OSL_BUS_BROADCOM);
  EXPECT_EQ(type, OSL_DEV_ATA);
}

TEST_F(BroadcomQuery, CountsFromTheLibraryAreHeldToTheirBlocksAndTheList) {
  // Four controllers each claim far more drives than the 256 the block holds;
  // the list stops at its 768 entries.
  libs.storelib().reportedControllerCount = 300;
  for (uint32_t id = 0; id < 4; ++id) {
    StoreLibController c(id, {{0, &drives.drive(0)}});
    c.reportedDriveCount = 100000;
    libs.storelib().controllers.push_back(c);
  }
  ASSERT_EQ(QorBStoreQuery::init(), 0u);
  EXPECT_TRUE(log.contains("Debug: Total controller found: 64\n"));
  // Leaves only the calls of the list itself to be counted.
  libs.storelib().calls.clear();
  auto l = list();
  ASSERT_EQ(QorBStoreQuery().driveList(l.get()), 0u);
  // Four controllers at 256 drives each would make 1024 entries, above the capacity of the list.
  EXPECT_EQ(l->count, OSL_DEV_INFO_ENTRIES);
  unsigned lists = 0;
  for (const auto& call : libs.storelib().calls) lists += call.cmdType == 1 && call.cmd == 4;
  EXPECT_EQ(lists, 64u);  // once per controller the block holds
}

TEST_F(BroadcomQuery, TransferLimitComesFromTheControllerInformation) {
  // Leaves the transfer limit unset, which the case below expects to be reported as field 0.
  StoreLibController zero(0);
  StoreLibController limited(1);
  limited.maxTransferBlocks = 256;
  StoreLibController failing(2);
  failing.infoFails = true;
  libs.storelib().controllers = {zero, limited, failing, StoreLibController(0x05000000)};

  // Asked before init, the answer is the fallback of 131072 bytes.
  EXPECT_EQ(QorBStoreQuery().getMaxTransferSize(Device("raid_b1:0").dev), 131072u);  // not initialised
  ASSERT_EQ(QorBStoreQuery::init(), 0u);
  const struct {
    const char* id;
    uint32_t bytes;
  } kCases[] = {
      {"raid_b0:0", 512},          // field 0
      {"raid_b1:0", 131072},       // 256 blocks
      {"raid_b2:0", 131072},       // the query fails
      {"raid_b83886080:0", 512},   // library type 5 answers without a library
  };
  for (const auto& c : kCases) EXPECT_EQ(QorBStoreQuery().getMaxTransferSize(Device(c.id).dev), c.bytes) << c.id;
  EXPECT_TRUE(log.contains("Error: Error finding controller info (ctrl_id:2) (error:12(C))\n"));
  // A null device gets the fallback as well.
  EXPECT_EQ(QorBStoreQuery().getMaxTransferSize(nullptr), 131072u);
}

TEST_F(BroadcomQuery, NothingReachesTheLibrariesBeforeInitAndDeinitTwiceIsHarmless) {
  libs.storelib().controllers.emplace_back(0, std::vector<StoreLibDrive>{{12, &drives.drive(0)}});
  // Both buffers are seeded, which shows that the refused command leaves the data alone but clears
  // the sense, so no stale sense can be taken for an answer.
  uint8_t data[36] = {0xAA};
  uint8_t sense[32] = {0x70};
  EXPECT_EQ(moduleCode(inquiry("raid_b0:12", data, sense)), "5/2");
  EXPECT_EQ(data[0], 0xAA);
  EXPECT_EQ(sense[0], 0);
  auto l = list();
  // Unlike a command, a list request without init succeeds and simply finds nothing.
  EXPECT_EQ(QorBStoreQuery().driveList(l.get()), 0u);
  EXPECT_EQ(l->count, 0);
  EXPECT_TRUE(libs.storelib().calls.empty());
  EXPECT_EQ(priorityOf("Debug: Broadcom StoreLib is not initialized.\n"), OSL_LOG_DEBUG);

  ASSERT_EQ(QorBStoreQuery::init(), 0u);
  // A second init is reported as success and only logged.
  EXPECT_EQ(QorBStoreQuery::init(), 0u);
  EXPECT_TRUE(log.contains("Debug: Broadcom StoreLib already initialized.\n"));
  EXPECT_EQ(QorBStoreQuery::deinit(), 0u);
  EXPECT_TRUE(log.contains("Debug: Uninitialize storelib success\nDebug: Uninitialize storelibir-3 success\n"
                           "Debug: Uninitialize storelibit success\n"));
  // Taken after the first deinit, so an unchanged count shows that the second one did not call
  // into the library.
  const size_t calls = libs.storelib().calls.size();
  log.clear();
  EXPECT_EQ(QorBStoreQuery::deinit(), 0u);
  EXPECT_EQ(log.text(), "Debug: Broadcom StoreLib is not initialized.\n");
  EXPECT_EQ(libs.storelib().calls.size(), calls);
}

TEST_F(BroadcomQuery, LibraryFailuresAreLoggedAndShutDownFailureIsReported) {
  // One library fails to initialise and another fails to list its controllers, yet init returns
  // success and goes on with the remaining ones.
  libs.storelib().initResult = 3;
  libs.storelibIr3().listResult = 0x11;
  ASSERT_EQ(QorBStoreQuery::init(), 0u);
  EXPECT_TRUE(log.contains("Debug: Initialize storelib failed: 3(3)\nDebug: Initialize storelibir-3 success\n"
                           "Debug: Initialize storelibit success\n"));
  EXPECT_TRUE(log.contains("Debug: Get ir-3 controller list failed:17(11)\n"));
  EXPECT_TRUE(log.contains("Debug: Total it controller found: 0\n"));
  // Set only after init, to make the shutdown of one library fail; deinit passes that on as 5/1,
  // where init kept its failures to the log.
  libs.storelibIr3().shutdownResult = 0x20;
  EXPECT_EQ(moduleCode(QorBStoreQuery::deinit()), "5/1");
  EXPECT_TRUE(log.contains("Debug: Uninitialize storelibir-3 failed:32(20)\n"));
}

TEST_F(BroadcomQuery, CommandsForControllersWithoutALibraryFail) {
  // Library type 5 has no library and type 7 is unknown: neither carries a
  // command, so neither may report one as done.
  libs.storelib().controllers = {StoreLibController(0x05000000), StoreLibController(0x07000000)};
  ASSERT_EQ(QorBStoreQuery::init(), 0u);
  for (const char* id : {"raid_b83886080:1", "raid_b117440512:1"}) {
    // Seeded as before: the data must stay as it was and the sense must be cleared, so a caller
    // cannot mistake the buffers for a reply.
    uint8_t data[36] = {0xAA};
    uint8_t sense[32] = {0x70};
    EXPECT_EQ(moduleCode(inquiry(id, data, sense)), "5/1") << id;
    EXPECT_EQ(data[0], 0xAA) << id;
    EXPECT_EQ(sense[0], 0) << id;
  }
  EXPECT_TRUE(log.contains("Debug: SCSI Passthrough failed on (Controller:117440512, Device:1) "
                           "[Return=32768(8000)]\n"));
  // The controllers were configured in this library, so it confirms that no command was sent to it
  // in place of the one that does not exist.
  EXPECT_EQ(passThroughCalls(libs.storelib()), 0u);
}

// Stands outside the fixture, whose member already installs the libraries. Here all three are
// absent, and init and the list still succeed.
TEST(BroadcomQueryWithoutLibrary, FindsNothingAndLogsOnlyDebugLines) {
  QorTest::StandInLibraries none(false, false, false);
  QorTest::LogCapture log;
  EXPECT_EQ(QorBStoreQuery::init(), 0u);
  auto l = std::make_unique<_osl_dev_info>();
  EXPECT_EQ(QorBStoreQuery().driveList(l.get()), 0u);
  EXPECT_EQ(l->count, 0);
  EXPECT_TRUE(log.contains("Debug: Initialize storelib failed: 32768(8000)\n"));
  // A machine without this controller is a normal case, so nothing above debug level may be
  // logged.
  for (const auto& line : log.lines()) EXPECT_EQ(line.priority, OSL_LOG_DEBUG) << line.text;
  // Exactly these two names are asked for, in this order.
  EXPECT_EQ(none.host().librariesAsked, (std::vector<std::string>{"storelib.dll", "storelibir-3.dll"}));
  // Called by hand, as there is no TearDown here to undo init.
  QorBStoreQuery::deinit();
}

}  // namespace
