// Sessions: StartSession/SyncSession, Authenticate, End of Session and the
// reply check.
#include "devlib/tcg/qorlib_tcg_session.h"

#include <memory>

#include "devlib/qorlib_guard.h"
#include "osl/osl_system.h"

#define QOR_STATUS_UNIT "qorlib_tcg"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

// The process-wide record of the latest failing method status.
QorTcgStatusRecord g_lastStatus;

// StartSession's optional parameters by name number.
constexpr uint8_t kHostChallenge = 0;
constexpr uint8_t kHostSigningAuthority = 3;
// Authenticate's proof: name 0 in the Core form, "Challenge" in the
// Enterprise form.
constexpr uint8_t kProof = 0;
constexpr char kEnterpriseProof[] = "Challenge";
// The SyncSession reply: CALL, the SMUID, the SyncSession method and Start
// List come before the host's and the TPer's session numbers.
constexpr unsigned kSyncSessionNumbers = 4;
constexpr unsigned kSessionNumberBytes = 4;

qor_status_t failureToOne(QorGuardFailure) { return QOR_LIB_STATUS(1); }

// A session number: an integer of at most four bytes, big-endian; a longer
// one gives its first four.
uint32_t sessionNumber(const QorTcgToken& token) {
  uint32_t n = 0;
  for (unsigned i = 0; i < token.getLength() && i < kSessionNumberBytes; ++i) n = n << 8 | token.getBuffer()[i];
  return n;
}

// The next token as an owned object (null for control tokens).
qor_status_t readToken(QorTcgResponse& reply, _QorTcgTokens& kind, std::unique_ptr<QorTcgToken>& out) {
  QorTcgToken* token = nullptr;
  qor_status_t status = reply.nextToken(kind, &token);
  out.reset(token);
  return status;
}

}  // namespace

QorTcgSession::QorTcgSession(QorTcgCmdSet*& cmdSet) : cmdSet_(cmdSet) {
  if (cmdSet_ == nullptr) throw qor_status_t(QOR_LIB_STATUS(43));
}

QorTcgSession::~QorTcgSession() {
  if (open_) end();
  open_ = false;
}

bool QorTcgSession::enterprise() { return cmdSet_ != nullptr && cmdSet_->isEnterprise(); }

uint8_t QorTcgSession::lastTcgFailure(std::string& text) { return g_lastStatus.read(text); }

qor_status_t QorTcgSession::getMethodStream(_QorTcgMethod method, QorBuffer& out) {
  return qorTcgMethodStream(method, out);
}

qor_status_t QorTcgSession::getUidStream(_QorTcgUid uid, QorBuffer& out) { return qorTcgUidStream(uid, out); }

qor_status_t QorTcgSession::sendTcgCmd(uint8_t protocol, QorTcgBuffer& command, QorTcgResponse& reply) {
  if (cmdSet_ == nullptr) return QOR_LIB_STATUS(2);
  uint16_t comId = cmdSet_->getCommId();
  if (qor_status_t status = command.finalize(tsn_, hsn_, comId, 0)) return status;
  if (qor_status_t status = cmdSet_->if_send(protocol, comId, command, true)) return status;
  qor_status_t status = cmdSet_->recvComPacket(protocol, comId, reply);
  reply.rewind();
  return status;
}

qor_status_t QorTcgSession::validateTcgResponse(QorTcgResponse& reply) {
  if (reply.getComPacket().length == 0 || reply.getPacket().length == 0 || reply.getSubPacket().length == 0)
    return QOR_LIB_STATUS(1);
  uint8_t status = reply.getMethodStatus();
  g_lastStatus.note(status);
  if (cmdSet_ != nullptr) cmdSet_->statusRecord().note(status);
  return status != 0 ? QOR_LIB_STATUS(1) : 0;
}

// ---- StartSession ----

qor_status_t QorTcgSession::start(_QorTcgUid sp, bool write, QorBuffer& authority, const std::string& password) {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        if (sp >= kQorTcgUidCount || authority.getLength() != kQorTcgUidLength) return QOR_LIB_STATUS(25);
        if (open_) return 0;
        if (qor_status_t status = startSession(sp, write, authority, password)) return status;
        if (password.empty() || qorTcgUidIsNull(authority) || !enterprise()) return 0;
        qor_status_t status = authenticate(authority, password);
        if (status != 0) end();
        return status;
      },
      failureToOne);
}

qor_status_t QorTcgSession::start(_QorTcgUid sp, bool write, unsigned authority, const std::string& password) {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        if (sp >= kQorTcgUidCount) return QOR_LIB_STATUS(25);
        if (authority < kQorTcgUidCount) {
          QorBuffer uid(kQorTcgUidLength, QOR_BIG_ENDIAN);
          if (qor_status_t status = qorTcgUidStream(authority, uid)) return status;
          return start(sp, write, uid, password);
        }
        // Without an authority there is nobody to prove a password for.
        if (!password.empty()) return QOR_LIB_STATUS(25);
        if (open_) return 0;
        QorBuffer none;
        return startSession(sp, write, none, password);
      },
      failureToOne);
}

qor_status_t QorTcgSession::startSession(_QorTcgUid sp, bool write, QorBuffer& authority,
                                         const std::string& password) {
  if (sp >= kQorTcgUidCount) return QOR_LIB_STATUS(25);
  if (open_) return 0;
  QorBuffer spUid(kQorTcgUidLength, QOR_BIG_ENDIAN);
  if (qor_status_t status = qorTcgUidStream(sp, spUid)) return status;
  QorTcgBuffer command;
  QorTcgResponse reply;
  if (qor_status_t status = prepareStartSession(spUid, authority, write, password, command)) return status;
  // StartSession goes to the Session Manager, outside any session: the
  // numbers of an ended session on this object would address that session.
  tsn_ = 0;
  hsn_ = 0;
  if (qor_status_t status = sendTcgCmd(kProtocol, command, reply)) return status;
  if (qor_status_t status = parseSyncSessionResponse(reply)) return status;
  open_ = true;
  return 0;
}

qor_status_t QorTcgSession::prepareStartSession(QorBuffer& sp, QorBuffer& authority, bool write,
                                                const std::string& password, QorTcgBuffer& command) {
  bool proveHere = !password.empty() && !enterprise();
  if (proveHere && authority.getLength() != kQorTcgUidLength) return QOR_LIB_STATUS(25);
  uint64_t draw = 0;
  if (qor_status_t status = osl_clib_rand64(&draw)) return status;
  const uint32_t hostSessionId = uint32_t(draw);
  return qorlib_guarded(
      [&]() -> qor_status_t {
        QorTcgData& data = command.getData();
        data.addCALL();
        data.addUid(TCG_UID_SMUID);
        data.addMethod(TCG_METHOD_START_SESSION);
        data.addSL();
        data.addUint(hostSessionId);
        data.addStream(sp.getBuffer(), sp.getLength());
        // Write is a required parameter of StartSession: a TPer refuses the
        // call without it, so a read-only session says 0.
        data.addNum(write ? 1 : 0, QorTcgData::TCG_ATOM_TINY);
        if (proveHere) {
          data.addSN(kHostChallenge);
          data.addStream(reinterpret_cast<const unsigned char*>(password.data()), unsigned(password.size()));
          data.addEN();
          data.addSN(kHostSigningAuthority);
          data.addStream(authority.getBuffer(), authority.getLength());
          data.addEN();
        }
        data.addEL();
        return 0;
      },
      failureToOne);
}

qor_status_t QorTcgSession::parseSyncSessionResponse(QorTcgResponse& reply) {
  if (validateTcgResponse(reply) != 0) return QOR_LIB_STATUS(177);
  _QorTcgTokens kind = TCG_TOKEN_EMPTY;
  QorTcgToken* first = nullptr;
  qor_status_t status = reply.tokenAt(kSyncSessionNumbers, kind, &first);
  std::unique_ptr<QorTcgToken> hostNumber(first);
  if (status != 0) return status;
  if (kind != TCG_TOKEN_INT || !hostNumber) return QOR_LIB_STATUS(177);
  std::unique_ptr<QorTcgToken> tperNumber;
  if (qor_status_t read = readToken(reply, kind, tperNumber)) return read;
  if (kind != TCG_TOKEN_INT || !tperNumber) return QOR_LIB_STATUS(177);
  hsn_ = sessionNumber(*hostNumber);
  tsn_ = sessionNumber(*tperNumber);
  return 0;
}

// ---- Authenticate ----

qor_status_t QorTcgSession::authenticate(unsigned authority, const std::string& password) {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        if (authority >= kQorTcgUidCount) return QOR_LIB_STATUS(25);
        QorBuffer uid(kQorTcgUidLength, QOR_BIG_ENDIAN);
        if (qor_status_t status = qorTcgUidStream(authority, uid)) return status;
        return authenticate(uid, password);
      },
      failureToOne);
}

qor_status_t QorTcgSession::authenticate(QorBuffer& authority, const std::string& password) {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        if (authority.getLength() != kQorTcgUidLength || qorTcgUidIsNull(authority)) return QOR_LIB_STATUS(25);
        QorBuffer thisSp(kQorTcgUidLength, QOR_BIG_ENDIAN);
        if (qor_status_t status = qorTcgUidStream(TCG_UID_THIS_SP, thisSp)) return status;
        QorTcgBuffer command;
        QorTcgResponse reply;
        if (qor_status_t status = prepareAuthSession(thisSp, authority, password, command)) return status;
        if (qor_status_t status = sendTcgCmd(kProtocol, command, reply)) return status;
        return parseAuthSessionResponse(reply);
      },
      failureToOne);
}

qor_status_t QorTcgSession::prepareAuthSession(QorBuffer& invoker, QorBuffer& authority, const std::string& password,
                                               QorTcgBuffer& command) {
  bool enterpriseForm = enterprise();
  return qorlib_guarded(
      [&]() -> qor_status_t {
        QorTcgData& data = command.getData();
        data.addMethodCall(invoker, enterpriseForm ? TCG_METHOD_EAUTHENTICATE : TCG_METHOD_AUTHENTICATE);
        data.addSL();
        data.addStream(authority.getBuffer(), authority.getLength());
        if (!password.empty()) {
          if (enterpriseForm)
            data.addSN(std::string(kEnterpriseProof));
          else
            data.addSN(kProof);
          data.addStream(reinterpret_cast<const unsigned char*>(password.data()), unsigned(password.size()));
          data.addEN();
        }
        data.addEL();
        return 0;
      },
      failureToOne);
}

// The reply is [result] with result true when the proof was accepted.
qor_status_t QorTcgSession::parseAuthSessionResponse(QorTcgResponse& reply) {
  if (validateTcgResponse(reply) != 0) return QOR_LIB_STATUS(176);
  reply.rewind();
  _QorTcgTokens kind = TCG_TOKEN_EMPTY;
  std::unique_ptr<QorTcgToken> token;
  if (qor_status_t status = readToken(reply, kind, token)) return status;
  if (kind == TCG_TOKEN_END) return QOR_LIB_STATUS(176);
  if (qor_status_t status = readToken(reply, kind, token)) return status;
  if (kind != TCG_TOKEN_INT || !token || token->getLength() == 0 || token->getBuffer()[0] == 0)
    return QOR_LIB_STATUS(176);
  return 0;
}

// ---- End of Session ----

qor_status_t QorTcgSession::end() {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        if (!open_) return 0;
        QorTcgBuffer command;
        QorTcgResponse reply;
        command.getData().addEOS();
        if (qor_status_t status = sendTcgCmd(kProtocol, command, reply)) return status;
        _QorTcgTokens kind = TCG_TOKEN_EMPTY;
        std::unique_ptr<QorTcgToken> token;
        if (qor_status_t status = readToken(reply, kind, token)) return status;
        if (kind != TCG_TOKEN_EOS) return QOR_LIB_STATUS(178);
        open_ = false;
        return 0;
      },
      failureToOne);
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
