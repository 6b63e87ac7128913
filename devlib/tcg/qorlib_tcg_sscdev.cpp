// The SSC device: construction and ComID, the operation frame, the generic
// reply check, the SID/PSID check and the locking-range forwarders.
#include "devlib/tcg/qorlib_tcg_sscdev.h"

#include <cstring>
#include <memory>

#include "devlib/qorlib_guard.h"
#include "devlib/tcg/qorlib_tcg_reply_reader.h"

// Carries the frame in which TCG operations run on a drive: open a session, send method calls
// built by one callback, check the replies with another, end the session. The constructor fixes
// the ComID from the Level 0 SSC descriptor, so it must succeed before any session is started.
// inSession starts the session and hands over to runSession, whose body issues calls through
// callMethod or callGeneric. Payload builders and reply parsers branch on isEnterprise, because
// Enterprise names columns by string and nests its lists differently. The range functions at the
// end pass their work to virtual hooks.
#define QOR_STATUS_UNIT "qorlib_tcgdev"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

// Handed to guarded as its translator: running out of memory becomes 8, any other failure kind 1.
qor_status_t failureStatus(QorGuardFailure f) { return QOR_LIB_STATUS(f == QorGuardFailure::OutOfMemory ? 8 : 1); }

constexpr uint16_t kOpalV1Code = 0x0200, kOpalV2Code = 0x0203, kEnterpriseCode = 0x0100, kPyriteCode = 0x0302;
// A Get's cell block: the first and last column, by number or by name.
constexpr uint8_t kStartColumn = 3, kEndColumn = 4;
// Enterprise sends these strings where the other types send the numbers 3 and 4.
constexpr char kStartColumnName[] = "startColumn", kEndColumnName[] = "endColumn";

}  // namespace

// The bases are built before m_discoveryData, and saveCommId runs last because it reads both the
// type and that member. A throw here means the destructor body does not run.
QorTcgSscDev::QorTcgSscDev(QorGenDev*& device, QorTcgLevel0DiscoveryData& discovery, _QorTcgSscType type)
    : QorTcgDev(device, &discovery, type), QorTcgCmdSet(device), m_discoveryData(discovery) {
  if (qor_status_t status = saveCommId()) throw status;
}

// The descriptor goes back to the object that supplied it. This has to happen in the body, since
// m_discoveryData is destroyed right after it.
QorTcgSscDev::~QorTcgSscDev() {
  m_discoveryData.putFeatureDesc(m_sscFeatureDesc);
  m_sscFeatureDesc = nullptr;
}

uint16_t QorTcgSscDev::getTcgFeatureCode(_QorTcgSscType type) {
  switch (type) {
    case TCG_SSC_OPAL_V1: return kOpalV1Code;
    case TCG_SSC_OPAL_V2: return kOpalV2Code;
    case TCG_SSC_ENTERPRISE: return kEnterpriseCode;
    case TCG_SSC_PYRITE: return kPyriteCode;
  }
  // A type outside the four cases yields 0, which saveCommId then passes to the descriptor lookup
  // like any other code.
  return 0;
}

qor_status_t QorTcgSscDev::saveCommId() {
  // The lookup runs only while no descriptor is held, so a repeated call sets the ComID again
  // without fetching a second descriptor for the destructor to return.
  if (m_sscFeatureDesc == nullptr)
    if (qor_status_t status = m_discoveryData.getSscFeatureDesc(m_sscFeatureDesc, getTcgFeatureCode(getTcgType())))
      return status;
  setCommId(uint16_t(m_sscFeatureDesc->m_baseComId.value()));
  return 0;
}

// ---- The operation frame ----

qor_status_t QorTcgSscDev::guarded(const std::function<qor_status_t()>& operation) {
  return qorlib_guarded(operation, failureStatus);
}

qor_status_t QorTcgSscDev::callMethod(QorTcgSession& session, const Build& build, const Parse& parse,
                                      unsigned size) {
  // Command and reply get the same capacity, so a caller expecting a long reply must raise size
  // even when its command is short.
  QorTcgBuffer command(size);
  QorTcgResponse reply(size);
  if (qor_status_t status = build(command)) return status;
  // A failed build sends nothing, and a failed send returns before parse, so parse sees a reply
  // only after a successful exchange.
  if (qor_status_t status = session.sendTcgCmd(QorTcgSession::kProtocol, command, reply)) return status;
  return parse(session, reply);
}

qor_status_t QorTcgSscDev::inSession(_QorTcgUid sp, QorBuffer& authority, const std::string& password,
                                     const Body& body) {
  // Only the body is guarded, inside runSession. An exception from creating or starting the
  // session passes to the caller of inSession.
  auto session = std::make_unique<QorTcgSession>(m_cmdSet);
  return runSession(*session, session->start(sp, true, authority, password), body);
}

qor_status_t QorTcgSscDev::inSession(_QorTcgUid sp, unsigned authority, const std::string& password,
                                     const Body& body) {
  auto session = std::make_unique<QorTcgSession>(m_cmdSet);
  return runSession(*session, session->start(sp, true, authority, password), body);
}

qor_status_t QorTcgSscDev::runSession(QorTcgSession& session, qor_status_t started, const Body& body) {
  if (started != 0) return started;
  // Guarding the body turns its exceptions into a status, so end is reached on that path too. When
  // the start failed, neither the body nor end runs.
  qor_status_t result = guarded([&] { return body(session); });
  session.end();
  return result;
}

// An Enterprise drive reports Locking Enabled only once a band has been set
// up: its bands, their authorities and its DataStore are there before.
qor_status_t QorTcgSscDev::gate(bool needEnabled) {
  if (!isLockSupported()) return QOR_LIB_STATUS(83);
  if (needEnabled && !isEnterprise() && !isLockEnabled()) return QOR_LIB_STATUS(194);
  return 0;
}

qor_status_t QorTcgSscDev::callGeneric(QorTcgSession& session, const Build& build, bool expectTrue) {
  // Capturing expectTrue by reference is sound because callMethod runs the parser before it
  // returns.
  return callMethod(session, build, [&](QorTcgSession& s, QorTcgResponse& reply) {
    return parseGenericResponse(&s, reply, expectTrue);
  });
}

qor_status_t QorTcgSscDev::prepareGetRowPayload(QorTcgBuffer& cmd, const QorBuffer& row) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    data.addMethodCall(row, isEnterprise() ? TCG_METHOD_EGET : TCG_METHOD_GET);
    // The outer list holds the method's parameters and the inner one is the cell block. Left
    // empty, it sets no column bounds, which asks for the whole row.
    data.addSL();
    data.addSL();
    data.addEL();
    data.addEL();
    return 0;
  });
}

// Start and end name the same column, so the Get covers one cell. For column number 5 the
// non-Enterprise arguments are SL SL SN 3 5 EN SN 4 5 EN EL EL.
qor_status_t QorTcgSscDev::prepareGetColumnPayload(QorTcgBuffer& cmd, const QorBuffer& row, const QorTcgColumn& column) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    data.addMethodCall(row, isEnterprise() ? TCG_METHOD_EGET : TCG_METHOD_GET);
    data.addSL();
    data.addSL();
    if (isEnterprise()) {
      for (const char* bound : {kStartColumnName, kEndColumnName}) {
        data.addSN(std::string(bound));
        data.addStream(reinterpret_cast<const unsigned char*>(column.name), std::strlen(column.name));
        data.addEN();
      }
    } else {
      for (uint8_t bound : {kStartColumn, kEndColumn}) {
        data.addSN(bound);
        // A tiny atom holds unsigned values from 0 to 63, so a column number must stay in that
        // range.
        data.addNum(column.number, QorTcgData::TCG_ATOM_TINY);
        data.addEN();
      }
    }
    data.addEL();
    data.addEL();
    return 0;
  });
}

// Accepts exactly one name-value pair. For column 5 outside Enterprise that is SL SL SN 5 value EN
// EL EL EOD; Enterprise has one more SL and EL and the column's name instead of 5. A different
// column in the reply gives the caller's failed status.
qor_status_t QorTcgSscDev::parseGetColumnResponse(QorTcgSession* session, QorTcgResponse& response,
                                                  const QorTcgColumn& column, qor_status_t failed,
                                                  const std::function<qor_status_t(QorTcgReplyReader&)>& readValue) {
  if (session == nullptr || session->validateTcgResponse(response) != 0) return failed;
  QorTcgReplyReader reader(response, failed);
  // The Enterprise Get wraps its cells in one more list.
  const unsigned lists = isEnterprise() ? 3 : 2;
  for (unsigned i = 0; i < lists; ++i)
    if (qor_status_t status = reader.expect(TCG_TOKEN_SL)) return status;
  if (qor_status_t status = reader.expect(TCG_TOKEN_SN)) return status;
  _QorTcgTokens kind = TCG_TOKEN_EMPTY;
  std::unique_ptr<QorTcgToken> name;
  if (qor_status_t status = reader.next(kind, name)) return status;
  if (isEnterprise()) {
    if (kind != TCG_TOKEN_BYTES || !name || QorTcgReplyReader::bytesOf(*name) != column.name) return failed;
  } else {
    uint64_t number = 0;
    if (reader.integer(kind, name, number) != 0 || number != column.number) return failed;
  }
  // readValue must consume the value and nothing more, because the next token has to be EN.
  if (qor_status_t status = readValue(reader)) return status;
  if (qor_status_t status = reader.expect(TCG_TOKEN_EN)) return status;
  for (unsigned i = 0; i < lists; ++i)
    if (qor_status_t status = reader.expect(TCG_TOKEN_EL)) return status;
  return reader.expect(TCG_TOKEN_EOD);
}

qor_status_t QorTcgSscDev::defaultPassword(std::string& password) {
  // A password that was given is left untouched, and no MSID read takes place.
  if (!password.empty()) return 0;
  return readMsidPin(password);
}

qor_status_t QorTcgSscDev::parseGenericResponse(QorTcgSession* session, QorTcgResponse& response, bool expectTrue) {
  const qor_status_t kFailed = QOR_LIB_STATUS(186);
  if (session == nullptr || session->validateTcgResponse(response) != 0) return kFailed;
  QorTcgReplyReader reader(response, kFailed);
  if (qor_status_t status = reader.expect(TCG_TOKEN_SL)) return status;
  _QorTcgTokens kind = TCG_TOKEN_EMPTY;
  std::unique_ptr<QorTcgToken> atom;
  if (qor_status_t status = reader.next(kind, atom)) return status;
  // With expectTrue, both SL EL EOD and SL 1 EL EOD pass while SL 0 EL EOD fails. Without it an
  // integer is not consumed here and fails the EL check below.
  if (expectTrue && kind == TCG_TOKEN_INT) {
    uint64_t result = 0;
    if (qor_status_t status = reader.integer(kind, atom, result)) return status;
    if (result != 1) return kFailed;
    if (qor_status_t status = reader.next(kind, atom)) return status;
  }
  if (kind != TCG_TOKEN_EL) return kFailed;
  return reader.expect(TCG_TOKEN_EOD);
}

// ---- Authentication ----

qor_status_t QorTcgSscDev::sidAuthenticate(std::string password, _QorTcgAuthorityType type) {
  if (!isLockSupported()) return QOR_LIB_STATUS(83);
  return guarded([&]() -> qor_status_t {
    // Only TCG_AUTH_PSID selects the PSID; every other type is tried as this SSC's SID.
    _QorTcgUid authority = type == TCG_AUTH_PSID ? TCG_UID_PSID : sidAuthority();
    auto session = std::make_unique<QorTcgSession>(m_cmdSet);
    // The status of this start is the verdict on the password. On failure the function returns
    // without calling end.
    qor_status_t status = session->start(TCG_UID_ADMIN_SP, true, authority, password);
    if (status != 0) return status;
    // On an Opal drive the StartSession proved the password already; the
    // Authenticate after it is the same proof in its own call, whose answer
    // changes nothing.
    if (!isEnterprise()) session->authenticate(authority, password);
    session->end();
    return 0;
  });
}

qor_status_t QorTcgSscDev::authenticateTest(_QorTcgAuthorityType authority, uint16_t number, std::string password) {
  if (password.empty()) return QOR_LIB_STATUS(35);
  // The number has no part in a SID or PSID check; it matters only to entityAuthenticate.
  if (authority == TCG_AUTH_SID || authority == TCG_AUTH_PSID) return sidAuthenticate(password, authority);
  return entityAuthenticate(password, number, authority);
}

// ---- What the SSC classes may not have ----

qor_status_t QorTcgSscDev::revertLockSp(std::string) { return QOR_LIB_STATUS(83); }
qor_status_t QorTcgSscDev::setDataStoreAcs(std::vector<_QorTcgUserAcs>&, std::vector<_QorTcgUserAcs>&, bool, bool,
                                           std::string) {
  return QOR_LIB_STATUS(83);
}
qor_status_t QorTcgSscDev::activateLockingSp(std::string) { return QOR_LIB_STATUS(83); }
qor_status_t QorTcgSscDev::activateUser(std::string, uint16_t, bool) { return QOR_LIB_STATUS(83); }
qor_status_t QorTcgSscDev::revokeLockingRangeAccess(uint16_t, bool, bool, std::string) { return QOR_LIB_STATUS(83); }
// Unless a subclass overrides this, setLockingRangeAccess also answers 83, since it does nothing
// but forward here.
qor_status_t QorTcgSscDev::doRangeAcsSet(uint16_t, std::vector<_QorTcgUserAcs>&, std::vector<_QorTcgUserAcs>&,
                                         std::string) {
  return QOR_LIB_STATUS(83);
}
// deinitLockingRange calls this first on non-Enterprise drives, so without an override it stops
// there with 83.
qor_status_t QorTcgSscDev::doRangeAcsRevoke(uint16_t, bool, bool, bool, bool, std::string) {
  return QOR_LIB_STATUS(83);
}

// ---- Locking-range forwarders ----

qor_status_t QorTcgSscDev::setLockingRangeAccess(uint16_t range, std::vector<_QorTcgUserAcs>& readList,
                                                 std::vector<_QorTcgUserAcs>& writeList, std::string password) {
  return doRangeAcsSet(range, readList, writeList, std::move(password));
}

// The last LBA is inclusive, so length is lastLba - firstLba + 1. With firstLba 100, lastLba 99 is
// accepted as length 0 and 98 is refused. A firstLba of 0 skips the test, because 0 - 1 would wrap
// to the largest value and refuse nearly every range.
qor_status_t QorTcgSscDev::initLockingRange(uint16_t range, uint64_t firstLba, uint64_t lastLba, std::string password,
                                            bool flag, bool readLockEnabled, bool writeLockEnabled) {
  // A last LBA below first - 1 would wrap the range's length.
  if (firstLba > 0 && lastLba < firstLba - 1) return QOR_LIB_STATUS(35);
  return doRangeInit(range, firstLba, lastLba, std::move(password), flag, readLockEnabled, writeLockEnabled, false);
}

// Revokes access, clears the locks, then resets the range, stopping at the first failure. Earlier
// steps are not rolled back: if setRangeLock fails, the access has already been revoked.
qor_status_t QorTcgSscDev::deinitLockingRange(uint16_t range, std::string password) {
  if (!isEnterprise())
    if (qor_status_t status = doRangeAcsRevoke(range, true, true, true, true, password)) return status;
  std::vector<_QorTcgLockAcs> open = {{TCG_LOCK_READ, false}, {TCG_LOCK_WRITE, false}};
  if (qor_status_t status = setRangeLock(range, open, password, 0)) return status;
  // The final true marks a reset, which tells this 0, 0 apart from an initLockingRange call with
  // the same bounds. The password is moved only here because the steps before still need it.
  return doRangeInit(range, 0, 0, std::move(password), false, false, false, true);
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
