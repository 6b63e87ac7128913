// The simulated TPer by itself: its description, its token and framing
// decoders, and its answers to hand-made ComPackets built with its own
// encoder from the TCG Core's layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/sim_drive_set.h"
#include "sim/sim_sata_drive.h"
#include "sim/sim_tcg_packet.h"
#include "sim/sim_tcg_tokens.h"
#include "sim/sim_tper.h"
#include "testutil/sim_drives.h"

using namespace QordexSim;
using QorTest::sendScsi;

namespace {

// The CDBs and the ComPackets both use this ComID. Some expected replies spell it out as the bytes
// 07 FE, so a new value must be changed there too.
constexpr uint16_t kComId = 0x07FE;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The 0x80 in byte 4 makes the length count 512-byte blocks, so blocks = 2 stands for 1024 bytes.
// ComID and length go in high byte first.
Bytes securityCdb(uint8_t opcode, uint8_t protocol, uint16_t comId, uint32_t blocks) {
  return {opcode, protocol, uint8_t(comId >> 8), uint8_t(comId), 0x80, 0, uint8_t(blocks >> 24), uint8_t(blocks >> 16),
          uint8_t(blocks >> 8), uint8_t(blocks), 0, 0};
}

// A SAS drive with a TPer, talked to with SECURITY PROTOCOL OUT and IN.
struct Tper {
  // The argument is the JSON value of the drive's "tcg" key. An empty object still gives the drive
  // a TPer, with default settings.
  explicit Tper(const std::string& tcg = "{}") : drives(QorTest::sasDriveJson(R"("tcg": )" + tcg)) {}
  // Dereferences without a check, which holds here because the constructor always writes a "tcg"
  // key.
  SimTper& tper() { return *drives.drive(0).tper(); }

  // One ComPacket out, the reply back (its payload, or none when the
  // ComPacket is empty).
  SimScsiOutcome send(const SimTcgPacket& packet) {
    Bytes out = simTcgFrame(packet);
    // The frame is padded with zeros to the two blocks the CDB announces. A frame longer than 1024
    // bytes would be cut here, so packets have to stay small.
    out.resize(1024);
    return sendScsi(drives.drive(0), securityCdb(0xB5, 0x01, kComId, 2), SimDataDir::Out, out);
  }
  // Returns the raw buffer, headers included, and keeps the SCSI outcome in lastIn. Zero blocks
  // gives an empty buffer.
  Bytes receive(uint32_t blocks = 2) {
    Bytes in(blocks * 512u);
    lastIn = sendScsi(drives.drive(0), securityCdb(0xA2, 0x01, kComId, blocks), SimDataDir::In, in);
    return in;
  }
  // The outcome of the send is dropped. An empty result therefore means either no payload or a
  // reply that did not unframe; tests that must tell why look at the transcript.
  Bytes call(const SimTcgPacket& packet) {
    send(packet);
    Bytes in = receive();
    auto reply = simTcgUnframe(in, nullptr);
    return reply ? reply->payload : Bytes{};
  }

  QorTest::VirtualDrives drives;
  SimScsiOutcome lastIn;
};

Bytes uid(uint64_t u) { return simTcgUidBytes(u); }

// SMUID.StartSession [id, sp, write, named...] with End of Data and the
// empty status list.
Bytes startSession(uint64_t hostSessionId, uint64_t sp, std::vector<SimTcgValue> named = {}) {
  // The three positional parameters must come first; optional ones follow as named values, 0 for
  // the challenge and 3 for the authority.
  std::vector<SimTcgValue> params = {SimTcgValue::uint(hostSessionId), SimTcgValue::bytesOf(uid(sp)),
                                     SimTcgValue::uint(1)};
  params.insert(params.end(), named.begin(), named.end());
  SimTcgWriter w;
  // The order is fixed by the method call syntax: call token, invoking UID, method UID, parameter
  // list, End of Data, status list.
  w.control(kTcgCall).uid(SimTcgUid::kSessionManager).uid(SimTcgMethodUid::kStartSession);
  w.value(SimTcgValue::list(params)).control(kTcgEndOfData);
  w.value(SimTcgValue::list({SimTcgValue::uint(0), SimTcgValue::uint(0), SimTcgValue::uint(0)}));
  return w.take();
}

// End of Data followed by a status list whose first number, the status, is 0 for success.
const Bytes kOk = {0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1};
// A refusal has an empty result list and then the status list, with no call token or UIDs in
// front.
Bytes statusOnly(uint8_t status) { return {0xF0, 0xF1, 0xF9, 0xF0, status, 0x00, 0x00, 0xF1}; }
// Takes both session numbers already encoded as atoms, the host's first and the TPer's second, so
// that a test spells out the exact bytes.
Bytes syncSession(const Bytes& numbers) {
  return cat({{0xF8}, {0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFF}, {0xA8, 0, 0, 0, 0, 0, 0, 0xFF, 0x03}, {0xF0}, numbers,
              {0xF1}, kOk});
}

}  // namespace

TEST(SimTcgTokens, Decoding) {
  // A null error means the payload must decode into the given number of tokens. In the first row
  // 05 is a tiny atom, 82 01 2C a short one (300), C0 01 01 a medium and E0 00 00 01 07 a long
  // one: four. In the strings row A0 is an empty string and still counts.
  struct Case {
    const char* name;
    Bytes payload;
    const char* error;  // nullptr: decodes
    size_t tokens;
  } cases[] = {
      {"tiny, short, medium, long", {0x05, 0x82, 0x01, 0x2C, 0xC0, 0x01, 0x01, 0xE0, 0, 0, 1, 7}, nullptr, 4},
      {"strings", {0xA0, 0xA2, 'a', 'b', 0xD0, 0x01, 'c', 0xE2, 0, 0, 1, 'd'}, nullptr, 4},
      {"controls", {0xF0, 0xF1, 0xF2, 0xF3, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF}, nullptr, 10},
      {"signed integer", {0x45}, "signed integer", 0},
      {"continued string", {0xB1, 0x00}, "continued byte string", 0},
      {"reserved token", {0xF4}, "reserved token", 0},
      {"reserved atom header", {0xE8}, "reserved or cut atom header", 0},
      {"cut medium header", {0xD0}, "reserved or cut atom header", 0},
      {"atom past the payload", {0xA4, 1, 2}, "atom past the payload", 0},
      {"integer of nine bytes", {0x89, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "integer of 9 bytes", 0},
  };
  for (const Case& c : cases) {
    std::string error;
    auto tokens = simTcgTokenize(c.payload, &error);
    if (c.error == nullptr) {
      ASSERT_TRUE(tokens) << c.name << ": " << error;
      EXPECT_EQ(tokens->size(), c.tokens) << c.name;
    } else {
      EXPECT_FALSE(tokens) << c.name;
      // The message goes on with " at " and a position, which is cut off so that only the kind of
      // error is compared.
      EXPECT_EQ(error.substr(0, error.find(" at ")), c.error) << c.name;
    }
  }
  // A list with 300 (82 01 2C) and a named value: F2 opens it, A1 'x' is the name, 03 the value
  // and F3 closes it. The description prints the name in hex, 'x' being 78.
  auto t = simTcgTokenize(Bytes{0xF0, 0x82, 0x01, 0x2C, 0xF2, 0xA1, 'x', 0x03, 0xF3, 0xF1}, nullptr);
  size_t at = 0;
  auto v = simTcgReadValue(*t, at);
  ASSERT_TRUE(v);
  EXPECT_EQ(simTcgDescribe(*v), "[300, {h'78': 3}]");
  // The reader moves the index past what it consumed, so after one complete value it stands at the
  // end.
  EXPECT_EQ(at, t->size());
  // The writer's forms read back as the same values.
  SimTcgWriter w;
  w.value(*v);
  EXPECT_EQ(w.data(), (Bytes{0xF0, 0x82, 0x01, 0x2C, 0xF2, 0xA1, 'x', 0x03, 0xF3, 0xF1}));
}

TEST(SimTcgFrame, HostPacketsAreChecked) {
  SimTcgPacket p{kComId, 0x1000, 0x2000, {0xFA}};
  Bytes framed = simTcgFrame(p);
  // 20 bytes of ComPacket header, 24 of Packet header, 12 of SubPacket header, 1 of payload and 3
  // of padding make 60.
  EXPECT_EQ(framed.size(), 60u);
  auto back = simTcgUnframe(framed, nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->payload, Bytes{0xFA});
  EXPECT_EQ(back->tsn, 0x1000u);
  EXPECT_EQ(back->hsn, 0x2000u);

  // In the good frame the lengths are 40 at offset 16, 16 at offset 40 and 1 at offset 52. Each
  // case breaks one of them. A SubPacket length of 5, for example, needs 12 + 5 = 17 bytes where
  // the Packet has 16.
  struct Case {
    const char* name;
    unsigned offset;  // a length field changed to value
    uint32_t value;
  } cases[] = {
      {"ComPacket length past the data", 16, 1000},
      {"Packet length not the ComPacket's less 24", 40, 20},
      {"SubPacket length past the Packet", 52, 5},
      {"padding missing", 52, 0},
  };
  for (const Case& c : cases) {
    // Starts again from the good frame, so each case carries a single wrong length, written high
    // byte first.
    Bytes bad = framed;
    for (unsigned i = 0; i < 4; ++i) bad[c.offset + i] = uint8_t(c.value >> (24 - 8 * i));
    std::string error;
    EXPECT_FALSE(simTcgUnframe(bad, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // 40 bytes cannot hold the 56 bytes of headers. The error argument may be null.
  EXPECT_FALSE(simTcgUnframe(Bytes(40), nullptr));
}

// Drives without "tcg" keep to security protocol information; with it
// they report the feature and list the TCG protocols.
TEST(SimTper, DescriptionAndWhatTheDriveReports) {
  QorTest::VirtualDrives plain(QorTest::sasDriveJson());
  EXPECT_EQ(plain.drive(0).tper(), nullptr);
  Tper sas;
  // Looks in the drive's own list of supported commands for SECURITY PROTOCOL OUT, which has to be
  // absent without a TPer.
  auto hasB5 = [](SimDrive& d) {
    for (const SimScsiRow& row : d.supportedCommands())
      if (row.opcode == 0xB5) return true;
    return false;
  };
  EXPECT_FALSE(hasB5(plain.drive(0)));
  EXPECT_TRUE(hasB5(sas.drives.drive(0)));

  Bytes list(512);
  sendScsi(sas.drives.drive(0), securityCdb(0xA2, 0x00, 0x0000, 1), SimDataDir::In, list);
  // Eight header bytes, the last two giving the list length 3, then the protocols 00h, 01h and
  // 02h.
  EXPECT_EQ(Bytes(list.begin(), list.begin() + 11), (Bytes{0, 0, 0, 0, 0, 0, 0, 3, 0x00, 0x01, 0x02}));
  Bytes out(512);
  SimScsiOutcome refused = sendScsi(plain.drive(0), securityCdb(0xB5, 0x01, kComId, 1), SimDataDir::Out, out);
  EXPECT_EQ(refused.status, kStatusCheckCondition);

  QorTest::VirtualDrives sata(QorTest::sataDriveJson(R"("tcg": {"ssc": "enterprise"})"));
  auto& drive = static_cast<SimSataDrive&>(sata.drive(0));
  // Bytes 96 and 97 are IDENTIFY word 48, low byte first; its bit 0 reports the Trusted Computing
  // feature set.
  EXPECT_EQ(drive.identifyData()[96] | drive.identifyData()[97] << 8, 0x4001);
  EXPECT_TRUE(drive.tper()->enterprise());

  // Errors name the path down to the offending key. In the pins row User1 is accepted and only
  // BandMaster0 is named, as the default drive is not an Enterprise one. Mistakes inside a port
  // entry are reported for "ports" as a whole.
  struct Bad {
    const char* tcg;
    const char* error;
  } bad[] = {
      {R"({"ssc": "opal3"})", "drives[0].tcg.ssc: invalid value"},
      {R"({"colour": 1})", "drives[0].tcg.colour: unknown key"},
      {R"({"pins": {"User1": "x", "BandMaster0": "y"}})", "drives[0].tcg.pins.BandMaster0: no such authority"},
      {R"({"faults": {"method_status": 300}})", "drives[0].tcg.faults.method_status: invalid value"},
      {R"({"base_comid": 4})", "drives[0].tcg.base_comid: invalid value"},
      {R"([])", "drives[0].tcg: invalid value"},
      {R"({"ports": [{"locked": true}]})", "drives[0].tcg.ports: invalid value"},
      {R"({"ports": [{"id": 1, "colour": 2}]})", "drives[0].tcg.ports: invalid value"},
      {R"({"try_limit": -1})", "drives[0].tcg.try_limit: invalid value"},
  };
  for (const Bad& b : bad) {
    SimDriveSet set;
    std::string error;
    EXPECT_NE(SimDriveSet::parse(QorTest::sasDriveJson(std::string(R"("tcg": )") + b.tcg), &set, &error), 0u);
    EXPECT_EQ(error, b.error) << b.tcg;
  }
}

// Level 0 Discovery on ComID 0001h, its Locking bits following the TPer.
TEST(SimTper, Level0Discovery) {
  Tper t(R"({"ssc": "pyrite", "locking_sp_active": false, "datastore_size": 4096,
             "ports": [{"id": "0x00010001", "locked": true}]})");
  Bytes in(512);
  SimScsiOutcome out = sendScsi(t.drives.drive(0), securityCdb(0xA2, 0x01, 0x0001, 1), SimDataDir::In, in);
  EXPECT_EQ(out.status, 0);
  // The length leaves out its own four bytes. The whole reply is 48 bytes of header plus
  // descriptors of 16, 16, 16, 12 and 16, which makes 124.
  const Bytes header = {0, 0, 0, 124 - 4, 0, 0, 0, 1};
  EXPECT_EQ(Bytes(in.begin(), in.begin() + 8), header);
  // Byte 3 of each descriptor counts the bytes after its first four: 0x0C makes 16 in all, 0x08
  // makes 12. The settings above come back here: ComID 07FE, port 00010001 locked, and 4096 as
  // 0x1000.
  const Bytes features = cat({
      {0x00, 0x01, 0x10, 0x0C, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                  // TPer
      {0x00, 0x02, 0x10, 0x0C, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                  // Locking: supported only
      {0x03, 0x02, 0x10, 0x0C, 0x07, 0xFE, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0},        // Pyrite
      {0xC0, 0x01, 0x10, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0, 0, 0},                  // ports
      {0x02, 0x02, 0x10, 0x0C, 0, 0, 0x00, 0x01, 0, 0, 0x10, 0x00, 0, 0, 0, 1},         // DataStore
  });
  EXPECT_EQ(Bytes(in.begin() + 48, in.begin() + 48 + features.size()), features);
  EXPECT_TRUE(std::all_of(in.begin() + 48 + features.size(), in.end(), [](uint8_t b) { return b == 0; }));

  // Locking Enabled with an active Locking SP; Media Encryption on Opal.
  Tper opal;
  sendScsi(opal.drives.drive(0), securityCdb(0xA2, 0x01, 0x0001, 1), SimDataDir::In, in);
  // Byte 4 of the second descriptor, the Locking one. 0x0B sets bits 0, 1 and 3: supported,
  // enabled and media encryption. Bit 2, locked, stays clear.
  EXPECT_EQ(in[48 + 16 + 4], 0x0B);
}

// The Session Manager: SyncSession with the host's number and the TPer's,
// and the refusals of StartSession.
TEST(SimTper, SessionManager) {
  Tper t(R"({"pins": {"SID": "secret"}})");
  EXPECT_EQ(t.call({kComId, 0, 0, startSession(0x1001, SimTcgUid::kAdminSp)}), syncSession({0x82, 0x10, 0x01, 0x82, 0x10, 0x00}));
  ASSERT_EQ(t.tper().sessions().size(), 1u);
  // Sessions are keyed by the TPer's number, which starts at 0x1000; the host's number is kept as
  // hsn.
  EXPECT_EQ(t.tper().sessions().at(0x1000).hsn, 0x1001u);
  EXPECT_EQ(t.tper().calls().at(0).params.at(0), SimTcgValue::uint(0x1001));

  // One session at a time.
  EXPECT_EQ(t.call({kComId, 0, 0, startSession(7, SimTcgUid::kAdminSp)}), statusOnly(kTcgNoSessionsAvailable));
  // End of Session, in the session.
  EXPECT_EQ(t.call({kComId, 0x1000, 0x1001, {0xFA}}), Bytes{0xFA});
  // End of Session is answered with the same single token, and the session is gone by then.
  EXPECT_TRUE(t.tper().sessions().empty());

  auto named = [](uint64_t name, SimTcgValue v) { return SimTcgValue::named(SimTcgValue::uint(name), std::move(v)); };
  SimTcgValue sid = SimTcgValue::bytesOf(uid(SimTcgUid::kSid));
  // The refused cases run first, and none may leave a session open, or the next would be told that
  // no sessions are available. The last one opens 0x1001, the number right after 0x1000, so
  // refusals use up no session number.
  struct Case {
    const char* name;
    Bytes payload;
    Bytes reply;
  } cases[] = {
      {"wrong challenge",
       startSession(8, SimTcgUid::kAdminSp, {named(0, SimTcgValue::text("guess")), named(3, sid)}),
       statusOnly(kTcgNotAuthorized)},
      {"no challenge", startSession(8, SimTcgUid::kAdminSp, {named(3, sid)}), statusOnly(kTcgNotAuthorized)},
      {"challenge without authority", startSession(8, SimTcgUid::kAdminSp, {named(0, SimTcgValue::text("secret"))}),
       statusOnly(kTcgInvalidParameter)},
      {"no such SP", startSession(8, 0x0000020500000009), statusOnly(kTcgInvalidParameter)},
      {"right challenge",
       startSession(8, SimTcgUid::kAdminSp, {named(0, SimTcgValue::text("secret")), named(3, sid)}),
       syncSession({0x08, 0x82, 0x10, 0x01})},
  };
  for (const Case& c : cases) EXPECT_EQ(t.call({kComId, 0, 0, c.payload}), c.reply) << c.name;
  // The proven authority is added at the end of the session's list.
  EXPECT_EQ(t.tper().sessions().at(0x1001).authorities.back(), SimTcgUid::kSid);

  // Protocol 02h, ComID 0004h: TPer reset ends every session.
  Bytes reset(512);
  // The session opened by the last case is still there, so the reset has something to end.
  EXPECT_EQ(sendScsi(t.drives.drive(0), securityCdb(0xB5, 0x02, 0x0004, 1), SimDataDir::Out, reset).status,
            kStatusGood);
  EXPECT_TRUE(t.tper().sessions().empty());
  EXPECT_EQ(t.tper().transcript().back().event, SimTcgEvent::TperReset);
}

// What the TPer does with what it cannot decode: a transcript entry and no
// reply.
TEST(SimTper, MalformedPacketsGetNoReply) {
  Tper t;
  // The CDB carries kComId in each case, so the last one differs only inside the ComPacket. The
  // call with session number 0x1000 is malformed because no session is open.
  struct Case {
    const char* name;
    SimTcgPacket packet;
  } cases[] = {
      {"reserved token", {kComId, 0, 0, {0xF8, 0xF4}}},
      {"no CALL", {kComId, 0, 0, {0xF0, 0xF1}}},
      {"method call outside any session", {kComId, 0x1000, 0x1, startSession(1, SimTcgUid::kAdminSp)}},
      {"End of Session outside a session", {kComId, 0, 0, {0xFA}}},
      {"other ComID inside", {0x0123, 0, 0, startSession(1, SimTcgUid::kAdminSp)}},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the single entry expected below belongs to this packet.
    t.tper().clearTranscript();
    EXPECT_EQ(t.call(c.packet), Bytes{}) << c.name;
    ASSERT_EQ(t.tper().transcript().size(), 1u) << c.name;
    EXPECT_EQ(t.tper().transcript()[0].event, SimTcgEvent::Malformed) << c.name;
    EXPECT_FALSE(t.tper().transcript()[0].problem.empty()) << c.name;
  }
}

// A receive that takes no bytes leaves the reply waiting for one that does.
TEST(SimTper, ShortReceiveBuffers) {
  Tper t;
  t.send({kComId, 0, 0, startSession(0x1001, SimTcgUid::kAdminSp)});
  // With no room for data the command still ends with GOOD status, and the reply must not be used
  // up.
  Bytes in = t.receive(0);
  EXPECT_EQ(t.lastIn.status, kStatusGood);
  in = t.receive(2);
  auto reply = simTcgUnframe(in, nullptr);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->payload, syncSession({0x82, 0x10, 0x01, 0x82, 0x10, 0x00}));
  // Nothing left: an empty ComPacket.
  in = t.receive(1);
  // The reply was handed out once. What remains is a bare ComPacket header with the ComID in bytes
  // 4 and 5 and a length of 0.
  EXPECT_EQ(Bytes(in.begin(), in.begin() + 20), (Bytes{0, 0, 0, 0, 0x07, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SimTper, FaultSwitches) {
  // Each block below makes its own drive, so the first session number is 0x1000 again and one
  // expected SyncSession serves them all.
  Bytes start = startSession(0x1001, SimTcgUid::kAdminSp);
  Bytes sync = syncSession({0x82, 0x10, 0x01, 0x82, 0x10, 0x00});
  {
    Tper t(R"({"faults": {"no_status_list": true}})");
    // The last six bytes are End of Data and the five of the status list; the fault leaves out
    // both.
    EXPECT_EQ(t.call({kComId, 0, 0, start}), Bytes(sync.begin(), sync.end() - 6));
  }
  {
    Tper t(R"({"faults": {"malformed_atoms": true}})");
    Bytes expected = sync;
    // Right after the call token comes a medium atom header that claims 0x7FF, or 2047, bytes, far
    // more than the payload holds.
    expected.insert(expected.begin() + 1, {0xD7, 0xFF});
    EXPECT_EQ(t.call({kComId, 0, 0, start}), expected);
  }
  {
    Tper t(R"({"faults": {"method_status": "0x3F"}})");
    EXPECT_EQ(t.call({kComId, 0, 0, start}), statusOnly(kTcgFail));
    // A forced failure status must not leave a session behind.
    EXPECT_TRUE(t.tper().sessions().empty());
  }
  {
    Tper t(R"({"faults": {"not_ready": true}})");
    t.send({kComId, 0, 0, start});
    Bytes in = t.receive();
    // 0x5C is 92, the size of the frame being held back: 56 bytes of headers, 33 of SyncSession
    // and 3 of padding.
    EXPECT_EQ(Bytes(in.begin() + 8, in.begin() + 12), (Bytes{0, 0, 0, 0x5C})) << "Outstanding Data";
    EXPECT_EQ(Bytes(in.begin() + 16, in.begin() + 24), Bytes(8, 0)) << "no lengths";
  }
  {
    Tper t(R"({"faults": {"eos_answered_by_call": true}})");
    t.call({kComId, 0, 0, start});
    Bytes reply = t.call({kComId, 0x1000, 0x1001, {0xFA}});
    // Stops here on an empty reply, since the next line reads its first byte.
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], 0xF8);
    // The fault answers End of Session with a method call and keeps the session open.
    EXPECT_EQ(t.tper().sessions().size(), 1u);
  }
}
