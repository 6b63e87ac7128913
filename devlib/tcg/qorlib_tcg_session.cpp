// Sessions: StartSession/SyncSession, Authenticate, End of Session and the
// reply check.
#include "devlib/tcg/qorlib_tcg_session.h"

#include <memory>

#include "devlib/qorlib_guard.h"
#include "devlib/tcg/qorlib_tcg_reply_reader.h"
#include "osl/osl_system.h"

// Opens, proves and closes a session with the TPer. Each exchange builds a command, passes it
// through sendTcgCmd(), which stamps it with tsn_ and hsn_, and then parses the reply. start()
// sends StartSession with both numbers at 0, takes the new ones from the SyncSession answer and
// only then sets open_. A password travels inside StartSession in the Core form, but in a separate
// Authenticate call afterwards in the Enterprise form. end() clears open_ once the TPer has
// answered with End of Session.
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
// The Session Manager's answer to StartSession.
constexpr unsigned char kSyncSessionUid[] = {0, 0, 0, 0, 0, 0, 0xFF, 0x03};
constexpr uint64_t kMaxSessionNumber = 0xFFFFFFFF;
constexpr unsigned kTransferUnit = 512;

// Used as the failure handler of the guarded calls here: the kind of failure is dropped and the
// caller sees code 1.
qor_status_t failureToOne(QorGuardFailure) { return QOR_LIB_STATUS(1); }

// If the Anybody UID cannot be produced the answer is false, so start() then refuses an empty
// password.
bool isAnybody(const QorBuffer& authority) {
  QorBuffer anybody(kQorTcgUidLength, QOR_BIG_ENDIAN);
  return qorTcgUidStream(TCG_UID_ANYBODY, anybody) == 0 && authority.compare(anybody);
}

// The next token as an owned object (null for control tokens).
qor_status_t readToken(QorTcgResponse& reply, _QorTcgTokens& kind, std::unique_ptr<QorTcgToken>& out) {
  QorTcgToken* token = nullptr;
  qor_status_t status = reply.nextToken(kind, &token);
  // Taking the pointer over before the status is looked at also frees the token that out held from
  // an earlier call.
  out.reset(token);
  return status;
}

}  // namespace

QorTcgSession::QorTcgSession(QorTcgCmdSet*& cmdSet) : cmdSet_(cmdSet) {
  if (cmdSet_ == nullptr) throw qor_status_t(QOR_LIB_STATUS(43));
}

QorTcgSession::~QorTcgSession() {
  // A destructor has no way to report a failed end(), so its status is dropped.
  if (open_) end();
  open_ = false;
}

// Decides where and under which name the password is sent; without a command set the Core form is
// assumed.
bool QorTcgSession::enterprise() { return cmdSet_ != nullptr && cmdSet_->isEnterprise(); }

// Reads the record shared by the whole process, so the answer may come from a reply to another
// session object.
uint8_t QorTcgSession::lastTcgFailure(std::string& text) { return g_lastStatus.read(text); }

qor_status_t QorTcgSession::getMethodStream(_QorTcgMethod method, QorBuffer& out) {
  return qorTcgMethodStream(method, out);
}

qor_status_t QorTcgSession::getUidStream(_QorTcgUid uid, QorBuffer& out) { return qorTcgUidStream(uid, out); }

qor_status_t QorTcgSession::sendTcgCmd(uint8_t protocol, QorTcgBuffer& command, QorTcgResponse& reply) {
  if (cmdSet_ == nullptr) return QOR_LIB_STATUS(2);
  uint16_t comId = cmdSet_->getCommId();
  // Writes the session numbers and the ComID into the command, so tsn_ and hsn_ must be right
  // before this point. The lengths used below are read after it.
  if (qor_status_t status = command.finalize(tsn_, hsn_, comId, 0)) return status;
  // IF-SEND carries the ComPacket in as few whole blocks as hold it, never
  // more than the TPer's MaxComPacketSize: before its Properties are known
  // that is all a TPer can be relied on to take.
  const uint64_t whole = command.getComPacket().length.value() + QorTcgComPacket::HeaderLen;
  // Rounds up to whole blocks: 512 bytes stay 512, 513 become 1024.
  const uint64_t blocks = (whole + kTransferUnit - 1) / kTransferUnit * kTransferUnit;
  // The second bound matters because the padding up to the block end is sent out of the command
  // buffer itself, which must therefore be that long.
  if (blocks > cmdSet_->comLimits().maxComPacketSize || blocks > command.getLength()) return QOR_LIB_STATUS(6);
  QorSubBuffer sent(command, 0, unsigned(blocks));
  if (qor_status_t status = cmdSet_->if_send(protocol, comId, sent, true)) return status;
  qor_status_t status = cmdSet_->recvComPacket(protocol, comId, reply);
  // The cursor goes back to the start even when receiving failed.
  reply.rewind();
  return status;
}

// Returns only 0 or 1; which method status the TPer gave is kept in the two records. A reply with
// an empty packet level fails before a status is looked for and leaves the records alone.
// Otherwise the read position is 0 afterwards, ready for a parser.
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
        // With a session already open the other arguments are not compared with it; call end()
        // first to change the SP, the authority or the write mode.
        if (open_) return 0;
        // An authority other than Anybody without a password to prove it
        // would open an Anybody session under its name.
        if (password.empty() && !isAnybody(authority)) return QOR_LIB_STATUS(25);
        if (qor_status_t status = startSession(sp, write, authority, password)) return status;
        // In the Core form the password was already proved by StartSession, so only an Enterprise
        // session goes on to Authenticate.
        if (password.empty() || qorTcgUidIsNull(authority) || !enterprise()) return 0;
        qor_status_t status = authenticate(authority, password);
        // Closes the session so that the caller is not left in one whose authority was not proved.
        // The caller gets the status of the failed proof, not that of end().
        if (status != 0) end();
        return status;
      },
      failureToOne);
}

qor_status_t QorTcgSession::start(_QorTcgUid sp, bool write, unsigned authority, const std::string& password) {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        if (sp >= kQorTcgUidCount) return QOR_LIB_STATUS(25);
        // A number from kQorTcgUidCount upwards stands for no authority at all and takes the path
        // below.
        if (authority < kQorTcgUidCount) {
          QorBuffer uid(kQorTcgUidLength, QOR_BIG_ENDIAN);
          if (qor_status_t status = qorTcgUidStream(authority, uid)) return status;
          return start(sp, write, uid, password);
        }
        // Without an authority there is nobody to prove a password for.
        if (!password.empty()) return QOR_LIB_STATUS(25);
        if (open_) return 0;
        // May stay empty: without a password, prepareStartSession() does not read the authority.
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
  // Set last, so a failed send or a bad answer leaves the object closed and start() can be tried
  // again.
  open_ = true;
  return 0;
}

qor_status_t QorTcgSession::prepareStartSession(QorBuffer& sp, QorBuffer& authority, bool write,
                                                const std::string& password, QorTcgBuffer& command) {
  // Only the Core form puts the proof into StartSession. Otherwise the authority is not mentioned
  // in the command, and an Enterprise session names it later in authenticate().
  bool proveHere = !password.empty() && !enterprise();
  if (proveHere && authority.getLength() != kQorTcgUidLength) return QOR_LIB_STATUS(25);
  uint64_t draw = 0;
  if (qor_status_t status = osl_clib_rand64(&draw)) return status;
  // Keeps the low 32 bits of the random draw, so 0x1122334455667788 becomes 0x55667788. The member
  // holds it for parseSyncSessionResponse(), which expects the TPer to echo it.
  const uint32_t hostSessionId = hostSessionId_ = uint32_t(draw);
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
        // Optional parameters follow the required ones as name and value pairs, each closed by its
        // own end token.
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

// CALL, the Session Manager, SyncSession, then the host's session number
// as it was sent and the TPer's.
qor_status_t QorTcgSession::parseSyncSessionResponse(QorTcgResponse& reply) {
  const qor_status_t kFailed = QOR_LIB_STATUS(177);
  // Checked before the tokens, so an answer that carries a failing method status is not searched
  // for session numbers.
  if (validateTcgResponse(reply) != 0) return kFailed;
  QorBuffer smUid(kQorTcgUidLength, QOR_BIG_ENDIAN), syncSession(kQorTcgUidLength, QOR_BIG_ENDIAN);
  if (qor_status_t status = qorTcgUidStream(TCG_UID_SMUID, smUid)) return status;
  if (qor_status_t status = syncSession.copyData(kSyncSessionUid, kQorTcgUidLength, 0)) return status;
  QorTcgReplyReader reader(reply, kFailed);
  if (qor_status_t status = reader.expect(TCG_TOKEN_CALL)) return status;
  if (qor_status_t status = reader.expectBytesOf(smUid)) return status;
  if (qor_status_t status = reader.expectBytesOf(syncSession)) return status;
  if (qor_status_t status = reader.expect(TCG_TOKEN_SL)) return status;
  uint64_t hostNumber = 0, tperNumber = 0;
  if (qor_status_t status = reader.expectInt(hostNumber)) return status;
  if (qor_status_t status = reader.expectInt(tperNumber)) return status;
  // The echoed number ties the answer to this StartSession. The TPer's number is bounded before it
  // is narrowed, since 0x100000000 would turn into 0. Both members are written only after these
  // checks, so a refused answer leaves them at 0.
  if (hostNumber != hostSessionId_ || tperNumber > kMaxSessionNumber) return kFailed;
  hsn_ = uint32_t(hostNumber);
  tsn_ = uint32_t(tperNumber);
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

// The command carries the current session numbers, so it belongs after a successful
// startSession(). It does not end the session when the proof fails; start() does that for its own
// call.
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
        // The two forms differ in the method called and in how the proof parameter is named, by
        // text or by number; the order of the parts is the same.
        data.addMethodCall(invoker, enterpriseForm ? TCG_METHOD_EAUTHENTICATE : TCG_METHOD_AUTHENTICATE);
        data.addSL();
        data.addStream(authority.getBuffer(), authority.getLength());
        // Without a password the proof is left out entirely rather than sent as an empty string.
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
  // Passes over the token that opens the result list; the only demand made on it is that the
  // payload does not end here.
  if (qor_status_t status = readToken(reply, kind, token)) return status;
  if (kind == TCG_TOKEN_END) return QOR_LIB_STATUS(176);
  if (qor_status_t status = readToken(reply, kind, token)) return status;
  // The order of the tests matters: value() is reached only for an integer of at most 8 bytes, as
  // it throws for anything else. A result of 0, a refused proof, ends in code 176 too.
  if (kind != TCG_TOKEN_INT || !token || token->getLength() > sizeof(uint64_t) || token->value() != 1)
    return QOR_LIB_STATUS(176);
  return 0;
}

// ---- End of Session ----

qor_status_t QorTcgSession::end() {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        // Ending a closed session succeeds without sending anything, so repeated calls do no harm.
        if (!open_) return 0;
        QorTcgBuffer command;
        QorTcgResponse reply;
        // The command is this single token, with no method call around it.
        command.getData().addEOS();
        // On a failure here or below open_ stays true, so end() can be repeated and the destructor
        // will try once more.
        if (qor_status_t status = sendTcgCmd(kProtocol, command, reply)) return status;
        _QorTcgTokens kind = TCG_TOKEN_EMPTY;
        std::unique_ptr<QorTcgToken> token;
        if (qor_status_t status = readToken(reply, kind, token)) return status;
        // The answer is judged by its first token alone and does not go through
        // validateTcgResponse(), which would look for a method status list.
        if (kind != TCG_TOKEN_EOS) return QOR_LIB_STATUS(178);
        open_ = false;
        return 0;
      },
      failureToOne);
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
