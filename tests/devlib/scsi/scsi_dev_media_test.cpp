// QorScsiDev's data-path slots against simulated SAS drives: the cache
// flush and its SYNC_NV decision, the security protocol transfer length,
// the uncorrectable mark and the raw CDB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_drive.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QordexSim::Bytes;
using qortest::libCode;

namespace {

constexpr uint8_t kPageCaching = 0x08, kLogNonVolatileCache = 0x17;
constexpr uint8_t kSync10 = 0x35, kSync16 = 0x91;

}  // namespace

// SYNC_NV only where the drive lists the Non-Volatile Cache page and has
// not disabled that cache; the 16-byte command only where it is reported.
TEST(ScsiDevMedia, FlushCache) {
  const struct {
    const char* name;
    const char* keys;
    bool nvPage;
    bool nvDisabled;
    Bytes cdb;
  } kCases[] = {
      {"page 17h, NV_DIS 0", "", true, false, {kSync16, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"page 17h, NV_DIS 1", "", true, true, {kSync16, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no page 17h", "", false, false, {kSync16, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no SYNCHRONIZE CACHE(16)", R"("unsupported_opcodes": ["0x91"])", true, false,
       {kSync10, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no LOG SENSE", R"("unsupported_opcodes": ["0x4D"])", true, false,
       {kSync16, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no MODE SENSE", R"("unsupported_opcodes": ["0x5A", "0x1A"])", true, false,
       {kSync16, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(c.keys));
    auto& sas = QordexSim::simSas(drives.drive(0));
    if (c.nvPage) {
      sas.logPages().addPage(kLogNonVolatileCache, 0);
      sas.logPages().addParameter(kLogNonVolatileCache, 0, 0x0000, {0, 0, 0, 0});  // remaining time
      sas.logPages().addParameter(kLogNonVolatileCache, 0, 0x0001, {0, 0, 0, 0});  // maximum time
    }
    sas.modePages().setCurrentBit(kPageCaching, 12, 0, c.nvDisabled);
    QorScsiDev dev("PHYSICALDRIVE0", false);
    drives.drive(0).clearCommands();
    ASSERT_EQ(dev.flushCache(), 0u) << c.name;
    EXPECT_EQ(drives.commands(0).back().cdb, c.cdb) << c.name;
  }
}

TEST(ScsiDevMedia, FlushFailure) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorScsiDev dev("PHYSICALDRIVE0", false);
  drives.drive(0).injectFault(QordexSim::SimFault::checkCondition(4, 0x44, 0).onOpcode(kSync16));
  EXPECT_EQ(libCode(dev.flushCache()), 162);
}

TEST(ScsiDevMedia, SecurityProtocolInCountsIn512ByteUnits) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorScsiDev dev("PHYSICALDRIVE0", false);
  drives.drive(0).clearCommands();
  QorBuffer data(1024, QOR_BIG_ENDIAN);
  ASSERT_EQ(dev.securityProtocolIn(0x00, data, 0x0000, true), 0u);
  EXPECT_EQ(drives.commands(0).back().cdb, (Bytes{0xA2, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0x02, 0, 0}));
}

// WRITE LONG(16) with WR_UNCOR: the block reads as a medium error until it
// is written again.
TEST(ScsiDevMedia, WriteUncorrectable) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorScsiDev dev("PHYSICALDRIVE0", false);
  drives.drive(0).clearCommands();
  ASSERT_EQ(dev.writeUncorrectable(0x0102030405ull, 1), 0u);
  EXPECT_EQ(drives.commands(0).back().cdb,
            (Bytes{0x9F, 0x51, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05, 0, 0, 0, 0, 0, 0}));
  QorBuffer block(512, QOR_BIG_ENDIAN);
  EXPECT_EQ(libCode(dev.readLba(0x0102030405ull, block)), 135);
  EXPECT_EQ(libCode(dev.writeUncorrectable(23437770752ull, 1)), 1);  // past the last block
}

// The CDB reaches the drive as given, with the data in the direction asked.
TEST(ScsiDevMedia, RawCdb) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorScsiDev dev("PHYSICALDRIVE0", false);
  drives.drive(0).clearCommands();

  const uint8_t write[16] = {0x8A, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0};
  QorBuffer out(512, QOR_BIG_ENDIAN);
  for (unsigned i = 0; i < 512; ++i) out.getBuffer()[i] = uint8_t(i);
  ASSERT_EQ(dev.sendRawCmd(write, 16, QOR_DATA_OUT, out), 0u);
  EXPECT_EQ(drives.commands(0).back().cdb, Bytes(write, write + 16));
  EXPECT_EQ(drives.commands(0).back().dataOut, Bytes(out.getBuffer(), out.getBuffer() + 512));

  const uint8_t read[16] = {0x88, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0};
  QorBuffer in(512, QOR_BIG_ENDIAN);
  ASSERT_EQ(dev.sendRawCmd(read, 16, QOR_DATA_IN, in), 0u);
  EXPECT_EQ(drives.commands(0).back().cdb, Bytes(read, read + 16));
  EXPECT_EQ(Bytes(in.getBuffer(), in.getBuffer() + 512), Bytes(out.getBuffer(), out.getBuffer() + 512));

  size_t before = drives.commands(0).size();
  EXPECT_EQ(libCode(dev.sendRawCmd(nullptr, 6, QOR_DATA_IN, in)), 3);
  EXPECT_EQ(libCode(dev.sendRawCmd(read, 0, QOR_DATA_IN, in)), 3);
  EXPECT_EQ(drives.commands(0).size(), before);
}
