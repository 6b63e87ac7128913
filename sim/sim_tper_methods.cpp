// The methods of the simulated TPer: the Session Manager's Properties and
// StartSession; in a session Authenticate in its Core (Opal) and Enterprise
// forms, Get and Set (sim_tper_tables.cpp), the Admin SP's Revert and
// ThisSP.RevertSP, the Locking SP's Activate, GenKey and RevertSP and the
// Enterprise band's Erase (sim_tper_locking.cpp).
#include <algorithm>

#include "sim/sim_tper.h"
#include "sim/sim_tper_locking.h"
#include "sim/sim_tper_tables.h"

namespace QordexSim {
namespace {

// StartSession's parameters: HostSessionID, SPID, Write, then by name
// HostChallenge (0) and HostSigningAuthority (3); the others are not taken.
constexpr uint64_t kHostChallenge = 0;
constexpr uint64_t kHostSigningAuthority = 3;
constexpr unsigned kStartSessionRequired = 3;
// Authenticate's proof: name 0 (Core), "Challenge" (Enterprise).
constexpr uint64_t kProof = 0;
constexpr std::string_view kEnterpriseProof = "Challenge";

bool isUint(const SimTcgValue& v) { return v.kind == SimTcgValue::Kind::Uint; }
bool isUid(const SimTcgValue& v) { return v.kind == SimTcgValue::Kind::Bytes && v.bytes.size() == 8; }

// The TPer's communication properties, as Properties reports them, besides
// its sizes.
struct Property {
  std::string_view name;
  uint64_t value;
};
constexpr Property kTperProperties[] = {
    {"MaxPackets", 1},          {"MaxSubpackets", 1},        {"MaxMethods", 1},
    {"MaxAuthentications", 2},  {"MaxTransactionLimit", 1},  {"DefSessionTimeout", 0},
};
constexpr std::string_view kMaxSessions = "MaxSessions";
constexpr uint64_t kHostProperties = 0;

bool authenticated(const SimTperSession& session, uint64_t authority) {
  return std::find(session.authorities.begin(), session.authorities.end(), authority) != session.authorities.end();
}

// Properties [HostProperties = [...]]: the TPer's properties, and the host
// properties it accepts when the host offered any (all of them, as given).
SimTcgReply properties(SimTper& tper, SimTperSession*, const SimTcgCall& call) {
  std::optional<SimTcgValue> host;
  for (const SimTcgValue& p : call.params) {
    if (p.kind != SimTcgValue::Kind::Named || p.items[0] != SimTcgValue::uint(kHostProperties) ||
        p.items[1].kind != SimTcgValue::Kind::List || host)
      return SimTcgReply::failure(kTcgInvalidParameter);
    host = p.items[1];
  }
  std::vector<SimTcgValue> mine;
  const uint32_t maxComPacket = tper.config().maxComPacketSize;
  const Property sizes[] = {{"MaxComPacketSize", maxComPacket},
                            {"MaxResponseComPacketSize", maxComPacket},
                            {"MaxPacketSize", maxComPacket - kSimComPacketHeader},
                            {"MaxIndTokenSize", tper.maxIndTokenSize()}};
  for (const Property& p : sizes)
    mine.push_back(SimTcgValue::named(SimTcgValue::text(p.name), SimTcgValue::uint(p.value)));
  for (const Property& p : kTperProperties)
    mine.push_back(SimTcgValue::named(SimTcgValue::text(p.name), SimTcgValue::uint(p.value)));
  mine.push_back(SimTcgValue::named(SimTcgValue::text(kMaxSessions), SimTcgValue::uint(tper.config().maxSessions)));
  std::vector<SimTcgValue> results = {SimTcgValue::list(std::move(mine))};
  if (host) results.push_back(SimTcgValue::named(SimTcgValue::uint(kHostProperties), *host));
  SimTcgWriter w;
  w.control(kTcgCall).uid(SimTcgUid::kSessionManager).uid(SimTcgMethodUid::kProperties);
  w.value(SimTcgValue::list(std::move(results)));
  return {kTcgSuccess, w.take()};
}

SimTcgReply startSession(SimTper& tper, SimTperSession*, const SimTcgCall& call) {
  const auto& p = call.params;
  if (p.size() < kStartSessionRequired || !isUint(p[0]) || p[0].number > 0xFFFFFFFF || !isUid(p[1]) ||
      !isUint(p[2]) || p[2].number > 1)
    return SimTcgReply::failure(kTcgInvalidParameter);
  std::optional<Bytes> challenge;
  std::optional<uint64_t> signer;
  for (size_t i = kStartSessionRequired; i < p.size(); ++i) {
    const SimTcgValue& named = p[i];
    if (named.kind != SimTcgValue::Kind::Named || !isUint(named.items[0]))
      return SimTcgReply::failure(kTcgInvalidParameter);
    const SimTcgValue& value = named.items[1];
    if (named.items[0].number == kHostChallenge && value.kind == SimTcgValue::Kind::Bytes)
      challenge = value.bytes;
    else if (named.items[0].number == kHostSigningAuthority && isUid(value))
      signer = value.uid();
    else
      return SimTcgReply::failure(kTcgInvalidParameter);
  }
  SimTperSp* sp = tper.sp(p[1].uid());
  if (sp == nullptr || !sp->active || (challenge && !signer)) return SimTcgReply::failure(kTcgInvalidParameter);
  if (!tper.sessionsAvailable()) return SimTcgReply::failure(kTcgNoSessionsAvailable);

  SimTperSession session;
  session.hsn = uint32_t(p[0].number);
  session.sp = sp->uid;
  session.write = p[2].number == 1;
  session.authorities.push_back(SimTcgUid::kAnybody);
  if (signer) {
    if (uint8_t status = tper.prove(*sp, *signer, challenge)) return SimTcgReply::failure(status);
    session.authorities.push_back(*signer);
  }
  uint32_t tsn = tper.openSession(session);
  // SyncSession: the host's session number, then the TPer's.
  SimTcgWriter w;
  w.control(kTcgCall).uid(SimTcgUid::kSessionManager).uid(SimTcgMethodUid::kSyncSession);
  w.value(SimTcgValue::list({SimTcgValue::uint(session.hsn), SimTcgValue::uint(tsn)}));
  return {kTcgSuccess, w.take()};
}

// ThisSP.Authenticate [authority, proof]: the result is true when the proof
// opens the authority, which then counts for the rest of the session.
SimTcgReply authenticate(SimTper& tper, SimTperSession* session, const SimTcgCall& call, bool enterpriseForm) {
  if (tper.enterprise() != enterpriseForm) return SimTcgReply::failure(kTcgNotAuthorized);
  const auto& p = call.params;
  if (call.invokingUid != SimTcgUid::kThisSp || p.empty() || p.size() > 2 || !isUid(p[0]))
    return SimTcgReply::failure(kTcgInvalidParameter);
  std::optional<Bytes> proof;
  if (p.size() == 2) {
    const SimTcgValue& named = p[1];
    if (named.kind != SimTcgValue::Kind::Named || named.items[1].kind != SimTcgValue::Kind::Bytes)
      return SimTcgReply::failure(kTcgInvalidParameter);
    const SimTcgValue& name = named.items[0];
    bool rightName = enterpriseForm ? name == SimTcgValue::text(kEnterpriseProof) : name == SimTcgValue::uint(kProof);
    if (!rightName) return SimTcgReply::failure(kTcgInvalidParameter);
    proof = named.items[1].bytes;
  }
  uint64_t uid = p[0].uid();
  uint8_t status = tper.prove(*tper.sp(session->sp), uid, proof);
  if (status == kTcgAuthorityLockedOut) return SimTcgReply::failure(status);
  if (status == kTcgSuccess) session->authorities.push_back(uid);
  return SimTcgReply::results({SimTcgValue::uint(status == kTcgSuccess ? 1 : 0)});
}

SimTcgReply coreAuthenticate(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  return authenticate(tper, session, call, false);
}

SimTcgReply enterpriseAuthenticate(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  return authenticate(tper, session, call, true);
}

// AdminSP.Revert, as SID or PSID: the whole TPer goes back to its factory
// state, and the session ends with the call (no End of Session follows).
SimTcgReply revert(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  if (call.invokingUid != SimTcgUid::kAdminSp || session->sp != SimTcgUid::kAdminSp || tper.enterprise())
    return SimTcgReply::failure(kTcgInvalidParameter);
  if (!call.params.empty()) return SimTcgReply::failure(kTcgInvalidParameter);
  if (!session->write || !(authenticated(*session, SimTcgUid::kSid) || authenticated(*session, SimTcgUid::kPsid)))
    return SimTcgReply::failure(kTcgNotAuthorized);
  tper.revertTper();
  return SimTcgReply::results({});
}

// ThisSP.RevertSP in the Admin SP of an Enterprise TPer, as SID or PSID:
// the TPer's factory state, and the session ends with the call. In an Opal
// or Pyrite Locking SP it reverts that SP alone.
SimTcgReply revertSp(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  if (session->sp == SimTcgUid::kLockingSp) return simLockingRevertSp(tper, session, call);
  if (call.invokingUid != SimTcgUid::kThisSp) return SimTcgReply::failure(kTcgInvalidParameter);
  if (session->sp != SimTcgUid::kAdminSp || !tper.enterprise()) return SimTcgReply::failure(kTcgNotAuthorized);
  if (!session->write || !(authenticated(*session, SimTcgUid::kSid) || authenticated(*session, SimTcgUid::kPsid)))
    return SimTcgReply::failure(kTcgNotAuthorized);
  tper.revertTper();
  return SimTcgReply::results({});
}

constexpr SimTperMethodRow kMethods[] = {
    {true, SimTcgMethodUid::kProperties, properties},
    {true, SimTcgMethodUid::kStartSession, startSession},
    {false, SimTcgMethodUid::kAuthenticate, coreAuthenticate},
    {false, SimTcgMethodUid::kEnterpriseAuthenticate, enterpriseAuthenticate},
    {false, SimTcgMethodUid::kGet, simTperGet},
    {false, SimTcgMethodUid::kEnterpriseGet, simTperGet},
    {false, SimTcgMethodUid::kSet, simTperSet},
    {false, SimTcgMethodUid::kEnterpriseSet, simTperSet},
    {false, SimTcgMethodUid::kRevert, revert},
    {false, SimTcgMethodUid::kRevertSp, revertSp},
    {false, SimTcgMethodUid::kActivate, simActivate},
    {false, SimTcgMethodUid::kGenKey, simGenKey},
    {false, SimTcgMethodUid::kErase, simErase},
};

}  // namespace

std::span<const SimTperMethodRow> simTperMethods() { return kMethods; }

}  // namespace QordexSim
