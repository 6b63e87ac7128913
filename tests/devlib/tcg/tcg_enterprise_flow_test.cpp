// The Enterprise device against the simulated Enterprise TPer on SAS and
// SATA drives: the SID, BandMaster and EraseMaster PINs, a band that really
// locks the medium, a wrong BandMaster password, the band's row, Erase and
// the DataStore.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devlib/qorlib_logbuffer.h"
#include "devlib/tcg/qorlib_tcg_dev.h"
#include "osl/osl_time.h"
#include "sim/sim_tper_locking.h"
#include "testutil/sim_block_io.h"
#include "testutil/status_expect.h"
#include "testutil/tcg_fixtures.h"

#define QOR_STATUS_UNIT "qorlib_tcgdev"

using namespace DezozuDevlib;
using qortest::libCode;
using QordexSim::Bytes;
using QorTest::blockIo;
using QorTest::blockOf;
using QorTest::Io;
using QorTest::itemValue;
using QorTest::SimTcg;
namespace Uid = QordexSim::SimTcgUid;
namespace Method = QordexSim::SimTcgMethodUid;

namespace {

const char kEnterprise[] = R"({"ssc": "enterprise", "try_limit": 3})";
constexpr uint64_t kBand1 = 0x0000080200000002, kBandMaster1 = Uid::kBandMaster0 + 1;
constexpr uint64_t kCPinBandMaster1 = 0x0000000B00008002, kCPinEraseMaster = 0x0000000B00008401;



// SID, BandMaster1 and EraseMaster PINs set from the MSID; band 1 over
// 0x1000-0x1FFF with both enables, locked by BandMaster1. A drive with no
// band set up yet does not say Locking Enabled: none of this waits for it.
void lockBand1(SimTcg& d) {
  ASSERT_FALSE(d.tcg->isLockEnabled());
  ASSERT_EQ(d.tcg->setSidPassword("sid", ""), 0);
  ASSERT_EQ(d.tcg->setAuthorityPassword(TCG_AUTH_BANDMASTER, 1, "bm1", ""), 0);
  ASSERT_EQ(d.tcg->setAuthorityPassword(TCG_AUTH_ERASEMASTER, 0, "em", ""), 0);
  ASSERT_EQ(d.tcg->initLockingRange(1, 0x1000, 0x1FFF, "bm1", false, true, true), 0);
  std::vector<_QorTcgLockAcs> lock = {{TCG_LOCK_READ, true}, {TCG_LOCK_WRITE, true}};
  ASSERT_EQ(d.tcg->setRangeLock(1, lock, "bm1", 0), 0);
}

}  // namespace

TEST(TcgEnterpriseFlow, BandLocksTheMediumOnSasAndSata) {
  for (bool sata : {false, true}) {
    SCOPED_TRACE(sata ? "SATA" : "SAS");
    SimTcg d(kEnterprise, sata);
    QordexSim::SimDrive& drive = d.drives.drive(0);
    Bytes inside = blockOf(0x5A, drive), outside = blockOf(0xA5, drive), block;
    ASSERT_EQ(blockIo(drive, sata, true, 0x1500, inside), Io::Moved);
    ASSERT_EQ(blockIo(drive, sata, true, 0x2000, outside), Io::Moved);
    lockBand1(d);

    const Io refused = QorTest::refusedIo(sata);
    for (uint64_t lba : {0x1000, 0x1FFF}) {
      EXPECT_EQ(blockIo(drive, sata, false, lba, block), refused) << lba;
      block = blockOf(0x11, drive);
      EXPECT_EQ(blockIo(drive, sata, true, lba, block), refused) << lba;
    }
    EXPECT_EQ(blockIo(drive, sata, false, 0xFFF, block), Io::Moved);
    EXPECT_EQ(blockIo(drive, sata, false, 0x2000, block), Io::Moved);
    EXPECT_EQ(block, outside);
    d.reopen();
    EXPECT_TRUE(d.tcg->isLocked()) << "Level 0 reports the lock";

    // A wrong BandMaster1 password: 176, one try counted, still locked.
    std::vector<_QorTcgLockAcs> unlock = {{TCG_LOCK_READ, false}, {TCG_LOCK_WRITE, false}};
    EXPECT_EQ(libCode(d.tcg->setRangeLock(1, unlock, "wrong", 0)), 176);
    EXPECT_EQ(d.tper().sp(Uid::kEnterpriseLockingSp)->authority(kBandMaster1)->tries, 1u);
    EXPECT_EQ(blockIo(drive, sata, false, 0x1000, block), refused);

    ASSERT_EQ(d.tcg->setRangeLock(1, unlock, "bm1", 0), 0);
    EXPECT_EQ(d.tper().sp(Uid::kEnterpriseLockingSp)->authority(kBandMaster1)->tries, 0u);
    ASSERT_EQ(blockIo(drive, sata, false, 0x1500, block), Io::Moved);
    EXPECT_EQ(block, inside) << "data written before the lock is still there";

    // Erase as EraseMaster: the band's data no longer reads back; the rest
    // of the medium keeps its own.
    ASSERT_EQ(d.tcg->eraseLockingRange(1, "em"), 0);
    ASSERT_EQ(blockIo(drive, sata, false, 0x1500, block), Io::Moved);
    EXPECT_NE(block, inside);
    ASSERT_EQ(blockIo(drive, sata, false, 0x2000, block), Io::Moved);
    EXPECT_EQ(block, outside);

    // The calls the flow made, as the TPer decoded them.
    // The SID PIN: StartSession without credentials, Authenticate as SID,
    // the Set of C_PIN_SID.
    std::vector<QordexSim::SimTcgCall> calls = d.calls();
    auto sid = std::find_if(calls.begin(), calls.end(), [](const QordexSim::SimTcgCall& c) {
      return c.methodUid == Method::kEnterpriseAuthenticate && c.params.at(0).uid() == Uid::kSid;
    });
    ASSERT_TRUE(sid != calls.begin() && sid != calls.end() && sid + 1 != calls.end());
    EXPECT_EQ((sid - 1)->methodUid, Method::kStartSession);
    EXPECT_EQ((sid - 1)->params.size(), 3u);
    EXPECT_EQ((sid - 1)->params.at(1).uid(), Uid::kAdminSp);
    EXPECT_EQ((sid + 1)->invokingUid, Uid::kCPinSid);
    EXPECT_EQ((sid + 1)->methodUid, Method::kEnterpriseSet);
    EXPECT_TRUE(d.called(kCPinBandMaster1, Method::kEnterpriseSet));
    EXPECT_TRUE(d.called(kCPinEraseMaster, Method::kEnterpriseSet));
    EXPECT_TRUE(d.called(kBand1, Method::kEnterpriseSet));
    EXPECT_TRUE(d.called(kBand1, Method::kErase));
  }
}

TEST(TcgEnterpriseFlow, PinsTakeHoldAndTheBandReadsBack) {
  SimTcg d(kEnterprise);
  lockBand1(d);
  // The old PINs no longer open anything; the new ones do.
  EXPECT_EQ(libCode(d.tcg->authenticateTest(TCG_AUTH_SID, 0, "MSID0123456789ABCDEF0123456789AB")), 176);
  EXPECT_EQ(d.tcg->authenticateTest(TCG_AUTH_SID, 0, "sid"), 0);
  EXPECT_EQ(d.tcg->authenticateTest(TCG_AUTH_BANDMASTER, 1, "bm1"), 0);
  EXPECT_EQ(d.tcg->authenticateTest(TCG_AUTH_ERASEMASTER, 0, "em"), 0);
  EXPECT_EQ(libCode(d.tcg->authenticateTest(TCG_AUTH_ERASEMASTER, 0, "bm1")), 176);

  std::vector<_QorDataItem> items;
  ASSERT_EQ(d.tcg->getLockingRangeProps(1, items, "bm1"), 0);
  EXPECT_EQ(itemValue(items, "RangeStart"), 0x1000u);
  EXPECT_EQ(itemValue(items, "RangeLength"), 0x1000u);
  EXPECT_EQ(itemValue(items, "ReadLockEnabled"), 1u);
  EXPECT_EQ(itemValue(items, "WriteLocked"), 1u);
  EXPECT_EQ(itemValue(items, "LockOnReset"), 0u);
  EXPECT_EQ(items.at(0).text, "00 00 08 02 00 00 00 02 ");

  // Band 2 is BandMaster2's: the MSID opens it, not BandMaster1's PIN.
  items.clear();
  EXPECT_EQ(libCode(d.tcg->getLockingRangeProps(2, items, "bm1")), 176);
  EXPECT_EQ(d.tcg->getLockingRangeProps(2, items, ""), 0);

  // Deinit: locks released, then the band's configuration reset.
  ASSERT_EQ(d.tcg->deinitLockingRange(1, "bm1"), 0);
  EXPECT_FALSE(d.tper().locked());
  items.clear();
  ASSERT_EQ(d.tcg->getLockingRangeProps(1, items, "bm1"), 0);
  EXPECT_EQ(itemValue(items, "RangeLength"), 0u);
  EXPECT_EQ(itemValue(items, "WriteLockEnabled"), 0u);

  // The state as Level 0 said it when the device was made: no band had a
  // lock enabled yet.
  _QorTcgLockSpState state{};
  ASSERT_EQ(d.tcg->readLockingSpState("", state), 0);
  EXPECT_EQ(uint32_t(state), 8u);
}

TEST(TcgEnterpriseFlow, LockOnResetLocksTheBandAtPowerCycle) {
  SimTcg d(kEnterprise);
  ASSERT_EQ(d.tcg->initLockingRange(1, 0x1000, 0x1FFF, "", false, true, true), 0);
  std::vector<_QorTcgLockAcs> onReset = {{TCG_LOCK_ON_RESET, true}};
  ASSERT_EQ(d.tcg->setRangeLock(1, onReset, "", 0), 0);
  EXPECT_FALSE(d.tper().locked());
  d.tper().powerCycle();
  EXPECT_TRUE(d.tper().locked());
  std::vector<_QorTcgLockAcs> off = {{TCG_LOCK_ON_RESET, false}, {TCG_LOCK_READ, false}, {TCG_LOCK_WRITE, false}};
  ASSERT_EQ(d.tcg->setRangeLock(1, off, "", 0), 0);
  d.tper().powerCycle();
  EXPECT_FALSE(d.tper().locked()) << "LockOnReset off is the empty list";
}

TEST(TcgEnterpriseFlow, DataStoreWrittenAsABandMasterReadsBackAnonymously) {
  osl_sleeper_t previous = osl_clib_set_sleeper([](unsigned) {});
  SimTcg d(R"({"ssc": "enterprise", "datastore_size": 4096})");
  uint32_t size = 0;
  ASSERT_EQ(d.tcg->getDataStoreTableSize(size), 0);
  EXPECT_EQ(size, 4096u) << "the table's Rows, without a DataStore feature in Level 0";
  QorBuffer data(100, QOR_BIG_ENDIAN);
  for (unsigned i = 0; i < 100; ++i) data[i] = uint8_t(i + 1);
  EXPECT_EQ(libCode(d.tcg->writeDataStoreTable(data, 60, 3, "wrong")), 176);
  ASSERT_EQ(d.tcg->writeDataStoreTable(data, 60, 3, ""), 0);
  QorLogBuffer out;
  ASSERT_EQ(d.tcg->readDataStoreTable(out, 60, 100, 3, "wrong"), 0) << "reads need no password";
  ASSERT_EQ(out.getLength(), 100u);
  EXPECT_EQ(Bytes(out.getBuffer(), out.getBuffer() + 100), Bytes(data.getBuffer(), data.getBuffer() + 100));
  EXPECT_EQ(d.tper().locking().dataStore[59], 0);
  EXPECT_EQ(d.tper().locking().dataStore[60], 1);
  osl_clib_set_sleeper(previous);
}
