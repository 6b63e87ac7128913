// What the Enterprise device writes on the wire (numbered UIDs, the
// Enterprise Get and Set forms, band payloads, the DataStore) and how it
// reads replies, against a drive answered from a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "devlib/qorlib_logbuffer.h"
#include "devlib/tcg/qorlib_tcg_entdev.h"
#include "osl/osl_time.h"
#include "testutil/status_expect.h"
#include "testutil/tcg_fixtures.h"

// Each test builds a device from discovery bytes, queues the drive's replies in order, makes a
// call through d.tcg, and then checks the returned code and the messages collected in
// d.drive.sent. A proven session with one method sends four messages: sent[0] StartSession,
// sent[1] Authenticate, sent[2] the method, sent[3] End of Session. The indices in the checks rest
// on that order; an anonymous session has no Authenticate, so its later messages move up by one.
// Expected payloads are spelled as token bytes and searched for inside a message, so a check may
// cover just the part that matters to it.
#define QOR_STATUS_UNIT "qorlib_tcgdev"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibTcg;
using qortest::libCode;
using QorTest::CannedTcg;
using QorTest::cat;
using QorTest::holds;
using QorTest::uidAtom;
using QorTest::discoveryBytes;
using QorTest::featureDesc;
using QorTest::lockingDesc;
using QorTest::sscDesc;

namespace {

using Bytes = std::vector<uint8_t>;

// The two Locking descriptors differ in bit 1, the enabled bit: 0x0B has it set, 0x01 has just the
// supported bit. FromLevel0 ties them to states 11 and 8.
const Bytes kEnterprise = discoveryBytes({lockingDesc(0x0B), sscDesc(0x0100, 0x07FE)});
const Bytes kNotEnabled = discoveryBytes({lockingDesc(0x01), sscDesc(0x0100, 0x07FE)});
const Bytes kNoLocking = discoveryBytes({sscDesc(0x0100, 0x07FE)});
// Tokens used throughout: F0 and F1 open and close a list, F2 and F3 a name-value pair, F8 is
// Call, F9 End of Data, FA End of Session. A method reply is its result list, then F9, then a
// status list whose first number is 0 for success.
const Bytes kStatusOk = {0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
const Bytes kTrue = {0xF0, 0x01, 0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
// Differs from kTrue and kFalse in that the result list holds nothing at all. Set accepts this
// form, and Erase accepts no other of the two success forms.
const Bytes kEmptyResult = {0xF0, 0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
const Bytes kFalse = {0xF0, 0x00, 0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
// Method UIDs are kept as whole atoms: A8 announces a byte string of 8 bytes, and the UID follows.
// They can be joined into a payload without further encoding.
const Bytes kESet = {0xA8, 0, 0, 0, 6, 0, 0, 0, 7};
const Bytes kEGet = {0xA8, 0, 0, 0, 6, 0, 0, 0, 6};
const Bytes kErase = {0xA8, 0, 0, 0, 6, 0, 0, 8, 3};
const Bytes kEAuthenticate = {0xA8, 0, 0, 0, 6, 0, 0, 0, 0x0C};
// Plain numbers, unlike the method constants above, so they must go through uidAtom before they
// are compared with sent bytes.
const uint64_t kEraseMaster = 0x0000000900008401, kSid = 0x0000000900000006;

// Start Name and the name's byte string (short up to 15 bytes, then medium).
Bytes sn(const std::string& name) {
  // "ReadLockEnabled" has 15 characters and starts F2 AF; "WriteLockEnabled" has 16 and starts F2
  // D0 10. The medium form here writes a single length byte, so names must stay below 256 bytes.
  // The End Name token is left to the caller, after the value.
  Bytes head = name.size() < 16 ? Bytes{0xF2, uint8_t(0xA0 | name.size())} : Bytes{0xF2, 0xD0, uint8_t(name.size())};
  return cat({head, Bytes(name.begin(), name.end())});
}

// A session with a proof: SyncSession, Authenticate's true, the method's
// reply, End of Session.
void provenSession(CannedTcg& d, const Bytes& reply) {
  // The order must match the device's calls, because a reply is handed out for whichever message
  // comes next. Call this once per session: a method that opens two sessions needs it twice, as
  // ResetAndDeinit does.
  d.reply(QorTest::syncSession());
  d.reply(kTrue);
  d.reply(reply);
  d.reply({0xFA});
}

// Swaps in a sleeper that returns at once and puts the former one back when the scope ends, even
// when an ASSERT leaves the test early. Declare it before the calls it is meant to cover.
struct NoWait {
  NoWait() { previous = osl_clib_set_sleeper([](unsigned) {}); }
  ~NoWait() { osl_clib_set_sleeper(previous); }
  osl_sleeper_t previous;
};

// The protected members, for the UID table.
struct UidProbe : QorTcgEnterpriseDev {
  using QorTcgEnterpriseDev::getBandUid;
  using QorTcgEnterpriseDev::getCPinUid;
  using QorTcgEnterpriseDev::getLockingRangeUid;
};

}  // namespace

// ---- Numbered UIDs ----

TEST(TcgEnterpriseNumbers, UidsAreTheBasePlusTheNumber) {
  // The number is added to the whole UID, not to its last byte, so a carry must work: 300 is
  // 0x12C, and 0x8001 + 0x12C = 0x812D. The largest number taken, 1023, gives 0x8400.
  struct Case {
    const char* name;
    // The members are the device's own; the probe only names them.
    qor_status_t (QorTcgEnterpriseDev::*form)(uint16_t, QorBuffer&);
    uint16_t n;
    uint64_t expected;
  } cases[] = {
      {"BandMaster 0", &UidProbe::getBandUid, 0, 0x0000000900008001},
      {"BandMaster 255", &UidProbe::getBandUid, 255, 0x0000000900008100},
      {"BandMaster 300", &UidProbe::getBandUid, 300, 0x000000090000812D},
      {"BandMaster 1023", &UidProbe::getBandUid, 1023, 0x0000000900008400},
      {"C_PIN_BandMaster 0", &UidProbe::getCPinUid, 0, 0x0000000B00008001},
      {"C_PIN_BandMaster 1", &UidProbe::getCPinUid, 1, 0x0000000B00008002},
      {"band 0", &UidProbe::getLockingRangeUid, 0, 0x0000080200000001},
      {"band 5", &UidProbe::getLockingRangeUid, 5, 0x0000080200000006},
  };
  CannedTcg d(kEnterprise);
  // A using-declaration does not change the class a member belongs to, so &UidProbe::getBandUid is
  // a pointer to a QorTcgEnterpriseDev member. It can be applied to the real device without any
  // UidProbe object.
  auto* probe = dynamic_cast<QorTcgEnterpriseDev*>(d.tcg.get());
  ASSERT_NE(probe, nullptr);
  for (const Case& c : cases) {
    QorBuffer out(8, QOR_BIG_ENDIAN);
    ASSERT_EQ((probe->*c.form)(c.n, out), 0) << c.name;
    const Bytes expected = uidAtom(c.expected);
    // The forms write the bare 8 bytes of the UID, while uidAtom puts a header byte in front,
    // hence the comparison from begin() + 1.
    EXPECT_EQ(Bytes(out.getBuffer(), out.getBuffer() + 8), Bytes(expected.begin() + 1, expected.end())) << c.name;
    // 1024 is the first number out of range. For a BandMaster the sum would be 0x8001 + 0x400 =
    // 0x8401, which is the UID of EraseMaster, so without the limit a band number could name
    // another authority.
    EXPECT_EQ(libCode((probe->*c.form)(1024, out)), 35) << c.name;
    // A buffer one byte short of a UID is refused with the same code as a bad number.
    QorBuffer shorter(7, QOR_BIG_ENDIAN);
    EXPECT_EQ(libCode((probe->*c.form)(c.n, shorter)), 35) << c.name;
  }
}

TEST(TcgEnterpriseNumbers, BandMaster1024IsRefusedButOpensAnAnonymousDataStoreRead) {
  CannedTcg d(kEnterprise);
  // Here 1024 is an ordinary argument and gets the range error before any session is opened.
  EXPECT_EQ(libCode(d.tcg->setAuthorityPassword(TCG_AUTH_BANDMASTER, 1024, "new", "cur")), 35);
  EXPECT_TRUE(d.drive.sent.empty());

  // A DataStore read opens its session as number 1024: no authority.
  NoWait noWait;
  CannedTcg r(kEnterprise);
  // No reply is queued for an Authenticate. If the device sent one, it would receive the Rows
  // reply in its place and the count of four messages would no longer hold.
  r.reply(QorTest::syncSession());
  r.reply(QorTest::dataStoreRows(true, 1024));
  r.reply(cat({{0xF0, 0xA2, 'h', 'i', 0xF1}, kStatusOk}));
  r.reply({0xFA});
  QorLogBuffer out;
  // The number 7 and the password are given on purpose, to show that the read leaves them out of
  // StartSession. BandMaster7 would be 0x8001 + 7 = 0x8008.
  ASSERT_EQ(r.tcg->readDataStoreTable(out, 0, 2, 7, "secret"), 0);
  ASSERT_EQ(r.drive.sent.size(), 4u) << "StartSession, the table's Rows, Get, End of Session: no Authenticate";
  EXPECT_FALSE(holds(r.drive.sent[0], {'s', 'e', 'c', 'r', 'e', 't'}));
  EXPECT_FALSE(holds(r.drive.sent[0], uidAtom(0x0000000900008008))) << "not BandMaster7";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.getBuffer()), out.getLength()), "hi");
}

// ---- Passwords ----

TEST(TcgEnterprisePasswords, BandMasterAndEraseMasterPins) {
  struct Case {
    const char* name;
    _QorTcgAuthorityType type;
    uint16_t number;
    uint64_t authority, pinRow;
  } cases[] = {
      {"BandMaster 1", TCG_AUTH_BANDMASTER, 1, 0x0000000900008002, 0x0000000B00008002},
      {"EraseMaster ignores the number", TCG_AUTH_ERASEMASTER, 977, kEraseMaster, 0x0000000B00008401},
  };
  for (const Case& c : cases) {
    CannedTcg d(kEnterprise);
    provenSession(d, kTrue);
    ASSERT_EQ(d.tcg->setAuthorityPassword(c.type, c.number, "new", "cur"), 0) << c.name;
    ASSERT_EQ(d.drive.sent.size(), 4u) << c.name;
    EXPECT_TRUE(holds(d.drive.sent[0], uidAtom(0x0000020500010001))) << c.name << ": Enterprise Locking SP";
    // The password travels in its own Authenticate call after the session is open, as the
    // Challenge argument checked next.
    EXPECT_FALSE(holds(d.drive.sent[0], {'c', 'u', 'r'})) << c.name << ": no proof in StartSession";
    EXPECT_TRUE(holds(d.drive.sent[1], cat({kEAuthenticate, {0xF0}, uidAtom(c.authority), sn("Challenge"),
                                             {0xA3, 'c', 'u', 'r', 0xF3, 0xF1}})))
        << c.name;
    // After the method UID, F0 opens the arguments, F0 F1 is an empty first argument, and F0 F0
    // opens the two lists around the column pairs. F3 ends the PIN pair, then the three F1 close
    // those two lists and the arguments.
    EXPECT_TRUE(holds(d.drive.sent[2], cat({{0xF8}, uidAtom(c.pinRow), kESet, {0xF0, 0xF0, 0xF1, 0xF0, 0xF0}, sn("PIN"),
                                             {0xA3, 'n', 'e', 'w', 0xF3, 0xF1, 0xF1, 0xF1, 0xF9}})))
        << c.name;
  }
}

// An Enterprise Set may answer with the boolean result or with an empty
// result list; an explicit false is a refusal.
TEST(TcgEnterprisePasswords, SidPinTakesTrueOrNoResult) {
  struct Case {
    const char* name;
    const Bytes& discovery;
    Bytes reply;
    int code;
  } cases[] = {
      {"SL 1 EL", kEnterprise, kTrue, 0},
      {"SL EL", kEnterprise, kEmptyResult, 0},
      {"SL 0 EL", kEnterprise, kFalse, 190},
      {"Locking supported, not enabled", kNotEnabled, kTrue, 0},
  };
  for (const Case& c : cases) {
    CannedTcg d(c.discovery);
    // The case's reply answers the Set. The proof before it succeeds in every case, so a code
    // other than 0 comes from the Set reply.
    provenSession(d, c.reply);
    EXPECT_EQ(libCode(d.tcg->setSidPassword("new", "cur")), c.code) << c.name;
    ASSERT_EQ(d.drive.sent.size(), 4u) << c.name;
    EXPECT_TRUE(holds(d.drive.sent[0], uidAtom(0x0000020500000001))) << c.name << ": Admin SP";
    EXPECT_TRUE(holds(d.drive.sent[1], cat({kEAuthenticate, {0xF0}, uidAtom(kSid), sn("Challenge")}))) << c.name;
    EXPECT_TRUE(holds(d.drive.sent[2], cat({uidAtom(0x0000000B00000001), kESet}))) << c.name;
  }
  // A wrong SID password: Authenticate says false, nothing is set.
  CannedTcg d(kEnterprise);
  // Three replies suffice: after a false from Authenticate the device skips the Set and goes
  // straight to End of Session. The code is 176, distinct from the 190 of a refused Set.
  d.reply(QorTest::syncSession());
  d.reply({0xF0, 0x00, 0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1});
  d.reply({0xFA});
  EXPECT_EQ(libCode(d.tcg->setSidPassword("new", "wrong")), 176);
  EXPECT_FALSE(d.sentAny(kESet));
  EXPECT_TRUE(holds(d.drive.sent.back(), {0xFA})) << "the session was ended";
}

TEST(TcgEnterprisePasswords, BandMasterPinTakesTrueOrNoResult) {
  // The first element names std::pair so that the element type of the list can be deduced; the
  // other braces then take that type. A false result gives 186 here, where setSidPassword turns
  // the same reply into 190.
  for (const auto& [reply, code] : {std::pair{kEmptyResult, 0}, {kTrue, 0}, {kFalse, 186}}) {
    CannedTcg d(kEnterprise);
    provenSession(d, reply);
    EXPECT_EQ(libCode(d.tcg->setAuthorityPassword(TCG_AUTH_BANDMASTER, 1, "new", "cur")), code);
  }
}

// ---- Locking SP state ----

TEST(TcgEnterpriseState, FromLevel0) {
  struct Case {
    const char* name;
    const Bytes& discovery;
    int code;
    uint32_t state;
  } cases[] = {
      {"enabled", kEnterprise, 0, 11},
      {"not enabled", kNotEnabled, 0, 8},
      {"no Locking feature: no state", kNoLocking, 83, 13},
  };
  for (const Case& c : cases) {
    CannedTcg d(c.discovery);
    // 13 is a marker that neither successful case expects. Finding it still there after code 83
    // shows that a failed read leaves no new state behind.
    _QorTcgLockSpState state = _QorTcgLockSpState(13);
    EXPECT_EQ(libCode(d.tcg->readLockingSpState("", state)), c.code) << c.name;
    EXPECT_EQ(uint32_t(state), c.state) << c.name;
    // No session is needed for the state: it comes from the discovery data the device was built
    // with.
    EXPECT_TRUE(d.drive.sent.empty()) << c.name;
  }
}

// Refused before anything reaches the drive.
TEST(TcgEnterpriseRefusals, NothingIsSent) {
  // Two codes are in play. 35 answers an argument out of range or an authority this call does not
  // take; 83 answers an operation the device does not offer or a drive without the Locking
  // feature. Admin and User therefore give 35 when setting a password but 83 when authenticating.
  struct Case {
    const char* name;
    const Bytes& discovery;
    std::function<qor_status_t(QorTcgDev&)> run;
    int code;
  } cases[] = {
      {"Admin", kEnterprise, [](QorTcgDev& t) { return t.setAuthorityPassword(TCG_AUTH_ADMIN, 1, "n", "c"); }, 35},
      {"User", kEnterprise, [](QorTcgDev& t) { return t.setAuthorityPassword(TCG_AUTH_USER, 1, "n", "c"); }, 35},
      {"authenticate Admin", kEnterprise, [](QorTcgDev& t) { return t.authenticateTest(TCG_AUTH_ADMIN, 1, "p"); },
       83},
      {"authenticate User", kEnterprise, [](QorTcgDev& t) { return t.authenticateTest(TCG_AUTH_USER, 1, "p"); }, 83},
      {"no Locking: SID PIN", kNoLocking, [](QorTcgDev& t) { return t.setSidPassword("n", "c"); }, 83},
      {"band 1024 init", kEnterprise,
       [](QorTcgDev& t) { return t.initLockingRange(1024, 0, 9, "pw", false, true, true); }, 35},
      {"band 1024 props", kEnterprise,
       [](QorTcgDev& t) {
         std::vector<_QorDataItem> items;
         return t.getLockingRangeProps(1024, items, "pw");
       },
       35},
      {"no Locking: band lock", kNoLocking,
       [](QorTcgDev& t) {
         std::vector<_QorTcgLockAcs> l;
         return t.setRangeLock(1, l, "pw", 0);
       },
       83},
      // What only Opal offers.
      {"revertLockSp", kEnterprise, [](QorTcgDev& t) { return t.revertLockSp("pw"); }, 83},
      {"setDataStoreAcs", kEnterprise,
       [](QorTcgDev& t) {
         std::vector<_QorTcgUserAcs> list = {{1, 0}};
         return t.setDataStoreAcs(list, list, true, true, "pw");
       },
       83},
      {"activateLockingSp", kEnterprise, [](QorTcgDev& t) { return t.activateLockingSp("pw"); }, 83},
      {"activateUser", kEnterprise, [](QorTcgDev& t) { return t.activateUser("pw", 1, true); }, 83},
      {"setLockingRangeAccess", kEnterprise,
       [](QorTcgDev& t) {
         std::vector<_QorTcgUserAcs> list = {{1, 0}};
         return t.setLockingRangeAccess(1, list, list, "pw");
       },
       83},
      {"revokeLockingRangeAccess", kEnterprise,
       [](QorTcgDev& t) { return t.revokeLockingRangeAccess(1, true, true, "pw"); }, 83},
  };
  for (const Case& c : cases) {
    // No replies are queued, since a refused call must not reach the point of asking for one.
    CannedTcg d(c.discovery);
    EXPECT_EQ(libCode(c.run(*d.tcg)), c.code) << c.name;
    EXPECT_TRUE(d.drive.sent.empty()) << c.name;
  }
}

// ---- DataStore ----

TEST(TcgEnterpriseDataStore, Payloads) {
  NoWait noWait;
  struct Case {
    const char* name;
    std::function<qor_status_t(QorTcgDev&)> run;
    Bytes reply;
    Bytes expected;
  } cases[] = {
      {"Set at 63: tiny startRow",
       [](QorTcgDev& t) {
         QorBuffer b(1, QOR_BIG_ENDIAN);
         b[0] = 0x5A;
         // 63 is the largest value a one-byte tiny atom can hold, so startRow is the single byte
         // 3F. The next case, 64, needs a short atom, 81 40. The data follows the closed row list
         // as A1 5A.
         return t.writeDataStoreTable(b, 63, 2, "pw");
       },
       kTrue, cat({kESet, {0xF0, 0xF0}, sn("startRow"), {0x3F, 0xF3, 0xF1, 0xA1, 0x5A, 0xF1, 0xF9}})},
      {"Set at 64: short startRow",
       [](QorTcgDev& t) {
         QorBuffer b(1, QOR_BIG_ENDIAN);
         return t.writeDataStoreTable(b, 64, 2, "pw");
       },
       kTrue, cat({sn("startRow"), {0x81, 0x40, 0xF3, 0xF1}})},
      {"Get: short startRow and endRow",
       [](QorTcgDev& t) {
         QorLogBuffer out;
         // Start 1 and length 2 cover rows 1 and 2: endRow is inclusive, 1 + 2 - 1 = 2. Unlike the
         // Set above, the Get writes small numbers as short atoms too, 81 01 and not 01.
         return t.readDataStoreTable(out, 1, 2, 0, "");
       },
       cat({{0xF0, 0xA2, 1, 2, 0xF1}, kStatusOk}),
       cat({kEGet, {0xF0, 0xF0}, sn("startRow"), {0x81, 0x01, 0xF3}, sn("endRow"), {0x81, 0x02, 0xF3, 0xF1, 0xF1}})},
  };
  for (const Case& c : cases) {
    CannedTcg d(kEnterprise);
    // The two write cases are the ones answered with kTrue. A write proves itself and so needs an
    // extra reply for Authenticate; the read opens an anonymous session. In both, the table's Rows
    // are asked for before the data is touched.
    bool write = c.reply == kTrue;
    d.reply(QorTest::syncSession());
    if (write) d.reply(kTrue);
    d.reply(QorTest::dataStoreRows(true, 1024));
    d.reply(c.reply);
    d.reply({0xFA});
    EXPECT_EQ(c.run(*d.tcg), 0) << c.name;
    EXPECT_TRUE(d.sentAny(cat({uidAtom(0x0000800100000000)}))) << c.name << ": the Enterprise DataStore";
    EXPECT_TRUE(d.sentAny(c.expected)) << c.name;
    if (write) {
      // The third argument of writeDataStoreTable picks the authority: 0x8001 + 2 = 0x8003.
      EXPECT_TRUE(holds(d.drive.sent[1], cat({uidAtom(0x0000000900008003), sn("Challenge"), {0xA2, 'p', 'w'}})))
          << c.name << ": as BandMaster2 with its password";
    }
  }
}

TEST(TcgEnterpriseDataStore, GetOfLengthZeroHasNoEndRow) {
  struct Probe : QorTcgEnterpriseDev {
    using QorTcgEnterpriseDev::prepareDataStoreQueryPayload;
  };
  CannedTcg d(kEnterprise);
  QorTcgBuffer cmd;
  auto* device = dynamic_cast<QorTcgEnterpriseDev*>(d.tcg.get());
  ASSERT_NE(device, nullptr);
  auto query = &Probe::prepareDataStoreQueryPayload;  // a member of the device itself
  // With length 0, start + length - 1 would be 0x1233, a row before the start, so endRow is left
  // out altogether. The start 0x1234 takes two bytes, high byte first: 82 12 34.
  ASSERT_EQ((device->*query)(cmd, 0x1234, 0), 0);
  // Copies as many bytes as were written to the command, so that the search for endRow below
  // covers the payload and nothing after it.
  Bytes payload(cmd.getData().getBuffer(), cmd.getData().getBuffer() + cmd.getData().getDataLen());
  EXPECT_TRUE(holds(payload, cat({sn("startRow"), {0x82, 0x12, 0x34, 0xF3, 0xF1, 0xF1}})));
  EXPECT_FALSE(holds(payload, sn("endRow")));
}

TEST(TcgEnterpriseDataStore, SizeWithoutTheFeature) {
  CannedTcg d(kEnterprise);
  uint32_t size = 0;
  ASSERT_EQ(d.tcg->getDataStoreTableSize(size), 0);
  // Without a DataStore descriptor the device reports a default of 0x400 bytes. With one, the size
  // is the second big-endian 32-bit word of the descriptor's data, 00 00 20 00.
  EXPECT_EQ(size, 0x400u);
  const Bytes withFeature = discoveryBytes(
      {lockingDesc(0x0B), sscDesc(0x0100, 0x07FE), featureDesc(0x0202, {0, 0, 0, 1, 0, 0, 0x20, 0, 0, 0, 0, 1})});
  CannedTcg f(withFeature);
  ASSERT_EQ(f.tcg->getDataStoreTableSize(size), 0);
  EXPECT_EQ(size, 0x2000u);
}

// ---- Bands ----

TEST(TcgEnterpriseBands, Payloads) {
  // setHead leaves three lists open, and setTail closes them and ends the data. A case that uses
  // both pins down the complete list of columns, so an extra column would break the match.
  const Bytes setHead = {0xF0, 0xF0, 0xF1, 0xF0, 0xF0};
  const Bytes setTail = {0xF1, 0xF1, 0xF1, 0xF9};
  struct Case {
    const char* name;
    std::function<qor_status_t(QorTcgDev&)> run;
    Bytes expected;
  } cases[] = {
      {"band 3 over 0x1000-0x1FFF, both enables",
       [](QorTcgDev& t) { return t.initLockingRange(3, 0x1000, 0x1FFF, "pw", false, true, true); },
       cat({uidAtom(0x0000080200000004), kESet, setHead, sn("RangeStart"), {0x82, 0x10, 0x00, 0xF3}, sn("RangeLength"),
            {0x82, 0x10, 0x00, 0xF3}, sn("ReadLockEnabled"), {0x01, 0xF3}, sn("WriteLockEnabled"), {0x01, 0xF3},
            setTail})},
      {"band 0: only the enables",
       [](QorTcgDev& t) { return t.initLockingRange(0, 5, 10, "pw", false, false, true); },
       cat({uidAtom(0x0000080200000001), kESet, setHead, sn("ReadLockEnabled"), {0x00, 0xF3}, sn("WriteLockEnabled"),
            {0x01, 0xF3}, setTail})},
      {"a last LBA of first - 1 gives RangeLength 0",
       [](QorTcgDev& t) { return t.initLockingRange(1, 0x10, 0x0F, "pw", false, false, false); },
       cat({sn("RangeStart"), {0x81, 0x10, 0xF3}, sn("RangeLength"), {0x81, 0x00, 0xF3}})},
      {"locks in list order; LockOnReset on is [0], off the empty list; kind 3 sends nothing",
       [](QorTcgDev& t) {
         // Entries are neither sorted nor merged: the two LockOnReset entries give two pairs in
         // the same Set. The unknown kind 3 is skipped and the call still succeeds.
         std::vector<_QorTcgLockAcs> l = {
             {TCG_LOCK_WRITE, true}, {3, true}, {TCG_LOCK_ON_RESET, true}, {TCG_LOCK_ON_RESET, false}};
         return t.setRangeLock(2, l, "pw", 9);
       },
       cat({uidAtom(0x0000080200000003), kESet, setHead, sn("WriteLocked"), {0x01, 0xF3}, sn("LockOnReset"),
            {0xF0, 0x00, 0xF1, 0xF3}, sn("LockOnReset"), {0xF0, 0xF1, 0xF3}, setTail})},
      {"an empty lock list",
       [](QorTcgDev& t) {
         std::vector<_QorTcgLockAcs> l;
         // No locks to change still means a full session with a Set that names no columns.
         return t.setRangeLock(2, l, "pw", 0);
       },
       cat({kESet, {0xF0, 0xF0, 0xF1, 0xF0, 0xF0, 0xF1, 0xF1, 0xF1, 0xF9}})},
  };
  for (const Case& c : cases) {
    CannedTcg d(kEnterprise);
    provenSession(d, kTrue);
    EXPECT_EQ(c.run(*d.tcg), 0) << c.name;
    ASSERT_EQ(d.drive.sent.size(), 4u) << c.name;
    EXPECT_TRUE(holds(d.drive.sent[2], c.expected)) << c.name;
  }
  // The session belongs to the band's BandMaster, whatever the fourth
  // argument of setRangeLock says.
  CannedTcg d(kEnterprise);
  provenSession(d, kTrue);
  std::vector<_QorTcgLockAcs> l = {{TCG_LOCK_READ, true}};
  // Band 2 leads to 0x8003. Had the 9 been used, the authority would be 0x800A.
  ASSERT_EQ(d.tcg->setRangeLock(2, l, "pw", 9), 0);
  EXPECT_TRUE(holds(d.drive.sent[1], uidAtom(0x0000000900008003)));
}

TEST(TcgEnterpriseBands, ResetAndDeinit) {
  CannedTcg d(kEnterprise);
  // deinitLockingRange takes two full sessions, so its messages are sent[0] to sent[3] and sent[4]
  // to sent[7], with the Sets at 2 and 6.
  provenSession(d, kTrue);
  provenSession(d, kTrue);
  ASSERT_EQ(d.tcg->deinitLockingRange(3, "pw"), 0);
  ASSERT_EQ(d.drive.sent.size(), 8u) << "two sessions of one Set each, no ACE";
  // The first session unlocks the band. The second one sets its start and length to 0 and turns
  // the lock enables off.
  EXPECT_TRUE(holds(d.drive.sent[2], cat({uidAtom(0x0000080200000004), kESet, {0xF0, 0xF0, 0xF1, 0xF0, 0xF0},
                                         sn("ReadLocked"), {0x00, 0xF3}, sn("WriteLocked"), {0x00, 0xF3}})));
  EXPECT_TRUE(holds(d.drive.sent[6], cat({sn("RangeStart"), {0x81, 0x00, 0xF3}, sn("RangeLength"),
                                         {0x81, 0x00, 0xF3}, sn("ReadLockEnabled"), {0x00, 0xF3},
                                         sn("WriteLockEnabled"), {0x00, 0xF3}})));
  for (size_t i : {1, 5}) EXPECT_TRUE(holds(d.drive.sent[i], uidAtom(0x0000000900008004))) << "BandMaster3";
  // These five bytes are the header and first half of a UID, so the search would find any row
  // whose UID starts with 00 00 00 08.
  EXPECT_FALSE(d.sentAny({0xA8, 0, 0, 0, 8}));
}

TEST(TcgEnterpriseBands, Erase) {
  CannedTcg d(kEnterprise);
  provenSession(d, kEmptyResult);
  ASSERT_EQ(d.tcg->eraseLockingRange(4, "em"), 0);
  EXPECT_TRUE(holds(d.drive.sent[1], cat({uidAtom(kEraseMaster), sn("Challenge"), {0xA2, 'e', 'm'}})));
  // Erase is called on the band's own row, 4 + 1 = 5, with an empty argument list.
  EXPECT_TRUE(holds(d.drive.sent[2], cat({{0xF8}, uidAtom(0x0000080200000005), kErase, {0xF0, 0xF1, 0xF9}})));

  CannedTcg boolean(kEnterprise);
  provenSession(boolean, kTrue);
  // The opposite of Set, where a true is welcome: a value in the Erase result list makes the reply
  // malformed.
  EXPECT_EQ(libCode(boolean.tcg->eraseLockingRange(4, "em")), 186) << "the Erase reply has no result";

  // Band 1024: the session is opened as EraseMaster and ended, no Erase.
  CannedTcg far(kEnterprise);
  far.reply(QorTest::syncSession());
  far.reply(kTrue);
  far.reply({0xFA});
  // Unlike initLockingRange, which refuses band 1024 before sending anything, the erase checks the
  // number once the session is open. It must then still end the session, hence three messages and
  // replies.
  EXPECT_EQ(libCode(far.tcg->eraseLockingRange(1024, "em")), 35);
  ASSERT_EQ(far.drive.sent.size(), 3u);
  EXPECT_TRUE(holds(far.drive.sent[1], uidAtom(kEraseMaster)));
  EXPECT_TRUE(holds(far.drive.sent[2], {0xFA}));
  EXPECT_FALSE(far.sentAny(kErase));
}

TEST(TcgEnterpriseBands, PropertyReplies) {
  // The reply wraps the cells in three lists, and end closes them before the status. The cells of
  // each case go between the two.
  const Bytes start = {0xF0, 0xF0, 0xF0};
  const Bytes end = cat({{0xF1, 0xF1, 0xF1}, kStatusOk});
  struct Case {
    const char* name;
    Bytes cells;
    int code;
    size_t items;
    std::string lastName;
    int lastKind;
    uint64_t lastValue;
    std::string lastText;
  } cases[] = {
      {"unknown column", cat({sn("Colour"), {0x05, 0xF3}}), 0, 1, "", 0, 0, ""},
      {"unknown column holding a list", cat({sn("Colour"), {0xF0, 0xF1, 0xF3}}), 186, 0, "", 0, 0, ""},
      {"empty name then EN", {0xF2, 0xA0, 0xF3}, 0, 1, "", 0, 0, ""},
      {"empty name with a value", {0xF2, 0xA0, 0x01, 0xF3}, 186, 0, "", 0, 0, ""},
      {"ReadLocked as bytes", cat({sn("ReadLocked"), {0xA1, 0x01, 0xF3}}), 186, 0, "", 0, 0, ""},
      {"ReadLocked", cat({sn("ReadLocked"), {0x01, 0xF3}}), 0, 1, "ReadLocked", 2, 1, ""},
      {"RangeStart", cat({sn("RangeStart"), {0x82, 0x10, 0x00, 0xF3}}), 0, 1, "RangeStart", 0, 0x1000, ""},
      {"LockOnReset [0]", cat({sn("LockOnReset"), {0xF0, 0x00, 0xF1, 0xF3}}), 0, 1, "LockOnReset", 2, 1, ""},
      {"LockOnReset []", cat({sn("LockOnReset"), {0xF0, 0xF1, 0xF3}}), 0, 1, "LockOnReset", 2, 0, ""},
      {"LockOnReset [0, 3]", cat({sn("LockOnReset"), {0xF0, 0x00, 0x03, 0xF1, 0xF3}}), 0, 1, "LockOnReset", 2, 1, ""},
      {"UID of band 3", cat({sn("UID"), uidAtom(0x0000080200000004), {0xF3}}), 0, 1, "UID", 1, 0,
       "00 00 08 02 00 00 00 04 "},
      {"empty UID", cat({sn("UID"), {0xA0, 0xF3}}), 0, 1, "UID", 1, 0, ""},
      {"Name trimmed", cat({sn("Name"), {0xA4, ' ', 'B', '3', ' ', 0xF3}}), 0, 1, "Name", 1, 0, "B3"},
      {"items before a bad column stay",
       cat({sn("ReadLocked"), {0x01, 0xF3}, sn("WriteLocked"), {0xA0, 0xF3}}), 186, 1, "ReadLocked", 2, 1, ""},
  };
  for (const Case& c : cases) {
    CannedTcg d(kEnterprise);
    provenSession(d, cat({start, c.cells, end}));
    std::vector<_QorDataItem> items;
    // On failure the items read so far are kept: in the last case ReadLocked stays although
    // WriteLocked has the wrong type. Callers must look at the code before they rely on the list.
    EXPECT_EQ(libCode(d.tcg->getLockingRangeProps(3, items, "pw")), c.code) << c.name;
    ASSERT_EQ(items.size(), c.items) << c.name;
    // back() needs at least one element, and the cases that fail on their first column leave none.
    if (items.empty()) continue;
    EXPECT_EQ(items.back().name, c.lastName) << c.name;
    EXPECT_EQ(int(items.back().kind), c.lastKind) << c.name;
    EXPECT_EQ(items.back().value, c.lastValue) << c.name;
    EXPECT_EQ(items.back().text, c.lastText) << c.name;
  }
  // The Get asks for the whole row, one list level shallower than the reply.
  CannedTcg d(kEnterprise);
  // A row without any columns is a valid reply and returns 0.
  provenSession(d, cat({start, end}));
  std::vector<_QorDataItem> items;
  ASSERT_EQ(d.tcg->getLockingRangeProps(3, items, "pw"), 0);
  EXPECT_TRUE(holds(d.drive.sent[2], cat({uidAtom(0x0000080200000004), kEGet, {0xF0, 0xF0, 0xF1, 0xF1, 0xF9}})));
  CannedTcg shallow(kEnterprise);
  // This reply has two lists around the cells where the Enterprise form has three. The column
  // itself is well formed, so the missing level is what makes it fail.
  provenSession(shallow, cat({{0xF0, 0xF0}, sn("ReadLocked"), {0x01, 0xF3, 0xF1, 0xF1}, kStatusOk}));
  EXPECT_EQ(libCode(shallow.tcg->getLockingRangeProps(3, items, "pw")), 186) << "the Opal shape";
}
