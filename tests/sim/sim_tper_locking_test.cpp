// The simulated Locking SP's own pieces: ACE expressions as the TPer
// evaluates them, the drive's locked ranges, and erasing one range of the
// medium; the Enterprise bands, their Erase and the Enterprise DataStore.
#include <gtest/gtest.h>

#include "sim/sim_media.h"
#include "sim/sim_media_locks.h"
#include "sim/sim_tper_locking.h"
#include "sim/sim_tper_tables.h"

using namespace QordexSim;

namespace {

// User authorities have consecutive UIDs, so the second User is the first one's UID plus one.
constexpr uint64_t kAdmin1 = SimTcgUid::kAdmin1, kUser1 = SimTcgUid::kUser1, kUser2 = SimTcgUid::kUser1 + 1;
// Terms are listed in postfix order, operands before their operator: User1 OR User2 is
// ref(kUser1), ref(kUser2), kOr.
SimAceTerm ref(uint64_t a) { return {SimAceTerm::Kind::Authority, a}; }
const SimAceTerm kOr{SimAceTerm::Kind::Or, 0}, kAnd{SimAceTerm::Kind::And, 0};

}  // namespace

// An expression grants only when its evaluation ends with exactly one result and that result is
// true. With User2 proven, User1 User2 OR goes false, true, then true. A malformed expression
// denies even if its terms are proven: two proven references without an operator leave two
// results, and that case expects a refusal.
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
    // The session holds just the case's authorities. Nothing adds Anybody here, so the case that
    // proves Anybody has to list it.
    session.authorities = c.proven;
    EXPECT_EQ(simAceGrants(c.expr, session), c.grants) << c.name;
  }
}

TEST(SimLockingSp, BooleanExprAsSetWritesIt) {
  // Each element of the list is a named value whose four-byte name tells an authority reference
  // from an operator. Inside this test the name ref means these bytes and hides the helper
  // function above.
  const Bytes ref = {0x00, 0x00, 0x0C, 0x05}, op = {0x00, 0x00, 0x04, 0x0E};
  auto uid = [](uint64_t u) { return SimTcgValue::bytesOf(simTcgUidBytes(u)); };
  SimTcgValue good = SimTcgValue::list({SimTcgValue::named(SimTcgValue::bytesOf(ref), uid(kUser1)),
                                        SimTcgValue::named(SimTcgValue::bytesOf(ref), uid(kUser2)),
                                        SimTcgValue::named(SimTcgValue::bytesOf(op), SimTcgValue::uint(1))});
  // The terms must come out in the order they were written, because the evaluation is postfix.
  // Operator value 1 reads as Or.
  auto expr = simReadBooleanExpr(good);
  ASSERT_TRUE(expr);
  ASSERT_EQ(expr->size(), 3u);
  EXPECT_EQ((*expr)[1].authority, kUser2);
  EXPECT_EQ((*expr)[2].kind, SimAceTerm::Kind::Or);
  // Three refusals: a value that is no list, an operator number that is not accepted, and an
  // authority reference holding an integer where UID bytes belong.
  EXPECT_FALSE(simReadBooleanExpr(SimTcgValue::uint(1)));
  EXPECT_FALSE(simReadBooleanExpr(SimTcgValue::list({SimTcgValue::named(SimTcgValue::bytesOf(op), SimTcgValue::uint(5))})));
  EXPECT_FALSE(simReadBooleanExpr(SimTcgValue::list({SimTcgValue::named(SimTcgValue::bytesOf(ref), SimTcgValue::uint(5))})));
}

TEST(SimMediaLocks, RangesRefuseTheirAccessOnly) {
  SimMediaLocks locks;
  // The fields are first block, length, read lock and write lock. The first range covers blocks
  // 1000 to 1999 for reads, the second 5000 to 5009 for writes.
  locks.set({{1000, 1000, true, false}, {5000, 10, false, true}});
  EXPECT_TRUE(locks.refuses(SimMediaAccess::Read, 1999, 1));
  EXPECT_TRUE(locks.refuses(SimMediaAccess::Read, 990, 11)) << "touches 1000";
  // Ten blocks from 990 end at 999, one short of the range; the eleven of the line before reach
  // 1000. Block 2000 is likewise the first one past its end.
  EXPECT_FALSE(locks.refuses(SimMediaAccess::Read, 990, 10));
  EXPECT_FALSE(locks.refuses(SimMediaAccess::Read, 2000, 8));
  // Block 1500 is inside the first range, but that range locks reads only, so a write passes.
  EXPECT_FALSE(locks.refuses(SimMediaAccess::Write, 1500, 1));
  EXPECT_TRUE(locks.refuses(SimMediaAccess::Write, 5009, 1));
  EXPECT_TRUE(locks.anyLocked());
  // set() replaces the earlier ranges instead of adding to them, and a range with both flags off
  // does not count as locked.
  locks.set({{0, 100, false, false}});
  EXPECT_FALSE(locks.anyLocked());
}

TEST(SimMedia, EraseBlocksKeepsTheRest) {
  SimMedia media(512, 100);
  Bytes a(512, 0xAA), b(512, 0xBB), out(512);
  ASSERT_TRUE(media.write(10, 1, a));
  ASSERT_TRUE(media.write(20, 1, b));
  // Blocks 5 to 14 are erased: block 10 loses its data, while block 20 lies outside and must keep
  // its own.
  media.eraseBlocks(5, 10, 0x01020304);
  ASSERT_TRUE(media.read(10, 1, out));
  // The pattern is laid down low byte first, so 0x01020304 starts with 0x04.
  EXPECT_EQ(out[0], 0x04) << "the erased range reads as its pattern";
  ASSERT_TRUE(media.read(20, 1, out));
  EXPECT_EQ(out, b);
  // Block 30 was neither written nor erased and reads as zeros, so the pattern has not leaked past
  // its range.
  ASSERT_TRUE(media.read(30, 1, out));
  EXPECT_EQ(out[0], 0x00);
  ASSERT_TRUE(media.write(10, 1, a));
  ASSERT_TRUE(media.read(10, 1, out));
  EXPECT_EQ(out, a) << "written again after the erase";
  // Block 12 was in the erased range and has not been written since, so a pattern left over from
  // the range erase would show up there.
  media.erase(0);
  ASSERT_TRUE(media.read(12, 1, out));
  EXPECT_EQ(out[0], 0x00) << "a whole erase forgets the range's pattern";
}

namespace {

// A session on the Enterprise Locking SP that has proven these authorities.
SimTperSession enterpriseSession(std::vector<uint64_t> proven, bool write = true) {
  SimTperSession session;
  session.sp = SimTcgUid::kEnterpriseLockingSp;
  session.write = write;
  // Anybody comes first in each session and the proven authorities follow, so an empty list means
  // a session that has proven nothing.
  session.authorities = {SimTcgUid::kAnybody};
  session.authorities.insert(session.authorities.end(), proven.begin(), proven.end());
  return session;
}

// Builds an already decoded call, so these tests reach the table methods without tokens, packets
// or a drive.
SimTcgCall enterpriseCall(uint64_t invoking, uint64_t method, std::vector<SimTcgValue> params) {
  SimTcgCall call;
  call.invokingUid = invoking;
  call.methodUid = method;
  call.params = std::move(params);
  return call;
}

// Enterprise cells are named by the column's text, not by a column number.
SimTcgValue cell(std::string_view name, SimTcgValue value) { return SimTcgValue::named(SimTcgValue::text(name), value); }

// ESet [[], [[cells]]].
SimTperConfig enterpriseConfig(uint32_t dataStoreSize = 0) {
  SimTperConfig config;
  config.ssc = SimTcgSsc::Enterprise;
  config.dataStoreSize = dataStoreSize;
  return config;
}

// The first parameter is where a byte table's startRow would go, and it stays empty for a band.
// The second wraps the cells twice, a list of rows holding one list of cells.
SimTcgCall bandSet(uint64_t band, std::vector<SimTcgValue> cells) {
  return enterpriseCall(band, SimTcgMethodUid::kEnterpriseSet,
                        {SimTcgValue::list({}), SimTcgValue::list({SimTcgValue::list(std::move(cells))})});
}

// Band n and BandMaster n are both counted up from number 0, so kBand1 belongs to kBandMaster1,
// and kBandMaster2 serves as the stranger.
constexpr uint64_t kBand1 = SimTcgUid::kGlobalRange + 1, kBandMaster1 = SimTcgUid::kBandMaster0 + 1,
                   kBandMaster2 = SimTcgUid::kBandMaster0 + 2;

}  // namespace

TEST(SimEnterpriseBands, EachBandBelongsToItsBandMaster) {
  SimTper tper(enterpriseConfig());
  SimTcgCall set = bandSet(kBand1, {cell("ReadLocked", SimTcgValue::uint(1))});
  SimTcgCall get = enterpriseCall(kBand1, SimTcgMethodUid::kEnterpriseGet, {SimTcgValue::list({})});
  struct Case {
    const char* name;
    SimTperSession session;
    uint8_t status;
  } cases[] = {
      {"another band's BandMaster", enterpriseSession({kBandMaster2}), kTcgNotAuthorized},
      {"EraseMaster", enterpriseSession({SimTcgUid::kEraseMaster}), kTcgNotAuthorized},
      {"Anybody", enterpriseSession({}), kTcgNotAuthorized},
      {"its own BandMaster", enterpriseSession({kBandMaster1}), kTcgSuccess},
  };
  // Get and Set must agree for each authority. The sessions share one TPer, and the rightful owner
  // comes last, so the lock checked after the loop comes from the only Set that was let through.
  for (Case& c : cases) {
    EXPECT_EQ(simTperGet(tper, &c.session, get).status, c.status) << c.name;
    EXPECT_EQ(simTperSet(tper, &c.session, set).status, c.status) << c.name;
  }
  EXPECT_TRUE(tper.locking().ranges[1].readLocked);

  // The reply of the Enterprise forms: Set [1]; Get the row a list deeper.
  SimTperSession own = enterpriseSession({kBandMaster1});
  SimTcgReply reply = simTperSet(tper, &own, bandSet(kBand1, {cell("RangeLength", SimTcgValue::uint(8))}));
  // The body is a list holding the single value 1: start list, tiny atom 1, end list.
  EXPECT_EQ(reply.body, (Bytes{0xF0, 0x01, 0xF1}));
  // Naming the same column as start and end narrows the row to that one cell, which must show the
  // 8 just written.
  reply = simTperGet(tper, &own,
                     enterpriseCall(kBand1, SimTcgMethodUid::kEnterpriseGet,
                                    {SimTcgValue::list({cell("startColumn", SimTcgValue::text("RangeLength")),
                                                        cell("endColumn", SimTcgValue::text("RangeLength"))})}));
  SimTcgWriter w;
  w.value(SimTcgValue::list({SimTcgValue::list({SimTcgValue::list({cell("RangeLength", SimTcgValue::uint(8))})})}));
  EXPECT_EQ(reply.body, w.data());
  // The band's owner sends this, so the refusal is about the unknown column and not about access.
  EXPECT_EQ(simTperSet(tper, &own, bandSet(kBand1, {cell("Colour", SimTcgValue::uint(1))})).status,
            kTcgInvalidParameter);
}

TEST(SimEnterpriseBands, EraseAndDataStoreAccess) {
  // A DataStore of 64 bytes has rows 0 to 63, and the rows used below sit at that edge.
  SimTper tper(enterpriseConfig(64));
  SimTcgCall erase = enterpriseCall(kBand1, SimTcgMethodUid::kErase, {});
  SimTperSession bandMaster = enterpriseSession({kBandMaster1}), eraseMaster = enterpriseSession({SimTcgUid::kEraseMaster}),
                 readOnly = enterpriseSession({SimTcgUid::kEraseMaster}, false), anybody = enterpriseSession({});
  // Owning the band is not enough to erase it. EraseMaster may, but only in a write session: the
  // read-only one gets the same status as a wrong authority.
  EXPECT_EQ(simErase(tper, &bandMaster, erase).status, kTcgNotAuthorized);
  EXPECT_EQ(simErase(tper, &readOnly, erase).status, kTcgNotAuthorized);
  SimTcgReply erased = simErase(tper, &eraseMaster, erase);
  EXPECT_EQ(erased.status, kTcgSuccess);
  EXPECT_EQ(erased.body, (Bytes{0xF0, 0xF1}));

  const uint64_t table = SimTcgUid::kEnterpriseDataStore;
  // Two bytes from row 62 fill rows 62 and 63, the last ones that exist.
  SimTcgCall set = enterpriseCall(
      table, SimTcgMethodUid::kEnterpriseSet,
      {SimTcgValue::list({cell("startRow", SimTcgValue::uint(62))}), SimTcgValue::bytesOf({7, 8})});
  EXPECT_EQ(simTperSet(tper, &anybody, set).status, kTcgNotAuthorized);
  EXPECT_EQ(simTperSet(tper, &bandMaster, set).status, kTcgSuccess);
  SimTcgCall tooFar = set;
  // From row 63 the same two bytes would need row 64, one past the end.
  tooFar.params[0] = SimTcgValue::list({cell("startRow", SimTcgValue::uint(63))});
  EXPECT_EQ(simTperSet(tper, &eraseMaster, tooFar).status, kTcgInvalidParameter);
  // Anybody may read what it could not write. Rows 61 to 63 include both ends, hence a three-byte
  // atom (0xA3): an untouched 0, then 7 and 8. Row 63 still holding 8 also shows that the refused
  // write stored nothing.
  SimTcgReply read = simTperGet(
      tper, &anybody,
      enterpriseCall(table, SimTcgMethodUid::kEnterpriseGet,
                     {SimTcgValue::list({cell("startRow", SimTcgValue::uint(61)), cell("endRow", SimTcgValue::uint(63))})}));
  ASSERT_EQ(read.status, kTcgSuccess);
  EXPECT_EQ(read.body, (Bytes{0xF0, 0xA3, 0, 7, 8, 0xF1}));
}

TEST(SimEnterpriseBands, EachAuthorityLooksAfterItsOwnPin) {
  SimTper tper(enterpriseConfig());
  // The PIN row that goes with kBandMaster1; the last check finds the new PIN at that authority.
  const uint64_t cpin1 = 0x0000000B00008002;
  SimTcgCall setPin = enterpriseCall(
      cpin1, SimTcgMethodUid::kEnterpriseSet,
      {SimTcgValue::list({}), SimTcgValue::list({SimTcgValue::list({cell("PIN", SimTcgValue::text("new"))})})});
  SimTcgCall getTries = enterpriseCall(cpin1, SimTcgMethodUid::kEnterpriseGet,
                                       {SimTcgValue::list({cell("startColumn", SimTcgValue::text("Tries")),
                                                           cell("endColumn", SimTcgValue::text("Tries"))})});
  SimTperSession other = enterpriseSession({kBandMaster2}), own = enterpriseSession({kBandMaster1});
  EXPECT_EQ(simTperSet(tper, &other, setPin).status, kTcgNotAuthorized);
  EXPECT_EQ(simTperGet(tper, &other, getTries).status, kTcgNotAuthorized);

  SimTperSp& locking = *tper.sp(SimTcgUid::kEnterpriseLockingSp);
  // One wrong PIN has to come before the Get below, which expects Tries to be 1.
  EXPECT_EQ(tper.prove(locking, kBandMaster1, Bytes{'x'}), kTcgNotAuthorized);
  SimTcgReply tries = simTperGet(tper, &own, getTries);
  SimTcgWriter w;
  // The expected body comes from the TPer's own writer, so this compares nesting and value; the
  // writer's bytes are checked against literal ones in the token tests.
  w.value(SimTcgValue::list({SimTcgValue::list({SimTcgValue::list({cell("Tries", SimTcgValue::uint(1))})})}));
  EXPECT_EQ(tries.body, w.data());
  ASSERT_EQ(simTperSet(tper, &own, setPin).status, kTcgSuccess);
  EXPECT_EQ(locking.authority(kBandMaster1)->pin, (Bytes{'n', 'e', 'w'}));
}
