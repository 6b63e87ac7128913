// Injected faults and the command record of the simulated drives.
#include <gtest/gtest.h>

#include "testutil/sim_drives.h"

using QordexSim::Bytes;
using QordexSim::SimDataDir;
using QordexSim::SimFault;

namespace {

// TEST UNIT READY moves no data, which makes it the plain probe for whether a fault is still
// pending.
const Bytes kTur = {0x00, 0, 0, 0, 0, 0};
// The allocation length 0x24 is 36, the size the tests pass to send().
const Bytes kInquiry = {0x12, 0, 0, 0, 0x24, 0};
// ATA PASS-THROUGH (16) carrying IDENTIFY DEVICE: the ATA command 0xEC sits in byte 14, where
// faults that filter by ATA command must find it.
const Bytes kIdentify16 = {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0};

// A length of 0 means a command without data. The data read is dropped; only the outcome is
// returned.
QordexSim::SimScsiOutcome send(QordexSim::SimDrive& d, const Bytes& cdb, uint32_t length = 0) {
  Bytes data(length);
  return QorTest::sendScsi(d, cdb, length ? SimDataDir::In : SimDataDir::None, data);
}

// Two faults wait on one drive with different opcodes, and neither may touch the other's command.
// The first also shows the fixed sense layout (key in byte 2, code in byte 12), the second the
// descriptor layout (key in byte 1, code in byte 2).
TEST(SimFaults, CheckConditionWithGivenSenseHitsItsOpcodeOnly) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("faults": [
      {"type": "check_condition", "opcode": "0x12", "sense_key": 3, "asc": "0x11", "ascq": 0, "times": 2},
      {"type": "check_condition", "opcode": "0x25", "sense_key": 4, "asc": "0x44", "format": "descriptor"}])"));
  auto& d = drives.drive(0);
  EXPECT_EQ(send(d, kTur).status, 0) << "another opcode";
  for (int i = 0; i < 2; ++i) {
    auto out = send(d, kInquiry, 36);
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.sense, (Bytes{0x70, 0, 3, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x11, 0, 0, 0, 0, 0}));
  }
  EXPECT_EQ(send(d, kInquiry, 36).status, 0) << "fired twice, then gone";
  for (int i = 0; i < 3; ++i) {
    auto out = send(d, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    EXPECT_EQ(out.sense, (Bytes{0x72, 4, 0x44, 0, 0, 0, 0, 0})) << "no count: every time";
  }
}

// Three faults share one opcode and each fires once, so they are used up in the order of the
// description: one per command, and the fourth command succeeds.
TEST(SimFaults, RawSenseAndStatuses) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("faults": [
      {"type": "check_condition", "opcode": 0, "sense": "F0 00 06 00 00 00 00 0A", "times": 1},
      {"type": "busy", "opcode": 0, "times": 1},
      {"type": "status", "status": "0x18", "opcode": 0, "times": 1}])"));
  auto& d = drives.drive(0);
  auto out = send(d, kTur);
  EXPECT_EQ(out.status, 2);
  EXPECT_EQ(out.sense, (Bytes{0xF0, 0, 6, 0, 0, 0, 0, 0x0A}));
  out = send(d, kTur);
  EXPECT_EQ(out.status, 0x08);
  EXPECT_TRUE(out.sense.empty());
  EXPECT_EQ(send(d, kTur).status, 0x18);
  EXPECT_EQ(send(d, kTur).status, 0);
}

TEST(SimFaults, UnitAttentionOnceAndThroughRequestSense) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("faults": [{"type": "unit_attention"}])"));
  auto& d = drives.drive(0);
  // INQUIRY must neither report the condition nor clear it, as the next command still has to
  // receive it.
  EXPECT_EQ(send(d, kInquiry, 36).status, 0) << "INQUIRY does not report it";
  auto out = send(d, kTur);
  EXPECT_EQ(out.status, 2);
  EXPECT_EQ(out.sense, (Bytes{0x70, 0, 6, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x29, 0, 0, 0, 0, 0}));
  EXPECT_EQ(send(d, kTur).status, 0) << "once";

  d.raiseUnitAttention({0x2A, 0x01});
  Bytes sense(18);
  // REQUEST SENSE hands over the pending condition as its data and itself ends with status 0, so
  // the key and codes are looked for in the buffer and not in the outcome.
  out = QorTest::sendScsi(d, {0x03, 0, 0, 0, 18, 0}, SimDataDir::In, sense);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(sense[2], 6);
  EXPECT_EQ(sense[12], 0x2A);
  EXPECT_EQ(sense[13], 0x01);
  EXPECT_EQ(send(d, kTur).status, 0) << "REQUEST SENSE cleared it";
}

TEST(SimFaults, IoctlFailureCarriesTheOsError) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("faults": [
      {"type": "ioctl_failure", "ata_command": "0xEC", "os_error": 121, "times": 1}])"));
  auto& d = drives.drive(0);
  // The filter is an ATA command, yet the fault hits a SCSI command, because the drive looks at
  // what the pass-through carries.
  EXPECT_EQ(send(d, kIdentify16, 512).osError, 121u) << "by the ATA command inside the CDB";
  Bytes data(512), taskfile(16);
  taskfile[12] = 0xEC;
  EXPECT_EQ(QorTest::sendAta(d, taskfile, SimDataDir::In, data).osError, 0u) << "fired once";

  // Injected with neither a filter nor a count, so it hits ATA and SCSI commands alike and stays
  // until clearFaults().
  d.injectFault(SimFault::ioctlFailure(5));
  EXPECT_EQ(QorTest::sendAta(d, taskfile, SimDataDir::In, data).osError, 5u) << "native path";
  EXPECT_EQ(send(d, kTur).osError, 5u);
  d.clearFaults();
  EXPECT_EQ(send(d, kTur).osError, 0u);
}

// One fault seen by both routes: the native one returns the raw registers, the SCSI one the same
// failure translated into sense data.
TEST(SimFaults, AtaErrorNativeAndTranslated) {
  QorTest::VirtualDrives drives(
      QorTest::sataDriveJson(R"("faults": [{"type": "ata_error", "ata_command": "0xEC", "status": "0x51", "error": "0x40"}])"));
  auto& d = drives.drive(0);
  Bytes data(512), taskfile(16);
  taskfile[12] = 0xEC;
  taskfile[10] = 0xA0;
  auto ata = QorTest::sendAta(d, taskfile, SimDataDir::In, data);
  EXPECT_EQ(ata.regs.current[6], 0x51);
  EXPECT_EQ(ata.regs.current[0], 0x40);
  // A failed command must not claim to have moved data.
  EXPECT_EQ(ata.transferred, 0u);

  // Descriptor sense with an ATA return descriptor (code 09h, 0Ch bytes) appended. The injected
  // error 0x40 comes back in byte 11 and the status 0x51 in byte 21, the last.
  auto out = send(d, kIdentify16, 512);
  EXPECT_EQ(out.status, 2);
  // Medium error, unrecovered read error, and the returned registers.
  EXPECT_EQ(out.sense, (Bytes{0x72, 0x03, 0x11, 0x04, 0, 0, 0, 0x0E, 0x09, 0x0C, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x51}));
}

// Sends four commands by three routes (plain SCSI, pass-through, native ATA) and expects them in
// the order sent.
TEST(SimFaults, RecordKeepsWhatEachDriveReceived) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  auto& d = drives.drive(0);
  send(d, kInquiry, 36);
  send(d, kIdentify16, 512);
  Bytes data(512), taskfile(16);
  taskfile[12] = 0xEC;
  taskfile[13] = 0x01;
  QorTest::sendAta(d, taskfile, SimDataDir::In, data);
  Bytes out = {1, 2, 3, 4};
  QorTest::sendScsi(d, {0x3B, 0x02, 0, 0, 0, 0, 0, 0, 4, 0}, SimDataDir::Out, out);

  const auto& r = drives.commands(0);
  // An ASSERT, since the entries are indexed below.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].cdb, kInquiry);
  EXPECT_TRUE(r[0].taskfile.empty());
  EXPECT_EQ(r[0].dataLength, 36u);
  EXPECT_EQ(r[1].cdb, kIdentify16);
  EXPECT_EQ(r[1].ataCommand(), 0xEC) << "the pass-through is recorded with the taskfile it ran";
  EXPECT_EQ(r[2].path, QordexSim::SimCommandRecord::Path::Ata);
  EXPECT_TRUE(r[2].cdb.empty());
  EXPECT_EQ(r[2].taskfile, taskfile);
  EXPECT_EQ(r[3].opcode(), 0x3B);
  EXPECT_EQ(r[3].dataOut, out) << "data sent to the drive is kept, even for a rejected command";
  d.clearCommands();
  EXPECT_TRUE(drives.commands(0).empty());
}

}  // namespace
