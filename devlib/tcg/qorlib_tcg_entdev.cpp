// The Enterprise device: construction, numbered UIDs, the SID, BandMaster
// and EraseMaster passwords, the Locking SP state from Level 0, the Locking
// SP session and authentication hooks and the DataStore payloads.
#include "devlib/tcg/qorlib_tcg_entdev.h"

#include <memory>

// Builds and sends the commands an Enterprise drive needs for password changes, password checks,
// Locking SP sessions and DataStore access. Band numbers become UIDs first, and a bad number ends
// the call before a session is opened. The prepare methods only fill a command buffer; the
// password setters pass them as callbacks into a session, so the payload is built once that
// session is open. Band and EraseMaster changes meet in one private setter and differ in the UIDs
// they give it, while the SID is changed in the Admin SP. The Locking SP state needs no session,
// since it is read from the stored discovery data.
#define QOR_STATUS_UNIT "qorlib_tcgdev"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

constexpr uint32_t kEnterpriseDataStoreSize = 0x400;
// Also the first number that names no band, which leaves 1024 free to mean a session without an
// authority (kNoAuthorityNumber). Raising this count means moving that number too, or band 1024
// would be opened anonymously.
constexpr uint16_t kBandCount = 1024;
// openLockingSpSession's number for a session without an authority.
constexpr uint16_t kNoAuthorityNumber = 1024;
const std::string kPin = "PIN", kStartRow = "startRow", kEndRow = "endRow";

// Both checks come before the conversion, so a buffer of the wrong size is not written to. Band
// 1023 is the last one accepted.
qor_status_t numberedUid(QorTcgNumbered kind, uint16_t n, QorBuffer& out) {
  if (n >= kBandCount || out.getLength() != kQorTcgUidLength) return QOR_LIB_STATUS(35);
  return qorTcgNumberedUid(kind, n, out);
}

// The length comes from size(), so a password with a zero byte in it is not cut short there.
void addPassword(QorTcgData& data, const std::string& password) {
  data.addStream(reinterpret_cast<const unsigned char*>(password.data()), unsigned(password.size()));
}

}  // namespace

QorTcgEnterpriseDev::QorTcgEnterpriseDev(QorGenDev*& device, QorTcgLevel0DiscoveryData& discovery)
    : QorTcgSscDev(device, discovery, TCG_SSC_ENTERPRISE) {}
QorTcgEnterpriseDev::~QorTcgEnterpriseDev() = default;

uint32_t QorTcgEnterpriseDev::defaultDsSize() { return kEnterpriseDataStoreSize; }

// ---- Numbers into UIDs ----

qor_status_t QorTcgEnterpriseDev::getLockingRangeUid(uint16_t n, QorBuffer& out) {
  return numberedUid(QorTcgNumbered::Band, n, out);
}
qor_status_t QorTcgEnterpriseDev::getBandUid(uint16_t n, QorBuffer& out) {
  return numberedUid(QorTcgNumbered::BandMaster, n, out);
}
qor_status_t QorTcgEnterpriseDev::getCPinUid(uint16_t n, QorBuffer& out) {
  return numberedUid(QorTcgNumbered::CPinBandMaster, n, out);
}

// ---- Payloads ----

qor_status_t QorTcgEnterpriseDev::prepareSetRowPayload(QorTcgBuffer& cmd,
                                                       const std::function<qor_status_t(QorTcgData&)>& call,
                                                       const std::function<void(QorTcgData&)>& cells) {
  // Four lists are opened and four closed: the parameter list, the empty Where list, then two
  // around the cells. The last three addEL calls close the cell lists and the parameter list, so
  // cells must leave whatever it opens closed. When call fails, its status returns before a list
  // is opened, but cmd keeps what call had written.
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    if (qor_status_t status = call(data)) return status;
    data.addSL();
    data.addSL();  // Where: the invoking row itself
    data.addEL();
    data.addSL();
    data.addSL();
    cells(data);
    data.addEL();
    data.addEL();
    data.addEL();
    return 0;
  });
}

qor_status_t QorTcgEnterpriseDev::prepareSetBandMasterPasswordPayload(QorTcgBuffer& cmd, QorBuffer& pinRow,
                                                                      const std::string& newPassword) {
  return prepareSetRowPayload(
      cmd,
      [&](QorTcgData& data) -> qor_status_t {
        data.addMethodCall(pinRow, TCG_METHOD_ESET);
        return 0;
      },
      [&](QorTcgData& data) {
        data.addSN(kPin);
        addPassword(data, newPassword);
        data.addEN();
      });
}

qor_status_t QorTcgEnterpriseDev::prepareChangeSidPasswordPayload(QorTcgBuffer& cmd, const std::string& newPassword) {
  return guarded([&]() -> qor_status_t {
    QorBuffer row(kQorTcgUidLength, QOR_BIG_ENDIAN);
    // The new PIN is set through the same payload as a BandMaster's; only the row UID is
    // different.
    if (qor_status_t status = qorTcgUidStream(TCG_UID_C_PIN_SID, row)) return status;
    return prepareSetBandMasterPasswordPayload(cmd, row, newPassword);
  });
}

qor_status_t QorTcgEnterpriseDev::prepareDataStoreQueryPayload(QorTcgBuffer& cmd, uint32_t offset, uint32_t length) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    data.addCALL();
    data.addUid(TCG_UID_ENT_DATASTORE);
    data.addMethod(TCG_METHOD_EGET);
    data.addSL();
    data.addSL();
    data.addSN(kStartRow);
    data.addNum(offset, QorTcgData::TCG_ATOM_SHORT);
    data.addEN();
    // Length 0: up to the table's end.
    if (length != 0) {
      data.addSN(kEndRow);
      // endRow is inclusive, hence the minus 1: offset 0x10 and length 0x20 give 0x2F. The sum is
      // made in 64 bits because offset 0xFFFFFFFF with length 2 gives 0x100000000, which 32 bits
      // would wrap to 0.
      data.addNum(uint64_t(offset) + length - 1, QorTcgData::TCG_ATOM_SHORT);
      data.addEN();
    }
    data.addEL();
    data.addEL();
    return 0;
  });
}

qor_status_t QorTcgEnterpriseDev::prepareDataStoreSavePayload(QorTcgBuffer& cmd, uint32_t offset, QorBuffer& bytes) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    data.addCALL();
    data.addUid(TCG_UID_ENT_DATASTORE);
    data.addMethod(TCG_METHOD_ESET);
    data.addSL();
    data.addSL();
    // Only the first row is named; how much is written follows from the length of the stream,
    // which stands after the Where list and not inside it.
    data.addSN(kStartRow);
    data.addUint(offset);
    data.addEN();
    data.addEL();
    data.addStream(bytes.getBuffer(), bytes.getLength());
    data.addEL();
    return 0;
  });
}

// ---- Passwords ----

qor_status_t QorTcgEnterpriseDev::setSidPassword(std::string newPassword, std::string currentPassword) {
  if (qor_status_t status = gate(false)) return status;
  // Done before the session, so a failure here returns with no session opened for the change.
  if (qor_status_t status = defaultPassword(currentPassword)) return status;
  return guarded([&] {
    return inSession(TCG_UID_ADMIN_SP, kQorTcgNoAuthority, "", [&](QorTcgSession& session) -> qor_status_t {
      // The session was started without an authority, so the SID has to be proven inside it. A
      // failure returns before the new PIN is sent.
      if (qor_status_t status = session.authenticate(TCG_UID_SID2, currentPassword)) return status;
      return callMethod(
          session, [&](QorTcgBuffer& cmd) { return prepareChangeSidPasswordPayload(cmd, newPassword); },
          [&](QorTcgSession& s, QorTcgResponse& reply) {
            // Every parse failure reaches the caller as code 190; the parser's own status is not
            // passed on.
            return parseGenericResponse(&s, reply, true) == 0 ? qor_status_t(0) : QOR_LIB_STATUS(190);
          });
    });
  });
}

qor_status_t QorTcgEnterpriseDev::setAuthorityPassword(_QorTcgAuthorityType authority, uint16_t number,
                                                       std::string newPassword, std::string currentPassword) {
  // Runs before the authority is looked at, so a gate failure takes precedence over code 35.
  if (qor_status_t status = gate(false)) return status;
  if (authority == TCG_AUTH_BANDMASTER)
    return setBandPassword(number, std::move(newPassword), std::move(currentPassword));
  if (authority == TCG_AUTH_ERASEMASTER) return setErasePassword(std::move(newPassword), std::move(currentPassword));
  return QOR_LIB_STATUS(35);
}

qor_status_t QorTcgEnterpriseDev::setBandPassword(uint16_t n, std::string newPassword, std::string currentPassword) {
  return guarded([&]() -> qor_status_t {
    // Both UIDs are formed from the same n, so the authority that logs in is the one whose PIN row
    // gets changed. A number from 1024 on returns before the current password is looked at.
    QorBuffer authority(kQorTcgUidLength, QOR_BIG_ENDIAN), pinRow(kQorTcgUidLength, QOR_BIG_ENDIAN);
    if (qor_status_t status = getBandUid(n, authority)) return status;
    if (qor_status_t status = getCPinUid(n, pinRow)) return status;
    return setBandPassword(authority, pinRow, std::move(newPassword), std::move(currentPassword));
  });
}

qor_status_t QorTcgEnterpriseDev::setErasePassword(std::string newPassword, std::string currentPassword) {
  return guarded([&]() -> qor_status_t {
    QorBuffer authority(kQorTcgUidLength, QOR_BIG_ENDIAN), pinRow(kQorTcgUidLength, QOR_BIG_ENDIAN);
    if (qor_status_t status = qorTcgUidStream(TCG_UID_ERASEMASTER, authority)) return status;
    if (qor_status_t status = qorTcgUidStream(TCG_UID_C_PIN_ERASEMASTER, pinRow)) return status;
    return setBandPassword(authority, pinRow, std::move(newPassword), std::move(currentPassword));
  });
}

qor_status_t QorTcgEnterpriseDev::setBandPassword(QorBuffer& authority, QorBuffer& pinRow, std::string newPassword,
                                                  std::string currentPassword) {
  if (qor_status_t status = defaultPassword(currentPassword)) return status;
  return guarded([&] {
    // The session is opened as the very authority whose PIN changes, with its current password.
    // authority and pinRow are captured by reference; both callers keep them as locals until this
    // returns.
    return inSession(TCG_UID_ENT_LOCKING_SP, authority, currentPassword, [&](QorTcgSession& session) {
      return callGeneric(
          session, [&](QorTcgBuffer& cmd) { return prepareSetBandMasterPasswordPayload(cmd, pinRow, newPassword); },
          true);
    });
  });
}

// ---- Locking SP ----

qor_status_t QorTcgEnterpriseDev::readLockingSpState(std::string, _QorTcgLockSpState& state) {
  // Without the Locking feature the drive has said nothing about the
  // Locking SP: no state to report.
  if (!m_discoveryData.isFeatureSupported(TCG_FEATURE_LOCKING)) return QOR_LIB_STATUS(83);
  // Borrowed from m_discoveryData, which stays the owner. state is written only after the getter
  // succeeds, so the caller's value survives every error return.
  QorTcgLevel0LockingFeatureDesc* desc = nullptr;
  if (qor_status_t status = m_discoveryData.getLockingFeatureDesc(desc)) return status;
  state = desc->m_lockingEnabled.value() == 1 ? TCG_LOCKSP_ENTERPRISE_ENABLED : TCG_LOCKSP_MANUFACTURED_INACTIVE;
  // The flag must be read before this call, because giving the descriptor back destroys it.
  m_discoveryData.putFeatureDesc(desc);
  return 0;
}

qor_status_t QorTcgEnterpriseDev::openLockingSpSession(QorTcgSession* session, bool write, uint16_t number,
                                                       std::string password) {
  if (session == nullptr) return QOR_LIB_STATUS(25);
  // Has to come before getBandUid, which would refuse 1024 with code 35, as it does 1025 and
  // above. Only this branch heeds write; a BandMaster session is opened for writing whatever was
  // asked.
  if (number == kNoAuthorityNumber) return session->start(TCG_UID_ENT_LOCKING_SP, write, kQorTcgNoAuthority, "");
  QorBuffer authority(kQorTcgUidLength, QOR_BIG_ENDIAN);
  if (qor_status_t status = getBandUid(number, authority)) return status;
  return session->start(TCG_UID_ENT_LOCKING_SP, true, authority, password);
}

qor_status_t QorTcgEnterpriseDev::entityAuthenticate(std::string password, uint16_t number,
                                                     _QorTcgAuthorityType type) {
  return guarded([&]() -> qor_status_t {
    QorBuffer authority(kQorTcgUidLength, QOR_BIG_ENDIAN);
    // Stands unless one of the two types below replaces it, so another authority returns before a
    // session object is made.
    qor_status_t status = QOR_LIB_STATUS(83);
    if (type == TCG_AUTH_BANDMASTER) status = getBandUid(number, authority);
    if (type == TCG_AUTH_ERASEMASTER) status = qorTcgUidStream(TCG_UID_ERASEMASTER, authority);
    if (status != 0) return status;
    auto session = std::make_unique<QorTcgSession>(m_cmdSet);
    // Starting the session is the whole password check, and its status is the answer. Only a
    // session that did start is ended.
    status = session->start(TCG_UID_ENT_LOCKING_SP, true, authority, password);
    if (status == 0) session->end();
    return status;
  });
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
