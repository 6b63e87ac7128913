// The TCG device factory and the operations every SSC device shares,
// against the simulated TPer (whose reading of the TCG Core and SSCs is its
// own) and, for replies a well-behaved TPer never sends, a canned drive.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "devlib/qorlib_gendev.h"
#include "devlib/qorlib_logbuffer.h"
#include "devlib/tcg/qorlib_tcg_cmdset.h"
#include "devlib/tcg/qorlib_tcg_dev.h"
#include "devlib/tcg/qorlib_tcg_level0.h"
#include "sim/sim_tper.h"
#include "testutil/fake_sleeper.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/tcg_canned_dev.h"
#include "testutil/tcg_fixtures.h"
#include "testutil/tcg_level0_bytes.h"

#define QOR_STATUS_UNIT "qorlib_tcgdev"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibTcg;
using qortest::libCode;
using QorTest::cat;
using QorTest::discoveryBytes;
using QorTest::framedReply;
using QorTest::lockingDesc;
using QorTest::protocolListBytes;
using QorTest::sscDesc;
using QordexSim::SimTcgCall;
using QordexSim::SimTcgEvent;
using QordexSim::SimTcgValue;
namespace Uid = QordexSim::SimTcgUid;
namespace Method = QordexSim::SimTcgMethodUid;

using QorTest::CannedTcg;
using QorTest::SimTcg;
using QorTest::syncSession;

namespace {

using Bytes = std::vector<uint8_t>;

// Both must equal the simulator's default PINs, because several tests log in with them without
// configuring any.
const std::string kMsid = "MSID0123456789ABCDEF0123456789AB";
const std::string kPsid = "PSID0123456789ABCDEF0123456789AB";
// The Locking flags 0Bh are Support (01h), Enabled (02h) and Media Encryption (08h), with Locked
// (04h) clear. Without the Support bit the library refuses MSID reads and reverts before it sends
// anything.
const Bytes kOpal2Discovery = discoveryBytes({lockingDesc(0x0B), sscDesc(0x0203, 0x07FE)});
const Bytes kEnterpriseDiscovery = discoveryBytes({lockingDesc(0x0B), sscDesc(0x0100, 0x07FE)});
const Bytes kStatusOk = {0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
constexpr uint64_t kDataStore = 0x0000100100000000;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The length goes into the low four bits, so this works for texts of up to 15 bytes; a longer one
// would get a header that does not match its data.
Bytes shortBytes(const std::string& s) { return cat({{uint8_t(0xA0 | (s.size() & 0x0F))}, text(s)}); }
// Holds up to 2047 bytes: the upper three length bits go into the first byte and the rest into the
// second. A 300-byte name, 12Ch, starts with D1 2C.
Bytes mediumBytes(const std::string& s) { return cat({{uint8_t(0xD0 | (s.size() >> 8)), uint8_t(s.size())}, text(s)}); }

SimTcgValue uidValue(uint64_t uid) { return SimTcgValue::bytesOf(QordexSim::simTcgUidBytes(uid)); }

// A text's bytes as the simulated TPer describes a byte string.
std::string hexOf(const std::string& text) {
  // Each byte becomes two lowercase digits, and the third place in cell is for snprintf's
  // terminator. The loop variable is unsigned so that a byte from 80h up is not sign-extended into
  // a longer number.
  std::string out;
  char cell[3];
  for (unsigned char c : text) {
    std::snprintf(cell, sizeof cell, "%02x", c);
    out += cell;
  }
  return out;
}

}  // namespace

// ---- The support check and the factory ----

TEST(TcgFactory, SupportCheck) {
  struct Case {
    const char* name;
    bool feature;
    Bytes list;
    int code;
    bool supported;
  } cases[] = {
      {"no trusted computing feature", false, protocolListBytes({0, 1, 2}), 83, false},
      {"00 01 02", true, protocolListBytes({0, 1, 2}), 0, true},
      {"01 without 02", true, protocolListBytes({0, 1}), 83, false},
      {"empty list", true, protocolListBytes({}), 83, false},
      {"02 listed past the count", true, protocolListBytes({1, 0, 2}, 2), 83, false},
  };
  for (const Case& c : cases) {
    QorTest::CannedTcgDev drive;
    drive.securityProtocols = c.feature;
    // Starting at 2 rather than 0 shows that the factory raises and lowers the depth by one and
    // does not simply reset it: the list is read at 3, and afterwards the depth is 2 again.
    drive.ignoreErrorDepth = 2;
    // Nothing answers the exchanges after Level 0. The factory must still deliver a device, so
    // neither Properties nor the PSID question may turn a silent TPer into a thrown error.
    drive.replies = {c.list, kOpal2Discovery};
    QorGenDev* device = &drive;
    bool supported = false;
    std::unique_ptr<QorTcgDev> dev;
    // thrownLibCode gives -1 when nothing is thrown, so the table's 0 for success is translated
    // before the comparison.
    EXPECT_EQ(qortest::thrownLibCode([&] { dev.reset(QorTcgDev::newQorTcgDev(device, supported)); }),
              c.code == 0 ? -1 : c.code)
        << c.name;
    EXPECT_EQ(supported, c.supported) << c.name;
    EXPECT_EQ(drive.ignoreErrorDepth, 2) << c.name << ": the depth ends where it began";
    if (!c.feature) {
      EXPECT_TRUE(drive.transfers.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(drive.transfers.empty()) << c.name;
    EXPECT_EQ(drive.transfers[0].protocol, 0x00);
    EXPECT_EQ(drive.transfers[0].length, 512u);
    EXPECT_EQ(drive.transfers[0].ignoreDepth, 3) << c.name << ": the list is asked for quietly";
    if (c.code == 0) {
      ASSERT_EQ(drive.transfers.size(), 6u)
          << "the list, Level 0, Properties out and in, StartSession out and in (asking for PSID; not answered)";
      EXPECT_EQ(drive.transfers[1].protocol, 0x01);
      EXPECT_EQ(drive.transfers[1].comId, 0x0001);
      EXPECT_EQ(drive.transfers[1].length, 2048u) << "Level 0 read whole";
      EXPECT_TRUE(drive.transfers[2].out);
      EXPECT_EQ(drive.transfers[2].comId, 0x07FE) << "Properties on the SSC's ComID";
    }
  }

  // A count beyond the buffer is read up to its end.
  {
    QorTest::CannedTcgDev drive;
    // The count claims far more entries than the 512-byte buffer holds, and 02 sits in the very
    // last byte. Support is found only if the scan goes on to byte 511, and it has to stop there.
    Bytes list = protocolListBytes({0x01}, 0xFFFF);
    list.resize(512);
    list[511] = 0x02;
    drive.replies = {list, kOpal2Discovery};
    QorGenDev* device = &drive;
    bool supported = false;
    std::unique_ptr<QorTcgDev> dev(QorTcgDev::newQorTcgDev(device, supported));
    EXPECT_TRUE(supported);
  }
  // The discovery read fails after the check passed.
  {
    QorTest::CannedTcgDev drive;
    drive.replies = {protocolListBytes({0, 1, 2})};
    // Receives are counted from 0, so number 1 is the Level 0 read that follows the protocol list.
    drive.failReceiveAt = 1;
    drive.failStatus = QOR_LIB_STATUS(186);
    QorGenDev* device = &drive;
    bool supported = false;
    // If the factory did return a device, delete would free it and the code would be -1. The
    // supported flag is already set when the discovery fails, so a caller can tell this case from
    // a drive without TCG.
    EXPECT_EQ(qortest::thrownLibCode([&] { delete QorTcgDev::newQorTcgDev(device, supported); }), 186);
    EXPECT_TRUE(supported);
  }
}

TEST(TcgFactory, ChoosesTheSsc) {
  // Each descriptor has its own ComID, so the ComID of the finished device shows which descriptor
  // was chosen, even where two of them are present.
  const Bytes opal1 = sscDesc(0x0200, 0x0100), opal2 = sscDesc(0x0203, 0x0200), enterprise = sscDesc(0x0100, 0x0300),
              pyrite = sscDesc(0x0302, 0x0400);
  struct Case {
    const char* name;
    Bytes discovery;
    int type;  // 0: none made, code 83
    uint16_t comId;
  } cases[] = {
      {"Enterprise and Opal V2", discoveryBytes({lockingDesc(1), opal2, enterprise}), TCG_SSC_ENTERPRISE, 0x0300},
      {"Pyrite and Opal V2", discoveryBytes({lockingDesc(1), opal2, pyrite}), TCG_SSC_PYRITE, 0x0400},
      {"Opal V1 and V2", discoveryBytes({lockingDesc(1), opal1, opal2}), TCG_SSC_OPAL_V2, 0x0200},
      {"Opal V1", discoveryBytes({lockingDesc(1), opal1}), TCG_SSC_OPAL_V1, 0x0100},
      {"Pyrite 2.0", discoveryBytes({lockingDesc(1), sscDesc(0x0303, 0x0500)}), TCG_SSC_PYRITE, 0x0500},
      {"Opal V2", discoveryBytes({lockingDesc(1), opal2}), TCG_SSC_OPAL_V2, 0x0200},
      {"no SSC", discoveryBytes({lockingDesc(1)}), 0, 0},
  };
  for (const Case& c : cases) {
    QorTest::CannedTcgDev drive;
    drive.replies = {protocolListBytes({0, 1, 2}), c.discovery};
    QorGenDev* device = &drive;
    bool supported = false;
    std::unique_ptr<QorTcgDev> dev;
    int code = qortest::thrownLibCode([&] { dev.reset(QorTcgDev::newQorTcgDev(device, supported)); });
    // The protocol list alone decides this flag. A drive that names no SSC is therefore reported
    // as supported and still ends in code 83.
    EXPECT_TRUE(supported) << c.name;
    if (c.type == 0) {
      EXPECT_EQ(code, 83) << c.name;
      continue;
    }
    ASSERT_TRUE(dev) << c.name;
    EXPECT_EQ(dev->getTcgType(), c.type) << c.name;
    // The factory returns the device interface; the ComID and the SSC questions belong to the
    // command set, which the same object also implements.
    auto* cmdSet = dynamic_cast<QorTcgCmdSet*>(dev.get());
    ASSERT_NE(cmdSet, nullptr);
    EXPECT_EQ(cmdSet->getCommId(), c.comId) << c.name;
    EXPECT_EQ(cmdSet->isEnterprise(), c.type == TCG_SSC_ENTERPRISE) << c.name;
    // Here Opal means any SSC that is not Enterprise, so it holds for Pyrite as well. Code that
    // branches on isOpal covers both.
    EXPECT_EQ(cmdSet->isOpal(), c.type != TCG_SSC_ENTERPRISE) << c.name;
    // This is the limit when Properties goes unanswered, as on this canned drive.
    EXPECT_EQ(dev->getTcgTransferLimit(), 1024u);
  }

  // The Locking flags: the other bits count only with Locking Support, and
  // Media Encryption (08h) does not make PSID (a drive that does not answer
  // the Admin SP has none to offer).
  struct Flags {
    // With 04h alone the Locked bit is ignored because Support (01h) is missing. 05h is Support
    // and Locked, which reports locked without enabled; 0Fh sets all three and Media Encryption as
    // well.
    Bytes discovery;
    bool supported, psid, enabled, locked;
  } flags[] = {
      {discoveryBytes({lockingDesc(0x04), opal2}), false, false, false, false},
      {discoveryBytes({lockingDesc(0x0F), opal2}), true, false, true, true},
      {discoveryBytes({lockingDesc(0x05), opal2}), true, false, false, true},
      {discoveryBytes({opal2}), false, false, false, false},
  };
  for (const Flags& f : flags) {
    QorTest::CannedTcgDev drive;
    drive.replies = {protocolListBytes({0, 1, 2}), f.discovery};
    QorGenDev* device = &drive;
    bool supported = false;
    std::unique_ptr<QorTcgDev> dev(QorTcgDev::newQorTcgDev(device, supported));
    EXPECT_EQ(dev->isLockSupported(), f.supported);
    EXPECT_EQ(dev->isPsidSupported(), f.psid);
    EXPECT_EQ(dev->isLockEnabled(), f.enabled);
    EXPECT_EQ(dev->isLocked(), f.locked);
  }
}

// PSID is offered where the Admin SP holds the PSID authority, whatever
// Level 0's Media Encryption says: the factory reads the authority's UID in
// an anonymous read session, and a TPer without it refuses the Get without
// leaving a failure on record.
TEST(TcgFactory, PsidIsTheAdminSpsAuthority) {
  struct Case {
    const char* json;
    bool psid;
  } cases[] = {
      {R"({"ssc": "opal2"})", true},
      {R"({"ssc": "opal2", "psid_authority": false})", false},
      {R"({"ssc": "pyrite2"})", true},
      {R"({"ssc": "pyrite2", "psid_authority": false})", false},
      {R"({"ssc": "enterprise"})", true},
      {R"({"ssc": "enterprise", "psid_authority": false})", false},
  };
  for (const Case& c : cases) {
    QorTest::SimTcg d(c.json);
    d.tper().clearTranscript();
    // Runs the factory again on the same simulated drive, this time with its calls on record,
    // since the PSID question is asked while the device is being made.
    d.reopen();
    EXPECT_EQ(d.tcg->isPsidSupported(), c.psid) << c.json;
    std::vector<SimTcgCall> calls = d.calls(), asked;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].invokingUid != 0x000000090001FF01ull) continue;
      asked.push_back(calls[i]);
      ASSERT_GT(i, 0u);
      // The call just before the Get is its StartSession. Three parameters mean that neither a
      // password nor an authority was sent; a session with both has five.
      EXPECT_EQ(calls[i - 1].params.size(), 3u) << c.json << ": no authority";
      EXPECT_EQ(calls[i - 1].params.at(2), SimTcgValue::uint(0)) << c.json << ": for reading";
    }
    ASSERT_EQ(asked.size(), 1u) << c.json;
    // Enterprise names the columns by text, the other SSCs by number. Both ask for a single
    // column, so start and end are the same.
    EXPECT_EQ(QordexSim::simTcgDescribe(asked[0].params),
              std::string(c.json).find("enterprise") != std::string::npos
                  ? "[{h'7374617274436f6c756d6e': h'554944'}, {h'656e64436f6c756d6e': h'554944'}]"
                  : "[{3: 0}, {4: 0}]")
        << c.json;
    EXPECT_TRUE(d.sawEndOfSession()) << c.json;
    std::string text;
    // When the authority is absent the TPer refuses the Get, and that is an expected answer. It
    // must not remain as the last failure, or a later error report would blame the wrong call.
    EXPECT_EQ(dynamic_cast<QorTcgCmdSet&>(*d.tcg).lastTcgFailure(text), 0) << c.json << ": " << text;
  }
}

// Sessions run on the SSC descriptor's Base ComID; only Level 0 uses 0001h.
TEST(TcgFactory, SessionsUseTheBaseComId) {
  for (bool sata : {false, true}) {
    QorTest::VirtualDrives drives(sata ? QorTest::sataDriveJson(R"("tcg": {"base_comid": "0x0ABC"})")
                                       : QorTest::sasDriveJson(R"("tcg": {"base_comid": "0x0ABC"})"));
    std::unique_ptr<QorGenDev> owned(QorGenDev::newQorDevice("PHYSICALDRIVE0", 0, false, false));
    QorGenDev* device = owned.get();
    // Drops what the drive saw while it was being opened, so that the count below starts with the
    // factory.
    drives.drive(0).clearCommands();
    bool supported = false;
    std::unique_ptr<QorTcgDev> dev(QorTcgDev::newQorTcgDev(device, supported));
    QorBuffer msid;
    ASSERT_EQ(dev->readMsidPin(msid), 0u);
    const auto& commands = drives.commands(0);
    // (A SAS drive is asked first whether it has the security commands.)
    ASSERT_GE(commands.size(), 2u + 14u)
        << "list, Level 0, then Properties and two sessions of three calls (PSID, MSID) out and in";
    auto comIdOf = [&](const QordexSim::SimCommandRecord& r) {
      // On SATA the ComID is split over two taskfile registers, the high byte in 8 and the low
      // byte in 6; on SAS it is bytes 2 and 3 of the CDB.
      return sata ? unsigned(r.taskfile[8]) << 8 | r.taskfile[6] : unsigned(r.cdb[2]) << 8 | r.cdb[3];
    };
    // Counted from the end, because SAS puts extra commands in front. The last 14 are Properties
    // (2) and two sessions of three calls, each out and in (12); the one before them is Level 0.
    const size_t level0 = commands.size() - 15;
    EXPECT_EQ(comIdOf(commands[level0]), 0x0001u);
    for (size_t i = level0 + 1; i < commands.size(); ++i) EXPECT_EQ(comIdOf(commands[i]), 0x0ABCu) << i;
  }
}

// ---- MSID ----

TEST(TcgMsid, ReadFromTheAdminSp) {
  // 32 bytes with trailing blanks come back as they are.
  const std::string blanks = "MSID-WITH-BLANKS                ";
  for (const char* ssc : {"opal2", "enterprise"}) {
    SimTcg d(std::string(R"({"ssc": ")") + ssc + R"(", "msid": ")" + blanks + R"("})");
    QorBuffer msid;
    ASSERT_EQ(d.tcg->readMsidPin(msid), 0u) << ssc;
    // The string is built from the buffer and its length, so trailing blanks count: a PIN that had
    // been trimmed or cut would fail here.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(msid.getBuffer()), msid.getLength()), blanks) << ssc;
    auto calls = d.calls();
    ASSERT_EQ(calls.size(), 2u) << ssc;
    EXPECT_EQ(calls[0].params.size(), 3u) << "a session without an authority";
    EXPECT_EQ(calls[1].invokingUid, Uid::kCPinMsid);
    if (std::string(ssc) == "opal2") {
      EXPECT_EQ(calls[1].methodUid, Method::kGet);
      // Start and end column are both 3, so the TPer returns the PIN column alone. Enterprise asks
      // for the same column by its name.
      EXPECT_EQ(simTcgDescribe(calls[1].params), "[{3: 3}, {4: 3}]");
    } else {
      EXPECT_EQ(calls[1].methodUid, Method::kEnterpriseGet);
      EXPECT_EQ(calls[1].params[0].items[0], SimTcgValue::named(SimTcgValue::text("startColumn"), SimTcgValue::text("PIN")));
    }
    EXPECT_TRUE(d.sawEndOfSession());
    EXPECT_TRUE(d.tper().sessions().empty());
  }
}

TEST(TcgMsid, RepliesOfTheWrongShape) {
  const Bytes pin = shortBytes("pin");
  // Each failing reply departs from the good one of its SSC in one place: the column name, the
  // kind of value, an empty value, the status or the depth of the lists. All of them end in 189.
  struct Case {
    const char* name;
    const Bytes& discovery;
    Bytes reply;
    int code;
  } cases[] = {
      {"Opal", kOpal2Discovery, cat({{0xF0, 0xF0, 0xF2, 0x03}, pin, {0xF3, 0xF1, 0xF1}, kStatusOk}), 0},
      {"name 4", kOpal2Discovery, cat({{0xF0, 0xF0, 0xF2, 0x04}, pin, {0xF3, 0xF1, 0xF1}, kStatusOk}), 189},
      {"an integer value", kOpal2Discovery, cat({{0xF0, 0xF0, 0xF2, 0x03, 0x05, 0xF3, 0xF1, 0xF1}, kStatusOk}), 189},
      {"an empty PIN", kOpal2Discovery, cat({{0xF0, 0xF0, 0xF2, 0x03, 0xA0, 0xF3, 0xF1, 0xF1}, kStatusOk}), 189},
      {"a failed method", kOpal2Discovery, cat({{0xF0, 0xF1, 0xF9, 0xF0, 0x01, 0x00, 0x00, 0xF1}}), 189},
      {"Enterprise, three lists", kEnterpriseDiscovery,
       cat({{0xF0, 0xF0, 0xF0, 0xF2}, shortBytes("PIN"), pin, {0xF3, 0xF1, 0xF1, 0xF1}, kStatusOk}), 0},
      {"Enterprise, two lists", kEnterpriseDiscovery,
       cat({{0xF0, 0xF0, 0xF2}, shortBytes("PIN"), pin, {0xF3, 0xF1, 0xF1}, kStatusOk}), 189},
  };
  for (const Case& c : cases) {
    CannedTcg d(c.discovery);
    d.sessionReply(c.reply);
    QorBuffer msid;
    EXPECT_EQ(libCode(d.tcg->readMsidPin(msid)), c.code) << c.name;
    if (c.code == 0) {
      EXPECT_TRUE(msid.compare(text("pin").data(), 3)) << c.name;
    }
  }
}

// The MSID stands in for an empty password byte for byte; an empty MSID is
// an error, never a session without a password.
TEST(TcgMsid, DefaultPassword) {
  {
    SimTcg d(R"({"msid": "  padded MSID  ", "ports": [{"id": "0x10001"}]})");
    bool locked = true, onReset = true;
    ASSERT_EQ(d.tcg->getLogicalPortSetting(0x10001, locked, onReset, ""), 0u);
    auto calls = d.calls();
    // Two sessions of two calls: the first fetches the MSID without a password, the second uses it
    // as SID's password to read the port.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].params[3], SimTcgValue::named(SimTcgValue::uint(0), SimTcgValue::text("  padded MSID  ")));
  }
  {
    SimTcg d(R"({"msid": "", "ports": [{"id": "0x10001"}]})");
    bool locked = false, onReset = false;
    // The Admin SP answers, but with an empty PIN. The error of the MSID read is passed on, and
    // the session for the port is never started.
    EXPECT_EQ(libCode(d.tcg->getLogicalPortSetting(0x10001, locked, onReset, "")), 189);
    auto calls = d.calls();
    ASSERT_EQ(calls.size(), 2u) << "the MSID read only";
    EXPECT_EQ(calls[1].invokingUid, Uid::kCPinMsid);
  }
}

// ---- PSID revert and TPer reset ----

TEST(TcgRevert, PsidRevertOnOpal) {
  // SID gets a PIN other than the MSID, so that a revert is visible: afterwards the MSID opens SID
  // and this PIN no longer does.
  SimTcg d(R"({"pins": {"SID": "owner"}})");
  QorBuffer data(512, QOR_LITTLE_ENDIAN);
  data.setByte(0x5A);
  ASSERT_EQ(d.device->writeLba(100, data), 0u);

  EXPECT_EQ(libCode(d.tcg->psidRevert("wrong")), 177);
  EXPECT_EQ(d.tcg->authenticateTest(TCG_AUTH_SID, 0, "owner"), 0u) << "a wrong PSID changes nothing";
  QorBuffer back(512, QOR_LITTLE_ENDIAN);
  ASSERT_EQ(d.device->readLba(100, back), 0u);
  EXPECT_TRUE(back.compare(data));

  d.tper().clearTranscript();
  ASSERT_EQ(d.tcg->psidRevert(kPsid), 0u);
  auto calls = d.calls();
  ASSERT_EQ(calls.size(), 2u);
  // On Opal the PSID and its password travel inside StartSession, the authority as parameter 3, so
  // Revert follows without a separate Authenticate.
  EXPECT_EQ(calls[0].params[4], SimTcgValue::named(SimTcgValue::uint(3), uidValue(Uid::kPsid)));
  EXPECT_EQ(calls[1].invokingUid, Uid::kAdminSp);
  EXPECT_EQ(calls[1].methodUid, Method::kRevert);
  EXPECT_FALSE(d.sawEndOfSession()) << "the TPer ended the session itself";
  EXPECT_TRUE(d.tper().sessions().empty());

  EXPECT_EQ(d.tcg->authenticateTest(TCG_AUTH_SID, 0, kMsid), 0u) << "SID's PIN is the MSID again";
  EXPECT_EQ(libCode(d.tcg->authenticateTest(TCG_AUTH_SID, 0, "owner")), 177);
  ASSERT_EQ(d.device->readLba(100, back), 0u);
  EXPECT_FALSE(back.compare(data)) << "the data no longer reads back";

  // A new device sees the Locking SP inactive.
  bool supported = false;
  // The existing device keeps the Level 0 data it read when it was made. Only a new one, through a
  // new discovery, sees the state after the revert.
  std::unique_ptr<QorTcgDev> fresh(QorTcgDev::newQorTcgDev(d.device, supported));
  EXPECT_TRUE(fresh->isLockSupported());
  EXPECT_FALSE(fresh->isLockEnabled());
}

// A TPer takes its time over StartSession and Revert: the revert is waited
// for, not reported failed with the session taken for open.
TEST(TcgRevert, PsidRevertWaitsForTheTper) {
  // Must exist before the device does, so that the waits during its creation are faked too. The
  // clear below then leaves only those of the revert to be counted.
  QorTest::FakeSleeper sleeper;
  SimTcg d(R"({"faults": {"not_ready_polls": 2}})");
  sleeper.clear();
  ASSERT_EQ(d.tcg->psidRevert(kPsid), 0u);
  EXPECT_TRUE(d.called(Uid::kAdminSp, Method::kRevert));
  EXPECT_FALSE(d.sawEndOfSession());
  EXPECT_EQ(sleeper.waits().size(), 4u) << "two polls for StartSession, two for Revert";
  // Sending again while the TPer is still busy, or ending the session too early, would be recorded
  // as malformed. None may appear.
  for (const auto& e : d.tper().transcript()) EXPECT_NE(e.event, SimTcgEvent::Malformed) << e.problem;
}

TEST(TcgRevert, PsidRevertOnEnterprise) {
  SimTcg d(R"({"ssc": "enterprise"})", true);
  // Enterprise opens the session first and proves the password in a separate Authenticate, so a
  // wrong PSID gives 176 here and 177 on Opal, where StartSession itself is refused.
  EXPECT_EQ(libCode(d.tcg->psidRevert("wrong")), 176);
  d.tper().clearTranscript();
  ASSERT_EQ(d.tcg->psidRevert(kPsid), 0u);
  auto calls = d.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].methodUid, Method::kEnterpriseAuthenticate);
  // Enterprise reverts through RevertSP on the SP of the open session; Opal calls Revert on the
  // Admin SP object. As there, success closes the session, so the host must not send an End of
  // Session.
  EXPECT_EQ(calls[2].invokingUid, Uid::kThisSp);
  EXPECT_EQ(calls[2].methodUid, Method::kRevertSp);
  EXPECT_FALSE(d.sawEndOfSession()) << "the TPer ended the session itself";
  for (const auto& e : d.tper().transcript()) EXPECT_NE(e.event, SimTcgEvent::Malformed) << e.problem;
  EXPECT_TRUE(d.tper().sessions().empty());
}

TEST(TcgRevert, RefusalsAndTperReset) {
  {
    CannedTcg d(kOpal2Discovery);
    // The status says success, but the result list holds a 0 where a revert returns nothing. The
    // library does not take this for a completed revert and reports 179.
    d.sessionReply(cat({{0xF0, 0x00, 0xF1}, kStatusOk}));
    EXPECT_EQ(libCode(d.tcg->psidRevert(kPsid)), 179);
  }
  {
    // Without Locking support: no revert, nothing sent; the reset still goes.
    CannedTcg d(discoveryBytes({lockingDesc(0x00), sscDesc(0x0203, 0x07FE)}));
    EXPECT_EQ(libCode(d.tcg->psidRevert(kPsid)), 83);
    QorBuffer msid;
    EXPECT_EQ(libCode(d.tcg->readMsidPin(msid)), 83);
    EXPECT_TRUE(d.drive.transfers.empty());
    // The reset needs no session and does not depend on Locking support: it is a single send of
    // 4096 zero bytes with protocol 02h to ComID 0004h.
    ASSERT_EQ(d.tcg->sendTperReset(), 0u);
    ASSERT_EQ(d.drive.transfers.size(), 1u);
    EXPECT_TRUE(d.drive.transfers[0].out);
    EXPECT_EQ(d.drive.transfers[0].protocol, 0x02);
    EXPECT_EQ(d.drive.transfers[0].comId, 0x0004);
    EXPECT_EQ(d.drive.transfers[0].length, 4096u);
    EXPECT_EQ(d.drive.sent[0], Bytes(4096, 0));
  }
  SimTcg d;
  QorBuffer msid;
  ASSERT_EQ(d.tcg->sendTperReset(), 0u);
  ASSERT_EQ(d.tper().transcript().size(), 1u);
  EXPECT_EQ(d.tper().transcript()[0].event, SimTcgEvent::TperReset);
  EXPECT_EQ(d.drives.commands(0).back().dataLength, 4096u);
}

// ---- SID and PSID checks ----

TEST(TcgAuthenticate, SidAndPsid) {
  struct Case {
    const char* tcg;
    int wrong;
  } cases[] = {{R"({"try_limit": 3})", 177}, {R"({"ssc": "enterprise", "try_limit": 3})", 176}};
  for (const Case& c : cases) {
    for (_QorTcgAuthorityType who : {TCG_AUTH_SID, TCG_AUTH_PSID}) {
      SimTcg d(c.tcg);
      const std::string right = who == TCG_AUTH_SID ? kMsid : kPsid;
      // The number in the middle has no effect for SID and PSID: 7 here and 0 further down both
      // reach the same authority.
      EXPECT_EQ(d.tcg->authenticateTest(who, 7, right), 0u) << c.tcg << who;
      // The first of the three wrong tries that use up TryLimit; the other two follow after the
      // empty password, which never reaches the TPer and so does not count.
      EXPECT_EQ(libCode(d.tcg->authenticateTest(who, 0, "wrong")), c.wrong) << c.tcg << who;
      EXPECT_TRUE(d.tper().sessions().empty());

      // An empty password proves nothing: refused before anything is sent.
      d.tper().clearTranscript();
      EXPECT_EQ(libCode(d.tcg->authenticateTest(who, 0, "")), 35);
      EXPECT_TRUE(d.tper().transcript().empty());

      // TryLimit wrong tries lock the authority out, until a power cycle.
      EXPECT_NE(d.tcg->authenticateTest(who, 0, "wrong"), 0u);
      EXPECT_NE(d.tcg->authenticateTest(who, 0, "wrong"), 0u);
      // Even the right password is refused now, and with the same library code as a wrong one.
      // Only the TPer's own status, 12h, tells a lockout from a typing error, which is why
      // getLastErr is checked next.
      EXPECT_EQ(libCode(d.tcg->authenticateTest(who, 0, right)), c.wrong) << c.tcg << who;
      std::string name;
      EXPECT_EQ(QorTcgDev::getLastErr(name), 0x12);
      EXPECT_EQ(name, "AUTHORITY_LOCKED_OUT");
      d.tper().powerCycle();
      EXPECT_EQ(d.tcg->authenticateTest(who, 0, right), 0u) << c.tcg << who;
    }
  }
  // On Opal the StartSession proves the password, and Authenticate follows.
  SimTcg d;
  ASSERT_EQ(d.tcg->authenticateTest(TCG_AUTH_SID, 0, kMsid), 0u);
  auto calls = d.calls();
  ASSERT_EQ(calls.size(), 2u);
  // Five parameters: the session carries both the password and the authority. A wrong password
  // would already be refused at this point.
  EXPECT_EQ(calls[0].params.size(), 5u);
  EXPECT_EQ(calls[1].methodUid, Method::kAuthenticate);
  EXPECT_TRUE(d.sawEndOfSession());
  // A right try clears the count.
  SimTcg counted(R"({"try_limit": 2})");
  // Three wrong tries in all, one more than the limit of 2. The last login can succeed only
  // because each right try in between sets the count back to zero.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(counted.tcg->authenticateTest(TCG_AUTH_SID, 0, "wrong"), 0u);
    EXPECT_EQ(counted.tcg->authenticateTest(TCG_AUTH_SID, 0, kMsid), 0u) << i;
  }
}

// ---- Properties ----

// Properties goes out with the host's own sizes, outside any session; a
// new device asks before its first session.
TEST(TcgProperties, AskedOutsideAnySession) {
  SimTcg d(R"({"max_sessions": 2})");
  QorDevGenData<_QorDataItem> out;
  ASSERT_EQ(d.tcg->readTPerProperties(out), 0u);
  ASSERT_EQ(d.tper().transcript().size(), 1u) << "no StartSession, no End of Session";
  const SimTcgCall& call = d.tper().transcript()[0];
  EXPECT_EQ(call.methodUid, Method::kProperties);
  // Both session numbers are 0, which marks a call to the session manager. It needs no
  // StartSession before it and no End of Session after it.
  EXPECT_EQ(call.tsn, 0u);
  EXPECT_EQ(call.hsn, 0u);
  ASSERT_EQ(call.params.size(), 1u);
  // The sizes follow from one another: 2048 less the 20-byte ComPacket header is 2028, and less
  // the 24 bytes of the packet header and 12 of the subpacket header it is 1992, the room left for
  // tokens.
  EXPECT_EQ(simTcgDescribe(call.params[0]),
            "{0: [{h'" + hexOf("MaxComPacketSize") + "': 2048}, {h'" +
                hexOf("MaxResponseComPacketSize") + "': 2048}, {h'" + hexOf("MaxPacketSize") +
                "': 2028}, {h'" + hexOf("MaxIndTokenSize") + "': 1992}, {h'" + hexOf("MaxPackets") +
                "': 1}, {h'" + hexOf("MaxSubpackets") + "': 1}, {h'" + hexOf("MaxMethods") +
                "': 1}]}");
  d.tper().clearTranscript();
  // Reopening puts the factory's own calls on record: its Properties comes first, then the
  // StartSession of its PSID question, both ahead of the MSID read.
  d.reopen();
  QorBuffer msid;
  ASSERT_EQ(d.tcg->readMsidPin(msid), 0u);
  ASSERT_GE(d.calls().size(), 2u);
  EXPECT_EQ(d.calls()[0].methodUid, Method::kProperties);
  EXPECT_EQ(d.calls()[1].methodUid, Method::kStartSession);
  bool found = false;
  for (const auto& item : out.items)
    if (item.name == "MaxSessions") found = item.value == 2 && item.kind == QOR_ITEM_NUMBER;
  EXPECT_TRUE(found);
  EXPECT_EQ(out.buffers.size(), 1u);
}

// A TPer that takes smaller ComPackets than the 2048 bytes every SSC
// guarantees: no IF-SEND is longer than it says, and the DataStore moves in
// chunks that fit.
TEST(TcgProperties, TheTpersSizesHold) {
  SimTcg d(R"({"max_compacket_size": 1024, "datastore_size": 4096})");
  QorBuffer data(3000, QOR_BIG_ENDIAN);
  for (unsigned i = 0; i < 3000; ++i) data[i] = uint8_t(i * 7 + 3);
  ASSERT_EQ(d.tcg->writeDataStoreTable(data, 0, 0, ""), 0u);
  std::vector<size_t> chunks;
  for (const auto& c : d.calls())
    if (c.invokingUid == kDataStore) chunks.push_back(c.params.at(1).items.at(1).bytes.size());
  // Three chunks of 896 make 2688, and 312 remain. They are smaller than the 1024 used elsewhere
  // because the headers and the tokens of the Set have to fit into the same 1024-byte ComPacket.
  EXPECT_EQ(chunks, (std::vector<size_t>{896, 896, 896, 312}));
  for (const auto& cmd : d.drives.commands(0)) {
    // Only commands that carry data to the drive are held to the limit; the receives are left out.
    if (!cmd.dataOut.empty()) {
      EXPECT_LE(cmd.dataLength, 1024u);
    }
  }
  // Each chunk of a read is preceded by a wait; the fake keeps the read-back from really sleeping.
  QorTest::FakeSleeper sleeper;
  QorLogBuffer back;
  ASSERT_EQ(d.tcg->readDataStoreTable(back, 0, 3000, 0, ""), 0u);
  EXPECT_TRUE(back.compare(data));
}

TEST(TcgProperties, Replies) {
  // The call token, the session manager as invoking UID, the Properties method, and two opened
  // lists. Each reply below has to close both lists after its pairs.
  const Bytes head = {0xF8, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xA8, 0, 0, 0, 0, 0, 0, 0xFF, 0x01, 0xF0, 0xF0};
  // One pair with a number, 0800h or 2048, and one with text, so that both kinds of item are
  // covered.
  const Bytes pairs = cat({{0xF2}, mediumBytes("MaxComPacketSize"), {0x82, 0x08, 0x00, 0xF3, 0xF2}, shortBytes("X"),
                           shortBytes("abc"), {0xF3}});
  const std::string longName(300, 'N');
  struct Case {
    const char* name;
    Bytes reply;
    int code;
    size_t items;
  } cases[] = {
      {"whole", cat({head, pairs, {0xF1, 0xF1}, kStatusOk}), 0, 2},
      {"with the host properties accepted",
       cat({head, pairs, {0xF1, 0xF2, 0x00, 0xF0, 0xF2}, mediumBytes("MaxComPacketSize"), {0x82, 0x08, 0x00, 0xF3, 0xF1,
                                                                                            0xF3, 0xF1},
            kStatusOk}),
       0, 2},
      {"host properties by another name", cat({head, pairs, {0xF1, 0xF2, 0x01, 0xF0, 0xF1, 0xF3, 0xF1}, kStatusOk}),
       187, 0},
      // Without a method status nothing says the call succeeded.
      {"cut after the first EL", cat({head, pairs, {0xF1}}), 187, 0},
      {"a 300-byte name", cat({head, {0xF2}, mediumBytes(longName), {0x05, 0xF3, 0xF1, 0xF1}, kStatusOk}), 0, 1},
      {"another invoking UID", cat({{0xF8, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFE}, Bytes(head.begin() + 10, head.end()),
                                    pairs, {0xF1, 0xF1}, kStatusOk}),
       187, 0},
      {"a list as a value", cat({head, {0xF2}, shortBytes("X"), {0xF0, 0xF1, 0xF3, 0xF1, 0xF1}, kStatusOk}), 187, 0},
  };
  for (const Case& c : cases) {
    CannedTcg d(kOpal2Discovery);
    d.reply(c.reply);
    QorDevGenData<_QorDataItem> out;
    // An item from before shows what happens to the caller's data: success appends to it, hence
    // the + 1 below, while failure leaves the whole result empty, this item included.
    out.addItem(_QorDataItem("before", 1));
    EXPECT_EQ(libCode(d.tcg->readTPerProperties(out)), c.code) << c.name;
    ASSERT_EQ(out.items.size(), c.code == 0 ? c.items + 1 : 0u) << c.name;
    EXPECT_EQ(out.buffers.size(), c.code == 0 ? 1u : 0u) << c.name;
    ASSERT_EQ(d.drive.sent.size(), 1u);
    // Bytes 20 to 23 of the sent block are the TSN and 24 to 27 the HSN, right after the ComPacket
    // header; the last byte of each is checked.
    EXPECT_EQ(d.drive.sent[0][20 + 3] | d.drive.sent[0][24 + 3], 0) << "TSN and HSN 0";
    if (c.code != 0) continue;
    if (c.items == 2) {
      EXPECT_EQ(out.items[1].name, "MaxComPacketSize");
      EXPECT_EQ(out.items[1].value, 2048u);
      EXPECT_EQ(out.items[2].name, "X");
      EXPECT_EQ(out.items[2].kind, QOR_ITEM_TEXT);
      EXPECT_EQ(out.items[2].text, "abc");
    } else {
      EXPECT_EQ(out.items[1].name, longName) << "taken whole";
    }
  }
}

// ---- The Level 0 report ----

TEST(TcgReport, Discovery0Features) {
  // The report hands out features made with new, and clearing the container does not free them, so
  // the caller deletes each one. Emptying the list straight away leaves no dangling pointers
  // behind.
  auto release = [](QorDevGenData<_QorDiscovery0Feature*>& out) {
    for (auto* f : out.items) delete f;
    out.items.clear();
  };
  SimTcg d(R"({"datastore_size": 4096})");
  QorDevGenData<_QorDiscovery0Feature*> out;
  ASSERT_EQ(d.tcg->readDiscovery0Page(out, TCG_DISC0_ALL), 0u);
  std::vector<std::string> names;
  for (auto* f : out.items) names.push_back(f->featureName);
  EXPECT_EQ(names, (std::vector<std::string>{"TPer Feature", "Locking Feature", "Opal V2 SSC Feature",
                                             "DataStore Table Feature"}));
  ASSERT_EQ(out.items.size(), 4u);
  EXPECT_EQ(out.items[3]->featureCode, 0x0202);
  EXPECT_EQ(out.items[3]->items.back().name, "Feature:DataStore table size alignment");
  // The maximum size in the report equals the configured table, as no separate maximum is set
  // here.
  EXPECT_EQ(out.items[3]->items[4].value, 4096u);
  EXPECT_EQ(out.items[2]->items.size(), 10u);
  EXPECT_EQ(out.buffers.size(), 1u);
  EXPECT_TRUE(d.tper().transcript().empty()) << "the report reads what the device kept";
  release(out);
  out.clear();

  // Asking for a feature the drive does not have is an error, and the result then holds neither
  // items nor the raw page.
  EXPECT_EQ(libCode(d.tcg->readDiscovery0Page(out, TCG_DISC0_GEOMETRY)), 83);
  EXPECT_TRUE(out.items.empty());
  EXPECT_TRUE(out.buffers.empty());
  // A selector outside the known ones is no error: it matches nothing, so the list is empty, but
  // the page itself is still handed over.
  ASSERT_EQ(d.tcg->readDiscovery0Page(out, _QorTcgDisc0Feature(9)), 0u);
  EXPECT_TRUE(out.items.empty());
  EXPECT_EQ(out.buffers.size(), 1u);
  out.clear();
  ASSERT_EQ(d.tcg->readDiscovery0Page(out, TCG_DISC0_SSC), 0u);
  ASSERT_EQ(out.items.size(), 1u);
  EXPECT_EQ(out.items[0]->featureCode, 0x0203);
  release(out);
}

// ---- Logical ports ----

TEST(TcgPorts, ReadAndChange) {
  SimTcg d(R"({"ports": [{"id": "0x0E", "locked": true}, {"id": "0x00010002"}], "pins": {"SID": "owner"}})");
  // Both start as the opposite of what the port holds, so a call that returned success without
  // setting them would be noticed.
  bool locked = false, onReset = true;
  ASSERT_EQ(d.tcg->getLogicalPortSetting(0x0E, locked, onReset, "owner"), 0u);
  EXPECT_TRUE(locked);
  EXPECT_FALSE(onReset);
  auto calls = d.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].params[4], SimTcgValue::named(SimTcgValue::uint(3), uidValue(Uid::kSid)));
  // The row UID is built from the table in the upper half, 00010002h, and the port's identifier in
  // the lower, here 0Eh.
  EXPECT_EQ(calls[1].invokingUid, 0x000100020000000Eu);
  EXPECT_EQ(calls[1].methodUid, Method::kGet);

  // setPortLocked alone: a Set whose Values (1) are named, as a Core Set
  // takes them.
  d.tper().clearTranscript();
  d.drives.drive(0).clearCommands();
  // The flags come in pairs, first whether to change a setting, then its new value. The last true
  // is the value for LockOnReset, but its change flag is false, so that setting stays off.
  ASSERT_EQ(d.tcg->changeLogicalPortSetting(0x00010002, true, true, false, true, "owner"), 0u);
  EXPECT_TRUE(d.tper().port(0x00010002)->locked);
  EXPECT_FALSE(d.tper().port(0x00010002)->lockOnReset);
  // Commands 0 and 1 are StartSession out and in, so number 2 is the Set going out.
  const Bytes& sent = d.drives.commands(0)[2].dataOut;
  // After the two UIDs, name 1 (F2 01) opens the values, and the pair F2 03 01 F3 in it sets
  // column 3, locked, to 1. Column 2 is missing because LockOnReset is not to change.
  Bytes expected = {0xF8, 0xA8, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0xA8, 0, 0, 0, 0x06, 0, 0, 0, 0x17,
                    0xF0, 0xF2, 0x01, 0xF0, 0xF2, 0x03, 0x01, 0xF3, 0xF1, 0xF3, 0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
  // The tokens begin at byte 56, after the headers of the ComPacket (20), the packet (24) and the
  // subpacket (12).
  EXPECT_EQ(Bytes(sent.begin() + 56, sent.begin() + 56 + expected.size()), expected);

  // LockOnReset: a power cycle locks the port.
  ASSERT_EQ(d.tcg->changeLogicalPortSetting(0x0E, true, false, true, true, "owner"), 0u);
  ASSERT_EQ(d.tcg->getLogicalPortSetting(0x0E, locked, onReset, "owner"), 0u);
  EXPECT_FALSE(locked);
  EXPECT_TRUE(onReset);
  d.tper().powerCycle();
  // The call before had unlocked the port, so locked can be true here only through LockOnReset and
  // the power cycle.
  ASSERT_EQ(d.tcg->getLogicalPortSetting(0x0E, locked, onReset, "owner"), 0u);
  EXPECT_TRUE(locked);

  // Without SID's password nothing changes.
  EXPECT_EQ(libCode(d.tcg->changeLogicalPortSetting(0x0E, true, false, false, false, "wrong")), 177);
  EXPECT_TRUE(d.tper().port(0x0E)->locked);

  // Ports the drive does not list: nothing sent.
  d.tper().clearTranscript();
  // An unlisted port gives 35 when it is to be changed but 83 when it is read; callers that test
  // the code have to expect both. On a drive without the feature, both calls give 83.
  EXPECT_EQ(libCode(d.tcg->changeLogicalPortSetting(0x00010003, true, true, false, false, "owner")), 35);
  EXPECT_EQ(libCode(d.tcg->getLogicalPortSetting(0x00010003, locked, onReset, "owner")), 83);
  EXPECT_TRUE(d.tper().transcript().empty());

  // A drive without the feature.
  SimTcg none;
  EXPECT_EQ(libCode(none.tcg->getLogicalPortSetting(0x0E, locked, onReset, "owner")), 83);
  EXPECT_EQ(libCode(none.tcg->changeLogicalPortSetting(0x0E, true, true, false, false, "owner")), 83);
}

TEST(TcgPorts, GetReplies) {
  const Bytes ports = QorTest::featureDesc(0xC001, {0, 0, 0, 0x0E, 0, 0, 0, 0});
  const Bytes discovery = discoveryBytes({lockingDesc(0x01), sscDesc(0x0203, 0x07FE), ports});
  // Column 3 is the lock and column 2 the list of reset types. Column 2 may be missing, which
  // reads as no lock on reset; an unknown column, a second reset type, or no or three values end
  // in 186.
  struct Case {
    const char* name;
    Bytes reply;
    int code;
    bool locked, onReset;
  } cases[] = {
      {"both", {0xF0, 0xF0, 0xF2, 0x03, 0x01, 0xF3, 0xF2, 0x02, 0xF0, 0x00, 0xF1, 0xF3, 0xF1, 0xF1}, 0, true, true},
      {"locked 0 alone", {0xF0, 0xF0, 0xF2, 0x03, 0x00, 0xF3, 0xF1, 0xF1}, 0, false, false},
      {"column 1", {0xF0, 0xF0, 0xF2, 0x01, 0x00, 0xF3, 0xF1, 0xF1}, 186, false, false},
      {"two reset types", {0xF0, 0xF0, 0xF2, 0x02, 0xF0, 0x00, 0x03, 0xF1, 0xF3, 0xF1, 0xF1}, 186, false, false},
      {"no values", {0xF0, 0xF0, 0xF1, 0xF1}, 186, false, false},
      {"three values",
       {0xF0, 0xF0, 0xF2, 0x03, 0x00, 0xF3, 0xF2, 0x03, 0x00, 0xF3, 0xF2, 0x03, 0x00, 0xF3, 0xF1, 0xF1}, 186, false,
       false},
  };
  for (const Case& c : cases) {
    CannedTcg d(discovery);
    d.sessionReply(cat({c.reply, kStatusOk}));
    // Set to the opposite of the expected result, so that success without an assignment fails the
    // comparison. After an error the two are not looked at.
    bool locked = !c.locked, onReset = !c.onReset;
    EXPECT_EQ(libCode(d.tcg->getLogicalPortSetting(0x0E, locked, onReset, "pw")), c.code) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(locked, c.locked) << c.name;
      EXPECT_EQ(onReset, c.onReset) << c.name;
    }
  }
}

// ---- Ranges: the frame's own check ----

TEST(TcgRanges, NegativeLengthIsRefused) {
  SimTcg d;
  // The end, 1998, lies below the start, 2000. The library checks this itself and answers 35
  // before it opens a session, so the TPer never sees the range.
  EXPECT_EQ(libCode(d.tcg->initLockingRange(1, 2000, 1998, "pw", true, true, false)), 35);
  EXPECT_TRUE(d.tper().transcript().empty());
}
