// Commands through the StoreLib stand-in into simulated drives: SCSI CDBs in
// the SCSI pass-through record, ATA commands as a FIS in the STP record, the
// CDB-to-FIS and protocol mapping, and rejected commands.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "querylib/osl_cmd.h"
#include "querylib/qor_bstore_query.h"
#include "querylib/qor_gen_query.h"
#include "sim/sim_sata_drive.h"
#include "testutil/log_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/standin_libraries.h"
#include "testutil/status_expect.h"

namespace {

using Bytes = std::vector<uint8_t>;
using QordexQuerylib::QorBStoreQuery;
using QorStandIn::StoreLibController;
using QorStandIn::StoreLibDrive;
using qortest::moduleCode;

constexpr const char* kDrives = R"({"drives": [
  {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0002", "firmware": "RP05", "lba_count": 23437770752},
  {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010",
   "lba_count": 15628053168}]})";

// Reads a little-endian 32-bit field of a record. The offset is not checked, so at + 3 must lie
// inside the buffer.
uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// ATA PASS-THROUGH(16) of IDENTIFY DEVICE: PIO data-in, 1 block of 512 bytes.
const Bytes kIdentifyCdb = {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0xEC, 0};
// Builds a 20-byte host-to-device register FIS: type 0x27, the bit in byte 1 that marks a command,
// the command in byte 2 and the low count byte in byte 12.
Bytes fis(uint8_t command, uint8_t count = 0) {
  Bytes f(20, 0);
  f[0] = 0x27;
  f[1] = 0x80;
  f[2] = command;
  f[12] = count;
  return f;
}

class BroadcomPassThrough : public ::testing::Test {
 protected:
  void SetUp() override {
    // The controller has to be in place before init, which is where the controller map is read.
    libs.storelib().controllers.emplace_back(
        0, std::vector<StoreLibDrive>{{12, &drives.drive(0)}, {13, &drives.drive(1)}});
    ASSERT_EQ(QorBStoreQuery::init(), 0u);
    sas = osl_cmd_open_device("raid_b0:12");
    sata = osl_cmd_open_device("raid_b0:13");
    // Drops the lines written by init and by opening, so a test matches only its own.
    log.clear();
  }
  // The devices are closed while the library is still initialised.
  void TearDown() override {
    osl_cmd_close_device(sas);
    osl_cmd_close_device(sata);
    QorBStoreQuery::deinit();
  }

  // The CDB is taken by value because sendCommand wants a writable pointer. An empty data vector
  // is passed as a null pointer with length 0. The sense buffer is the fixture's, so it holds the
  // outcome of the latest command only.
  qor_status_t send(_OSL_PDEV* dev, osl_cmd_type type, Bytes cdb, uint8_t dir, Bytes& data, uint32_t timeout = 0,
                    uint8_t quiet = 0) {
    return QorBStoreQuery().sendCommand(dev, type, cdb.data(), uint8_t(cdb.size()), dir,
                                        data.empty() ? nullptr : data.data(), uint32_t(data.size()), sense,
                                        sizeof sense, timeout, quiet);
  }
  // The last pass-through record the library received.
  const Bytes& lastRecord() { return libs.storelib().calls.back().record; }

  QordexSim::SimDriveSet drives = QorTest::driveSet(kDrives);
  QorTest::StandInLibraries libs;
  QorTest::LogCapture log;
  _OSL_PDEV* sas = nullptr;
  _OSL_PDEV* sata = nullptr;
  uint8_t sense[32] = {};
};

TEST_F(BroadcomPassThrough, InquiryAndIdentifyComeBackIntact) {
  // The reference answer is fetched straight from the simulated drive, past the library, so any
  // difference below comes from the pass-through path.
  Bytes expected(36);
  QorTest::sendScsi(drives.drive(0), {0x12, 0, 0, 0, 36, 0}, QordexSim::SimDataDir::In, expected);
  Bytes data(36);
  ASSERT_EQ(send(sas, OSL_CMD_SCSI, {0x12, 0, 0, 0, 36, 0}, 1, data, 86400), 0u);
  EXPECT_EQ(data, expected);
  const Bytes& record = lastRecord();
  EXPECT_EQ(record[0] | record[1] << 8, 12);     // device id
  EXPECT_EQ(record[2] | record[3] << 8, 1);
  EXPECT_EQ(record[4], 2);                       // from the drive
  EXPECT_EQ(record[8] | record[9] << 8, 0xFFFF);  // 86400 s held at the field's largest value
  // The length of the CDB; the data length follows at byte 60, behind the fixed part of the
  // record.
  EXPECT_EQ(record[11], 6);
  EXPECT_EQ(le32(record, 60), 36u);
  EXPECT_TRUE(log.contains("\nInfo: CDB: 12 00 00 00 24 00 \nInfo: SCSI Status: 00\n"));

  const Bytes& identify = static_cast<QordexSim::SimSataDrive&>(drives.drive(1)).identifyData();
  // The same IDENTIFY DEVICE once as a 16-byte CDB and once as a 20-byte FIS. Both forms go in
  // under one command type and must bring back the same block.
  for (const Bytes& command : {kIdentifyCdb, fis(0xEC, 1)}) {
    Bytes block(512);
    ASSERT_EQ(send(sata, OSL_CMD_ATA_SAT, command, 1, block), 0u) << command.size();
    EXPECT_EQ(block, identify) << command.size();
    EXPECT_EQ(sense[0], 0x34);  // the response FIS
    // Byte 2 of the response FIS is the status register, and its bit 0 reports an error.
    EXPECT_EQ(sense[2] & 0x01, 0);
  }
  EXPECT_EQ(drives.drive(1).commands().back().ataCommand(), 0xEC);
}

// Goes in one level higher, through QorGenQuery with the bus given as OSL_BUS_BROADCOM, and proves
// by the drive's own command log that the request arrived there.
TEST_F(BroadcomPassThrough, TheQueryFrontRoutesTheControllerHandleHere) {
  Bytes cdb = {0x12, 0, 0, 0, 36, 0};
  Bytes data(36);
  _osl_dev_cmd cmd{};
  cmd.cdb = cdb.data();
  cmd.cdb_len = 6;
  cmd.data_in = 1;
  cmd.data = data.data();
  cmd.data_len = 36;
  cmd.sense = sense;
  cmd.sense_len = sizeof sense;
  // Forgets what the drive received so far, so the one command counted below is this one.
  drives.drive(0).clearCommands();
  ASSERT_EQ(QordexQuerylib::QorGenQuery::send_command(sas, &cmd, OSL_BUS_BROADCOM, OSL_CMD_SCSI), 0u);
  ASSERT_EQ(drives.drive(0).commands().size(), 1u);
  EXPECT_EQ(drives.drive(0).commands()[0].opcode(), 0x12);
  // The vendor field of the standard INQUIRY data starts at byte 8.
  EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 13), "MAKER");
}

TEST_F(BroadcomPassThrough, UnusableSataCommandsAreRefused) {
  Bytes data(512);
  // The 12-byte form of ATA PASS-THROUGH, which is turned down: a SATA command has to be the
  // 16-byte CDB or a FIS.
  const Bytes twelve = {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0, 0x40, 0xEC, 0};
  EXPECT_EQ(moduleCode(send(sata, OSL_CMD_ATA_SAT, twelve, 1, data)), "5/107");
  EXPECT_TRUE(log.contains("Error: Invalid CDB len or OpCode [CdbLen:12][OpCode:A1].\n"));
  // The length is that of a FIS, but type 0x34 is a response from the device, so the length alone
  // does not qualify it.
  Bytes notAFis = fis(0xEC);
  notAFis[0] = 0x34;
  EXPECT_EQ(moduleCode(send(sata, OSL_CMD_ATA_SAT, notAFis, 1, data)), "5/107");
  EXPECT_EQ(moduleCode(send(sata, OSL_CMD_ATA, fis(0xEC), 1, data)), "5/43");
  // One byte more than a 16-byte CDB.
  EXPECT_EQ(moduleCode(send(sas, OSL_CMD_SCSI, Bytes(17, 0x28), 1, data)), "5/107");

  // The records hold 16 (SCSI) and 8 (SATA) bits of device number; a larger
  // one would reach another drive.
  _OSL_PDEV* far = osl_cmd_open_device("raid_b0:269");
  // 269 is 256 + 13. Cut to 8 bits it would become 13, the SATA drive of this fixture, so the
  // command must be refused before a record is built.
  EXPECT_EQ(moduleCode(send(far, OSL_CMD_ATA_SAT, kIdentifyCdb, 1, data)), "5/3");
  osl_cmd_close_device(far);
  EXPECT_TRUE(libs.storelib().calls.empty() || libs.storelib().calls.back().cmdType != SL_CMD_TYPE_PASSTHRU);
}

// The FIS and protocol of the STP record, from an ATA PASS-THROUGH(16) CDB or
// a bare FIS.
struct StpCase {
  // A command as the caller gives it, followed by the fields expected in the record.
  const char* name;
  Bytes command;
  uint8_t dir;          // of the request: non-zero from the drive
  uint32_t dataLength;  // of the request
  uint32_t protocol;
  // In the record 2 is from the drive, 1 to the drive and 0 no data, unlike the plain flag in dir.
  uint8_t recordDir;
  // Stays at 512 when the request has no data, so it can differ from dataLength.
  uint32_t recordLength;
  Bytes fis;  // expected; empty: the command itself
};

// For a CDB the protocol sits in bits 1 to 4 of byte 1: 0x08 gives 4, PIO in, and 0x0A gives 5,
// PIO out. A bare FIS has no such field, so its protocol follows from the command and the
// direction. "every register" uses distinct values to show where each byte lands: the feature
// bytes 3 and 4 of the CDB, 0xF1 and 0xF2, end up in FIS bytes 11 and 3.
const StpCase kStpCases[] = {
    {"PIO in", kIdentifyCdb, 1, 512, 17, 2, 512,
     {0x27, 0x80, 0xEC, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {"every register",
     {0x85, 0x0D, 0x00, 0xF1, 0xF2, 0xC1, 0xC2, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xE0, 0xB0, 0x55}, 0, 0, 32, 0,
     512, {0x27, 0x80, 0xB0, 0xF2, 0xA2, 0xA4, 0xA6, 0xE0, 0xA1, 0xA3, 0xA5, 0xF1, 0xC2, 0xC1, 0, 0x55, 0, 0, 0, 0}},
    {"non-data", {0x85, 0x06, 0x20, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0xEF, 0}, 0, 0, 4, 0, 512,
     {0x27, 0x80, 0xEF, 0x02, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"PIO out", {0x85, 0x0A, 0x06, 0, 0xD6, 0, 1, 0, 0, 0, 0x4F, 0, 0xC2, 0x40, 0xB0, 0}, 0, 512, 18, 1, 512,
     {0x27, 0x80, 0xB0, 0xD6, 0, 0x4F, 0xC2, 0x40, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {"SAT protocol 1", {0x85, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0}, 0, 0, 512, 0, 512,
     {0x27, 0x80, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"other protocol", {0x85, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0xE7, 0}, 0, 0, 4, 0, 512,
     {0x27, 0x80, 0xE7, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"FIS READ DMA EXT", fis(0x25, 1), 1, 512, 32, 2, 512, {}},
    {"FIS DOWNLOAD MICROCODE DMA", fis(0x93, 1), 0, 512, 32, 1, 512, {}},
    {"FIS PIO in", fis(0xEC, 1), 1, 512, 17, 2, 512, {}},
    {"FIS without data", fis(0xE7), 0, 0, 18, 0, 512, {}},
};

TEST_F(BroadcomPassThrough, StpRecordFollowsTheCommand) {
  for (const StpCase& c : kStpCases) {
    Bytes data(c.dataLength);
    // The result is not looked at, since only the record counts here and it exists however the
    // drive answers.
    send(sata, OSL_CMD_ATA_SAT, c.command, c.dir, data, 30);
    const Bytes& record = lastRecord();
    // Checked with ASSERT because the lines below index into the record. A command without data
    // still makes a record of 60 + 512 = 572 bytes.
    ASSERT_EQ(record.size(), 60u + c.recordLength) << c.name;
    EXPECT_EQ(record[0], 13) << c.name;
    EXPECT_EQ(record[1], c.recordDir) << c.name;
    EXPECT_EQ(record[2] | record[3] << 8, 30) << c.name;
    EXPECT_EQ(le32(record, 4), c.protocol) << c.name;
    const Bytes& expected = c.fis.empty() ? c.command : c.fis;
    // The FIS occupies bytes 8 to 27, its length of 20 is at 32 and the data length at 36.
    EXPECT_EQ(Bytes(record.begin() + 8, record.begin() + 28), expected) << c.name;
    EXPECT_EQ(le32(record, 32), 20u) << c.name;
    EXPECT_EQ(le32(record, 36), c.recordLength) << c.name;
  }
}

TEST_F(BroadcomPassThrough, RejectedCommandsFailWithTheirSense) {
  // TEST UNIT READY is made to fail with NOT READY, sense 02/04/04.
  QordexSim::SimFault fault;
  fault.scsiOpcode = 0x00;
  fault.senseKey = 0x02;
  fault.asc = 0x04;
  fault.ascq = 0x04;
  drives.drive(0).injectFault(fault);
  Bytes none;
  EXPECT_EQ(moduleCode(send(sas, OSL_CMD_SCSI, {0, 0, 0, 0, 0, 0}, 0, none)), "5/1");
  // The top bit is masked off because it only says whether the information field is valid; 0x70 is
  // fixed-format sense, with the key in byte 2 and the ASC in byte 12.
  EXPECT_EQ(sense[0] & 0x7F, 0x70);
  EXPECT_EQ(sense[2] & 0x0F, 0x02);
  EXPECT_EQ(sense[12], 0x04);
  EXPECT_TRUE(log.contains("Error: SCSI Status: 02\n"));
  log.clear();
  // The same failure with quiet set: the result stays the same and only the log line drops from
  // Error to Warning.
  EXPECT_EQ(moduleCode(send(sas, OSL_CMD_SCSI, {0, 0, 0, 0, 0, 0}, 0, none, 0, 1)), "5/1");
  EXPECT_TRUE(log.contains("Warning: SCSI Status: 02\n"));

  // RECOVERED ERROR completes the command, as on the native transport.
  drives.drive(0).clearFaults();
  // The fault object is reused and still matches opcode 0x00. This time the call succeeds, yet the
  // sense data must reach the caller all the same.
  fault.senseKey = 0x01;
  fault.asc = 0x5D;
  fault.ascq = 0x00;
  drives.drive(0).injectFault(fault);
  EXPECT_EQ(send(sas, OSL_CMD_SCSI, {0, 0, 0, 0, 0, 0}, 0, none), 0u);
  EXPECT_EQ(sense[2] & 0x0F, 0x01);

  // An ATA error comes back in the response FIS and fails the command.
  QordexSim::SimFault ataFault;
  ataFault.kind = QordexSim::SimFaultKind::AtaError;
  ataFault.ataCommand = 0xEC;
  drives.drive(1).injectFault(ataFault);
  // Filled with a marker, so that the check on block[0] shows the failed read left the buffer
  // alone.
  Bytes block(512, 0xAA);
  EXPECT_EQ(moduleCode(send(sata, OSL_CMD_ATA_SAT, kIdentifyCdb, 1, block)), "5/1");
  // The error bit is set in status 0x51, and byte 3 carries the error register, 0x04 for an
  // aborted command. These are the same bytes the log line prints.
  EXPECT_EQ(sense[2] & 0x01, 0x01);
  EXPECT_EQ(sense[3], 0x04);
  EXPECT_EQ(block[0], 0xAA);
  EXPECT_TRUE(log.contains("Error: Return code: 0\nError: Response FIS: 34 40 51 04 "));
}

}  // namespace
