// QorScsiDev's lists of failed LBAs and the walk over the internal log's
// sense log they share with the defect counts and the last-sense text:
// which entries count, where their LBA comes from in each layout, and the
// self-tests that failed at an LBA.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_sense_log.h"
#include "sim/sim_sas_drive.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QordexSim::Bytes;
using QordexSim::SimInternalLog;
using qortest::libCode;

namespace {

SimInternalLog::SenseEntry entry(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t opcode, uint32_t information,
                                 uint64_t lba = 0, Bytes command = {}) {
  SimInternalLog::SenseEntry e;
  e.key = key;
  e.asc = asc;
  e.ascq = ascq;
  e.information = information;
  e.lba = lba;
  e.command = command.empty() ? Bytes{opcode} : command;
  e.command[0] = opcode;
  return e;
}

class ScsiDevErrLba : public ::testing::Test {
 protected:
  SimInternalLog& log() { return QordexSim::simSas(drives.drive(0)).internalLog(); }
  std::vector<uint64_t> lbas(int expectedCode = 0) {
    QorScsiDev dev("PHYSICALDRIVE0", false);
    std::vector<uint64_t> out{0xDEAD};
    EXPECT_EQ(libCode(dev.getErrLogLbaList(out)), expectedCode);
    return out;
  }

  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
};

TEST_F(ScsiDevErrLba, EntriesThatCount) {
  log().setSenseLog({
      entry(0xB, 0x47, 0x00, 0x28, 0x100),  // interface fault: skipped
      entry(0xB, 0x47, 0x01, 0x28, 0x101),
      entry(0xB, 0x48, 0x00, 0x88, 0x102),  // skipped
      entry(0x3, 0x11, 0x00, 0x2A, 0x103),  // a write: skipped
      entry(0x3, 0x11, 0x00, 0x88, 0x104),
      entry(0x1, 0x18, 0x00, 0x2F, 0x105),
      entry(0x4, 0x44, 0x00, 0x08, 0x106),
      entry(0x2, 0x04, 0x00, 0x28, 0x107),  // not ready: skipped
      entry(0x3, 0x11, 0x00, 0xA8, 0x104),  // the same LBA again
  });
  EXPECT_EQ(lbas(), (std::vector<uint64_t>{0x101, 0x104, 0x105, 0x106, 0x104}));
}

// Without an information field the address comes from the command record:
// 48 bits at its byte 8 (little-endian), or 64 bits at byte 4 in variant 1,
// whose entries carry their own LBA.
TEST_F(ScsiDevErrLba, AddressFromTheCommandRecord) {
  Bytes record(16);
  for (unsigned i = 0; i < 8; ++i) record[4 + i] = uint8_t(0x11 * (i + 1));
  // Variant 5 (the default size, scrambled) and 4 (its short-entry twin).
  for (bool variant4 : {false, true}) {
    log().setSenseLog({entry(3, 0x11, 0, 0x88, 0xFFFFFFFF, 0, record), entry(3, 0x11, 0, 0x88, 0x1234)}, variant4);
    EXPECT_EQ(lbas(), (std::vector<uint64_t>{0x88776655, 0x1234})) << variant4;
  }
  log().setModes({{0x01, 2897572}});  // variant 1
  log().setSenseLog({entry(3, 0x11, 0, 0x88, 0, ~uint64_t(0), record), entry(3, 0x11, 0, 0x88, 0, 0x77777)});
  EXPECT_EQ(lbas(), (std::vector<uint64_t>{0x8877665544332211ull, 0x77777}));
  log().setModes({{0x01, 841944}});  // variant 31: 48 bits
  log().setSenseLog({entry(3, 0x11, 0, 0x88, 0, 0xFFFFFFFF, record)});
  EXPECT_EQ(lbas(), (std::vector<uint64_t>{0x88776655}));
}

TEST_F(ScsiDevErrLba, UnknownLayoutAndFailedRead) {
  log().setModes({{0x01, 500000}});
  EXPECT_TRUE(lbas(83).empty());
}

TEST_F(ScsiDevErrLba, NoInternalLogList) {
  QorScsiDev dev("PHYSICALDRIVE0", false);
  std::vector<uint64_t> out;
  EXPECT_EQ(libCode(dev.getIntLogErrLbaList(out)), 83);
}

// An entry that ends exactly at the section's end is read too.
TEST(ScsiSenseLog, LastWholeEntry) {
  constexpr uint32_t kSize = 841944, kSection = 68624, kEntry = 112;
  QorBuffer log(kSize, QOR_BIG_ENDIAN);
  log[1] = uint8_t((kSize - 4) >> 16), log[2] = uint8_t((kSize - 4) >> 8), log[3] = uint8_t(kSize - 4);
  for (uint32_t entries : {2u, 3u}) {
    uint32_t section = 8 + 2 * kEntry + (entries == 3 ? kEntry - 1 : 0);
    log[kSection + 2] = uint8_t(section >> 8), log[kSection + 3] = uint8_t(section);
    unsigned seen = 0;
    ASSERT_EQ(qorlib_scsi_walk_sense_log(log, 210, [&](const QorScsiSenseLogEntry&) { return ++seen, true; }), 0u);
    EXPECT_EQ(seen, 2u) << section;
  }
  unsigned seen = 0;
  qorlib_scsi_walk_sense_log(log, 1, [&](const QorScsiSenseLogEntry&) { return ++seen, true; });
  EXPECT_EQ(seen, 1u);
}

TEST_F(ScsiDevErrLba, SelfTestFailures) {
  auto& pages = QordexSim::simSas(drives.drive(0)).logPages();
  auto result = [](uint8_t value, uint64_t address) {
    Bytes r(16);
    r[0] = uint8_t(0x20 | value);
    for (unsigned i = 0; i < 8; ++i) r[4 + i] = uint8_t(address >> (56 - 8 * i));
    return r;
  };
  pages.recordSelfTest(result(7, 0));
  pages.recordSelfTest(result(7, 0x4321));
  pages.recordSelfTest(result(0, 0x9999));  // passed
  pages.recordSelfTest(result(5, ~uint64_t(0)));
  pages.recordSelfTest(result(6, 0x8765));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  std::vector<uint64_t> out{42};  // the caller's entries go, as in the error log's list
  ASSERT_EQ(dev.getSelfTestErrLbaList(out), 0u);
  EXPECT_EQ(out, (std::vector<uint64_t>{0x8765, 0x4321}));
}

}  // namespace
