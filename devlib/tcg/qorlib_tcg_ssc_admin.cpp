// The Admin SP and TPer operations of every SSC device: reading the MSID
// PIN, the PSID revert and the TPer reset.
#include <memory>

#include "devlib/tcg/qorlib_tcg_reply_reader.h"
#include "devlib/tcg/qorlib_tcg_sscdev.h"

// Runs the Admin SP operations as pairs: a prepare method writes a call's tokens and a parse
// method checks the reply, reporting a bad one with the operation's own code (189 for the MSID,
// 179 for a revert). The MSID read and the PSID probe open the Admin SP without an authority and
// go through callMethod. psidRevert drives its session by hand, because a successful revert closes
// it on the TPer's side. The TPer reset needs no session and goes straight to if_send.
#define QOR_STATUS_UNIT "qorlib_tcgdev"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

// C_PIN's PIN column; an Authority's UID column.
constexpr QorTcgColumn kPinColumn = {3, "PIN"}, kUidColumn = {0, "UID"};

// sendTperReset uses these directly, outside QorTcgSession, whose traffic runs under protocol 0x01
// and the device's ComID.
constexpr uint8_t kTperResetProtocol = 0x02;
constexpr uint16_t kTperResetComId = 0x0004;
constexpr unsigned kTperResetLength = 4096;

}  // namespace

// ---- MSID ----

qor_status_t QorTcgSscDev::prepareMsidPinQueryPayload(QorTcgBuffer& cmd) {
  QorBuffer row(kQorTcgUidLength, QOR_BIG_ENDIAN);
  if (qor_status_t status = qorTcgUidStream(TCG_UID_C_PIN_MSID, row)) return status;
  return prepareGetColumnPayload(cmd, row, kPinColumn);
}

qor_status_t QorTcgSscDev::parseMsidPinQueryResponse(QorTcgSession* session, QorTcgResponse& response,
                                                     QorBuffer& out) {
  const qor_status_t kFailed = QOR_LIB_STATUS(189);
  return parseGetColumnResponse(session, response, kPinColumn, kFailed, [&](QorTcgReplyReader& reader) {
    std::unique_ptr<QorTcgToken> pin;
    if (qor_status_t status = reader.expectBytes(pin)) return status;
    // An empty PIN: the buffer cannot hold zero bytes, and nothing is
    // handed out as the MSID.
    if (pin->getLength() == 0) return kFailed;
    // The buffer takes exactly the PIN's length, so a 32-byte PIN leaves getLength() at 32 and
    // callers need no terminator.
    if (qor_status_t status = out.resize(pin->getLength())) return status;
    return out.copyData(pin->getBuffer(), pin->getLength(), 0);
  });
}

qor_status_t QorTcgSscDev::readMsidPin(QorTcgSession* session, QorBuffer& out) {
  return callMethod(
      *session, [&](QorTcgBuffer& cmd) { return prepareMsidPinQueryPayload(cmd); },
      [&](QorTcgSession& s, QorTcgResponse& reply) { return parseMsidPinQueryResponse(&s, reply, out); });
}

qor_status_t QorTcgSscDev::readMsidPin(QorBuffer& out) {
  // Refused before a session is made, so a device without locking support is not asked for its
  // PIN.
  if (!isLockSupported()) return QOR_LIB_STATUS(83);
  return inSession(TCG_UID_ADMIN_SP, kQorTcgNoAuthority, "",
                   [&](QorTcgSession& session) { return readMsidPin(&session, out); });
}

qor_status_t QorTcgSscDev::readMsidPin(std::string& pin) {
  QorBuffer msid;
  if (qor_status_t status = readMsidPin(msid)) return status;
  if (msid.getLength() == 0) return QOR_LIB_STATUS(189);
  // The length is passed explicitly: a zero byte inside the PIN is kept, where a plain C string
  // would stop at it.
  pin.assign(reinterpret_cast<const char*>(msid.getBuffer()), msid.getLength());
  return 0;
}

// ---- PSID ----

bool QorTcgSscDev::hasPsidAuthority() {
  // The answer is yes only when the whole exchange returns 0. A session that does not open or a
  // reply that cannot be read also gives false, so false does not prove that the authority is
  // missing.
  return guarded([&]() -> qor_status_t {
           QorBuffer row(kQorTcgUidLength, QOR_BIG_ENDIAN);
           if (qor_status_t status = qorTcgUidStream(TCG_UID_PSID, row)) return status;
           auto session = std::make_unique<QorTcgSession>(m_cmdSet);
           qor_status_t started = session->start(TCG_UID_ADMIN_SP, false, kQorTcgNoAuthority, "");
           return runSession(*session, started, [&](QorTcgSession& s) {
             return callMethod(
                 s, [&](QorTcgBuffer& cmd) { return prepareGetColumnPayload(cmd, row, kUidColumn); },
                 [&](QorTcgSession& open, QorTcgResponse& reply) -> qor_status_t {
                   // A TPer without the authority refuses the Get: an
                   // answer, not a failure to record.
                   if (reply.getMethodStatus() != 0) return QOR_LIB_STATUS(186);
                   // row serves twice: as the row whose UID column is read and as the value the
                   // reply must repeat.
                   return parseGetColumnResponse(&open, reply, kUidColumn, QOR_LIB_STATUS(186),
                                                 [&](QorTcgReplyReader& reader) { return reader.expectBytesOf(row); });
                 });
           });
         }) == 0;
}

// ---- PSID revert ----

qor_status_t QorTcgSscDev::prepareRevertPayload(QorTcgBuffer& cmd) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    data.addCALL();
    if (isEnterprise()) {
      data.addUid(TCG_UID_THIS_SP);
      data.addMethod(TCG_METHOD_REVERT_SP);
    } else {
      data.addUid(TCG_UID_ADMIN_SP);
      data.addMethod(TCG_METHOD_REVERT);
    }
    // Neither form passes arguments, but a method call still carries its parameter list, here
    // empty.
    data.addSL();
    data.addEL();
    return 0;
  });
}

qor_status_t QorTcgSscDev::parseRevertResponse(QorTcgSession* session, QorTcgResponse& response) {
  const qor_status_t kFailed = QOR_LIB_STATUS(179);
  if (session == nullptr || session->validateTcgResponse(response) != 0) return kFailed;
  QorTcgReplyReader reader(response, kFailed);
  // A good revert returns an empty result list and nothing after it but End of Data.
  for (_QorTcgTokens kind : {TCG_TOKEN_SL, TCG_TOKEN_EL, TCG_TOKEN_EOD})
    if (qor_status_t status = reader.expect(kind)) return status;
  return 0;
}

qor_status_t QorTcgSscDev::psidRevert(std::string psid) {
  if (!isLockSupported()) return QOR_LIB_STATUS(83);
  return guarded([&]() -> qor_status_t {
    auto session = std::make_unique<QorTcgSession>(m_cmdSet);
    // The PSID goes out as given. Once this has succeeded, an early return leaves the session open
    // and its destructor ends it.
    if (qor_status_t status = session->start(TCG_UID_ADMIN_SP, true, TCG_UID_PSID, psid)) return status;
    QorTcgBuffer command;
    QorTcgResponse reply;
    if (qor_status_t status = prepareRevertPayload(command)) return status;
    if (qor_status_t status = session->sendTcgCmd(QorTcgSession::kProtocol, command, reply)) return status;
    if (qor_status_t status = parseRevertResponse(session.get(), reply)) return status;
    // After AdminSP.Revert, or an Enterprise RevertSP as PSID, the TPer
    // has ended the session itself: an End of Session would go to a
    // session it no longer has.
    session->invalidateSession();
    return 0;
  });
}

// ---- TPer reset ----

qor_status_t QorTcgSscDev::sendTperReset() {
  return guarded([&]() -> qor_status_t {
    // The block is sent without the session's framing, and no reply is fetched here: 0 means only
    // that if_send succeeded.
    QorBuffer reset(kTperResetLength, QOR_LITTLE_ENDIAN);
    return if_send(kTperResetProtocol, kTperResetComId, reset, true);
  });
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
