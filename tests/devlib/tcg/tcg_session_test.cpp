// Sessions and the transport against the simulated TPer (whose decoding is
// its own), and against canned replies for what a well-behaved TPer never
// sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlib/qorlib_gendev.h"
#include "devlib/tcg/qorlib_tcg_session.h"
#include "sim/sim_tper.h"
#include "testutil/fake_sleeper.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/tcg_canned_dev.h"
#include "testutil/tcg_reply.h"
#include "testutil/tcg_wire.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibTcg;
using qortest::libCode;
using QorTest::framedReply;
using QordexSim::SimTcgCall;
using QordexSim::SimTcgEvent;
using QordexSim::SimTcgValue;
namespace Uid = QordexSim::SimTcgUid;
namespace Method = QordexSim::SimTcgMethodUid;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kComId = 0x07FE;
const std::string kMsid = "MSID0123456789ABCDEF0123456789AB";

// A TCG device as the SSC device classes make it: the ComID from
// discovery, and the SSC family.
class TestTcgDev : public QorTcgCmdSet {
 public:
  TestTcgDev(QorGenDev*& device, bool enterprise, uint16_t comId = kComId)
      : QorTcgCmdSet(device), enterprise_(enterprise) {
    setCommId(comId);
  }
  bool isEnterprise() override { return enterprise_; }
  bool isOpal() override { return !enterprise_; }

 private:
  bool enterprise_;
};

// How the drive is reached.
enum class Path { Sas, SataNative, SataThroughSat };

std::string driveJson(Path path, const std::string& tcg) {
  std::string keys = R"("tcg": )" + tcg;
  switch (path) {
    case Path::Sas: return QorTest::sasDriveJson(keys);
    case Path::SataNative: return QorTest::sataDriveJson(keys);
    case Path::SataThroughSat: return QorTest::sataDriveJson(keys + R"(, "attach": "sas")");
  }
  return {};
}

// A simulated drive with a TPer, opened as the library opens drives, with a
// TCG device over it.
struct TcgDrive {
  explicit TcgDrive(Path path = Path::Sas, const std::string& tcg = "{}", bool enterprise = false)
      : drives(driveJson(path, tcg)),
        owned(QorGenDev::newQorDevice("PHYSICALDRIVE0", 0, false, false)),
        device(owned.get()),
        tcgDev(device, enterprise),
        cmdSet(&tcgDev) {
    drives.drive(0).clearCommands();
  }
  QordexSim::SimTper& tper() { return *drives.drive(0).tper(); }
  const std::vector<QordexSim::SimCommandRecord>& commands() { return drives.commands(0); }

  QorTest::VirtualDrives drives;
  std::unique_ptr<QorGenDev> owned;
  QorGenDev* device;
  TestTcgDev tcgDev;
  QorTcgCmdSet* cmdSet;
};

const char kEnterprise[] = R"({"ssc": "enterprise"})";

// The StartSession payload as the TPer must receive it, with the
// HostSessionID the transcript shows.
Bytes startSessionBytes(uint64_t hostSessionId, const Bytes& sp, const Bytes& tail) {
  Bytes p = {0xF8, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xA8, 0, 0, 0, 0, 0, 0, 0xFF, 0x02, 0xF0};
  if (hostSessionId <= 63) {
    p.push_back(uint8_t(hostSessionId));
  } else {
    unsigned w = hostSessionId < 0x100 ? 1 : hostSessionId <= 0xFFFF ? 2 : 4;
    p.push_back(uint8_t(0x80 | w));
    for (unsigned i = w; i-- > 0;) p.push_back(uint8_t(hostSessionId >> (8 * i)));
  }
  p.push_back(0xA8);
  p.insert(p.end(), sp.begin(), sp.end());
  p.insert(p.end(), tail.begin(), tail.end());
  for (uint8_t b : {0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1}) p.push_back(b);
  return p;
}

// The payload of a sent ComPacket (its SubPacket length of bytes from 56).
Bytes sentPayload(const Bytes& comPacket) {
  uint32_t n = uint32_t(comPacket.at(52)) << 24 | comPacket.at(53) << 16 | comPacket.at(54) << 8 | comPacket.at(55);
  return Bytes(comPacket.begin() + 56, comPacket.begin() + 56 + n);
}

const Bytes kAdminSp = {0, 0, 0x02, 0x05, 0, 0, 0, 0x01};
const Bytes kSid = {0, 0, 0, 0x09, 0, 0, 0, 0x06};
const Bytes kBandMaster0 = {0, 0, 0, 0x09, 0, 0, 0x80, 0x01};

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

SimTcgValue uidValue(uint64_t uid) { return SimTcgValue::bytesOf(QordexSim::simTcgUidBytes(uid)); }

}  // namespace

// IF-SEND and IF-RECV move the whole buffer as one command, its length in
// 512-byte units: four for a 2048-byte buffer.
TEST(TcgTransport, OneCommandPerTransferInBlocks) {
  for (Path path : {Path::Sas, Path::SataNative, Path::SataThroughSat}) {
    TcgDrive d(path);
    QorTcgBuffer command;
    command.getData().addEOS();
    ASSERT_EQ(command.finalize(0, 0, kComId, 0), 0u);
    QorTcgResponse reply;
    ASSERT_EQ(d.tcgDev.if_send(0x01, kComId, command, true), 0u) << int(path);
    ASSERT_EQ(d.tcgDev.if_recv(0x01, kComId, reply, true), 0u) << int(path);
    ASSERT_EQ(d.commands().size(), 2u) << int(path);
    const auto& out = d.commands()[0];
    const auto& in = d.commands()[1];
    EXPECT_EQ(out.dataLength, 2048u);
    EXPECT_EQ(in.dataLength, 2048u);
    EXPECT_EQ(out.dataOut, Bytes(command.getBuffer(), command.getBuffer() + 2048)) << int(path);
    if (path == Path::Sas) {
      EXPECT_EQ(out.cdb, (Bytes{0xB5, 0x01, 0x07, 0xFE, 0x80, 0, 0, 0, 0, 0x04, 0, 0}));
      EXPECT_EQ(in.cdb, (Bytes{0xA2, 0x01, 0x07, 0xFE, 0x80, 0, 0, 0, 0, 0x04, 0, 0}));
    } else {
      // Feature: protocol; Count: blocks; LBA mid/high: the ComID.
      EXPECT_EQ(out.ataCommand(), 0x5E) << int(path);
      EXPECT_EQ(in.ataCommand(), 0x5C) << int(path);
      for (const auto* r : {&out, &in}) {
        EXPECT_EQ(r->taskfile[0], 0x01) << int(path);
        EXPECT_EQ(r->taskfile[2], 0x04) << int(path);
        EXPECT_EQ(r->taskfile[4], 0x00) << int(path);
        EXPECT_EQ(r->taskfile[6], 0xFE) << int(path);
        EXPECT_EQ(r->taskfile[8], 0x07) << int(path);
      }
    }
    // The TPer's answer to End of Session outside a session: nothing.
    EXPECT_EQ(reply.getComPacket().comId.value(), kComId);
    EXPECT_EQ(reply.getComPacket().length.value(), 0u);
    ASSERT_EQ(d.tper().transcript().size(), 1u);
    EXPECT_EQ(d.tper().transcript()[0].event, SimTcgEvent::Malformed);
  }
}

TEST(TcgTransport, DrivesWithATperListTheProtocols) {
  for (Path path : {Path::Sas, Path::SataNative, Path::SataThroughSat}) {
    TcgDrive d(path);
    EXPECT_TRUE(d.device->isFeatureSupported(QOR_FEATURE_SECURITY_PROTOCOLS)) << int(path);
    for (uint8_t protocol : {0x00, 0x01, 0x02}) EXPECT_TRUE(d.device->isSecurityProtocolSupported(protocol));
    EXPECT_FALSE(d.device->isSecurityProtocolSupported(0xEE)) << int(path);
    // Another ComID is refused by the drive.
    QorTcgResponse reply;
    EXPECT_NE(d.tcgDev.if_recv(0x01, 0x0123, reply, true), 0u) << int(path);
  }
}

TEST(TcgTransport, WithoutADeviceNothingIsSent) {
  QorGenDev* none = nullptr;
  EXPECT_EQ(qortest::thrownLibCode([&] { TestTcgDev dev(none, false); }), 2);
  QorTcgCmdSet* noSet = nullptr;
  EXPECT_EQ(qortest::thrownLibCode([&] { QorTcgSession s(noSet); }), 43);

  TcgDrive d;
  EXPECT_EQ(d.tcgDev.getCommId(), kComId);
  QorTcgCmdSet plain(d.device);
  EXPECT_EQ(plain.getCommId(), 0u);
  EXPECT_FALSE(plain.isOpal());
  EXPECT_FALSE(plain.isEnterprise());
  d.device = nullptr;  // the caller lets the drive go
  QorTcgBuffer b;
  EXPECT_EQ(libCode(d.tcgDev.if_send(0x01, kComId, b, true)), 2);
  EXPECT_EQ(libCode(d.tcgDev.if_recv(0x01, kComId, b, true)), 2);
  EXPECT_TRUE(d.commands().empty());
}

// StartSession as the TPer receives it, read and written; a second start
// on the open session sends nothing; End of Session closes it.
TEST(TcgSession, StartAndEndOnTheAdminSp) {
  for (Path path : {Path::Sas, Path::SataNative, Path::SataThroughSat}) {
    for (bool write : {true, false}) {
      TcgDrive d(path);
      QorTcgSession s(d.cmdSet);
      ASSERT_EQ(s.start(TCG_UID_ADMIN_SP, write, kQorTcgNoAuthority, ""), 0u) << int(path);
      EXPECT_TRUE(s.isOpen());
      std::vector<SimTcgCall> calls = d.tper().calls();
      ASSERT_EQ(calls.size(), 1u);
      const SimTcgCall& call = calls[0];
      EXPECT_EQ(call.invokingUid, Uid::kSessionManager);
      EXPECT_EQ(call.methodUid, Method::kStartSession);
      EXPECT_EQ(call.tsn, 0u);
      EXPECT_EQ(call.hsn, 0u);
      ASSERT_EQ(call.params.size(), 3u) << simTcgDescribe(call.params);
      uint64_t hostSessionId = call.params[0].number;
      EXPECT_EQ(call.params[1], uidValue(Uid::kAdminSp));
      EXPECT_EQ(call.params[2], SimTcgValue::uint(write ? 1 : 0));
      EXPECT_EQ(sentPayload(d.commands()[0].dataOut), startSessionBytes(hostSessionId, kAdminSp, {uint8_t(write), 0xF1}));

      // The TPer's SyncSession, read back: its session numbers.
      ASSERT_EQ(d.tper().sessions().size(), 1u);
      const auto [tsn, session] = *d.tper().sessions().begin();
      EXPECT_EQ(s.getTSN(), tsn);
      EXPECT_EQ(s.getHSN(), uint32_t(hostSessionId));
      EXPECT_EQ(session.write, write);

      size_t sent = d.commands().size();
      EXPECT_EQ(s.start(TCG_UID_LOCKING_SP, true, TCG_UID_SID, "other"), 0u);
      EXPECT_EQ(d.commands().size(), sent);

      ASSERT_EQ(s.end(), 0u);
      EXPECT_FALSE(s.isOpen());
      EXPECT_TRUE(d.tper().sessions().empty());
      EXPECT_EQ(d.tper().transcript().back().event, SimTcgEvent::EndOfSession);
      EXPECT_EQ(d.tper().transcript().back().tsn, tsn);
      EXPECT_EQ(sentPayload(d.commands()[sent].dataOut), Bytes{0xFA});
      sent = d.commands().size();
      EXPECT_EQ(s.end(), 0u);
      EXPECT_EQ(d.commands().size(), sent) << "end when closed sends nothing";
    }
  }
}

// The Opal form proves the password in StartSession; the Enterprise form
// opens the session first and proves it with Authenticate "Challenge".
TEST(TcgSession, PasswordForms) {
  {
    TcgDrive d(Path::Sas);
    QorTcgSession s(d.cmdSet);
    ASSERT_EQ(s.start(TCG_UID_ADMIN_SP, true, TCG_UID_SID, kMsid), 0u);
    auto calls = d.tper().calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].params.size(), 5u) << simTcgDescribe(calls[0].params);
    EXPECT_EQ(calls[0].params[3], SimTcgValue::named(SimTcgValue::uint(0), SimTcgValue::text(kMsid)));
    EXPECT_EQ(calls[0].params[4], SimTcgValue::named(SimTcgValue::uint(3), uidValue(Uid::kSid)));
    Bytes tail = {0x01, 0xF2, 0x00, 0xD0, 0x20};
    Bytes pin = textBytes(kMsid);
    tail.insert(tail.end(), pin.begin(), pin.end());
    tail.insert(tail.end(), {0xF3, 0xF2, 0x03, 0xA8});
    tail.insert(tail.end(), kSid.begin(), kSid.end());
    tail.insert(tail.end(), {0xF3, 0xF1});
    EXPECT_EQ(sentPayload(d.commands()[0].dataOut), startSessionBytes(calls[0].params[0].number, kAdminSp, tail));
    EXPECT_EQ(d.tper().sessions().begin()->second.authorities.back(), Uid::kSid);
  }
  {
    TcgDrive d(Path::SataNative, R"({"ssc": "enterprise", "pins": {"BandMaster0": "pw"}})", true);
    QorTcgSession s(d.cmdSet);
    ASSERT_EQ(s.start(TCG_UID_ENT_LOCKING_SP, true, TCG_UID_BANDMASTER0, "pw"), 0u);
    auto calls = d.tper().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].params.size(), 3u) << "no password in an Enterprise StartSession";
    EXPECT_EQ(calls[0].params[1], uidValue(Uid::kEnterpriseLockingSp));
    EXPECT_EQ(calls[1].invokingUid, Uid::kThisSp);
    EXPECT_EQ(calls[1].methodUid, Method::kEnterpriseAuthenticate);
    EXPECT_EQ(calls[1].tsn, s.getTSN());
    EXPECT_EQ(calls[1].hsn, s.getHSN());
    Bytes expected = {0xF8, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xA8, 0, 0, 0, 0x06, 0, 0, 0, 0x0C, 0xF0, 0xA8};
    expected.insert(expected.end(), kBandMaster0.begin(), kBandMaster0.end());
    Bytes challenge = {0xF2, 0xA9, 'C', 'h', 'a', 'l', 'l', 'e', 'n', 'g', 'e', 0xA2, 'p', 'w', 0xF3, 0xF1,
                       0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
    expected.insert(expected.end(), challenge.begin(), challenge.end());
    EXPECT_EQ(sentPayload(d.commands()[2].dataOut), expected);
    EXPECT_EQ(d.tper().sessions().begin()->second.authorities.back(), Uid::kBandMaster0);

    ASSERT_EQ(s.end(), 0u);
  }
}

// A wrong Opal password: the TPer refuses the session with NOT_AUTHORIZED,
// which both records keep.
TEST(TcgSession, WrongPasswordIsRecorded) {
  TcgDrive d(Path::SataThroughSat);
  QorTcgSession s(d.cmdSet);
  EXPECT_EQ(libCode(s.start(TCG_UID_ADMIN_SP, true, TCG_UID_SID, "wrong")), 177);
  EXPECT_FALSE(s.isOpen());
  std::string text;
  EXPECT_EQ(QorTcgSession::lastTcgFailure(text), 0x01);
  EXPECT_EQ(text, "NOT_AUTHORIZED");
  EXPECT_EQ(d.tcgDev.lastTcgFailure(text), 0x01);
  EXPECT_EQ(text, "NOT_AUTHORIZED");
  EXPECT_TRUE(d.tper().sessions().empty());
}

// A failed Enterprise Authenticate ends the session it had opened.
TEST(TcgSession, FailedEnterpriseAuthenticationEndsTheSession) {
  TcgDrive d(Path::Sas, kEnterprise, true);
  QorTcgSession s(d.cmdSet);
  EXPECT_EQ(libCode(s.start(TCG_UID_ENT_LOCKING_SP, true, TCG_UID_BANDMASTER0, "wrong")), 176);
  EXPECT_FALSE(s.isOpen());
  EXPECT_TRUE(d.tper().sessions().empty());
  ASSERT_EQ(d.tper().transcript().size(), 3u);
  EXPECT_EQ(d.tper().transcript()[1].methodUid, Method::kEnterpriseAuthenticate);
  EXPECT_EQ(d.tper().transcript()[2].event, SimTcgEvent::EndOfSession);

  // The authority index form: the same with the MSID, which is right.
  ASSERT_EQ(s.start(TCG_UID_ENT_LOCKING_SP, true, TCG_UID_ERASEMASTER, kMsid), 0u);
  EXPECT_EQ(libCode(s.authenticate(TCG_UID_BANDMASTER0, "wrong")), 176);
  EXPECT_TRUE(s.isOpen()) << "authenticate alone leaves the session as it is";
  EXPECT_EQ(libCode(s.authenticate(kQorTcgNoAuthority, "x")), 25);
  QorBuffer zeros(8, QOR_BIG_ENDIAN);
  EXPECT_EQ(libCode(s.authenticate(zeros, "x")), 25);
}

TEST(TcgSession, BadArguments) {
  TcgDrive d;
  QorTcgSession s(d.cmdSet);
  QorBuffer seven(7, QOR_BIG_ENDIAN);
  EXPECT_EQ(libCode(s.start(_QorTcgUid(31), true, TCG_UID_SID, "")), 25);
  EXPECT_EQ(libCode(s.start(TCG_UID_ADMIN_SP, true, seven, "")), 25);
  // A password with nobody to prove it for.
  EXPECT_EQ(libCode(s.start(TCG_UID_ADMIN_SP, true, kQorTcgNoAuthority, "pw")), 25);
  // An authority without its password: the session would be Anybody's.
  EXPECT_EQ(libCode(s.start(TCG_UID_LOCKING_SP, true, TCG_UID_ADMIN1, "")), 25);
  EXPECT_TRUE(d.commands().empty());
}

// The session's numbers after an End of Session are not reused: the next
// StartSession goes to the Session Manager again, and the TPer opens it.
TEST(TcgSession, RestartAfterEnd) {
  TcgDrive d;
  QorTcgSession s(d.cmdSet);
  ASSERT_EQ(s.start(TCG_UID_ADMIN_SP, false, TCG_UID_ANYBODY, ""), 0u);
  uint32_t firstTsn = s.getTSN();
  ASSERT_EQ(s.end(), 0u);
  ASSERT_EQ(s.start(TCG_UID_LOCKING_SP, true, TCG_UID_ADMIN1, kMsid), 0u);
  auto calls = d.tper().calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].tsn, 0u);
  EXPECT_EQ(calls[1].hsn, 0u);
  EXPECT_NE(s.getTSN(), firstTsn);
}

TEST(TcgSession, DestructionEndsAnOpenSession) {
  TcgDrive d;
  {
    QorTcgSession s(d.cmdSet);
    ASSERT_EQ(s.start(TCG_UID_ADMIN_SP, true, kQorTcgNoAuthority, ""), 0u);
  }
  EXPECT_TRUE(d.tper().sessions().empty());
  QorTcgSession forgetful(d.cmdSet);
  ASSERT_EQ(forgetful.start(TCG_UID_ADMIN_SP, true, kQorTcgNoAuthority, ""), 0u);
  forgetful.invalidateSession();
  EXPECT_FALSE(forgetful.isOpen());
  EXPECT_EQ(d.tper().sessions().size(), 1u) << "nothing was sent";
}

// End of Session answered by a CALL: 178, and the session stays open.
TEST(TcgSession, EndOfSessionAnsweredByCall) {
  TcgDrive d(Path::SataNative, R"({"faults": {"eos_answered_by_call": true}})");
  QorTcgSession s(d.cmdSet);
  ASSERT_EQ(s.start(TCG_UID_ADMIN_SP, true, kQorTcgNoAuthority, ""), 0u);
  EXPECT_EQ(libCode(s.end()), 178);
  EXPECT_TRUE(s.isOpen());
  d.tper().faults().eosAnsweredByCall = false;
  EXPECT_EQ(s.end(), 0u);
}

// Replies that do not open a session, from the TPer's fault switches.
TEST(TcgSession, StartSessionRefusals) {
  struct Case {
    const char* name;
    const char* tcg;
    int code;
    uint8_t recorded;  // the latest failure afterwards (process-wide)
  } cases[] = {
      {"not ready", R"({"faults": {"not_ready": true}})", 203, 0xEE},
      {"no status list", R"({"faults": {"no_status_list": true}})", 177, 0xFF},
      {"malformed atoms", R"({"faults": {"malformed_atoms": true}})", 177, 0xFF},
      {"chosen status", R"({"faults": {"method_status": 18, "method_status_for": "StartSession"}})", 177, 0x12},
      {"no sessions", R"({"max_sessions": 1})", 177, 0x07},
      {"locking SP inactive", R"({"locking_sp_active": false})", 177, 0x0C},
  };
  QorTest::FakeSleeper sleeper;
  for (const Case& c : cases) {
    TcgDrive d(Path::Sas, c.tcg);
    QorTcgSession s(d.cmdSet);
    if (std::string(c.name) == "no sessions") {
      QorTcgSession first(d.cmdSet);
      ASSERT_EQ(first.start(TCG_UID_ADMIN_SP, true, kQorTcgNoAuthority, ""), 0u);
      EXPECT_EQ(libCode(s.start(TCG_UID_ADMIN_SP, true, kQorTcgNoAuthority, "")), c.code) << c.name;
      first.end();
    } else {
      // Something other than what this case records comes first.
      QorTcgResponse marker;
      QorTest::putReply(marker, {0xF9, 0xF0, 0x81, 0xEE, 0, 0, 0xF1});
      EXPECT_EQ(libCode(s.validateTcgResponse(marker)), 1);
      EXPECT_EQ(libCode(s.start(c.name == std::string("locking SP inactive") ? TCG_UID_LOCKING_SP : TCG_UID_ADMIN_SP,
                                true, kQorTcgNoAuthority, "")),
                c.code)
          << c.name;
    }
    EXPECT_FALSE(s.isOpen()) << c.name;
    std::string text;
    EXPECT_EQ(QorTcgSession::lastTcgFailure(text), c.recorded) << c.name;
  }
}

// The recorded status is the latest failure, and each device keeps its own.
TEST(TcgSession, LatestFailurePerDevice) {
  QorTest::CannedTcgDev a, b;
  QorGenDev* devA = &a;
  QorGenDev* devB = &b;
  TestTcgDev tcgA(devA, false), tcgB(devB, false);
  QorTcgCmdSet* setA = &tcgA;
  QorTcgCmdSet* setB = &tcgB;
  QorTcgSession sa(setA), sb(setB);
  std::string text;
  EXPECT_EQ(tcgB.lastTcgFailure(text), 0u);
  EXPECT_EQ(text, "STATUS UNKNOWN");

  QorTcgResponse r;
  QorTest::putReply(r, {0xF0, 0xF1, 0xF9, 0xF0, 0x01, 0x00, 0x00, 0xF1});
  EXPECT_EQ(libCode(sa.validateTcgResponse(r)), 1);
  QorTest::putReply(r, {0xF0, 0xF1, 0xF9, 0xF0, 0x12, 0x00, 0x00, 0xF1});
  EXPECT_EQ(libCode(sa.validateTcgResponse(r)), 1);
  EXPECT_EQ(QorTcgSession::lastTcgFailure(text), 0x12);
  EXPECT_EQ(text, "AUTHORITY_LOCKED_OUT");
  EXPECT_EQ(tcgA.lastTcgFailure(text), 0x12);

  QorTest::putReply(r, {0xF0, 0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1});
  EXPECT_EQ(sb.validateTcgResponse(r), 0u);
  EXPECT_EQ(tcgB.lastTcgFailure(text), 0u);
  EXPECT_EQ(text, "SUCCESS");
  EXPECT_EQ(QorTcgSession::lastTcgFailure(text), 0x12) << "a success does not hide the latest failure";

  // Empty headers: not even checked, nothing recorded.
  QorTest::putReply(r, {0xF0, 0xF1, 0xF9, 0xF0, 0x3F, 0x00, 0x00, 0xF1}, 0);
  EXPECT_EQ(libCode(sb.validateTcgResponse(r)), 1);
  EXPECT_EQ(tcgB.lastTcgFailure(text), 0u);
  EXPECT_EQ(QorTcgSession::lastTcgFailure(text), 0x12);

  const struct {
    uint8_t status;
    const char* name;
  } names[] = {{0x02, "STATUS UNKNOWN"}, {0x0C, "INVALID_PARAMETER"}, {0x3F, "FAIL"}, {0xFF, "STATUS UNKNOWN"}};
  for (const auto& n : names) EXPECT_STREQ(qorTcgStatusName(n.status), n.name);
}

// Session numbers from a SyncSession reply, whatever integer form they
// come in: the host's as it was sent (HostSessionID 0x1001 here), then the
// TPer's. A reply that is no SyncSession, or echoes another host number,
// opens nothing.
TEST(TcgSession, SyncSessionNumbers) {
  const Bytes call = {0xF8, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFF};
  const Bytes sync = {0xA8, 0, 0, 0, 0, 0, 0, 0xFF, 0x03};
  const Bytes tail = {0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
  const Bytes host = {0x82, 0x10, 0x01};
  struct Case {
    const char* name;
    Bytes head, numbers;
    int code;
    uint32_t hsn, tsn;
  } cases[] = {
      {"short atoms", QorTest::cat({call, sync}), {0x84, 0x00, 0x00, 0x10, 0x01, 0x82, 0x10, 0x00}, 0, 0x1001, 0x1000},
      {"a tiny TSN", QorTest::cat({call, sync}), QorTest::cat({host, {0x06}}), 0, 0x1001, 6},
      {"another host number", QorTest::cat({call, sync}), {0x05, 0x06}, 177, 0, 0},
      {"a TSN over 32 bits", QorTest::cat({call, sync}), QorTest::cat({host, {0x88, 1, 2, 3, 4, 5, 6, 7, 8}}), 177, 0, 0},
      {"a byte string", QorTest::cat({call, sync}), {0xA2, 0x10, 0x01, 0x06}, 177, 0, 0},
      {"one number", QorTest::cat({call, sync}), host, 177, 0, 0},
      {"another method", QorTest::cat({call, {0xA8, 0, 0, 0, 0, 0, 0, 0xFF, 0x02}}), QorTest::cat({host, {0x06}}), 177,
       0, 0},
      {"another invoker", QorTest::cat({{0xF8, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0x01}, sync}), QorTest::cat({host, {0x06}}),
       177, 0, 0},
  };
  QorTest::ScriptedRandom random({0x1001});
  for (const Case& c : cases) {
    QorTest::CannedTcgDev canned;
    canned.echoHostSessionId = false;
    QorGenDev* dev = &canned;
    TestTcgDev tcg(dev, false);
    QorTcgCmdSet* set = &tcg;
    QorTcgSession s(set);
    canned.replies.push_back(framedReply(QorTest::cat({c.head, {0xF0}, c.numbers, tail})));
    EXPECT_EQ(libCode(s.start(TCG_UID_ADMIN_SP, true, kQorTcgNoAuthority, "")), c.code) << c.name;
    EXPECT_EQ(s.getHSN(), c.hsn) << c.name;
    EXPECT_EQ(s.getTSN(), c.tsn) << c.name;
    s.invalidateSession();
  }
}

// A method call built with the writer arrives at the TPer as the call that
// was meant: nested lists and names, the invoking object and the method.
TEST(TcgSession, MethodCallsReachTheTperAsBuilt) {
  TcgDrive d(Path::SataThroughSat);
  QorTcgSession s(d.cmdSet);
  ASSERT_EQ(s.start(TCG_UID_ADMIN_SP, false, kQorTcgNoAuthority, ""), 0u);
  QorTcgBuffer command;
  QorTcgResponse reply;
  QorTcgData& w = command.getData();
  w.addCALL();
  w.addUid(TCG_UID_C_PIN_MSID);
  w.addMethod(TCG_METHOD_GET);
  w.addSL();
  w.addSL();
  w.addSN(3);
  w.addNum(3, QorTcgData::TCG_ATOM_TINY);
  w.addEN();
  w.addSN(4);
  w.addNum(300, QorTcgData::TCG_ATOM_SHORT);
  w.addEN();
  w.addEL();
  w.addEL();
  ASSERT_EQ(s.sendTcgCmd(QorTcgSession::kProtocol, command, reply), 0u);
  auto calls = d.tper().calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].invokingUid, 0x0000000B00008402u);
  EXPECT_EQ(calls[1].methodUid, 0x0000000600000016u);
  EXPECT_EQ(calls[1].tsn, s.getTSN());
  EXPECT_EQ(simTcgDescribe(calls[1].params), "[{3: 3}, {4: 300}]");
  EXPECT_EQ(simTcgDescribe(calls[1].hostStatus), "0, 0, 0");
  // C_PIN rows have no column 300: the TPer answers INVALID_PARAMETER.
  EXPECT_EQ(libCode(s.validateTcgResponse(reply)), 1);
  EXPECT_EQ(reply.getMethodStatus(), 0x0C);
  EXPECT_EQ(reply.getPacket().tsn.value(), s.getTSN());
  EXPECT_EQ(reply.getPacket().hsn.value(), s.getHSN());
}

// A TPer still working on a method answers IF-RECV with an empty ComPacket
// and OutstandingData: the session asks again after a short pause until
// the response is there.
TEST(TcgSession, NotReadyResponsesAreWaitedFor) {
  QorTest::FakeSleeper sleeper;
  TcgDrive d(Path::Sas, R"({"faults": {"not_ready_polls": 3}})");
  QorTcgSession s(d.cmdSet);
  ASSERT_EQ(s.start(TCG_UID_ADMIN_SP, true, kQorTcgNoAuthority, ""), 0u);
  EXPECT_TRUE(s.isOpen());
  EXPECT_EQ(sleeper.waits(), (std::vector<unsigned>{10, 10, 10}));
  ASSERT_EQ(d.commands().size(), 5u) << "one IF-SEND, four IF-RECVs";
  EXPECT_EQ(s.end(), 0u);

  // A TPer that never gets ready: a bounded wait, then 203; nothing is
  // taken from the empty ComPacket.
  d.tper().faults().notReady = true;
  sleeper.clear();
  QorTcgSession other(d.cmdSet);
  EXPECT_EQ(libCode(other.start(TCG_UID_ADMIN_SP, true, kQorTcgNoAuthority, "")), 203);
  EXPECT_FALSE(other.isOpen());
  unsigned waited = 0;
  for (unsigned w : sleeper.waits()) waited += w;
  EXPECT_EQ(waited, QorTcgCmdSet::kPollLimitMs);
}

// A response larger than the buffer: the TPer names the transfer it needs
// (MinTransfer) and IF-RECV asks again with that length.
TEST(TcgSession, MinTransferIsAskedFor) {
  auto notHere = [](uint32_t outstanding, uint32_t minTransfer) {
    Bytes header(20);
    for (unsigned i = 0; i < 4; ++i) {
      header[8 + i] = uint8_t(outstanding >> (24 - 8 * i));
      header[12 + i] = uint8_t(minTransfer >> (24 - 8 * i));
    }
    return header;
  };
  Bytes sync = {0xF8, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xA8, 0, 0, 0, 0, 0, 0, 0xFF, 0x03,
                0xF0, 0x05, 0x06, 0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
  Bytes tooLarge = sync;
  tooLarge.insert(tooLarge.begin() + 22, {0xD7, 0xF0});
  tooLarge.insert(tooLarge.begin() + 24, 0x7F0, 'x');
  struct Case {
    const char* name;
    Bytes reread;
    int code;
  } cases[] = {
      {"the response fits the buffer", framedReply(sync), 0},
      {"the response is larger than the buffer", framedReply(tooLarge), 6},
  };
  for (const Case& c : cases) {
    QorTest::FakeSleeper sleeper;
    QorTest::CannedTcgDev canned;
    canned.replies = {notHere(2600, 2600), c.reread};
    QorGenDev* dev = &canned;
    TestTcgDev tcg(dev, false);
    QorTcgCmdSet* set = &tcg;
    QorTcgSession s(set);
    EXPECT_EQ(libCode(s.start(TCG_UID_ADMIN_SP, true, kQorTcgNoAuthority, "")), c.code) << c.name;
    ASSERT_EQ(canned.transfers.size(), 3u) << c.name;
    EXPECT_EQ(canned.transfers[1].length, 2048u);
    EXPECT_EQ(canned.transfers[2].length, 3072u) << c.name;
    EXPECT_EQ(sleeper.waits(), std::vector<unsigned>{QorTcgCmdSet::kPollPauseMs}) << "re-reads are paced";
    if (c.code == 0) {
      EXPECT_EQ(s.getTSN(), 6u);
    }
    s.invalidateSession();
  }

  // A TPer that asks for a larger transfer on every read is polled at the
  // same pace as one that is not ready: the wait ends at the limit.
  QorTest::FakeSleeper sleeper;
  QorTest::CannedTcgDev canned;
  const unsigned polls = QorTcgCmdSet::kPollLimitMs / QorTcgCmdSet::kPollPauseMs + 1;
  canned.replies.assign(polls + 10, notHere(2600, 2600));
  QorGenDev* dev = &canned;
  TestTcgDev tcg(dev, false);
  QorTcgCmdSet* set = &tcg;
  QorTcgSession s(set);
  EXPECT_EQ(libCode(s.start(TCG_UID_ADMIN_SP, true, kQorTcgNoAuthority, "")), 203);
  EXPECT_EQ(canned.received, polls);
  EXPECT_EQ(sleeper.waits().size(), polls - 1) << "a pause before every re-read";
}
