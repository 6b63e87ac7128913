// Opal and Pyrite administration: the Locking SP's life cycle and its
// activation, the SID, Admin and User passwords, enabling users, and
// reverting the Locking SP.
#include <memory>

#include "devlib/tcg/qorlib_tcg_opaldev.h"
#include "devlib/tcg/qorlib_tcg_reply_reader.h"

// Runs the administrative calls on the Admin SP and the Locking SP. A public operation passes
// gate, lets defaultPassword deal with an empty password, forms the UIDs it needs and then runs a
// lambda inside a session: the life cycle, activation and the SID password in the Admin SP as SID,
// the rest in the Locking SP as one of its admins. Within the session a prepare method fills the
// command, and callMethod or callGeneric sends it and has the reply checked. A non-zero status
// stops the sequence and becomes the result.
#define QOR_STATUS_UNIT "qorlib_tcgdev"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

// Set's Values, and the columns written or read here.
constexpr uint8_t kValues = 1, kStartColumn = 3, kEndColumn = 4;
// These are columns of table rows, while kStartColumn and kEndColumn name the two bounds inside a
// Get's cell block. The value 3 therefore appears twice with different meanings, and the two
// constants must not be merged.
constexpr uint8_t kPinColumn = 3, kEnabledColumn = 5, kLifeCycleColumn = 6;

}  // namespace

// ---- Payloads ----

qor_status_t QorTcgOpalDev::prepareActivateLockingSpPayload(QorTcgBuffer& cmd) {
  // Activate is called on the Locking SP's own row, so the session must be open on the Admin SP,
  // where that row lives. The method takes no arguments, but the empty list still has to be sent.
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    data.addCALL();
    data.addUid(TCG_UID_LOCKING_SP);
    data.addMethod(TCG_METHOD_ACTIVATE);
    data.addSL();
    data.addEL();
    return 0;
  });
}

qor_status_t QorTcgOpalDev::prepareGetLifeCyclePayload(QorTcgBuffer& cmd) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    data.addCALL();
    data.addUid(TCG_UID_LOCKING_SP);
    data.addMethod(TCG_METHOD_GET);
    data.addSL();
    // The outer list holds the method's parameters and this inner one is the cell block. Both
    // bounds are set to column 6, so the reply carries that one cell, which is the exact shape
    // parseGetLifeCycleResponse insists on.
    data.addSL();
    data.addSN(kStartColumn);
    data.addNum(kLifeCycleColumn, QorTcgData::TCG_ATOM_TINY);
    data.addEN();
    data.addSN(kEndColumn);
    data.addNum(kLifeCycleColumn, QorTcgData::TCG_ATOM_TINY);
    data.addEN();
    data.addEL();
    data.addEL();
    return 0;
  });
}

qor_status_t QorTcgOpalDev::prepareSetCellPayload(QorTcgBuffer& cmd, const QorBuffer& row, uint8_t column,
                                                  const std::function<void(QorTcgData&)>& value) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    data.addMethodCall(row, TCG_METHOD_SET);
    data.addSL();
    data.addSN(kValues);
    data.addSL();
    data.addSN(column);
    // The callback must write exactly one value here, as the name before it and the EN after it
    // form a single pair. Enabling a user, for example, gives SN 5 1 EN inside the Values list.
    value(data);
    data.addEN();
    data.addEL();
    data.addEN();
    data.addEL();
    return 0;
  });
}

// The password goes out as a byte string with its explicit length, so embedded zero bytes survive.
// cpin must be the UID of a C_PIN row, not that of the authority which logs in with the password.
qor_status_t QorTcgOpalDev::preparePinPayload(QorTcgBuffer& cmd, const QorBuffer& cpin, const std::string& password) {
  return prepareSetCellPayload(cmd, cpin, kPinColumn, [&](QorTcgData& data) {
    data.addStream(reinterpret_cast<const unsigned char*>(password.data()), unsigned(password.size()));
  });
}

// The row is the authority itself, the same UID that getUserUid gives for a login. Column 5
// becomes 1 to enable the user and 0 to disable it.
qor_status_t QorTcgOpalDev::prepareActivateUserPayload(QorTcgBuffer& cmd, const QorBuffer& user, bool enable) {
  return prepareSetCellPayload(cmd, user, kEnabledColumn,
                               [&](QorTcgData& data) { data.addNum(enable ? 1 : 0, QorTcgData::TCG_ATOM_TINY); });
}

qor_status_t QorTcgOpalDev::prepareRevertSpPayload(QorTcgBuffer& cmd) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    data.addCALL();
    // The target is whichever SP the session is open on, so the session alone decides what gets
    // reverted. revertLockSp opens it on the Locking SP through asAdmin1.
    data.addUid(TCG_UID_THIS_SP);
    data.addMethod(TCG_METHOD_REVERT_SP);
    data.addSL();
    data.addEL();
    return 0;
  });
}

// Accepts only the reply to a one-column Get: SL SL SN 6 state EN EL EL EOD. Another column number
// or a failed validation gives code 186, which is also the status handed to the reader for its own
// failures.
qor_status_t QorTcgOpalDev::parseGetLifeCycleResponse(QorTcgSession* session, QorTcgResponse& response,
                                                      uint64_t& value) {
  const qor_status_t kFailed = QOR_LIB_STATUS(186);
  if (session == nullptr || session->validateTcgResponse(response) != 0) return kFailed;
  QorTcgReplyReader reader(response, kFailed);
  for (_QorTcgTokens kind : {TCG_TOKEN_SL, TCG_TOKEN_SL, TCG_TOKEN_SN})
    if (qor_status_t status = reader.expect(kind)) return status;
  uint64_t column = 0, state = 0;
  if (qor_status_t status = reader.expectInt(column)) return status;
  if (column != kLifeCycleColumn) return kFailed;
  if (qor_status_t status = reader.expectInt(state)) return status;
  for (_QorTcgTokens kind : {TCG_TOKEN_EN, TCG_TOKEN_EL, TCG_TOKEN_EL, TCG_TOKEN_EOD})
    if (qor_status_t status = reader.expect(kind)) return status;
  // Written only after the closing tokens have matched, so a malformed reply leaves the caller's
  // value as it was.
  value = state;
  return 0;
}

// ---- Life cycle and activation ----

qor_status_t QorTcgOpalDev::getLockingSpLifeCycle(QorTcgSession& session, uint64_t& value) {
  // Needs a session on the Admin SP, because the life cycle is read from the Locking SP's row
  // there.
  return callMethod(
      session, [&](QorTcgBuffer& cmd) { return prepareGetLifeCyclePayload(cmd); },
      [&](QorTcgSession& s, QorTcgResponse& reply) { return parseGetLifeCycleResponse(&s, reply, value); });
}

qor_status_t QorTcgOpalDev::activateLockingSp(QorTcgSession& session) {
  return callGeneric(session, [&](QorTcgBuffer& cmd) { return prepareActivateLockingSpPayload(cmd); });
}

qor_status_t QorTcgOpalDev::activateLockingSp(std::string password) {
  if (qor_status_t status = gate(false)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  return guarded([&] {
    return inSession(TCG_UID_ADMIN_SP, sidAuthority(), password, [&](QorTcgSession& session) -> qor_status_t {
      uint64_t state = 0;
      // The life cycle must be readable before Activate is sent: a failure here returns its status
      // and the activation call never goes out.
      if (qor_status_t status = getLockingSpLifeCycle(session, state)) return status;
      return activateLockingSp(session);
    });
  });
}

// Reads the same cell as the activation path but changes nothing on the device. state is assigned
// only after the whole exchange has succeeded.
qor_status_t QorTcgOpalDev::readLockingSpState(std::string password, _QorTcgLockSpState& state) {
  if (qor_status_t status = gate(false)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  return guarded([&] {
    return inSession(TCG_UID_ADMIN_SP, sidAuthority(), password, [&](QorTcgSession& session) -> qor_status_t {
      uint64_t value = 0;
      if (qor_status_t status = getLockingSpLifeCycle(session, value)) return status;
      state = _QorTcgLockSpState(uint32_t(value));
      return 0;
    });
  });
}

// ---- Passwords and users ----

qor_status_t QorTcgOpalDev::setSidPassword(std::string newPassword, std::string currentPassword) {
  if (qor_status_t status = gate(false)) return status;
  if (qor_status_t status = defaultPassword(currentPassword)) return status;
  return guarded([&] {
    return inSession(TCG_UID_ADMIN_SP, sidAuthority(), currentPassword, [&](QorTcgSession& session) {
      // The session logs in as the SID authority, but the password is stored in that authority's
      // C_PIN row, which has a UID of its own.
      QorBuffer cpin(kQorTcgUidLength, QOR_BIG_ENDIAN);
      if (qor_status_t status = qorTcgUidStream(TCG_UID_C_PIN_SID, cpin)) return status;
      return callMethod(
          session, [&](QorTcgBuffer& cmd) { return preparePinPayload(cmd, cpin, newPassword); },
          [&](QorTcgSession& s, QorTcgResponse& reply) {
            // Any failure found in the reply is reported as code 190, whatever status
            // parseGenericResponse gave.
            return parseGenericResponse(&s, reply, false) == 0 ? qor_status_t(0) : QOR_LIB_STATUS(190);
          });
    });
  });
}

// Chooses by authority kind, and kinds other than admin and user give code 35. The meaning of
// currentPassword depends on the choice: Admin n's own password for an admin, but Admin1's for a
// user.
qor_status_t QorTcgOpalDev::setAuthorityPassword(_QorTcgAuthorityType authority, uint16_t number,
                                                 std::string newPassword, std::string currentPassword) {
  if (qor_status_t status = gate(false)) return status;
  if (authority == TCG_AUTH_ADMIN) return setAdminPassword(number, std::move(newPassword), std::move(currentPassword));
  if (authority == TCG_AUTH_USER) return setUserPassword(number, std::move(newPassword), std::move(currentPassword));
  return QOR_LIB_STATUS(35);
}

qor_status_t QorTcgOpalDev::setAdminPassword(uint16_t n, std::string newPassword, std::string currentPassword) {
  if (qor_status_t status = gate(true)) return status;
  if (qor_status_t status = defaultPassword(currentPassword)) return status;
  return guarded([&]() -> qor_status_t {
    // Two UIDs come from the same n: admin opens the session and cpin is the row written. For n =
    // 2, Admin2 logs in with its current password and changes its own PIN.
    QorBuffer admin(kQorTcgUidLength, QOR_BIG_ENDIAN), cpin(kQorTcgUidLength, QOR_BIG_ENDIAN);
    if (qor_status_t status = getAdminUid(n, admin)) return status;
    if (qor_status_t status = qorTcgNumberedUid(QorTcgNumbered::CPinAdmin, n, cpin)) return status;
    return inLockingSp(admin, currentPassword, [&](QorTcgSession& session) {
      return callGeneric(session, [&](QorTcgBuffer& cmd) { return preparePinPayload(cmd, cpin, newPassword); });
    });
  });
}

qor_status_t QorTcgOpalDev::setUserPassword(uint16_t n, std::string newPassword, std::string currentPassword) {
  if (qor_status_t status = gate(true)) return status;
  if (qor_status_t status = defaultPassword(currentPassword)) return status;
  return guarded([&]() -> qor_status_t {
    QorBuffer admin(kQorTcgUidLength, QOR_BIG_ENDIAN), user(kQorTcgUidLength, QOR_BIG_ENDIAN),
        cpin(kQorTcgUidLength, QOR_BIG_ENDIAN);
    // Admin1 logs in here, not the user, so currentPassword is Admin1's password and the user's
    // old one is not needed.
    if (qor_status_t status = getAdminUid(1, admin)) return status;
    // The user UID is not used in the payload. Forming it checks n against m_maxUsers, so a number
    // beyond the device's count is refused before a session is opened.
    if (qor_status_t status = getUserUid(n, user)) return status;
    if (qor_status_t status = qorTcgNumberedUid(QorTcgNumbered::CPinUser, n, cpin)) return status;
    return inLockingSp(admin, currentPassword, [&](QorTcgSession& session) {
      return callGeneric(session, [&](QorTcgBuffer& cmd) { return preparePinPayload(cmd, cpin, newPassword); });
    });
  });
}

qor_status_t QorTcgOpalDev::activateUser(std::string password, uint16_t user, bool enable) {
  if (qor_status_t status = gate(true)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  return guarded([&]() -> qor_status_t {
    QorBuffer row(kQorTcgUidLength, QOR_BIG_ENDIAN);
    // Resolved ahead of the session, so a bad user number costs no exchange with the device.
    if (qor_status_t status = getUserUid(user, row)) return status;
    return asAdmin1(password, [&](QorTcgSession& session) {
      return callGeneric(session, [&](QorTcgBuffer& cmd) { return prepareActivateUserPayload(cmd, row, enable); });
    });
  });
}

// ---- Revert ----

// An empty password stands for the MSID, as elsewhere: without a proof the
// session would be Anybody's, which may not revert anything.
qor_status_t QorTcgOpalDev::revertLockSp(std::string password) {
  // Runs as Admin1 in the Locking SP, which is the SP that RevertSP then acts on. If the call
  // fails, the session is left valid and is ended in the usual way.
  if (qor_status_t status = gate(true)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  return asAdmin1(password, [&](QorTcgSession& session) {
    qor_status_t status = callGeneric(session, [&](QorTcgBuffer& cmd) { return prepareRevertSpPayload(cmd); });
    // After RevertSP the TPer has ended the session itself: no End of
    // Session is owed.
    if (status == 0) session.invalidateSession();
    return status;
  });
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
