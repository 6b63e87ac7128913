// The simulated TPer: SPs and authorities, framing in and out, the
// transcript and the dispatch to the method table.
#include "sim/sim_tper.h"

#include <algorithm>

#include "sim/sim_media.h"
#include "sim/sim_media_locks.h"
#include "sim/sim_tcg_packet.h"
#include "sim/sim_tper_locking.h"

namespace QordexSim {
namespace {

// Plays the drive's side of the security protocol exchange. ifSend passes a host ComPacket to
// receiveComPacket, which unframes, tokenizes and checks it; dispatch runs the matching handler,
// and the framed reply waits in pending_ until ifRecv hands it out. There is room for one reply,
// so the next ComPacket taken in drops one not collected. SPs and Locking state are built from the
// configuration, and reverts rebuild them with the copy kept at construction. After a change to
// ranges or lock flags, publishLocks has to run for the media to follow.
constexpr uint8_t kSessionProtocol = 0x01;
constexpr uint8_t kComIdProtocol = 0x02;
constexpr uint16_t kTperResetComId = 0x0004;
constexpr uint16_t kDiscoveryComId = 0x0001;
// 00h must stay first: without a TPer, simSecurityProtocolInfo lists just the first entry.
constexpr uint8_t kProtocolList[] = {0x00, kSessionProtocol, kComIdProtocol};

constexpr uint64_t kAdminSpAdmin1 = 0x0000000900000201;
// LockOnReset's reset type of a power cycle.
constexpr uint64_t kPowerCycleReset = 0;

// Methods a TPer may take its time over.
constexpr uint64_t kSlowMethods[] = {SimTcgMethodUid::kStartSession, SimTcgMethodUid::kRevert,
                                     SimTcgMethodUid::kRevertSp,     SimTcgMethodUid::kActivate,
                                     SimTcgMethodUid::kGenKey,       SimTcgMethodUid::kErase};

// A reply whose atom claims more bytes than the payload holds: a medium byte
// string of 2047 bytes put behind the reply's first token.
constexpr uint8_t kOverlongAtom[] = {0xD7, 0xFF};

// Security protocol 00h layouts (SPC): the list of protocols and the
// certificate.
constexpr SimField kListLength{6, 2};
constexpr unsigned kListHeader = 8;
constexpr unsigned kCertificateHeader = 4;
constexpr uint16_t kSupportedProtocols = 0x0000;
constexpr uint16_t kCertificate = 0x0001;

Bytes pinOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Needs no proof, so prove() lets it through before it looks at a PIN or a try count.
SimTperAuthority anybody() { return {"Anybody", SimTcgUid::kAnybody, {}, true, false}; }

// An authority's C_PIN row has the authority's row number in table 0Bh;
// SID's is the exception, row 1.
constexpr uint64_t kAuthorityTable = 0x0000000900000000;
constexpr uint64_t kCPinTable = 0x0000000B00000000;
constexpr uint64_t kRowMask = 0xFFFFFFFF;

// Moves the row number into the C_PIN table: Admin1 of the Locking SP, 0000000900010001h, gets
// 0000000B00010001h. Anybody and UIDs outside the authority table have no row and give 0.
uint64_t cpinOf(uint64_t authority) {
  if (authority == SimTcgUid::kSid) return SimTcgUid::kCPinSid;
  if (authority == SimTcgUid::kAnybody || (authority & ~kRowMask) != kAuthorityTable) return 0;
  return kCPinTable | (authority & kRowMask);
}

// Pseudo-random but repeatable fill of blocks whose key was discarded.
constexpr uint32_t kScrambleSeed = 0x5A3C96E1;
constexpr uint32_t kScrambleStep = 0x9E3779B9;
// Builds both SPs from nothing but the configuration, so every call yields fresh authorities with
// their tries at 0. The last two values of each authority are enabled and needsProof.
std::vector<SimTperSp> buildSps(const SimTperConfig& config) {
  const Bytes msid = pinOf(config.msid);
  SimTperSp admin{"Admin", SimTcgUid::kAdminSp, true, {anybody()}};
  admin.authorities.push_back({"SID", SimTcgUid::kSid, msid, true, true});
  if (config.psidAuthority) admin.authorities.push_back({"PSID", SimTcgUid::kPsid, pinOf(config.psid), true, true});
  std::vector<SimTperSp> sps;
  if (config.ssc == SimTcgSsc::Enterprise) {
    admin.authorities.push_back({"Admin1", kAdminSpAdmin1, msid, false, true});
    SimTperSp locking{"Locking", SimTcgUid::kEnterpriseLockingSp, config.lockingSpActive, {anybody()}};
    for (unsigned n = 0; n < kSimEnterpriseBands; ++n)
      locking.authorities.push_back({"BandMaster" + std::to_string(n), SimTcgUid::kBandMaster0 + n, msid, true, true});
    locking.authorities.push_back({"EraseMaster", SimTcgUid::kEraseMaster, msid, true, true});
    sps = {admin, locking};
  } else {
    // Named apart from the Locking SP's Admin1, because the configured PINs below are matched by
    // name across both SPs and would otherwise set both.
    admin.authorities.push_back({"AdminSP.Admin1", kAdminSpAdmin1, msid, false, true});
    SimTperSp locking{"Locking", SimTcgUid::kLockingSp, config.lockingSpActive, {anybody()}};
    // Only Admin1 starts enabled. The UIDs run on from the first, so Admin3 is kAdmin1 + 2.
    for (unsigned n = 1; n <= kSimOpalAdmins; ++n)
      locking.authorities.push_back({"Admin" + std::to_string(n), SimTcgUid::kAdmin1 + n - 1, msid, n == 1, true});
    // Users start disabled and with an empty PIN; a configured PIN further down enables them.
    for (unsigned n = 1; n <= kSimOpalUsers; ++n)
      locking.authorities.push_back({"User" + std::to_string(n), SimTcgUid::kUser1 + n - 1, {}, false, true});
    sps = {admin, locking};
  }
  // A name that no SP knows is passed over, and of two entries with the same name the later one
  // wins.
  for (const auto& [name, pin] : config.pins)
    for (SimTperSp& sp : sps)
      if (SimTperAuthority* a = sp.authority(name)) {
        a->pin = pinOf(pin);
        a->enabled = true;
      }
  // Done last, over all authorities, so that none of the lists above has to give a C_PIN row
  // itself.
  for (SimTperSp& sp : sps)
    for (SimTperAuthority& a : sp.authorities) a.cpin = cpinOf(a.uid);
  return sps;
}

// CALL, invoking UID, method UID, the parameter list, End of Data and the
// status list, and nothing after.
std::optional<std::string> readCall(const std::vector<SimTcgToken>& tokens, SimTcgCall& call) {
  // Gives none for an index past the end, so a stream cut off after CALL fails cleanly instead of
  // reading beyond the tokens.
  auto uidAt = [&](size_t i) -> std::optional<uint64_t> {
    if (i >= tokens.size() || tokens[i].kind != SimTcgToken::Kind::Bytes || tokens[i].bytes.size() != 8)
      return std::nullopt;
    return getBe(tokens[i].bytes, {0, 8});
  };
  if (tokens.empty() || !tokens[0].isControl(kTcgCall)) return "no CALL";
  auto invoking = uidAt(1), method = uidAt(2);
  if (!invoking || !method) return "invoking or method UID is not 8 bytes";
  call.invokingUid = *invoking;
  call.methodUid = *method;
  // Tokens 0 to 2 were CALL and the two UIDs; from here on simTcgReadValue moves the index.
  size_t at = 3;
  auto params = simTcgReadValue(tokens, at);
  if (!params || params->kind != SimTcgValue::Kind::List) return "no parameter list";
  call.params = std::move(params->items);
  if (at >= tokens.size() || !tokens[at].isControl(kTcgEndOfData)) return "no End of Data after the parameters";
  ++at;
  auto status = simTcgReadValue(tokens, at);
  if (!status || status->kind != SimTcgValue::Kind::List || status->items.size() != 3) return "no status list";
  call.hostStatus = std::move(status->items);
  if (at != tokens.size()) return "tokens after the status list";
  // None means the call was read; a text is the problem found, and call may then be filled in
  // part.
  return std::nullopt;
}

}  // namespace

// The pointer goes into the authorities vector, so it must not be kept across a revert, which
// replaces that vector.
SimTperAuthority* SimTperSp::authority(uint64_t uid) {
  for (SimTperAuthority& a : authorities)
    if (a.uid == uid) return &a;
  return nullptr;
}

SimTperAuthority* SimTperSp::authority(std::string_view name) {
  for (SimTperAuthority& a : authorities)
    if (a.name == name) return &a;
  return nullptr;
}

SimTcgReply SimTcgReply::results(std::vector<SimTcgValue> values) {
  SimTcgWriter w;
  w.value(SimTcgValue::list(std::move(values)));
  return {kTcgSuccess, w.take()};
}

// A failed method still answers with an empty result list, so the reply keeps the shape of a
// successful one.
SimTcgReply SimTcgReply::failure(uint8_t status) {
  SimTcgReply r = results({});
  r.status = status;
  return r;
}

// madeWith_, sps_ and locking_ are all initialized from config_, so config_ has to stay declared
// before them in the class.
SimTper::SimTper(SimTperConfig config)
    : config_(std::move(config)), madeWith_(config_), sps_(buildSps(config_)), locking_(simLockingSpFactory(config_)) {}

// A disabled or unknown authority is turned away before the try count is touched, so such attempts
// never add up to a lockout.
uint8_t SimTper::prove(SimTperSp& sp, uint64_t uid, const std::optional<Bytes>& proof) {
  SimTperAuthority* authority = sp.authority(uid);
  if (authority == nullptr || !authority->enabled) return kTcgNotAuthorized;
  if (!authority->needsProof) return kTcgSuccess;
  // Checked before the proof is compared, so a locked-out authority refuses the right PIN too.
  // With a limit of 5, five wrong proofs give NOT_AUTHORIZED and the sixth attempt, right or
  // wrong, gives AUTHORITY_LOCKED_OUT.
  if (config_.tryLimit != 0 && authority->tries >= config_.tryLimit) return kTcgAuthorityLockedOut;
  // A missing proof counts as a wrong one.
  if (!proof || *proof != authority->pin) {
    ++authority->tries;
    return kTcgNotAuthorized;
  }
  authority->tries = 0;
  return kTcgSuccess;
}

SimTperPort* SimTper::port(uint32_t id) {
  for (SimTperPort& p : config_.ports)
    if (p.id == id) return &p;
  return nullptr;
}

bool SimTper::lockingSpActive() const {
  const SimTperSp* locking = sp(lockingSpUid());
  return locking != nullptr && locking->active;
}

// An Enterprise Locking SP is there from the start; its TPer says Locking
// Enabled once a band has a lock enabled.
bool SimTper::lockingEnabled() const {
  if (!enterprise()) return lockingSpActive();
  return std::any_of(locking_.ranges.begin(), locking_.ranges.end(),
                     [](const SimLockingRange& r) { return r.readLockEnabled || r.writeLockEnabled; });
}

// Without attached locks nothing can be locked, whatever the ranges say.
bool SimTper::locked() const { return locks_ != nullptr && locks_->anyLocked(); }

// The generation goes into the fill pattern, so each discard overwrites the media with a different
// one, yet a repeated run gives the same data.
void SimTper::discardMediaKey() {
  ++keyGeneration_;
  if (media_ != nullptr) media_->erase(kScrambleSeed + keyGeneration_ * kScrambleStep);
}

// The global range is every block that no configured range covers.
void SimTper::discardRangeKey(unsigned range) {
  ++keyGeneration_;
  // The generation has already moved on here, even when there is no media or no such range to
  // erase.
  if (media_ == nullptr || range >= locking_.ranges.size()) return;
  uint32_t pattern = kScrambleSeed + keyGeneration_ * kScrambleStep;
  if (range != 0) return media_->eraseBlocks(locking_.ranges[range].start, locking_.ranges[range].length, pattern);
  for (const auto& [lba, count] : globalSegments()) media_->eraseBlocks(lba, count, pattern);
}

// Sorts the configured ranges and collects the gaps between them. With 1000 blocks and ranges
// 100+50 and 300+100, the result is 0+100, 150+150 and 400+600.
std::vector<std::pair<uint64_t, uint64_t>> SimTper::globalSegments() const {
  std::vector<std::pair<uint64_t, uint64_t>> taken;
  for (size_t i = 1; i < locking_.ranges.size(); ++i)
    if (locking_.ranges[i].length != 0) taken.emplace_back(locking_.ranges[i].start, locking_.ranges[i].length);
  std::sort(taken.begin(), taken.end());
  std::vector<std::pair<uint64_t, uint64_t>> free;
  uint64_t at = 0, end = media_ != nullptr ? media_->blockCount() : 0;
  for (const auto& [lba, count] : taken) {
    if (lba > at) free.emplace_back(at, std::min(lba, end) - at);
    // The maximum keeps at from moving back when a range lies inside an earlier one: after 0+100,
    // a range 20+10 leaves it at 100.
    at = std::max(at, lba + count);
    // Past the end of the medium, the subtraction above would wrap for the next range, so the walk
    // stops here.
    if (at >= end) break;
  }
  if (at < end) free.emplace_back(at, end - at);
  return free;
}

// Hands over the whole set each time instead of a change to it. An inactive Locking SP therefore
// sends an empty list, which clears locks published earlier.
void SimTper::publishLocks() {
  if (locks_ == nullptr) return;
  std::vector<SimLockedRange> out;
  if (lockingSpActive() && !locking_.ranges.empty()) {
    auto locked = [&](const SimLockingRange& r, uint64_t lba, uint64_t count) {
      // A lock takes effect only when it is both enabled and set; a range with neither kind in
      // effect is still listed, with both flags false.
      out.push_back({lba, count, r.readLockEnabled && r.readLocked, r.writeLockEnabled && r.writeLocked});
    };
    // Starts at 1 because range 0 is the global one, published below as the stretches the others
    // leave free. Length 0 means a range that is not configured.
    for (size_t i = 1; i < locking_.ranges.size(); ++i)
      if (locking_.ranges[i].length != 0) locked(locking_.ranges[i], locking_.ranges[i].start, locking_.ranges[i].length);
    for (const auto& [lba, count] : globalSegments()) locked(locking_.ranges[0], lba, count);
  }
  locks_->set(std::move(out));
}

void SimTper::activateLockingSp() {
  SimTperSp* locking = sp(SimTcgUid::kLockingSp);
  // A second activation changes nothing, so it cannot overwrite a PIN that Admin1 has set since.
  // On Enterprise there is no SP with this UID and the call ends here as well.
  if (locking == nullptr || locking->active) return;
  locking->active = true;
  // Takes the PIN that SID has at this moment, which need not be the MSID any more.
  if (SimTperAuthority* admin1 = locking->authority(SimTcgUid::kAdmin1))
    admin1->pin = sp(SimTcgUid::kAdminSp)->authority(SimTcgUid::kSid)->pin;
  publishLocks();
}

void SimTper::revertLockingSp() {
  // Starts from the configuration as made, so PINs configured for Locking SP authorities come back
  // with it.
  SimTperConfig fresh = madeWith_;
  fresh.lockingSpActive = false;
  // Builds all SPs but copies only the Locking SP over, so SID and the rest of the Admin SP keep
  // their present PINs and tries.
  for (SimTperSp& made : buildSps(fresh))
    if (SimTperSp* current = sp(made.uid); current != nullptr && made.uid == SimTcgUid::kLockingSp) *current = made;
  locking_ = simLockingSpFactory(config_);
  if (mediaEncryption()) discardMediaKey();
  publishLocks();
}

void SimTper::revertTper() {
  SimTperConfig fresh = madeWith_;
  // The fault switches are the test's, not the drive's, so they outlive the revert.
  fresh.faults = config_.faults;
  fresh.pins.clear();  // every C_PIN as made: SID's is the MSID again
  config_ = std::move(fresh);
  // A factory-fresh Locking SP waits to be activated; an Enterprise one
  // has no life cycle to go back through.
  config_.lockingSpActive = enterprise();
  // Both of these read config_, so they have to follow its replacement above.
  sps_ = buildSps(config_);
  locking_ = simLockingSpFactory(config_);
  // Destroys every session, including the one a calling handler may have been given; its session
  // pointer must not be used afterwards.
  sessions_.clear();
  discardMediaKey();
  publishLocks();
}

void SimTper::powerCycle() {
  sessions_.clear();
  // A reply that was not collected is lost with the power, and so are the polls still owed for it.
  pending_.clear();
  notReadyLeft_ = 0;
  for (SimTperSp& s : sps_)
    for (SimTperAuthority& a : s.authorities) a.tries = 0;
  for (SimTperPort& p : config_.ports)
    if (p.lockOnReset) p.locked = true;
  // Sets the locked flags even where a lock is not enabled; publishLocks leaves those without
  // effect until the enable flag is set.
  for (SimLockingRange& r : locking_.ranges)
    if (std::find(r.lockOnReset.begin(), r.lockOnReset.end(), kPowerCycleReset) != r.lockOnReset.end())
      r.readLocked = r.writeLocked = true;
  publishLocks();
}

SimTperSp* SimTper::sp(uint64_t uid) {
  for (SimTperSp& s : sps_)
    if (s.uid == uid) return &s;
  return nullptr;
}

const SimTperSp* SimTper::sp(uint64_t uid) const {
  for (const SimTperSp& s : sps_)
    if (s.uid == uid) return &s;
  return nullptr;
}

// Does not check for a free place, so the caller asks sessionsAvailable() first. TSNs start at
// 1000h, clear of the 0 that addresses the Session Manager.
uint32_t SimTper::openSession(SimTperSession session) {
  session.tsn = nextTsn_++;
  sessions_[session.tsn] = session;
  return session.tsn;
}

std::vector<SimTcgCall> SimTper::calls() const {
  std::vector<SimTcgCall> out;
  for (const SimTcgCall& c : transcript_)
    if (c.event == SimTcgEvent::Call) out.push_back(c);
  return out;
}

bool SimTper::ifSend(uint8_t protocol, uint16_t comId, std::span<const uint8_t> data) {
  // Checked ahead of the base ComID, since the reset has a ComID of its own. Any data sent along
  // is ignored.
  if (protocol == kComIdProtocol && comId == kTperResetComId) {
    // A TPer reset ends every session and drops what was not collected.
    sessions_.clear();
    pending_.clear();
    note(SimTcgEvent::TperReset, comId, 0, 0, {});
    return true;
  }
  if (protocol != kSessionProtocol || comId != config_.baseComId) return false;
  if (data.size() > config_.maxComPacketSize) return false;
  // True means that the command was accepted, not that it made sense: a ComPacket that cannot be
  // decoded shows up only in the transcript.
  receiveComPacket(comId, data);
  return true;
}

bool SimTper::ifRecv(uint8_t protocol, uint16_t comId, std::span<uint8_t> data) {
  // Discovery is answered without touching pending_, so it can be read between a call and its
  // reply.
  if (protocol == kSessionProtocol && comId == kDiscoveryComId) {
    std::fill(data.begin(), data.end(), 0);
    Bytes level0 = discovery();
    // A buffer shorter than the response gets its first bytes; a longer one keeps the zeros filled
    // in above.
    std::copy_n(level0.begin(), std::min(level0.size(), data.size()), data.begin());
    return true;
  }
  if (protocol != kSessionProtocol || comId != config_.baseComId) return false;
  std::fill(data.begin(), data.end(), 0);
  Bytes answer;
  if (config_.faults.notReady) {
    // At least 1, because an outstanding count of 0 would tell the host that there is nothing to
    // wait for.
    answer = simTcgEmptyComPacket(comId, std::max<uint32_t>(1, uint32_t(pending_.size())), 0);
  } else if (notReadyLeft_ > 0 && !pending_.empty()) {
    // Polls count only while a reply is waiting. With notReadyPolls at 2, the host gets two empty
    // ComPackets and the third IF-RECV brings the reply.
    --notReadyLeft_;
    answer = simTcgEmptyComPacket(comId, 1, 0);
  } else if (pending_.empty()) {
    answer = simTcgEmptyComPacket(comId, 0, 0);
  } else if (pending_.size() > data.size()) {
    // Too small a buffer: the size it takes, and the reply stays.
    answer = simTcgEmptyComPacket(comId, uint32_t(pending_.size()), uint32_t(pending_.size()));
  } else {
    answer = std::move(pending_);
    // A moved-from vector need not be empty, and pending_ must be, or the next IF-RECV could hand
    // out leftovers.
    pending_.clear();
  }
  std::copy_n(answer.begin(), std::min(answer.size(), data.size()), data.begin());
  return true;
}

void SimTper::malformed(uint16_t comId, uint32_t tsn, uint32_t hsn, std::string problem) {
  note(SimTcgEvent::Malformed, comId, tsn, hsn, std::move(problem));
}

void SimTper::note(SimTcgEvent event, uint16_t comId, uint32_t tsn, uint32_t hsn, std::string problem) {
  SimTcgCall entry;
  entry.event = event;
  entry.comId = comId;
  entry.tsn = tsn;
  entry.hsn = hsn;
  entry.problem = std::move(problem);
  transcript_.push_back(std::move(entry));
}

// Replaces whatever was waiting; replies are not lined up one behind the other.
void SimTper::queue(uint16_t comId, uint32_t tsn, uint32_t hsn, Bytes payload) {
  pending_ = simTcgFrame({comId, tsn, hsn, std::move(payload)});
}

// One ComPacket from the host. What cannot be decoded is recorded and gets
// no reply: the next IF-RECV finds nothing to hand out.
void SimTper::receiveComPacket(uint16_t comId, std::span<const uint8_t> data) {
  pending_.clear();
  std::string problem;
  auto packet = simTcgUnframe(data, &problem);
  // The session numbers are not known when the framing itself fails, so the entry carries 0 for
  // both.
  if (!packet) return malformed(comId, 0, 0, problem);
  if (packet->comId != comId) return malformed(comId, packet->tsn, packet->hsn, "ComPacket ComID differs");
  auto tokens = simTcgTokenize(packet->payload, &problem);
  if (!tokens) return malformed(comId, packet->tsn, packet->hsn, problem);
  // Control tokens and integers have no bytes and pass. With the default ComPacket size the limit
  // is 2048 - 56 = 1992 bytes.
  for (const SimTcgToken& t : *tokens)
    if (t.bytes.size() > maxIndTokenSize())
      return malformed(comId, packet->tsn, packet->hsn, "a token longer than MaxIndTokenSize");

  auto session = sessions_.find(packet->tsn);
  // The TSN alone is not enough: the host has to send the HSN it opened the session with as well.
  bool inSession = session != sessions_.end() && session->second.hsn == packet->hsn;
  bool toSessionManager = packet->tsn == 0 && packet->hsn == 0;

  // End of Session comes as a lone token without CALL, so it has to be caught before readCall,
  // which would reject it.
  if (tokens->size() == 1 && tokens->front().isControl(kTcgEndOfSession)) {
    if (!inSession) return malformed(comId, packet->tsn, packet->hsn, "End of Session outside a session");
    note(SimTcgEvent::EndOfSession, comId, packet->tsn, packet->hsn, {});
    SimTcgWriter w;
    if (config_.faults.eosAnsweredByCall) {
      w.control(kTcgCall).uid(SimTcgUid::kSessionManager).uid(SimTcgMethodUid::kCloseSession);
      w.value(SimTcgValue::list({SimTcgValue::uint(packet->hsn), SimTcgValue::uint(packet->tsn)}));
    } else {
      w.control(kTcgEndOfSession);
      // The iterator is valid because inSession held, and it is not used after this. The reply
      // takes its numbers from the packet.
      sessions_.erase(session);
    }
    return queue(comId, packet->tsn, packet->hsn, w.take());
  }

  SimTcgCall call;
  call.comId = comId;
  call.tsn = packet->tsn;
  call.hsn = packet->hsn;
  if (auto bad = readCall(*tokens, call)) return malformed(comId, packet->tsn, packet->hsn, *bad);
  // Comes after the decoding, so a broken call to an unknown session is reported as broken. Either
  // way it is recorded as malformed and gets no reply.
  if (!toSessionManager && !inSession) return malformed(comId, packet->tsn, packet->hsn, "no such session");
  if (toSessionManager && call.invokingUid != SimTcgUid::kSessionManager)
    return malformed(comId, 0, 0, "a method of another object outside a session");
  // Recorded before it runs, so the transcript has the call even when a fault switch or a handler
  // makes it fail.
  transcript_.push_back(call);
  SimTcgReply reply = dispatch(inSession ? &session->second : nullptr, call);
  // A handler may end the session it runs in, so the reply is addressed from the packet and not
  // from the session.
  queue(comId, packet->tsn, packet->hsn, replyPayload(call, std::move(reply)));
  if (std::find(std::begin(kSlowMethods), std::end(kSlowMethods), call.methodUid) != std::end(kSlowMethods))
    notReadyLeft_ = config_.faults.notReadyPolls;
}

SimTcgReply SimTper::dispatch(SimTperSession* session, const SimTcgCall& call) {
  const SimTperFaults& f = config_.faults;
  // The fault comes before the table, so a handler it hits does not run and the TPer's state stays
  // as it was.
  if (f.methodStatus && (!f.methodStatusFor || *f.methodStatusFor == call.methodUid))
    return SimTcgReply::failure(*f.methodStatus);
  for (const SimTperMethodRow& row : simTperMethods())
    if (row.method == call.methodUid && row.sessionManager == (session == nullptr))
      return row.handler(*this, session, call);
  // A method the SP does not have is one nobody is granted.
  return SimTcgReply::failure(kTcgNotAuthorized);
}

Bytes SimTper::replyPayload(const SimTcgCall&, SimTcgReply reply) const {
  Bytes payload = std::move(reply.body);
  if (!config_.faults.noStatusList) {
    SimTcgWriter w;
    w.control(kTcgEndOfData);
    // The status is followed by two zeros. A failure with status 01h thus ends up as F0 F1 F9 F0
    // 01 00 00 F1.
    w.value(SimTcgValue::list({SimTcgValue::uint(reply.status), SimTcgValue::uint(0), SimTcgValue::uint(0)}));
    payload.insert(payload.end(), w.data().begin(), w.data().end());
  }
  // Needs a first byte to insert behind, hence the check for an empty payload, which noStatusList
  // can leave when the body is empty too.
  if (config_.faults.malformedAtoms && !payload.empty())
    payload.insert(payload.begin() + 1, std::begin(kOverlongAtom), std::end(kOverlongAtom));
  return payload;
}

std::optional<Bytes> simSecurityProtocolInfo(uint16_t specific, const SimTper* tper) {
  if (specific == kCertificate) return Bytes(kCertificateHeader);  // no certificate
  if (specific != kSupportedProtocols) return std::nullopt;
  std::span<const uint8_t> protocols = kProtocolList;
  if (!tper) protocols = protocols.first(1);  // 00h alone
  // With a TPer the list takes 8 + 3 = 11 bytes, and its length field says 3, since the header is
  // not counted. Without one it is 9 bytes and says 1.
  Bytes list(kListHeader + protocols.size());
  putBytes(list, kListHeader, protocols);
  putBe(list, kListLength, list.size() - kListHeader);
  return list;
}

}  // namespace QordexSim
