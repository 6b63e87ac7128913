// The Opal and Pyrite devices: construction and authority counts, the
// operation frame on the Locking SP, authority numbers, the Locking SP
// session hooks and the DataStore payloads.
#include "devlib/tcg/qorlib_tcg_opaldev.h"

#include <memory>

#include "osl/osl_log.h"

// Sets up the Opal and Pyrite devices and provides the frame the other operations run in. The
// constructor takes the admin and user counts from discovery, and getAdminUid and getUserUid check
// numbers against them before forming a UID. inLockingSp and asAdmin1 then run a caller's body in
// a Locking SP session under such a UID. The DataStore builders only fill a command and leave the
// session to their caller.
#define QOR_STATUS_UNIT "qorlib_tcgdev"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

// 0xA00000 is 10 MiB, and Pyrite's 0x20000 below is 128 KiB.
constexpr uint32_t kOpalDataStoreSize = 0xA00000;
constexpr uint32_t kPyriteDataStoreSize = 0x20000;
constexpr uint16_t kOpalV2Feature = 0x0203;
// DataStore Get's cell block names its first and last byte as rows; Set
// names the first byte with Where and the bytes with Values.
constexpr uint8_t kStartRow = 1, kEndRow = 2, kWhere = 0, kValues = 1;

}  // namespace

QorTcgOpalDev::QorTcgOpalDev(QorGenDev*& device, QorTcgLevel0DiscoveryData& discovery, _QorTcgSscType type)
    : QorTcgSscDev(device, discovery, type) {
  // Without this feature both counts keep their initial 0x3FF, so numbers up to 1023 pass the
  // local check and the device has the last word.
  if (!m_discoveryData.isFeatureSupported(kOpalV2Feature)) return;
  QorTcgLevel0OpalSscV2FeatureDesc* desc = nullptr;
  if (qor_status_t status = m_discoveryData.getOpalSscV2FeatureDesc(desc)) throw status;
  // The counts are copied out before the descriptor is handed back, as desc must not be used after
  // putFeatureDesc.
  m_maxAdmins = uint16_t(desc->m_numberOfLockingSpAdmins.value());
  m_maxUsers = uint16_t(desc->m_numberOfLockingSpUsers.value());
  m_discoveryData.putFeatureDesc(desc);
}
QorTcgOpalDev::~QorTcgOpalDev() = default;

uint32_t QorTcgOpalDev::defaultDsSize() { return kOpalDataStoreSize; }

// ---- The operation frame ----

qor_status_t QorTcgOpalDev::inLockingSp(QorBuffer& authority, const std::string& password, const Body& body) {
  return guarded([&] { return inSession(TCG_UID_LOCKING_SP, authority, password, body); });
}

// Builds the Admin1 UID directly instead of through getAdminUid, so it does not depend on the
// admin count reported by the device.
qor_status_t QorTcgOpalDev::asAdmin1(const std::string& password, const Body& body) {
  return guarded([&]() -> qor_status_t {
    QorBuffer admin(kQorTcgUidLength, QOR_BIG_ENDIAN);
    if (qor_status_t status = qorTcgUidStream(TCG_UID_ADMIN1, admin)) return status;
    return inSession(TCG_UID_LOCKING_SP, admin, password, body);
  });
}

// ---- Numbers into UIDs ----

qor_status_t QorTcgOpalDev::checkedNumber(uint16_t n, uint16_t max, const char* kind, QorTcgNumbered numbered,
                                          QorBuffer& out) {
  // Numbers start at 1. With a max of 4, both 0 and 5 are logged and refused with code 35; a max
  // of 0 refuses every number. An out of the wrong length gives the same code but no log line.
  if (n < 1 || n > max) {
    osl_log_print(OSL_LOG_ERROR, "Error: %s number (%u) is out of range [%u,%u]\n", kind, unsigned(n), 1u,
                  unsigned(max));
    return QOR_LIB_STATUS(35);
  }
  if (out.getLength() != kQorTcgUidLength) return QOR_LIB_STATUS(35);
  return qorTcgNumberedUid(numbered, n, out);
}

qor_status_t QorTcgOpalDev::getAdminUid(uint16_t n, QorBuffer& out) {
  return checkedNumber(n, m_maxAdmins, "Admin", QorTcgNumbered::Admin, out);
}

qor_status_t QorTcgOpalDev::getUserUid(uint16_t n, QorBuffer& out) {
  return checkedNumber(n, m_maxUsers, "User", QorTcgNumbered::User, out);
}

// ---- Locking SP sessions ----

qor_status_t QorTcgOpalDev::openLockingSpSession(QorTcgSession* session, bool, uint16_t number,
                                                 std::string password) {
  // On success the session stays open and the caller has to end it. Number 0 selects Admin1 and n
  // selects User n.
  if (session == nullptr) return QOR_LIB_STATUS(25);
  if (!isLockEnabled()) return QOR_LIB_STATUS(194);
  QorBuffer authority(kQorTcgUidLength, QOR_BIG_ENDIAN);
  qor_status_t status = number == 0 ? qorTcgUidStream(TCG_UID_ADMIN1, authority) : getUserUid(number, authority);
  if (status != 0) return status;
  return session->start(TCG_UID_LOCKING_SP, true, authority, password);
}

qor_status_t QorTcgOpalDev::entityAuthenticate(std::string password, uint16_t number, _QorTcgAuthorityType type) {
  if (!isLockEnabled()) return QOR_LIB_STATUS(194);
  return guarded([&]() -> qor_status_t {
    QorBuffer authority(kQorTcgUidLength, QOR_BIG_ENDIAN);
    // Code 83 stands unless one of the two known types replaces it. Unlike openLockingSpSession,
    // number 0 is out of range here for both.
    qor_status_t status = QOR_LIB_STATUS(83);
    if (type == TCG_AUTH_ADMIN) status = getAdminUid(number, authority);
    if (type == TCG_AUTH_USER) status = getUserUid(number, authority);
    if (status != 0) return status;
    auto session = std::make_unique<QorTcgSession>(m_cmdSet);
    status = session->start(TCG_UID_LOCKING_SP, true, authority, password);
    // Starting the session is the whole test of the password, so it is ended straight away. A
    // failed start has nothing to end.
    if (status == 0) session->end();
    return status;
  });
}

// ---- DataStore payloads ----

qor_status_t QorTcgOpalDev::prepareDataStoreQueryPayload(QorTcgBuffer& cmd, uint32_t offset, uint32_t length) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    data.addCALL();
    data.addUid(TCG_UID_DATASTORE);
    data.addMethod(TCG_METHOD_GET);
    data.addSL();
    data.addSL();
    data.addSN(kStartRow);
    data.addUint(offset);
    data.addEN();
    // A zero length leaves out the end row, so the read runs to the end of the table; computing an
    // end from it would give a row before the start.
    if (length != 0) {
      data.addSN(kEndRow);
      // The end is inclusive: offset 16 and length 32 give rows 16 to 47. Widening first keeps the
      // sum from wrapping, as offset 0xFFFFFFF0 with length 0x20 gives 0x10000000F and not 0xF.
      data.addUint(uint64_t(offset) + length - 1);
      data.addEN();
    }
    data.addEL();
    data.addEL();
    return 0;
  });
}

qor_status_t QorTcgOpalDev::prepareDataStoreSavePayload(QorTcgBuffer& cmd, uint32_t offset, QorBuffer& bytes) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    data.addCALL();
    data.addUid(TCG_UID_DATASTORE);
    data.addMethod(TCG_METHOD_SET);
    data.addSL();
    data.addSN(kWhere);
    data.addUint(offset);
    data.addEN();
    data.addSN(kValues);
    // The DataStore is a byte table, so Values holds one byte string directly, without the inner
    // list of column pairs that a Set on an ordinary row carries.
    data.addStream(bytes.getBuffer(), bytes.getLength());
    data.addEN();
    data.addEL();
    return 0;
  });
}

// ---- Pyrite ----

QorTcgPyriteDev::QorTcgPyriteDev(QorGenDev*& device, QorTcgLevel0DiscoveryData& discovery)
    : QorTcgOpalDev(device, discovery, TCG_SSC_PYRITE) {}
QorTcgPyriteDev::~QorTcgPyriteDev() = default;
uint32_t QorTcgPyriteDev::defaultDsSize() { return kPyriteDataStoreSize; }

}  // namespace DezozuDevlib::DezozuDevlibTcg
