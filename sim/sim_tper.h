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
//
// Growing it: a method is a row of the method table (sim_tper_methods.cpp)
// with a handler over the TPer's state; SPs, authorities and their C_PINs
// are in `sps()`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_bytes.h"
#include "sim/sim_tcg_tokens.h"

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
}  // namespace SimTcgUid

namespace SimTcgMethodUid {
constexpr uint64_t kProperties = 0x000000000000FF01;
constexpr uint64_t kStartSession = 0x000000000000FF02;
constexpr uint64_t kSyncSession = 0x000000000000FF03;
constexpr uint64_t kCloseSession = 0x000000000000FF06;
constexpr uint64_t kAuthenticate = 0x000000060000001C;
constexpr uint64_t kEnterpriseAuthenticate = 0x000000060000000C;
}  // namespace SimTcgMethodUid

// Method status codes of the TCG Core.
enum SimTcgStatus : uint8_t {
  kTcgSuccess = 0x00,
  kTcgNotAuthorized = 0x01,
  kTcgSpBusy = 0x03,
  kTcgNoSessionsAvailable = 0x07,
  kTcgInvalidParameter = 0x0C,
  kTcgFail = 0x3F,
};

enum class SimTcgSsc { Opal1, Opal2, Pyrite, Enterprise };

// Fault switches; they stay on until switched off.
struct SimTperFaults {
  bool notReady = false;           // IF-RECV answers Outstanding Data with empty lengths
  bool noStatusList = false;       // replies end without End of Data and the status list
  bool malformedAtoms = false;     // replies carry an atom that runs past the payload
  bool eosAnsweredByCall = false;  // End of Session is answered by a CALL; the session stays open
  std::optional<uint8_t> methodStatus;     // method calls fail with this status...
  std::optional<uint64_t> methodStatusFor; // ...only this method (UID), when given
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
  SimTperFaults faults;
};

struct SimTperAuthority {
  std::string name;
  uint64_t uid = 0;
  Bytes pin;
  bool enabled = true;
  bool needsProof = true;  // false for Anybody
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

class SimTper {
 public:
  explicit SimTper(SimTperConfig config);

  const SimTperConfig& config() const { return config_; }
  SimTperFaults& faults() { return config_.faults; }
  bool enterprise() const { return config_.ssc == SimTcgSsc::Enterprise; }

  // IF-SEND and IF-RECV of one security protocol command. False: the
  // protocol or ComID is refused, the drive rejects the command.
  bool ifSend(uint8_t protocol, uint16_t comId, std::span<const uint8_t> data);
  bool ifRecv(uint8_t protocol, uint16_t comId, std::span<uint8_t> data);

  const std::vector<SimTcgCall>& transcript() const { return transcript_; }
  // The method calls only, oldest first.
  std::vector<SimTcgCall> calls() const;
  void clearTranscript() { transcript_.clear(); }

  std::vector<SimTperSp>& sps() { return sps_; }
  SimTperSp* sp(uint64_t uid);
  const std::map<uint32_t, SimTperSession>& sessions() const { return sessions_; }
  // Opens a session; its TSN.
  uint32_t openSession(SimTperSession session);
  bool sessionsAvailable() const { return sessions_.size() < config_.maxSessions; }

 private:
  void receiveComPacket(uint16_t comId, std::span<const uint8_t> data);
  SimTcgReply dispatch(SimTperSession* session, const SimTcgCall& call);
  Bytes replyPayload(const SimTcgCall& call, SimTcgReply reply) const;
  void queue(uint16_t comId, uint32_t tsn, uint32_t hsn, Bytes payload);
  void malformed(uint16_t comId, uint32_t tsn, uint32_t hsn, std::string problem);
  void note(SimTcgEvent event, uint16_t comId, uint32_t tsn, uint32_t hsn, std::string problem);

  SimTperConfig config_;
  std::vector<SimTperSp> sps_;
  std::map<uint32_t, SimTperSession> sessions_;
  uint32_t nextTsn_ = 0x1000;
  std::vector<SimTcgCall> transcript_;
  Bytes pending_;  // the framed reply IF-RECV hands out next
};

// Security protocol 00h: the list of supported protocols (specific 0000h;
// 00h alone, or 00h 01h 02h with a TPer) and the empty certificate (0001h);
// none for other specific values.
std::optional<Bytes> simSecurityProtocolInfo(uint16_t specific, const SimTper* tper);

}  // namespace QordexSim
