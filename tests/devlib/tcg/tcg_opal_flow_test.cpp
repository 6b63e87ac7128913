// Opal and Pyrite devices against the simulated TPer on SAS and SATA
// drives: taking ownership, activating the Locking SP, passwords and users,
// a locking range that really locks the medium, lockout, deinit, erase and
// reverts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devlib/tcg/qorlib_tcg_dev.h"
#include "sim/sim_sense.h"
#include "sim/sim_tper_locking.h"
#include "testutil/log_capture.h"
#include "testutil/sim_block_io.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/tcg_fixtures.h"

// Runs the library's TCG device against a simulated TPer through SimTcg, which holds the device
// object, the TPer and the drive, and checks outcomes by return code, by the calls the TPer
// decoded and by plain block I/O. All tests but one start from ownAndActivate or from
// lockRange1AsUser1, which builds on it. After them the PINs are "sid" for SID, "admin" for Admin1
// and, with the second helper, "user" for User1. The order is fixed: ownership, activation, a
// reopened device, Admin1's PIN, then users and ranges.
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

const std::string kPsid = "PSID0123456789ABCDEF0123456789AB";
// The try limit of 3 is what TryLimitLocksAdmin1OutUntilPowerCycle counts on with its three wrong
// PINs; a different limit here needs a different loop there.
const char kOpalInactive[] = R"({"ssc": "opal2", "locking_sp_active": false, "try_limit": 3})";
const uint64_t kRange1 = Uid::kRangeBase | 1;

// Ownership taken ("sid"), the Locking SP activated, the device made anew,
// Admin1's PIN "admin".
void ownAndActivate(SimTcg& d) {
  // The new PIN comes first and the one that proves SID second; from here on SID's calls need
  // "sid".
  ASSERT_EQ(d.tcg->setSidPassword("sid", ""), 0);
  ASSERT_EQ(d.tcg->activateLockingSp("sid"), 0);
  EXPECT_FALSE(d.tcg->isLockEnabled()) << "the old object keeps its flags";
  // The TPer keeps its state across this; only the device object is new, and it picks up the
  // lock-enabled flag that the next assertion needs.
  d.reopen();
  ASSERT_TRUE(d.tcg->isLockEnabled());
  // Activation copied SID's PIN to Admin1, so "sid" proves Admin1 this once. SID itself keeps
  // "sid", and the two PINs differ from here on.
  ASSERT_EQ(d.tcg->setAuthorityPassword(TCG_AUTH_ADMIN, 1, "admin", "sid"), 0) << "Admin1 took SID's PIN";
}

// On top: User1 with PIN "user", enabled; range 1 over 1000-1999 with both
// lock enables; User1 may lock and unlock it; locked by User1.
void lockRange1AsUser1(SimTcg& d) {
  ownAndActivate(d);
  ASSERT_EQ(d.tcg->setAuthorityPassword(TCG_AUTH_USER, 1, "user", "admin"), 0);
  // User1 already has its PIN when Admin1 enables it. Without this step a login as User1 would
  // fail with 177, as it does for the disabled User2 in the last test.
  ASSERT_EQ(d.tcg->activateUser("admin", 1, true), 0);
  // Both bounds are inclusive, so 1000 to 1999 makes a length of 1000. The enables alone refuse
  // nothing: I/O is stopped once the lock states are set as well.
  ASSERT_EQ(d.tcg->initLockingRange(1, 1000, 1999, "admin", false, true, true), 0);
  std::vector<_QorTcgUserAcs> user1 = {{1, 0}};
  // One list is for the read lock state and one for the write lock state. The grant replaces the
  // earlier right instead of adding to it: Admin1 gets 186 afterwards when it tries to change
  // these states.
  ASSERT_EQ(d.tcg->setLockingRangeAccess(1, user1, user1, "admin"), 0);
  std::vector<_QorTcgLockAcs> lock = {{TCG_LOCK_READ, true}, {TCG_LOCK_WRITE, true}};
  // The last argument is the number of the user whose PIN is given; 0 stands for Admin1 in the
  // calls made with "admin".
  ASSERT_EQ(d.tcg->setRangeLock(1, lock, "user", 1), 0);
}



}  // namespace

TEST(TcgOpalFlow, RangeLocksTheMediumOnSasAndSata) {
  for (bool sata : {false, true}) {
    SCOPED_TRACE(sata ? "SATA" : "SAS");
    SimTcg d(kOpalInactive, sata);
    QordexSim::SimDrive& drive = d.drives.drive(0);
    Bytes before = blockOf(0x5A, drive);
    // LBA 1500 lies inside the later range. This block goes in before any lock exists and is
    // compared after the unlock, to show that locking withholds data without changing it.
    ASSERT_EQ(blockIo(drive, sata, true, 1500, before), Io::Moved);
    lockRange1AsUser1(d);

    // SAS and SATA drives report a refused access differently, so the expected outcome is chosen
    // once for all the probes below.
    const Io refused = QorTest::refusedIo(sata);
    Bytes block;
    // The first and last LBA of the range are both refused, which pins the bounds as inclusive.
    for (uint64_t lba : {1000, 1999}) {
      EXPECT_EQ(blockIo(drive, sata, false, lba, block), refused) << lba;
      // The write needs a full block of data, whatever the refused read left in the buffer.
      block = blockOf(0x11, drive);
      EXPECT_EQ(blockIo(drive, sata, true, lba, block), refused) << lba;
    }
    // The direct neighbours on either side stay open, so the range is not one block too wide.
    for (uint64_t lba : {999, 2000}) {
      EXPECT_EQ(blockIo(drive, sata, false, lba, block), Io::Moved) << lba;
      block = blockOf(0x22, drive);
      EXPECT_EQ(blockIo(drive, sata, true, lba, block), Io::Moved) << lba;
    }
    // The lock flag is read when the device object is made; the old object dates from before the
    // lock.
    d.reopen();
    EXPECT_TRUE(d.tcg->isLocked()) << "Level 0 reports the lock";

    std::vector<_QorTcgLockAcs> unlock = {{TCG_LOCK_READ, false}, {TCG_LOCK_WRITE, false}};
    // This is one wrong try, below the limit of three, so the right PIN still works afterwards.
    EXPECT_EQ(libCode(d.tcg->setRangeLock(1, unlock, "wrong", 1)), 177);
    EXPECT_EQ(blockIo(drive, sata, false, 1000, block), refused) << "still locked";

    ASSERT_EQ(d.tcg->setRangeLock(1, unlock, "user", 1), 0);
    EXPECT_EQ(blockIo(drive, sata, false, 1500, block), Io::Moved);
    EXPECT_EQ(block, before) << "data written before the lock is still there";
    Bytes written = blockOf(0xC3, drive);
    // LBA 1000 refused a write while locked; writing and reading it back shows that both locks are
    // off.
    ASSERT_EQ(blockIo(drive, sata, true, 1000, written), Io::Moved);
    ASSERT_EQ(blockIo(drive, sata, false, 1000, block), Io::Moved);
    EXPECT_EQ(block, written);

    // The calls the flow made, as the TPer decoded them.
    EXPECT_TRUE(d.called(Uid::kCPinSid, Method::kSet));
    EXPECT_TRUE(d.called(Uid::kLockingSp, Method::kActivate));
    EXPECT_TRUE(d.called(0x0000000B00010001, Method::kSet)) << "C_PIN_Admin1";
    EXPECT_TRUE(d.called(0x0000000B00030001, Method::kSet)) << "C_PIN_User1";
    EXPECT_TRUE(d.called(Uid::kUser1, Method::kSet)) << "User1 enabled";
    EXPECT_TRUE(d.called(kRange1, Method::kSet));
    // The access grant goes to two rows, one for each lock state, each at its base plus the range
    // number.
    EXPECT_TRUE(d.called(Uid::kAceRdLockedBase + 1, Method::kSet));
    EXPECT_TRUE(d.called(Uid::kAceWrLockedBase + 1, Method::kSet));
  }
}

TEST(TcgOpalFlow, LifeCycleAndActivation) {
  SimTcg d(kOpalInactive);
  _QorTcgLockSpState state{};
  ASSERT_EQ(d.tcg->readLockingSpState("", state), 0) << "SID's PIN is still the MSID";
  EXPECT_EQ(state, TCG_LOCKSP_MANUFACTURED_INACTIVE);
  // Admin1 belongs to the Locking SP, which is still inactive, so the answer is 194 and not the
  // 177 of a wrong password.
  EXPECT_EQ(libCode(d.tcg->setAuthorityPassword(TCG_AUTH_ADMIN, 1, "x", "y")), 194);
  ownAndActivate(d);
  ASSERT_EQ(d.tcg->readLockingSpState("sid", state), 0);
  EXPECT_EQ(state, TCG_LOCKSP_MANUFACTURED);
  // The Locking SP is already active here, yet the wrong PIN decides the result: SID has to be
  // proved first.
  EXPECT_EQ(libCode(d.tcg->activateLockingSp("wrong")), 177);
  EXPECT_EQ(libCode(d.tcg->setSidPassword("new", "wrong")), 177);
}

TEST(TcgOpalFlow, TryLimitLocksAdmin1OutUntilPowerCycle) {
  SimTcg d(kOpalInactive);
  ownAndActivate(d);
  std::vector<_QorDataItem> items;
  // Each wrong PIN uses up one of Admin1's three tries.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(libCode(d.tcg->getLockingRangeProps(1, items, "wrong")), 177) << i;
  // The right PIN now fails with the same 177 as a wrong one. Only the TCG status read next tells
  // the two apart: 0x12, AUTHORITY_LOCKED_OUT.
  EXPECT_EQ(libCode(d.tcg->getLockingRangeProps(1, items, "admin")), 177);
  std::string text;
  EXPECT_EQ(QorTcgDev::getLastErr(text), 0x12) << text;
  // The power cycle clears the count of failed tries but not the PIN, and the same device object
  // goes on working.
  d.tper().powerCycle();
  EXPECT_EQ(d.tcg->getLockingRangeProps(1, items, "admin"), 0);
}

TEST(TcgOpalFlow, DeinitLeavesTheRangeOpenAndUnconfigured) {
  SimTcg d(kOpalInactive);
  lockRange1AsUser1(d);
  // With the transcript emptied here, the last recorded call is the last one deinitLockingRange
  // made.
  d.tper().clearTranscript();
  ASSERT_EQ(d.tcg->deinitLockingRange(1, "admin"), 0);
  // Its last call resets the row: zeros in all four columns.
  auto calls = d.calls();
  ASSERT_FALSE(calls.empty());
  using QordexSim::SimTcgValue;
  // Builds one column-to-zero pair, such as {3: 0}.
  auto zero = [](uint64_t column) { return SimTcgValue::named(SimTcgValue::uint(column), SimTcgValue::uint(0)); };
  EXPECT_EQ(calls.back().invokingUid, kRange1);
  // The expected argument reads {1: [{3: 0}, {4: 0}, {5: 0}, {6: 0}]}: start, length and the two
  // lock enables. ReadLocked, WriteLocked and LockOnReset are not part of this call, so the
  // properties read below checks them separately.
  EXPECT_EQ(calls.back().params.at(0),
            SimTcgValue::named(SimTcgValue::uint(1), SimTcgValue::list({zero(3), zero(4), zero(5), zero(6)})));
  std::vector<_QorDataItem> items;
  ASSERT_EQ(d.tcg->getLockingRangeProps(1, items, "admin"), 0);
  for (const char* column : {"RangeStart", "RangeLength", "ReadLockEnabled", "WriteLockEnabled", "ReadLocked",
                             "WriteLocked", "LockOnReset"})
    EXPECT_EQ(itemValue(items, column), 0u) << column;
  Bytes block;
  EXPECT_EQ(blockIo(d.drives.drive(0), false, false, 1000, block), Io::Moved);
  // The users' right to the lock states went to Admin1.
  std::vector<_QorTcgLockAcs> lock = {{TCG_LOCK_READ, true}};
  // User1's PIN is still right, so the refusal is 186 for a missing right, not 177 for a failed
  // login.
  EXPECT_EQ(libCode(d.tcg->setRangeLock(1, lock, "user", 1)), 186);
  EXPECT_EQ(d.tcg->setRangeLock(1, lock, "admin", 0), 0);
}

// The row holds more columns than the library reads (NextKey and on): the
// Gets name the columns they want.
TEST(TcgOpalFlow, PropertiesOfARange) {
  SimTcg d(kOpalInactive);
  lockRange1AsUser1(d);
  std::vector<_QorDataItem> items;
  d.tper().clearTranscript();
  ASSERT_EQ(d.tcg->getLockingRangeProps(1, items, "admin"), 0);
  std::vector<std::string> blocks;
  for (const auto& c : d.calls())
    if (c.invokingUid == kRange1) blocks.push_back(QordexSim::simTcgDescribe(c.params));
  // In a Get, 3 names the first column wanted and 4 the last. Columns 3 to 8 come in one call and
  // the other five singly, so six Gets fetch 6 + 5 = 11 columns, the item count checked next.
  EXPECT_EQ(blocks, (std::vector<std::string>{"[{3: 0}, {4: 0}]", "[{3: 1}, {4: 1}]", "[{3: 2}, {4: 2}]",
                                              "[{3: 3}, {4: 8}]", "[{3: 9}, {4: 9}]", "[{3: 10}, {4: 10}]"}));
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[0].text, "00 00 08 02 00 03 00 01 ");
  EXPECT_EQ(items[1].text, "Locking_Range1");
  EXPECT_EQ(itemValue(items, "RangeStart"), 1000u);
  EXPECT_EQ(itemValue(items, "RangeLength"), 1000u);
  // Items stand in column order, so index 3 is RangeStart, a number, and index 7 is ReadLocked, a
  // single bit.
  EXPECT_EQ(items[3].kind, QOR_ITEM_NUMBER);
  EXPECT_EQ(items[7].kind, QOR_ITEM_BIT);
  EXPECT_EQ(itemValue(items, "ReadLocked"), 1u);
  // The last item is ActiveKey, the UID of the range's media key; a Pyrite drive has no such item.
  EXPECT_EQ(items[10].text, "00 00 08 06 00 03 00 01 ");
}

TEST(TcgOpalFlow, LockOnResetRelocksAtPowerCycle) {
  SimTcg d(kOpalInactive);
  lockRange1AsUser1(d);
  std::vector<_QorTcgLockAcs> unlock = {{TCG_LOCK_READ, false}, {TCG_LOCK_WRITE, false}};
  ASSERT_EQ(d.tcg->setRangeLock(1, unlock, "user", 1), 0);
  std::vector<_QorTcgLockAcs> onReset = {{TCG_LOCK_ON_RESET, true}};
  EXPECT_EQ(libCode(d.tcg->setRangeLock(1, unlock, "admin", 0)), 186) << "the lock states are User1's";
  // LockOnReset stays Admin1's to set although the lock states were given to User1, so the same
  // login that just got 186 succeeds here.
  ASSERT_EQ(d.tcg->setRangeLock(1, onReset, "admin", 0), 0);
  EXPECT_EQ(d.tper().locking().ranges[1].lockOnReset, std::vector<uint64_t>{0}) << "power cycle";
  std::vector<_QorDataItem> items;
  ASSERT_EQ(d.tcg->getLockingRangeProps(1, items, "admin"), 0);
  EXPECT_EQ(itemValue(items, "LockOnReset"), 1u);
  Bytes block;
  // The range has to be open before the power cycle; otherwise the refusal after it would prove
  // nothing about LockOnReset.
  EXPECT_EQ(blockIo(d.drives.drive(0), false, false, 1000, block), Io::Moved);
  d.tper().powerCycle();
  EXPECT_EQ(blockIo(d.drives.drive(0), false, false, 1000, block), Io::DataProtect);

  std::vector<_QorTcgLockAcs> off = {{TCG_LOCK_ON_RESET, false}};
  ASSERT_EQ(d.tcg->setRangeLock(1, off, "admin", 0), 0);
  EXPECT_TRUE(d.tper().locking().ranges[1].lockOnReset.empty());
  // Emptied so that the lookup below cannot find the value 1 from the earlier reading.
  items.clear();
  ASSERT_EQ(d.tcg->getLockingRangeProps(1, items, "admin"), 0);
  EXPECT_EQ(itemValue(items, "LockOnReset"), 0u);
}

TEST(TcgOpalFlow, EraseAndRevertSpMakeDataUnreadable) {
  SimTcg d(kOpalInactive);
  QordexSim::SimDrive& drive = d.drives.drive(0);
  lockRange1AsUser1(d);
  std::vector<_QorTcgLockAcs> unlock = {{TCG_LOCK_READ, false}, {TCG_LOCK_WRITE, false}};
  // The range must be unlocked first, or the write at 1500 and the reads after the erase would be
  // refused.
  ASSERT_EQ(d.tcg->setRangeLock(1, unlock, "user", 1), 0);
  Bytes inside = blockOf(0x77, drive), outside = blockOf(0x88, drive), block;
  ASSERT_EQ(blockIo(drive, false, true, 1500, inside), Io::Moved);
  ASSERT_EQ(blockIo(drive, false, true, 2500, outside), Io::Moved);

  ASSERT_EQ(d.tcg->eraseLockingRange(1, "admin"), 0);
  // The erase works by generating a new media key for the range, so the old blocks can still be
  // read but no longer decrypt to what was written. That is why the read must succeed and the data
  // must differ.
  EXPECT_TRUE(d.called(Uid::kKeyRangeBase | 1, Method::kGenKey));
  ASSERT_EQ(blockIo(drive, false, false, 1500, block), Io::Moved);
  EXPECT_NE(block, inside) << "the range's data is gone";
  ASSERT_EQ(blockIo(drive, false, false, 2500, block), Io::Moved);
  EXPECT_EQ(block, outside) << "the rest keeps its data";

  // RevertSP: the Locking SP as made, inactive; the data is gone.
  ASSERT_EQ(d.tcg->revertLockSp("admin"), 0);
  // LBA 2500 is outside range 1 and survived the erase, so its loss shows that the revert reaches
  // the rest of the medium too.
  ASSERT_EQ(blockIo(drive, false, false, 2500, block), Io::Moved);
  EXPECT_NE(block, outside);
  _QorTcgLockSpState state{};
  // SID's PIN still works: reverting the Locking SP leaves the ownership in the Admin SP alone.
  ASSERT_EQ(d.tcg->readLockingSpState("sid", state), 0);
  EXPECT_EQ(state, TCG_LOCKSP_MANUFACTURED_INACTIVE);

}

// Without a password the Locking SP revert proves Admin1 with the MSID; it
// never runs as Anybody, whom the TPer would refuse.
TEST(TcgOpalFlow, RevertSpWithoutAPasswordUsesTheMsid) {
  SimTcg d;
  ASSERT_EQ(d.tcg->revertLockSp(""), 0);
  std::vector<QordexSim::SimTcgCall> calls = d.calls();
  // A StartSession carries the SP's UID as its second parameter, which singles out the session
  // opened on the Locking SP.
  auto start = std::find_if(calls.begin(), calls.end(), [](const QordexSim::SimTcgCall& c) {
    return c.methodUid == Method::kStartSession && c.params.at(1).uid() == Uid::kLockingSp;
  });
  ASSERT_NE(start, calls.end());
  // A session without a password has three parameters: host session number, SP and the write flag.
  // Proving an authority adds the two named ones, whose value is item 1 of the pair.
  ASSERT_EQ(start->params.size(), 5u) << "HostChallenge and HostSigningAuthority";
  EXPECT_EQ(start->params[3].items.at(1), QordexSim::SimTcgValue::text("MSID0123456789ABCDEF0123456789AB"));
  EXPECT_EQ(start->params[4].items.at(1).uid(), Uid::kAdmin1);
  EXPECT_TRUE(d.called(Uid::kThisSp, Method::kRevertSp));
  EXPECT_FALSE(d.tper().lockingSpActive());
}

TEST(TcgOpalFlow, PsidRevertAfterTheFlow) {
  SimTcg d(kOpalInactive);
  QordexSim::SimDrive& drive = d.drives.drive(0);
  lockRange1AsUser1(d);
  Bytes outside = blockOf(0x88, drive), block;
  ASSERT_EQ(blockIo(drive, false, true, 2500, outside), Io::Moved);
  // The PSID alone is enough here: neither SID's nor Admin1's PIN is given.
  ASSERT_EQ(d.tcg->psidRevert(kPsid), 0);
  // User1 had locked this LBA and nobody unlocked it, so the revert itself opened the range.
  EXPECT_EQ(blockIo(drive, false, false, 1000, block), Io::Moved) << "ranges open";
  ASSERT_EQ(blockIo(drive, false, false, 2500, block), Io::Moved);
  EXPECT_NE(block, outside) << "data unreadable";
  _QorTcgLockSpState state{};
  ASSERT_EQ(d.tcg->readLockingSpState("", state), 0);
  EXPECT_EQ(state, TCG_LOCKSP_MANUFACTURED_INACTIVE);
}

// Pyrite 1.0 and 2.0 (feature codes 0302h and 0303h) drive the same way.
TEST(TcgOpalFlow, PyriteHasNoMediaKey) {
  for (const char* ssc : {"pyrite", "pyrite2"}) {
    SCOPED_TRACE(ssc);
    SimTcg d(std::string(R"({"ssc": ")") + ssc + R"(", "locking_sp_active": false, "base_comid": "0x0BAD"})");
    ASSERT_EQ(d.tcg->getTcgType(), TCG_SSC_PYRITE);
    ownAndActivate(d);
    EXPECT_EQ(d.calls().front().comId, 0x0BAD) << "the ComID of the Pyrite feature";
    ASSERT_EQ(d.tcg->initLockingRange(2, 0, 99, "admin", false, true, true), 0);
    std::vector<_QorTcgLockAcs> lock = {{TCG_LOCK_WRITE, true}};
    // No access was granted for range 2, so its lock states are still Admin1's. Only the write
    // lock is set, which makes the read and the write at LBA 50 end differently.
    ASSERT_EQ(d.tcg->setRangeLock(2, lock, "admin", 0), 0);
    Bytes block(d.drives.drive(0).media().blockSize(), 1);
    EXPECT_EQ(blockIo(d.drives.drive(0), false, false, 50, block), Io::Moved) << "read lock not set";
    EXPECT_EQ(blockIo(d.drives.drive(0), false, true, 50, block), Io::DataProtect);
    std::vector<_QorDataItem> items;
    ASSERT_EQ(d.tcg->getLockingRangeProps(2, items, "admin"), 0);
    EXPECT_EQ(items.size(), 10u) << "no ActiveKey";
    // Without a media key there is nothing to regenerate: the erase fails and no GenKey reaches
    // the TPer.
    EXPECT_EQ(libCode(d.tcg->eraseLockingRange(2, "admin")), 186);
    EXPECT_FALSE(d.called(Uid::kKeyRangeBase | 2, Method::kGenKey));
  }
}

TEST(TcgOpalFlow, OverlappingRangesAndUnknownUsersAreRefused) {
  SimTcg d(kOpalInactive);
  ownAndActivate(d);
  ASSERT_EQ(d.tcg->initLockingRange(1, 0, 99, "admin", false, true, true), 0);
  // 50 to 149 shares LBAs 50 to 99 with range 1 and is refused; 100 to 149 only touches it and is
  // accepted, for the same range number.
  EXPECT_EQ(libCode(d.tcg->initLockingRange(2, 50, 149, "admin", false, true, true)), 186);
  EXPECT_EQ(d.tcg->initLockingRange(2, 100, 149, "admin", false, true, true), 0);
  EXPECT_EQ(d.tper().locking().ranges[2].start, 100u);
  std::vector<_QorTcgLockAcs> lock = {{TCG_LOCK_READ, true}};
  EXPECT_EQ(libCode(d.tcg->setRangeLock(1, lock, "", 2)), 177) << "User2 is not enabled";
  // The Opal SSC V2 descriptor's counts bound the numbers: 8 Users here.
  QorTest::LogCapture log;
  // 9 is one past the limit of 8; the library reports it with its own code 35 and a log line
  // naming the number and the bounds.
  EXPECT_EQ(libCode(d.tcg->setAuthorityPassword(TCG_AUTH_USER, 9, "x", "admin")), 35);
  EXPECT_TRUE(log.contains("Error: User number (9) is out of range [1,8]\n")) << log.text();
}
