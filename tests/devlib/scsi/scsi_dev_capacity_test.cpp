// QorScsiDev's capacity slots against simulated SAS drives: the count
// written into the block descriptor of either mode-command form, the
// drive's capacity following it, and what is refused before MODE SELECT.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_drive.h"
#include "testutil/sas_mode_sense_hook.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QordexSim::Bytes;
using qortest::libCode;

namespace {

constexpr uint8_t kInquiry = 0x12, kModeSelect6 = 0x15, kModeSelect10 = 0x55;
constexpr char kSixByteOnly[] = R"("unsupported_opcodes": ["0x5A", "0x55"])";
constexpr uint64_t kNative = 23437770752u;  // the default SAS drive's blocks

std::vector<const QordexSim::SimCommandRecord*> selects(QorTest::VirtualDrives& drives, size_t n) {
  std::vector<const QordexSim::SimCommandRecord*> out;
  for (const auto& c : drives.commands(n))
    if (c.opcode() == kModeSelect6 || c.opcode() == kModeSelect10) out.push_back(&c);
  return out;
}

uint64_t blocksOf(QorScsiDev& dev) {
  uint64_t blocks = 0;
  uint32_t size = 0;
  EXPECT_EQ(dev.getCapacity(blocks, size, false), 0u);
  return blocks;
}

Bytes bytesOf(const Bytes& data, size_t from, size_t count) {
  return data.size() < from + count ? Bytes() : Bytes(data.begin() + from, data.begin() + from + count);
}

}  // namespace

// The count lands in the first block descriptor of each form (long LBA in
// the 10-byte form), SP follows page 01h's PS bit, the INQUIRY data are
// read again, and the drive reports the new capacity; reset writes all
// ones and brings the native capacity back.
TEST(ScsiDevCapacity, SetAndResetInEitherForm) {
  const struct {
    const char* form;
    uint8_t select;
    size_t countAt;
    Bytes written;
    Bytes reset;
  } rows[] = {
      {"", kModeSelect10, 8, {0, 0, 0, 0, 0x00, 0x0F, 0x42, 0x40}, Bytes(8, 0xFF)},
      {kSixByteOnly, kModeSelect6, 4, {0x00, 0x0F, 0x42, 0x40}, Bytes(4, 0xFF)},
  };
  for (const auto& r : rows) {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(r.form));
    QorScsiDev dev("PHYSICALDRIVE0", false);
    ASSERT_EQ(dev.setMaxLba(1000000), 0u) << r.form;
    auto sent = selects(drives, 0);
    ASSERT_EQ(sent.size(), 1u) << r.form;
    EXPECT_EQ(sent[0]->opcode(), r.select) << r.form;
    EXPECT_EQ(bytesOf(sent[0]->dataOut, r.countAt, r.written.size()), r.written) << r.form;
    EXPECT_EQ(sent[0]->cdb[1] & 1, 1) << r.form;  // the drive's page 01h is saveable
    EXPECT_EQ(drives.commands(0).back().opcode(), kInquiry) << r.form;
    EXPECT_EQ(blocksOf(dev), 1000000u) << r.form;

    ASSERT_EQ(dev.resetMaxLba(), 0u) << r.form;
    sent = selects(drives, 0);
    ASSERT_EQ(sent.size(), 2u) << r.form;
    EXPECT_EQ(bytesOf(sent[1]->dataOut, r.countAt, r.reset.size()), r.reset) << r.form;
    EXPECT_EQ(blocksOf(dev), kNative) << r.form;
  }
}

// A count the 32-bit descriptor of the 6-byte form cannot hold is refused
// rather than cut to its low 32 bits (here: 1000000 again), and so is all
// ones in it, which would ask for the native capacity instead. The check
// before a change gives the same answers and sends nothing that changes
// the drive.
TEST(ScsiDevCapacity, CountTooWideForTheShortDescriptor) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(kSixByteOnly));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  EXPECT_EQ(libCode(dev.setMaxLba(0x100000000ull + 1000000)), 35);
  EXPECT_EQ(libCode(dev.setMaxLba(0xFFFFFFFFull)), 35);
  const std::pair<uint64_t, int> kChecks[] = {
      {0x100000000ull + 1000000, 35}, {0xFFFFFFFFull, 35}, {0xFFFFFFFEull, 0}, {1000000, 0}, {0, 0}};
  for (const auto& [count, code] : kChecks) EXPECT_EQ(libCode(dev.checkMaxLbaChange(count)), code) << count;
  EXPECT_TRUE(selects(drives, 0).empty());
  EXPECT_EQ(blocksOf(dev), kNative);
}

// Drives whose mode data do not suit: no block descriptor (127, nothing
// sent), or page 01h not saveable (SP clear).
TEST(ScsiDevCapacity, WhatTheModeDataDecide) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorTest::ModeSenseHookDrive::addTo(drives, [](QordexSim::SimDrive& d, const QordexSim::SimScsiCommand& cmd) {
    Bytes cdb(cmd.cdb.begin(), cmd.cdb.end());
    cdb[1] |= 0x08;  // DBD: the drive returns no block descriptor
    QordexSim::SimScsiCommand withoutDescriptors{cdb, cmd.dir, cmd.data};
    return QordexSim::simModeSense10(d, withoutDescriptors);
  });
  QorTest::ModeSenseHookDrive::addTo(drives, [](QordexSim::SimDrive& d, const QordexSim::SimScsiCommand& cmd) {
    QordexSim::SimScsiOutcome out = QordexSim::simModeSense10(d, cmd);
    size_t page = 8 + (size_t(cmd.data[6]) << 8 | cmd.data[7]);
    if (out.transferred > page) cmd.data[page] &= 0x7F;  // PS clear
    return out;
  });

  QorScsiDev noDescriptor("PHYSICALDRIVE1", false);
  EXPECT_EQ(libCode(noDescriptor.setMaxLba(1000000)), 127);
  EXPECT_EQ(libCode(noDescriptor.resetMaxLba()), 127);
  EXPECT_EQ(libCode(noDescriptor.checkMaxLbaChange(1000000)), 127);
  EXPECT_TRUE(selects(drives, 1).empty());

  QorScsiDev notSaveable("PHYSICALDRIVE2", false);
  ASSERT_EQ(notSaveable.setMaxLba(1000000), 0u);
  auto sent = selects(drives, 2);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->cdb[1] & 1, 0);
}

// A capacity the drive refuses passes the MODE SELECT status on and
// leaves the capacity as it was; REZERO UNIT, which this drive does not
// offer, passes its status on too.
TEST(ScsiDevCapacity, DriveRefusals) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorScsiDev dev("PHYSICALDRIVE0", false);
  EXPECT_EQ(libCode(dev.setMaxLba(kNative + 1)), 115);
  EXPECT_EQ(blocksOf(dev), kNative);
  EXPECT_NE(dev.rezero(), 0u);
  EXPECT_EQ(drives.commands(0).back().cdb, (Bytes{0x01, 0, 0, 0, 0, 0}));
}
