// The methods of the simulated TPer: the Session Manager's StartSession and
// the session's Authenticate in its Core (Opal) and Enterprise forms.
#include "sim/sim_tper.h"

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

// Whether a proof opens an authority: it must be enabled, and prove its PIN
// unless it needs none.
bool proves(const SimTperAuthority* authority, const std::optional<Bytes>& proof) {
  if (authority == nullptr || !authority->enabled) return false;
  if (!authority->needsProof) return true;
  return proof && *proof == authority->pin;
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
    if (!proves(sp->authority(*signer), challenge)) return SimTcgReply::failure(kTcgNotAuthorized);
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
  bool ok = proves(tper.sp(session->sp)->authority(uid), proof);
  if (ok) session->authorities.push_back(uid);
  return SimTcgReply::results({SimTcgValue::uint(ok ? 1 : 0)});
}

SimTcgReply coreAuthenticate(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  return authenticate(tper, session, call, false);
}

SimTcgReply enterpriseAuthenticate(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  return authenticate(tper, session, call, true);
}

constexpr SimTperMethodRow kMethods[] = {
    {true, SimTcgMethodUid::kStartSession, startSession},
    {false, SimTcgMethodUid::kAuthenticate, coreAuthenticate},
    {false, SimTcgMethodUid::kEnterpriseAuthenticate, enterpriseAuthenticate},
};

}  // namespace

std::span<const SimTperMethodRow> simTperMethods() { return kMethods; }

}  // namespace QordexSim
