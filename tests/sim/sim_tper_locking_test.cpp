// The simulated Locking SP's own pieces: ACE expressions as the TPer
// evaluates them, the drive's locked ranges, and erasing one range of the
// medium.
#include <gtest/gtest.h>

#include "sim/sim_media.h"
#include "sim/sim_media_locks.h"
#include "sim/sim_tper_locking.h"

using namespace QordexSim;

namespace {

constexpr uint64_t kAdmin1 = SimTcgUid::kAdmin1, kUser1 = SimTcgUid::kUser1, kUser2 = SimTcgUid::kUser1 + 1;
SimAceTerm ref(uint64_t a) { return {SimAceTerm::Kind::Authority, a}; }
const SimAceTerm kOr{SimAceTerm::Kind::Or, 0}, kAnd{SimAceTerm::Kind::And, 0};

}  // namespace

TEST(SimLockingSp, AceExpressions) {
  struct Case {
    const char* name;
    SimAceExpr expr;
    std::vector<uint64_t> proven;
    bool grants;
  } cases[] = {
      {"Admins grants Admin1", {ref(SimTcgUid::kAdminsClass)}, {kAdmin1}, true},
      {"Admins does not grant a User", {ref(SimTcgUid::kAdminsClass)}, {kUser1}, false},
      {"User1 OR User2 grants User2", {ref(kUser1), ref(kUser2), kOr}, {kUser2}, true},
      {"User1 AND User2 needs both", {ref(kUser1), ref(kUser2), kAnd}, {kUser1}, false},
      {"an empty expression grants nothing", {}, {kAdmin1}, false},
      {"an operator without operands", {ref(kUser1), kOr}, {kUser1}, false},
      {"two results left", {ref(kUser1), ref(kUser2)}, {kUser1, kUser2}, false},
      {"Anybody alone", {ref(kUser1)}, {SimTcgUid::kAnybody}, false},
  };
  for (const Case& c : cases) {
    SimTperSession session;
    session.sp = SimTcgUid::kLockingSp;
    session.authorities = c.proven;
    EXPECT_EQ(simAceGrants(c.expr, session), c.grants) << c.name;
  }
}

TEST(SimLockingSp, BooleanExprAsSetWritesIt) {
  const Bytes ref = {0x00, 0x00, 0x0C, 0x05}, op = {0x00, 0x00, 0x04, 0x0E};
  auto uid = [](uint64_t u) { return SimTcgValue::bytesOf(simTcgUidBytes(u)); };
  SimTcgValue good = SimTcgValue::list({SimTcgValue::named(SimTcgValue::bytesOf(ref), uid(kUser1)),
                                        SimTcgValue::named(SimTcgValue::bytesOf(ref), uid(kUser2)),
                                        SimTcgValue::named(SimTcgValue::bytesOf(op), SimTcgValue::uint(1))});
  auto expr = simReadBooleanExpr(good);
  ASSERT_TRUE(expr);
  ASSERT_EQ(expr->size(), 3u);
  EXPECT_EQ((*expr)[1].authority, kUser2);
  EXPECT_EQ((*expr)[2].kind, SimAceTerm::Kind::Or);
  EXPECT_FALSE(simReadBooleanExpr(SimTcgValue::uint(1)));
  EXPECT_FALSE(simReadBooleanExpr(SimTcgValue::list({SimTcgValue::named(SimTcgValue::bytesOf(op), SimTcgValue::uint(5))})));
  EXPECT_FALSE(simReadBooleanExpr(SimTcgValue::list({SimTcgValue::named(SimTcgValue::bytesOf(ref), SimTcgValue::uint(5))})));
}

TEST(SimMediaLocks, RangesRefuseTheirAccessOnly) {
  SimMediaLocks locks;
  locks.set({{1000, 1000, true, false}, {5000, 10, false, true}});
  EXPECT_TRUE(locks.refuses(SimMediaAccess::Read, 1999, 1));
  EXPECT_TRUE(locks.refuses(SimMediaAccess::Read, 990, 11)) << "touches 1000";
  EXPECT_FALSE(locks.refuses(SimMediaAccess::Read, 990, 10));
  EXPECT_FALSE(locks.refuses(SimMediaAccess::Read, 2000, 8));
  EXPECT_FALSE(locks.refuses(SimMediaAccess::Write, 1500, 1));
  EXPECT_TRUE(locks.refuses(SimMediaAccess::Write, 5009, 1));
  EXPECT_TRUE(locks.anyLocked());
  locks.set({{0, 100, false, false}});
  EXPECT_FALSE(locks.anyLocked());
}

TEST(SimMedia, EraseBlocksKeepsTheRest) {
  SimMedia media(512, 100);
  Bytes a(512, 0xAA), b(512, 0xBB), out(512);
  ASSERT_TRUE(media.write(10, 1, a));
  ASSERT_TRUE(media.write(20, 1, b));
  media.eraseBlocks(5, 10, 0x01020304);
  ASSERT_TRUE(media.read(10, 1, out));
  EXPECT_EQ(out[0], 0x04) << "the erased range reads as its pattern";
  ASSERT_TRUE(media.read(20, 1, out));
  EXPECT_EQ(out, b);
  ASSERT_TRUE(media.read(30, 1, out));
  EXPECT_EQ(out[0], 0x00);
  ASSERT_TRUE(media.write(10, 1, a));
  ASSERT_TRUE(media.read(10, 1, out));
  EXPECT_EQ(out, a) << "written again after the erase";
  media.erase(0);
  ASSERT_TRUE(media.read(12, 1, out));
  EXPECT_EQ(out[0], 0x00) << "a whole erase forgets the range's pattern";
}
