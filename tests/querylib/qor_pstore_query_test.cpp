// PMC arcSDK through its stand-in library: the SDK's life, the drive list
// from its object tree and the ids that name the drives, and SCSI and ATA
// PASS-THROUGH commands into simulated drives.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "querylib/osl_cmd.h"
#include "querylib/qor_pstore_query.h"
#include "sim/sim_sata_drive.h"
#include "testutil/log_capture.h"
#include "testutil/open_device.h"
#include "testutil/sim_drives.h"
#include "testutil/standin_libraries.h"
#include "testutil/status_expect.h"

namespace {

using Bytes = std::vector<uint8_t>;
using QordexQuerylib::QorPStoreQuery;
using QorStandIn::StorArcDrive;
using qortest::moduleCode;

// The tests pick these by index. Drive 0 has blanks around its serial and a firmware text of 9
// characters, to show trimming and cutting. Drive 2 has a model of its own and serves as the wrong
// target for a badly resolved id.
constexpr const char* kDrives = R"({"drives": [
  {"type": "sas", "model": "RQ45PKT1200", "serial": " Q5TEST0002 ", "firmware": "RP05ABCDE", "lba_count": 23437770752},
  {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010", "lba_count": 15628053168},
  {"type": "sas", "model": "RQ45DECOY", "serial": "Q5DECOY0003", "firmware": "RP05", "lba_count": 23437770752}]})";

// The allocation length in byte 4 is 36, the size of the data buffers used with it.
const Bytes kInquiry = {0x12, 0, 0, 0, 36, 0};
// ATA PASS-THROUGH(16) of IDENTIFY DEVICE: PIO data-in, 1 block of 512 bytes.
const Bytes kIdentify = {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0xEC, 0};

using Device = QorTest::OpenDevice;

class PmcQuery : public ::testing::Test {
 protected:
  // The running SDK is shared state: init and deinit are static, and the queries are made on
  // temporary objects. Without this call one test would leave its SDK to the next.
  void TearDown() override { QorPStoreQuery::deinit(); }

  // Uses EXPECT because the ASSERT macros only work in functions that return void.
  std::unique_ptr<_osl_dev_info> listDrives() {
    auto list = std::make_unique<_osl_dev_info>();
    EXPECT_EQ(QorPStoreQuery().driveList(list.get()), 0u);
    return list;
  }
  // Opens the id, sends one command and closes the device again on return. A dir of 1 reads and 0
  // moves no data; an empty buffer is passed as null with length 0. The sense bytes land in the
  // fixture's array, where the test can look at them afterwards.
  qor_status_t send(const char* id, osl_cmd_type type, Bytes cdb, uint8_t dir, Bytes& data, uint8_t quiet = 0) {
    Device device(id);
    return QorPStoreQuery().sendCommand(device.dev, type, cdb.data(), uint8_t(cdb.size()), dir,
                                        data.empty() ? nullptr : data.data(), uint32_t(data.size()), sense,
                                        sizeof sense, 0, quiet);
  }
  QordexSim::SimDrive& drive(size_t n) { return drives.drive(n); }

  QordexSim::SimDriveSet drives = QorTest::driveSet(kDrives);
  // The library's drive rows point into drives, so this member has to be destroyed first and is
  // declared later.
  QorTest::StandInLibraries libs;
  QorTest::LogCapture log;
  uint8_t sense[64] = {};
};

TEST_F(PmcQuery, ListsHardDrivesWithIdsThatResolveToThem) {
  // Each row starts with adapter, channel and device. The first number of an id is adapter * 16 +
  // channel: 1 and 2 give 18, 16 and 0 give 256. Channel 16 on adapter 0 would give 16, which
  // already means adapter 1, channel 0, so such a drive gets no id.
  libs.storarc().drives = {
      {1, 2, 5, &drive(0), 0},      // raid_p18:5
      {0, 0, 1, &drive(1), 6, 3},   // a zoned SATA SSD
      {0, 0, 5, &drive(2), 0},      // where adapter 16's id would land if the adapter bits were cut
      {16, 0, 5, &drive(0), 4},     // raid_p256:5
      {0, 16, 1, &drive(0), 0},     // a channel the id cannot hold: not listed
  };
  ASSERT_EQ(QorPStoreQuery::init(), 0u);
  EXPECT_TRUE(log.contains("Debug: PMC StoreLib supported controller(s) found on the system.\n"));
  // No configuration buffer of the library may still be held once init has returned.
  EXPECT_EQ(libs.storarc().configBuffersOut, 0);
  auto list = listDrives();
  ASSERT_EQ(list->count, 4);
  // Depth first, children in order: adapter 1, then 0 (its channels 0 and
  // 16), then 16.
  EXPECT_STREQ(list->entries[0].dev_id, "raid_p18:5");
  EXPECT_STREQ(list->entries[1].dev_id, "raid_p0:1");
  EXPECT_STREQ(list->entries[2].dev_id, "raid_p0:5");
  EXPECT_STREQ(list->entries[3].dev_id, "raid_p256:5");
  EXPECT_TRUE(log.contains("Debug: PMC drive [Adapter:0][Channel:16][Device:1] has no device id; skipped.\n"));

  const _osl_dev_identity& sas = list->entries[0];
  EXPECT_STREQ(sas.model, "RQ45PKT1200");
  EXPECT_STREQ(sas.fw_rev, "RP05ABC");  // the first 7 characters
  // The rig's serial has a blank at each end, and the entry has neither.
  EXPECT_STREQ(sas.serial, "Q5TEST0002");
  EXPECT_EQ(sas.bus_type, OSL_BUS_PMC);
  EXPECT_EQ(sas.transport, OSL_BUS_PMC);
  EXPECT_EQ(sas.dev_type, OSL_DEV_SCSI);
  EXPECT_EQ(sas.dev_num, 0);
  EXPECT_EQ(sas.valid, 1);
  EXPECT_EQ(list->entries[1].zoned, 1);
  EXPECT_EQ(list->entries[1].media_type, 1u);

  // The ids resolve to adapter 1 / channel 2 / device 5 and to adapter 16,
  // not to the drive at adapter 0.
  Device p18("raid_p18:5");
  // The port keeps the combined number; it is split into adapter 1 and channel 2 when the drive is
  // looked up.
  EXPECT_EQ(p18.dev->port, 18u);
  auto one = std::make_unique<_osl_dev_info>();
  ASSERT_EQ(QorPStoreQuery().driveQuery(p18.dev, one.get()), 0u);
  EXPECT_STREQ(one->entries[0].dev_id, "raid_p18:5");
  EXPECT_STREQ(one->entries[0].model, "RQ45PKT1200");
  Bytes data(36);
  // Drive 0 sits at several addresses, so its own log cannot prove the routing alone. If 256 were
  // cut to 8 bits, the command would go to adapter 0, device 5, which is drive 2, and that log
  // must stay empty.
  drive(0).clearCommands();
  ASSERT_EQ(send("raid_p256:5", OSL_CMD_SCSI, kInquiry, 1, data), 0u);
  EXPECT_EQ(drive(0).commands().size(), 1u);
  EXPECT_TRUE(drive(2).commands().empty());

  // 16 splits into adapter 1, channel 0. The adapter exists but has no such channel, so the device
  // lookup fails.
  EXPECT_EQ(moduleCode(send("raid_p16:5", OSL_CMD_SCSI, kInquiry, 1, data)), "5/1");
  EXPECT_TRUE(log.contains("Error: Error finding physical device at address [Adapter:1][Channel:0][Device:5].\n"));
  // 48 splits into adapter 3, channel 0, and here the search already ends at the adapter.
  EXPECT_EQ(moduleCode(send("raid_p48:5", OSL_CMD_SCSI, kInquiry, 1, data)), "5/1");
  EXPECT_TRUE(log.contains("Error: Error finding RAID device adapter with ID (3).\n"));
}

TEST_F(PmcQuery, InterfaceTypeGivesDeviceAndMediaType) {
  const struct {
    uint32_t interface;
    osl_dev_type type;
    uint32_t media;
  } kCases[] = {{0, OSL_DEV_SCSI, 2}, {4, OSL_DEV_SCSI, 2}, {1, OSL_DEV_ATA, 2},   {5, OSL_DEV_ATA, 2},
                {6, OSL_DEV_ATA, 1},  {7, OSL_DEV_SCSI, 1}, {8, OSL_DEV_NVME, 1}, {2, OSL_DEV_UNDEF, 3},
                {3, OSL_DEV_UNDEF, 3}, {9, OSL_DEV_UNDEF, 3}};
  // All rows share one SAS drive, so the types can only come from the interface value. The device
  // number is the row's index, which keeps the list in table order.
  for (uint32_t i = 0; i < std::size(kCases); ++i) libs.storarc().drives.emplace_back(0, 0, i, &drive(0), kCases[i].interface);
  ASSERT_EQ(QorPStoreQuery::init(), 0u);
  auto list = listDrives();
  ASSERT_EQ(list->count, std::size(kCases));
  for (uint32_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(list->entries[i].dev_type, kCases[i].type) << kCases[i].interface;
    EXPECT_EQ(list->entries[i].media_type, kCases[i].media) << kCases[i].interface;
  }
  // Device 6 is the row at index 6, whose interface is 8, and not the row for interface 6. That is
  // why NVMe is expected, while the bus remains PMC.
  Device device("raid_p0:6");
  osl_bus_type bus = OSL_BUS_UNDEF, transport = OSL_BUS_UNDEF;
  osl_dev_type type = OSL_DEV_UNDEF;
  ASSERT_EQ(QorPStoreQuery().getBusDevtype(device.dev, &bus, &type, &transport), 0u);
  EXPECT_EQ(type, OSL_DEV_NVME);
  EXPECT_EQ(bus, OSL_BUS_PMC);
  EXPECT_EQ(QorPStoreQuery().getMaxTransferSize(device.dev), 131072u);
}

TEST_F(PmcQuery, CommandsReachTheDrivesWithTheirData) {
  libs.storarc().drives = {{0, 0, 1, &drive(0), 0}, {0, 0, 2, &drive(1), 5}};
  ASSERT_EQ(QorPStoreQuery::init(), 0u);

  Bytes expected(36);
  // Asks the drive directly first, so the answer through the library can be compared byte for
  // byte.
  QorTest::sendScsi(drive(0), kInquiry, QordexSim::SimDataDir::In, expected);
  Bytes data(36);
  ASSERT_EQ(send("raid_p0:1", OSL_CMD_SCSI, kInquiry, 1, data), 0u);
  EXPECT_EQ(data, expected);
  EXPECT_TRUE(log.contains("Info: SCSI Status: [Adapter: 0] [Channel: 0] [Device: 1] [Status: 00]\n"));

  Bytes block(512);
  ASSERT_EQ(send("raid_p0:2", OSL_CMD_ATA_SAT, kIdentify, 1, block), 0u);
  // The cast is not checked at run time and relies on drive 1 being the SATA entry of kDrives.
  EXPECT_EQ(block, static_cast<QordexSim::SimSataDrive&>(drive(1)).identifyData());
  const auto& sent = libs.storarc().commands.back();
  EXPECT_EQ(sent.direction, arcSDK::DIRECTION_READ);
  EXPECT_EQ(sent.senseSize, 64u);
  EXPECT_EQ(sent.readSize, 512u);

  // CK_COND asks for the registers: the CHECK CONDITION that carries them is
  // a success, with the returned registers in the sense data.
  Bytes checkPower = {0x85, 0x06, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0xE5, 0};
  Bytes none;
  ASSERT_EQ(send("raid_p0:2", OSL_CMD_ATA_SAT, checkPower, 0, none), 0u);
  // 0x72 marks sense data in descriptor format, where the first descriptor starts at byte 8.
  EXPECT_EQ(sense[0] & 0x7F, 0x72);
  EXPECT_EQ(sense[8], 0x09);  // ATA Status Return descriptor
  EXPECT_EQ(libs.storarc().commands.back().direction, arcSDK::DIRECTION_NO_DATA);
  EXPECT_EQ(libs.storarc().commands.back().senseSize, 0u);  // nothing attached without data

  drive(0).clearCommands();
  // The command type decides, not the bytes: the INQUIRY that passed as OSL_CMD_SCSI is refused as
  // OSL_CMD_ATA.
  EXPECT_EQ(moduleCode(send("raid_p0:1", OSL_CMD_ATA, kInquiry, 1, data)), "5/43");
  EXPECT_TRUE(drive(0).commands().empty());
}

TEST_F(PmcQuery, RejectedCommandsFailWithTheirSense) {
  libs.storarc().drives = {{0, 0, 1, &drive(0), 0}};
  ASSERT_EQ(QorPStoreQuery::init(), 0u);
  QordexSim::SimFault fault;
  // The fault is tied to the INQUIRY opcode, the command sent below.
  fault.scsiOpcode = 0x12;
  fault.senseKey = 0x05;
  fault.asc = 0x24;
  drive(0).injectFault(fault);
  // The fill value shows whether a failed command wrote to the caller's buffer.
  Bytes data(36, 0xAA);
  EXPECT_EQ(moduleCode(send("raid_p0:1", OSL_CMD_SCSI, kInquiry, 1, data)), "5/1");
  EXPECT_EQ(data[0], 0xAA);
  // This sense is in fixed format, with the key in the low half of byte 2 and the additional code
  // in byte 12.
  EXPECT_EQ(sense[2] & 0x0F, 0x05);
  EXPECT_EQ(sense[12], 0x24);
  EXPECT_TRUE(log.contains("Error: SCSI Status: [Adapter: 0] [Channel: 0] [Device: 1] [Status: 02]\n"));

  // Now the library call itself fails, and its error 31 has to appear in the log. The quiet flag
  // of the send below turns the Error lines into Warnings, but the returned status stays 5/1.
  libs.storarc().forcedRet = arcSDK::Ret(-1, 31, 0);
  log.clear();
  EXPECT_EQ(moduleCode(send("raid_p0:1", OSL_CMD_SCSI, kInquiry, 1, data, 1)), "5/1");
  EXPECT_TRUE(log.contains("Warning: IOCTL Failure: (error: 31)\n"));
  EXPECT_TRUE(log.contains("Warning: SCSI Status: [Adapter: 0]"));
}

TEST_F(PmcQuery, NotInitialisedOrAbsentLibraryFindsAndSendsNothing) {
  libs.storarc().drives = {{0, 0, 1, &drive(0), 0}};
  Bytes data(36);
  // A leftover from an earlier command: sendCommand must clear it even when it fails for want of a
  // running library.
  sense[0] = 0x70;
  EXPECT_EQ(moduleCode(send("raid_p0:1", OSL_CMD_SCSI, kInquiry, 1, data)), "5/2");
  EXPECT_EQ(sense[0], 0);
  EXPECT_EQ(listDrives()->count, 0);
  EXPECT_TRUE(libs.storarc().commands.empty());

  libs.storarc().factoryFails = true;
  EXPECT_EQ(moduleCode(QorPStoreQuery::init()), "5/8");
  EXPECT_TRUE(log.contains("Debug: PMC StoreLib supported controller(s) are NOT found on the system.\n"));
  // A failed init must leave nothing behind that keeps a later one from starting the SDK.
  libs.storarc().factoryFails = false;
  ASSERT_EQ(QorPStoreQuery::init(), 0u);
  EXPECT_EQ(libs.storarc().liveSdks, 1);
  EXPECT_EQ(QorPStoreQuery::init(), 0u);  // already running: no second SDK
  EXPECT_EQ(libs.storarc().liveSdks, 1);
  EXPECT_EQ(QorPStoreQuery::deinit(), 0u);
  EXPECT_EQ(libs.storarc().liveSdks, 0);
  // Stopping twice is a success, which TearDown relies on when it calls deinit once more.
  EXPECT_EQ(QorPStoreQuery::deinit(), 0u);
}

TEST(PmcQueryWithoutLibrary, ReportsNothingFound) {
  QorTest::StandInLibraries none(false, false, false);
  QorTest::LogCapture log;
  EXPECT_EQ(moduleCode(QorPStoreQuery::init()), "5/8");
  // Compares the whole log, so one further line would fail the test.
  EXPECT_EQ(log.text(), "Debug: PMC StoreLib supported controller(s) are NOT found on the system.\n");
  auto list = std::make_unique<_osl_dev_info>();
  EXPECT_EQ(QorPStoreQuery().driveList(list.get()), 0u);
  EXPECT_EQ(list->count, 0);
}

}  // namespace
