// The simulated TPer: the TCG side of a simulated drive described with a
// "tcg" object.
//
// It speaks security protocol 01h on its base ComID (method calls framed
// in ComPackets) and 02h (TPer reset), decodes what the host sends by
// itself (framing, session numbers, the token grammar), runs the Session
// Manager (StartSession with the HostChallenge checked against the signing
// authority's C_PIN) and the session methods of its method table, and
// answers every call with a method status. Every decoded call is kept in a
// transcript, so a test can see what the library actually sent.
//
// The drive carries the security protocol commands: a SAS drive's SECURITY
// PROTOCOL IN/OUT, a SATA drive's TRUSTED RECEIVE/SEND (natively and through
// ATA PASS-THROUGH); protocol 00h lists the protocols (simSecurityProtocolInfo).
// Level 0 Discovery is protocol 01h, ComID 0001h (sim_tper_discovery.cpp);
// its Locking bits follow the TPer's live state.
//
// The Admin SP holds C_PIN_MSID (its PIN readable by Anybody), SID (whose
// PIN is the MSID at first) and PSID; every authority counts wrong proofs
// against its TryLimit and is locked out (AUTHORITY_LOCKED_OUT) once the
// count reaches it, until a power cycle. Revert and RevertSP return the
// TPer to its factory state; the media's data, whose key that discards, no
// longer reads back. An Opal or Pyrite TPer's Locking SP (Admin1..N,
// User1..N, the Locking table, its ACEs, the DataStore, the media keys) is
// sim_tper_locking.h; its locked ranges really lock the drive's media.
// An Enterprise TPer's Locking SP has BandMaster0..N and EraseMaster, each
// setting its own C_PIN, the bands (Band0 the global range), each read and
// written by its own BandMaster alone and erased by EraseMaster, and a
// DataStore that anyone reads and the BandMasters and EraseMaster write;
// its locked bands lock the media as Opal ranges do.
//
// Growing it: a method is a row of the method table (sim_tper_methods.cpp)
// with a handler over the TPer's state; the rows Get and Set reach are in
// sim_tper_tables.cpp; SPs, authorities and their C_PINs are in `sps()`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_bytes.h"
#include "sim/sim_tcg_tokens.h"
#include "sim/sim_tper_locking_state.h"

namespace QordexSim {

// UIDs of the objects and methods the TPer knows (TCG Core, Opal and
// Enterprise SSCs), as 64-bit numbers.
namespace SimTcgUid {
constexpr uint64_t kThisSp = 0x0000000000000001;
constexpr uint64_t kSessionManager = 0x00000000000000FF;
constexpr uint64_t kAdminSp = 0x0000020500000001;
constexpr uint64_t kLockingSp = 0x0000020500000002;
constexpr uint64_t kEnterpriseLockingSp = 0x0000020500010001;
constexpr uint64_t kAnybody = 0x0000000900000001;
constexpr uint64_t kSid = 0x0000000900000006;
constexpr uint64_t kPsid = 0x000000090001FF01;
constexpr uint64_t kAdmin1 = 0x0000000900010001;       // Locking SP Admin1
constexpr uint64_t kUser1 = 0x0000000900030001;
constexpr uint64_t kBandMaster0 = 0x0000000900008001;
constexpr uint64_t kEraseMaster = 0x0000000900008401;
constexpr uint64_t kCPinMsid = 0x0000000B00008402;
constexpr uint64_t kCPinSid = 0x0000000B00000001;
// Row p of the maker's logical port table is this UID with p in bytes 4-7.
constexpr uint64_t kLogicalPortTable = 0x0001000200000000;
}  // namespace SimTcgUid

namespace SimTcgMethodUid {
constexpr uint64_t kProperties = 0x000000000000FF01;
constexpr uint64_t kStartSession = 0x000000000000FF02;
constexpr uint64_t kSyncSession = 0x000000000000FF03;
constexpr uint64_t kCloseSession = 0x000000000000FF06;
constexpr uint64_t kAuthenticate = 0x000000060000001C;
constexpr uint64_t kEnterpriseAuthenticate = 0x000000060000000C;
constexpr uint64_t kGet = 0x0000000600000016;
constexpr uint64_t kSet = 0x0000000600000017;
constexpr uint64_t kEnterpriseGet = 0x0000000600000006;
constexpr uint64_t kEnterpriseSet = 0x0000000600000007;
constexpr uint64_t kRevert = 0x0000000600000202;
constexpr uint64_t kRevertSp = 0x0000000600000011;
}  // namespace SimTcgMethodUid

// Method status codes of the TCG Core.
enum SimTcgStatus : uint8_t {
  kTcgSuccess = 0x00,
  kTcgNotAuthorized = 0x01,
  kTcgSpBusy = 0x03,
  kTcgNoSessionsAvailable = 0x07,
  kTcgInvalidParameter = 0x0C,
  kTcgAuthorityLockedOut = 0x12,
  kTcgFail = 0x3F,
};

// None: a TPer whose Level 0 lists no SSC feature. Pyrite2: Pyrite 2.0,
// whose feature code is 0303h.
enum class SimTcgSsc { Opal1, Opal2, Pyrite, Pyrite2, Enterprise, None };

// What a ComPacket holds besides its payload: the three headers.
inline constexpr uint32_t kSimComPacketOverhead = 56;
inline constexpr uint32_t kSimComPacketHeader = 20;

// The Opal and Pyrite Locking SP's Admin1..N, User1..N and Range1..N.
inline constexpr unsigned kSimOpalAdmins = 4;
inline constexpr unsigned kSimOpalUsers = 8;
inline constexpr unsigned kSimOpalRanges = 8;
// The Enterprise Locking SP's bands, and so BandMaster0..N.
inline constexpr unsigned kSimEnterpriseBands = 16;

// Fault switches; they stay on until switched off.
struct SimTperFaults {
  bool notReady = false;           // IF-RECV answers Outstanding Data with empty lengths
  // The response to StartSession and to the long methods (Revert, RevertSP,
  // Activate, GenKey, Erase) is "not ready" for this many IF-RECVs first.
  unsigned notReadyPolls = 0;
  bool noStatusList = false;       // replies end without End of Data and the status list
  bool malformedAtoms = false;     // replies carry an atom that runs past the payload
  bool eosAnsweredByCall = false;  // End of Session is answered by a CALL; the session stays open
  std::optional<uint8_t> methodStatus;     // method calls fail with this status...
  std::optional<uint64_t> methodStatusFor; // ...only this method (UID), when given
};

// A logical port of the maker's port table: its identifier, whether it is
// locked, and whether a power cycle locks it.
struct SimTperPort {
  uint32_t id = 0;
  bool locked = false;
  bool lockOnReset = false;
};

struct SimTperConfig {
  SimTcgSsc ssc = SimTcgSsc::Opal2;
  uint16_t baseComId = 0x07FE;
  std::string msid = "MSID0123456789ABCDEF0123456789AB";
  std::string psid = "PSID0123456789ABCDEF0123456789AB";
  // C_PINs other than the MSID's by authority name ("SID", "Admin1",
  // "User2", "BandMaster0", "EraseMaster"...); a named user is enabled.
  std::vector<std::pair<std::string, std::string>> pins;
  bool lockingSpActive = true;
  unsigned maxSessions = 1;
  // The largest ComPacket it takes (its Properties say so, with a Packet
  // 20 and a token 56 bytes shorter); an IF-SEND beyond it is refused.
  uint32_t maxComPacketSize = 2048;
  // Wrong proofs an authority takes before it is locked out; 0: no limit.
  unsigned tryLimit = 5;
  // The DataStore table's size in bytes; 0: no DataStore feature.
  uint32_t dataStoreSize = 0x20000;
  // Whether Level 0 lists the DataStore feature (with a table): by default
  // Opal and Pyrite TPers do and Enterprise ones do not.
  std::optional<bool> dataStoreFeature;
  // The maximum total size Level 0 reports, which may exceed the table
  // (its Rows); by default the table's size.
  std::optional<uint32_t> dataStoreMax;
  // The maker's logical ports (none: no Logical Port Settings feature).
  std::vector<SimTperPort> ports;
  SimTperFaults faults;
};

struct SimTperAuthority {
  std::string name;
  uint64_t uid = 0;
  Bytes pin;
  bool enabled = true;
  bool needsProof = true;  // false for Anybody
  uint64_t cpin = 0;       // its C_PIN row (0: none)
  unsigned tries = 0;      // wrong proofs since the last right one or power cycle
};

struct SimTperSp {
  std::string name;
  uint64_t uid = 0;
  bool active = true;
  std::vector<SimTperAuthority> authorities;

  SimTperAuthority* authority(uint64_t uid);
  SimTperAuthority* authority(std::string_view name);
};

struct SimTperSession {
  uint32_t tsn = 0;
  uint32_t hsn = 0;
  uint64_t sp = 0;
  bool write = false;
  std::vector<uint64_t> authorities;  // authenticated in this session
};

// One entry of the transcript.
enum class SimTcgEvent {
  Call,          // a method call, decoded
  EndOfSession,  // an End of Session token
  TperReset,     // protocol 02h TPer reset
  Malformed,     // what arrived could not be decoded; `problem` says why
};

struct SimTcgCall {
  SimTcgEvent event = SimTcgEvent::Call;
  uint16_t comId = 0;
  uint32_t tsn = 0;
  uint32_t hsn = 0;
  uint64_t invokingUid = 0;
  uint64_t methodUid = 0;
  std::vector<SimTcgValue> params;      // the parameter list's items
  std::vector<SimTcgValue> hostStatus;  // the status list the host sent
  std::string problem;
};

// A method's answer: the tokens before End of Data (its result list, or a
// Session Manager CALL) and the status.
struct SimTcgReply {
  uint8_t status = kTcgSuccess;
  Bytes body;

  static SimTcgReply results(std::vector<SimTcgValue> values);
  static SimTcgReply failure(uint8_t status);
};

class SimTper;

// A method of the TPer. invoking 0: any object (the handler checks).
struct SimTperMethodRow {
  bool sessionManager;  // a Session Manager method (outside sessions)
  uint64_t method;
  SimTcgReply (*handler)(SimTper& tper, SimTperSession* session, const SimTcgCall& call);
};
std::span<const SimTperMethodRow> simTperMethods();

class SimMedia;
class SimMediaLocks;

class SimTper {
 public:
  explicit SimTper(SimTperConfig config);

  const SimTperConfig& config() const { return config_; }
  SimTperFaults& faults() { return config_.faults; }
  bool enterprise() const { return config_.ssc == SimTcgSsc::Enterprise; }

  // IF-SEND and IF-RECV of one security protocol command. False: the
  // protocol or ComID is refused, or an IF-SEND carries more than the
  // MaxComPacketSize the TPer announced; the drive rejects the command.
  bool ifSend(uint8_t protocol, uint16_t comId, std::span<const uint8_t> data);
  bool ifRecv(uint8_t protocol, uint16_t comId, std::span<uint8_t> data);

  const std::vector<SimTcgCall>& transcript() const { return transcript_; }
  // The method calls only, oldest first.
  std::vector<SimTcgCall> calls() const;
  void clearTranscript() { transcript_.clear(); }

  std::vector<SimTperSp>& sps() { return sps_; }
  SimTperSp* sp(uint64_t uid);
  const SimTperSp* sp(uint64_t uid) const;
  // The SP that holds the Locking objects (Opal/Pyrite or Enterprise).
  uint64_t lockingSpUid() const { return enterprise() ? SimTcgUid::kEnterpriseLockingSp : SimTcgUid::kLockingSp; }
  const std::map<uint32_t, SimTperSession>& sessions() const { return sessions_; }
  // Opens a session; its TSN.
  uint32_t openSession(SimTperSession session);
  bool sessionsAvailable() const { return sessions_.size() < config_.maxSessions; }
  uint32_t maxIndTokenSize() const { return config_.maxComPacketSize - kSimComPacketOverhead; }
  // Ends a session without an End of Session (after a revert).
  void abortSession(uint32_t tsn) { sessions_.erase(tsn); }

  // Whether a proof opens an authority of sp: 0, NOT_AUTHORIZED (a wrong
  // proof, counted, or an authority that is disabled or unknown) or
  // AUTHORITY_LOCKED_OUT.
  uint8_t prove(SimTperSp& sp, uint64_t authority, const std::optional<Bytes>& proof);

  // The Level 0 Discovery response: header, TPer, Locking, the SSC, the
  // logical ports and the DataStore features.
  Bytes discovery() const;
  // Locking bits of Level 0: the Locking SP is active (on Enterprise: a
  // band has a lock enabled); something is locked.
  bool lockingSpActive() const;
  bool lockingEnabled() const;
  bool locked() const;
  bool mediaEncryption() const { return config_.ssc != SimTcgSsc::Pyrite && config_.ssc != SimTcgSsc::Pyrite2; }

  std::vector<SimTperPort>& ports() { return config_.ports; }
  SimTperPort* port(uint32_t id);

  // The drive whose data the TPer's media key covers, and the locks its
  // data paths obey.
  void attachMedia(SimMedia* media, SimMediaLocks* locks) {
    media_ = media;
    locks_ = locks;
    publishLocks();
  }
  // Discards the media key: data written before no longer reads back.
  void discardMediaKey();
  // A new key for one Locking range (0: the global range): its blocks no
  // longer read back.
  void discardRangeKey(unsigned range);

  // The Locking SP's ranges (bands on Enterprise), ACEs and DataStore.
  SimLockingSpState& locking() { return locking_; }
  const SimLockingSpState& locking() const { return locking_; }
  // Hands the ranges' effective locks to the drive (none while the Locking
  // SP is inactive); called after every change.
  void publishLocks();
  // Manufactured-Inactive to Manufactured: Admin1 takes SID's PIN.
  void activateLockingSp();
  // The Locking SP as made and inactive again; on Opal the media keys go.
  void revertLockingSp();
  // Back to the factory state: SID's PIN is the MSID, the Locking SP is
  // inactive with its authorities as made, tries cleared, the key discarded.
  void revertTper();
  // Power lost and back: sessions end, tries are cleared, ports that lock on
  // reset are locked.
  void powerCycle();

 private:
  void receiveComPacket(uint16_t comId, std::span<const uint8_t> data);
  SimTcgReply dispatch(SimTperSession* session, const SimTcgCall& call);
  Bytes replyPayload(const SimTcgCall& call, SimTcgReply reply) const;
  void queue(uint16_t comId, uint32_t tsn, uint32_t hsn, Bytes payload);
  void malformed(uint16_t comId, uint32_t tsn, uint32_t hsn, std::string problem);
  // The stretches of the medium outside every configured range: lba, count.
  std::vector<std::pair<uint64_t, uint64_t>> globalSegments() const;
  void note(SimTcgEvent event, uint16_t comId, uint32_t tsn, uint32_t hsn, std::string problem);

  SimTperConfig config_;
  SimTperConfig madeWith_;  // the factory state a revert returns to
  std::vector<SimTperSp> sps_;
  SimMedia* media_ = nullptr;
  SimMediaLocks* locks_ = nullptr;
  SimLockingSpState locking_;
  uint32_t keyGeneration_ = 0;
  std::map<uint32_t, SimTperSession> sessions_;
  uint32_t nextTsn_ = 0x1000;
  std::vector<SimTcgCall> transcript_;
  Bytes pending_;  // the framed reply IF-RECV hands out next
  unsigned notReadyLeft_ = 0;  // IF-RECVs still to answer "not ready"
};

// Security protocol 00h: the list of supported protocols (specific 0000h;
// 00h alone, or 00h 01h 02h with a TPer) and the empty certificate (0001h);
// none for other specific values.
std::optional<Bytes> simSecurityProtocolInfo(uint16_t specific, const SimTper* tper);

}  // namespace QordexSim
