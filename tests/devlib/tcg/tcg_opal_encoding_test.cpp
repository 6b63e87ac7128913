// What the Opal device writes on the wire for authority numbers, access
// lists and range operations, and how it reads range replies, against a
// drive answered from a script (an Opal V1 drive: 1023 Admins and Users).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "devlib/tcg/qorlib_tcg_dev.h"
#include "sim/sim_tper_locking.h"
#include "testutil/log_capture.h"
#include "testutil/status_expect.h"
#include "testutil/tcg_fixtures.h"

#define QOR_STATUS_UNIT "qorlib_tcgdev"

using namespace DezozuDevlib;
using qortest::libCode;
using QorTest::CannedTcg;
using QorTest::cat;
using QorTest::holds;
using QorTest::uidAtom;
using QorTest::discoveryBytes;
using QorTest::lockingDesc;
using QorTest::sscDesc;

namespace {

using Bytes = std::vector<uint8_t>;

// The flag byte 0x0B has bits that kNotActive's 0x01 lacks. With the latter, the range operations
// stop before anything is sent.
const Bytes kOpal1 = discoveryBytes({lockingDesc(0x0B), sscDesc(0x0200, 0x07FE)});
const Bytes kNotActive = discoveryBytes({lockingDesc(0x01), sscDesc(0x0200, 0x07FE)});
// Ends a method reply: End of Data, then the status list of three values, where a first value of 0
// is success.
const Bytes kStatusOk = {0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
// A successful reply with no results, which is all a Set or GenKey gives back.
const Bytes kEmptyResult = {0xF0, 0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
// The bare 8 bytes of the method UID, without the 0xA8 atom header, so a search finds them however
// the call around them is built.
const Bytes kGenKey = {0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x10};

// One authority of a BooleanExpr, and the OR after it.
Bytes ref(uint64_t authority) { return cat({{0xF2, 0xA4, 0x00, 0x00, 0x0C, 0x05}, uidAtom(authority), {0xF3}}); }
// A named value like the one ref() builds, but with another 4-byte type name. The expression is
// postfix: the operands come first, then the operator.
const Bytes kOr = {0xF2, 0xA4, 0x00, 0x00, 0x04, 0x0E, 0x01, 0xF3};
// The number of a user is or-ed into the low bits: kUser | 3 is 0x0000000900030003.
constexpr uint64_t kAdmin1 = 0x0000000900010001, kUser = 0x0000000900030000;


}  // namespace

// ---- Authority numbers ----

TEST(TcgOpalNumbers, AdminNumberFormsItsRows) {
  // sessionReply() scripts a whole session around one method reply, so sent[0] is StartSession,
  // sent[1] the method call and sent[2] the End of Session.
  CannedTcg d(kOpal1);
  d.sessionReply(kEmptyResult);
  // 258 is 0x0102 and needs both low bytes of the UID. A number cut to one byte would address
  // Admin2 instead.
  ASSERT_EQ(d.tcg->setAuthorityPassword(TCG_AUTH_ADMIN, 258, "new", "cur"), 0);
  ASSERT_EQ(d.drive.sent.size(), 3u);
  EXPECT_TRUE(holds(d.drive.sent[0], uidAtom(0x0000000900010102))) << "session as Admin258";
  EXPECT_TRUE(holds(d.drive.sent[1], uidAtom(0x0000000B00010102))) << "C_PIN_Admin258";
  // Column 3 of the C_PIN row takes the new PIN, as a 3-byte atom.
  EXPECT_TRUE(holds(d.drive.sent[1], {0xF2, 0x03, 0xA3, 'n', 'e', 'w', 0xF3}));
}

// The bounds on both sides: 0 is below the first Admin or User, 1024 is one above the last, and
// SID takes no number but 0.
TEST(TcgOpalNumbers, OutOfRangeNumbersAreRefused) {
  struct Case {
    const char* name;
    _QorTcgAuthorityType type;
    uint16_t number;
    int code;
    // Null where only the status code is checked, not the log text.
    const char* message;
  } cases[] = {
      {"Admin 0", TCG_AUTH_ADMIN, 0, 35, "Error: Admin number (0) is out of range [1,1023]\n"},
      {"User 1024", TCG_AUTH_USER, 1024, 35, "Error: User number (1024) is out of range [1,1023]\n"},
      {"SID", TCG_AUTH_SID, 1, 35, nullptr},
  };
  for (const Case& c : cases) {
    CannedTcg d(kOpal1);
    QorTest::LogCapture log;
    EXPECT_EQ(libCode(d.tcg->setAuthorityPassword(c.type, c.number, "new", "cur")), c.code) << c.name;
    if (c.message) {
      EXPECT_TRUE(log.contains(c.message)) << c.name << ": " << log.text();
    }
    // The number is checked before a session is opened, so a refusal costs no traffic and leaves
    // no session behind.
    EXPECT_TRUE(d.drive.sent.empty()) << c.name;
  }
  CannedTcg d(kOpal1);
  EXPECT_EQ(libCode(d.tcg->activateUser("pw", 0, true)), 35);
  EXPECT_EQ(libCode(d.tcg->authenticateTest(TCG_AUTH_USER, 0, "pw")), 35);
  EXPECT_TRUE(d.drive.sent.empty());
}

TEST(TcgOpalNumbers, DataStoreAccessList) {
  CannedTcg d(kOpal1);
  d.sessionReply(kEmptyResult);
  // Number 0 stands for Admin1 in this list and 3 for User3, so the expression is Admin1, User3,
  // OR. The empty set list, not forced, causes no second Set.
  std::vector<_QorTcgUserAcs> get = {{0, 0}, {3, 0}}, set;
  ASSERT_EQ(d.tcg->setDataStoreAcs(get, set, false, false, "pw"), 0);
  ASSERT_EQ(d.drive.sent.size(), 3u) << "one Set: ACE_DataStore_Get_All";
  EXPECT_TRUE(holds(d.drive.sent[1], uidAtom(0x000000080003FC00)));
  EXPECT_TRUE(holds(d.drive.sent[1], cat({{0xF2, 0x03, 0xF0}, ref(kAdmin1), ref(kUser | 3), kOr, {0xF1, 0xF3}})));

  CannedTcg bad(kOpal1);
  bad.reply(QorTest::syncSession());
  bad.reply({0xFA});
  // User 1 is valid and 2000 is above 1023. The list is checked inside the session, so the refusal
  // has to close it again, and no part of the list may reach the drive.
  get = {{1, 0}, {2000, 0}};
  EXPECT_EQ(libCode(bad.tcg->setDataStoreAcs(get, set, false, false, "pw")), 35);
  ASSERT_EQ(bad.drive.sent.size(), 2u) << "the session opened and closed, no Set";
  EXPECT_FALSE(bad.sentAny(uidAtom(0x000000080003FC00)));

  CannedTcg forced(kOpal1);
  forced.sessionReply(kEmptyResult);
  get.clear();
  // The first flag makes an empty read list count: the ACE is then written with an empty
  // expression. The write list is just as empty but not forced, and is left alone.
  ASSERT_EQ(forced.tcg->setDataStoreAcs(get, set, true, false, "pw"), 0);
  EXPECT_TRUE(holds(forced.drive.sent[1], cat({uidAtom(0x000000080003FC00)})));
  EXPECT_TRUE(holds(forced.drive.sent[1], {0xF2, 0x03, 0xF0, 0xF1, 0xF3})) << "an empty expression";
}

// ---- Ranges ----

TEST(TcgOpalRanges, Payloads) {
  // Each case runs one operation and looks for byte strings in its method call. A present string
  // from 0xF0 to 0xF1 is the whole value list, so it also rules out extra columns. The drive gets
  // a start and a length, not an end: 1000 to 1999 is a length of 1000, 0x03E8, and 0 to 9 is
  // 0x0A.
  struct Case {
    const char* name;
    std::function<qor_status_t(QorTcgDev&)> run;
    std::vector<Bytes> present;
    std::vector<Bytes> absent;
  } cases[] = {
      {"range 0 sends only the enables",
       [](QorTcgDev& t) { return t.initLockingRange(0, 5, 10, "pw", false, true, false); },
       {cat({uidAtom(0x0000080200000001)}), {0xF0, 0xF2, 0x05, 0x01, 0xF3, 0xF2, 0x06, 0x00, 0xF3, 0xF1}},
       {{0xF2, 0x03}, {0xF2, 0x04}}},
      {"range 5 over 1000-1999: short atoms of 2 bytes",
       [](QorTcgDev& t) { return t.initLockingRange(5, 1000, 1999, "pw", false, true, true); },
       {uidAtom(0x0000080200030005),
        {0xF0, 0xF2, 0x03, 0x82, 0x03, 0xE8, 0xF3, 0xF2, 0x04, 0x82, 0x03, 0xE8, 0xF3, 0xF2, 0x05, 0x01, 0xF3, 0xF2,
         0x06, 0x01, 0xF3, 0xF1}},
       {}},
      {"small values stay short atoms",
       [](QorTcgDev& t) { return t.initLockingRange(2, 0, 9, "pw", false, false, false); },
       {{0xF2, 0x03, 0x81, 0x00, 0xF3, 0xF2, 0x04, 0x81, 0x0A, 0xF3}},
       {}},
      {"lock list in order; LockOnReset off is the empty set",
       [](QorTcgDev& t) {
         // Type 7 is no lock type the device knows and is passed over: the expected bytes go
         // straight from column 7 for the read lock to column 9. Column 9 takes a list of reset
         // types, so off is F0 F1 and not a 0.
         std::vector<_QorTcgLockAcs> l = {{TCG_LOCK_READ, true}, {7, true}, {TCG_LOCK_ON_RESET, false}};
         return t.setRangeLock(1, l, "pw", 0);
       },
       {{0xF0, 0xF2, 0x07, 0x01, 0xF3, 0xF2, 0x09, 0xF0, 0xF1, 0xF3, 0xF1}},
       {}},
      {"LockOnReset on is the power cycle",
       [](QorTcgDev& t) {
         // On is the list holding the one value 0. The columns follow the caller's order, so
         // column 9 comes before column 8 here.
         std::vector<_QorTcgLockAcs> l = {{TCG_LOCK_ON_RESET, true}, {TCG_LOCK_WRITE, false}};
         return t.setRangeLock(1, l, "pw", 0);
       },
       {{0xF0, 0xF2, 0x09, 0xF0, 0x00, 0xF1, 0xF3, 0xF2, 0x08, 0x00, 0xF3, 0xF1}},
       {}},
      {"WrLocked ACE of range 300",
       [](QorTcgDev& t) {
         // 300 is 0x012C, added to the write base 0x3E800 to give 0x3E92C. Added to the read base
         // it would be 0x3E12C, which must not appear. The number crosses a byte, so or-ing or
         // cutting it wrongly would show.
         std::vector<_QorTcgUserAcs> none, w = {{1, 0}};
         return t.setLockingRangeAccess(300, none, w, "pw");
       },
       {uidAtom(0x000000080003E92C), cat({{0xF2, 0x03, 0xF0}, ref(kUser | 1), {0xF1, 0xF3}})},
       {uidAtom(0x000000080003E12C)}},
      {"read list [0, 2, 3]",
       [](QorTcgDev& t) {
         // Unlike in the DataStore list, number 0 adds no operand here: only User2 and User3
         // remain, joined by one OR.
         std::vector<_QorTcgUserAcs> r = {{0, 0}, {2, 0}, {3, 0}}, none;
         return t.setLockingRangeAccess(1, r, none, "pw");
       },
       {uidAtom(0x000000080003E001), cat({{0xF2, 0x03, 0xF0}, ref(kUser | 2), ref(kUser | 3), kOr, {0xF1, 0xF3}})},
       {}},
      {"a revoke gives the lock states to Admin1",
       [](QorTcgDev& t) { return t.revokeLockingRangeAccess(1, true, false, "pw"); },
       {uidAtom(0x000000080003E001), cat({{0xF2, 0x03, 0xF0}, ref(kAdmin1), {0xF1, 0xF3}})},
       {uidAtom(0x000000080003E801)}},
  };
  for (const Case& c : cases) {
    // A fresh drive for each case, so sent[1] is that case's call and no reply is left over from
    // the one before.
    CannedTcg d(kOpal1);
    d.sessionReply(kEmptyResult);
    EXPECT_EQ(c.run(*d.tcg), 0) << c.name;
    // An ASSERT, because sent[1] below exists only if the session really was opened and used.
    ASSERT_EQ(d.drive.sent.size(), 3u) << c.name << ": one method call";
    for (const Bytes& b : c.present) EXPECT_TRUE(holds(d.drive.sent[1], b)) << c.name;
    for (const Bytes& b : c.absent) EXPECT_FALSE(holds(d.drive.sent[1], b)) << c.name;
  }
}

TEST(TcgOpalRanges, Refusals) {
  CannedTcg d(kOpal1);
  // Only the replies for opening and closing are scripted, since the range number is refused
  // inside the session, before a Set.
  d.reply(QorTest::syncSession());
  d.reply({0xFA});
  EXPECT_EQ(libCode(d.tcg->initLockingRange(1024, 0, 9, "pw", false, true, true)), 35);
  ASSERT_EQ(d.drive.sent.size(), 2u) << "StartSession and End of Session only";

  CannedTcg off(kNotActive);
  std::vector<_QorTcgLockAcs> lock = {{TCG_LOCK_READ, true}};
  std::vector<_QorDataItem> items;
  // 194 comes from the discovery data alone: no reply is scripted for this drive and nothing may
  // be sent to it.
  EXPECT_EQ(libCode(off.tcg->setRangeLock(1, lock, "pw", 0)), 194);
  EXPECT_EQ(libCode(off.tcg->getLockingRangeProps(1, items, "pw")), 194);
  EXPECT_EQ(libCode(off.tcg->eraseLockingRange(1, "pw")), 194);
  EXPECT_TRUE(off.drive.sent.empty());
}

TEST(TcgOpalRanges, ActiveKeyMustBeAUid) {
  // The Get answers column 0x0A with a 4-byte atom where a UID has 8 bytes. The erase must stop
  // with 186 before GenKey, as it would otherwise be invoked on a malformed key.
  CannedTcg d(kOpal1);
  d.sessionReply(cat({{0xF0, 0xF0, 0xF2, 0x0A, 0xA4, 1, 2, 3, 4, 0xF3, 0xF1, 0xF1}, kStatusOk}));
  EXPECT_EQ(libCode(d.tcg->eraseLockingRange(1, "pw")), 186);
  EXPECT_FALSE(d.sentAny(kGenKey));

  // An erase takes two calls in one session, the Get of the active key and then GenKey, so the
  // replies are queued one by one and GenKey is sent[2].
  CannedTcg good(kOpal1);
  good.reply(QorTest::syncSession());
  good.reply(cat({{0xF0, 0xF0, 0xF2, 0x0A}, uidAtom(0x0000080600030001), {0xF3, 0xF1, 0xF1}, kStatusOk}));
  good.reply(kEmptyResult);
  good.reply({0xFA});
  ASSERT_EQ(good.tcg->eraseLockingRange(1, "pw"), 0);
  // The UID from the reply is the object GenKey is invoked on, followed by an empty parameter
  // list.
  EXPECT_TRUE(holds(good.drive.sent[2], cat({uidAtom(0x0000080600030001), {0xA8}, kGenKey, {0xF0, 0xF1}})));
}

// The reply to the Get of RangeStart..WriteLocked; the TPer keeps the
// other columns, each asked alone, to itself (NOT_AUTHORIZED), which the
// library passes over.
TEST(TcgOpalRanges, PropertyReplies) {
  const Bytes start = {0xF0, 0xF0};
  const Bytes end = cat({{0xF1, 0xF1}, kStatusOk});
  const Bytes refused = {0xF0, 0xF1, 0xF9, 0xF0, 0x01, 0x00, 0x00, 0xF1};
  // Replies are used up in the order of the requests, so this mirrors the library's sequence:
  // three columns asked alone, the block, two more columns alone, then the end of the session. A
  // change in the order or number of those Gets needs a change here.
  auto rangeSession = [&](CannedTcg& d, const Bytes& block) {
    d.reply(QorTest::syncSession());
    for (int i = 0; i < 3; ++i) d.reply(refused);
    d.reply(block);
    for (int i = 0; i < 2; ++i) d.reply(refused);
    d.reply({0xFA});
  };
  // items is the number of properties collected, on failure too: in "column 11" RangeStart is read
  // as 5 before the unknown column gives 186, so one item stays. lastValue is the value of the
  // last item, 0 for a text such as Name.
  struct Case {
    const char* name;
    Bytes cells;
    int code;
    size_t items;
    uint64_t lastValue;
  } cases[] = {
      {"LockOnReset [0]", {0xF2, 0x09, 0xF0, 0x00, 0xF1, 0xF3}, 0, 1, 1},
      {"LockOnReset []", {0xF2, 0x09, 0xF0, 0xF1, 0xF3}, 0, 1, 0},
      {"LockOnReset [0, 3]", {0xF2, 0x09, 0xF0, 0x00, 0x03, 0xF1, 0xF3}, 0, 1, 1},
      {"LockOnReset not a list", {0xF2, 0x09, 0x01, 0xF3}, 186, 0, 0},
      {"column 11", {0xF2, 0x03, 0x05, 0xF3, 0xF2, 0x0B, 0x01, 0xF3}, 186, 1, 5},
      {"RangeStart as bytes", {0xF2, 0x03, 0xA1, 0x05, 0xF3}, 186, 0, 0},
      {"Name trimmed", {0xF2, 0x01, 0xA4, ' ', 'a', 'b', ' ', 0xF3}, 0, 1, 0},
  };
  for (const Case& c : cases) {
    CannedTcg d(kOpal1);
    rangeSession(d, cat({start, c.cells, end}));
    std::vector<_QorDataItem> items;
    EXPECT_EQ(libCode(d.tcg->getLockingRangeProps(1, items, "pw")), c.code) << c.name;
    // The size is settled first, because back() may not be called on an empty vector.
    ASSERT_EQ(items.size(), c.items) << c.name;
    if (!items.empty()) {
      EXPECT_EQ(items.back().value, c.lastValue) << c.name;
    }
  }
  CannedTcg d(kOpal1);
  rangeSession(d, cat({start, {0xF2, 0x01, 0xA4, ' ', 'a', 'b', ' ', 0xF3}, end}));
  std::vector<_QorDataItem> items;
  ASSERT_EQ(d.tcg->getLockingRangeProps(1, items, "pw"), 0);
  // The table above compares only numbers, so the trimmed text itself is checked here: the blanks
  // on both sides are gone.
  EXPECT_EQ(items.at(0).text, "ab");
  // The block the row must give may not be refused.
  CannedTcg strict(kOpal1);
  rangeSession(strict, refused);
  EXPECT_EQ(libCode(strict.tcg->getLockingRangeProps(1, items, "pw")), 186);
}
