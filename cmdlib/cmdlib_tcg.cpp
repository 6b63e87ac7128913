// The TCG command objects: opening the TCG device, the argument checks and
// the one device operation each execute runs.
#include "cmdlib/cmdlib_tcg.h"

#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "devlib/qorlib_ascfield.h"
#include "osl/osl_alloc.h"

// Opens a TCG device on top of the command's drive and runs one of its operations in each execute.
// QorDexTcgOps opens it in the constructor, before the argument checks of the classes derived from
// it; QorDexTcgStatus opens it in execute instead and takes missing TCG support as an answer.
// Constructors raise their errors, while execute returns them. Passwords and numbers are stored at
// construction and handed to the device at execute, and what is read lands in members. The lock
// argument decides whether the operation lock is taken first.
#define QOR_STATUS_UNIT "cmdlib_tcg_ops"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

// Both limits are inclusive: range or user 1023 passes and 1024 is refused.
constexpr uint16_t kMaxRange = 1023;
constexpr uint16_t kMaxUser = 1023;
// Compared with std::string::size, which counts bytes, so a character that takes two bytes in
// UTF-8 counts twice.
constexpr size_t kMinSidPasswordLength = 8;

}  // namespace

QorDexTcgOpsBase::QorDexTcgOpsBase(std::string deviceId, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false) {}

QorDexTcgOpsBase::~QorDexTcgOpsBase() = default;

// The text comes from a static call, not from m_tcgDev, so it can be asked for even after opening
// the device failed.
uint8_t QorDexTcgOpsBase::getTcgError(std::string& text) const { return QorTcgDev::getLastErr(text); }

qor_status_t QorDexTcgOpsBase::initTcgCmd(bool lock) {
  if (!m_device) return QOR_LIB_STATUS(kCmdNotInitialized);
  if (lock) {
    // The lock comes before the TCG device is created, so a refused lock ends the call with an
    // earlier m_tcgDev untouched.
    if (qor_status_t status = forceOpLock()) return status;
  }
  try {
    // Drops the device of an earlier call first. If the creation below throws, m_tcgDev is then
    // null and not a leftover, which the tests in the execute methods rely on.
    m_tcgDev.reset();
    m_tcgDrive = m_device.get();
    m_tcgDev.reset(QorTcgDev::newQorTcgDev(m_tcgDrive, m_tcgSupported));
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    return QOR_LIB_STATUS(kCmdFailed);
  }
  // The factory can also give null without throwing. That counts as lack of memory, so 0 is
  // returned only with m_tcgDev set.
  return m_tcgDev ? 0 : QOR_LIB_STATUS(kCmdOutOfMemory);
}

qor_status_t QorDexTcgOpsBase::noTcgDevice() const { return QOR_LIB_STATUS(kCmdUnsupportedFeature); }

void QorDexTcgOpsBase::refuseArgument(const char* context) {
  raiseException(QOR_LIB_STATUS(kCmdInvalidValue), context);
}

QorDexTcgStatus::QorDexTcgStatus(std::string deviceId, unsigned int timeout)
    : QorDexTcgOpsBase(std::move(deviceId), timeout) {}

// Opens the device anew on each call and takes no lock. The module is compared as well as the
// code, because the same number from another module need not mean an unsupported feature and is
// returned as a failure.
qor_status_t QorDexTcgStatus::execute() {
  qor_status_t status = initTcgCmd(false);
  // No TCG, or no SSC this library knows, is an answer; a failed transfer,
  // a malformed discovery or a lack of memory is not.
  if (status == 0 || (qor_status_module_of(status) == QOR_MODULE_QORLIB &&
                      qor_status_code(status) == kCmdUnsupportedFeature))
    return 0;
  return status;
}

QorDexTcgOps::QorDexTcgOps(std::string deviceId, unsigned int timeout, bool lock)
    : QorDexTcgOpsBase(std::move(deviceId), timeout) {
  // Runs before the constructor body of a derived class, so a drive without TCG is reported ahead
  // of a wrong argument: an empty psid on such a drive gives 83, not 35.
  if (qor_status_t status = initTcgCmd(lock)) raiseException(status, "");
}

QorDexTcgTperReset::QorDexTcgTperReset(std::string deviceId, unsigned int timeout)
    : QorDexTcgOps(std::move(deviceId), timeout, true) {}

qor_status_t QorDexTcgTperReset::execute() { return m_tcgDev ? m_tcgDev->sendTperReset() : noTcgDevice(); }

// The length rule covers SID alone: a new password of 7 bytes is refused with 35 and one of 8
// passes, while for other types the length is not checked here.
QorDexSetUserPassword::QorDexSetUserPassword(std::string deviceId, _QorTcgAuthorityType type, uint16_t number,
                                             std::string newPassword, std::string currentPassword,
                                             unsigned int timeout)
    : QorDexTcgOps(std::move(deviceId), timeout, true), m_type(type), m_number(number),
      m_newPassword(std::move(newPassword)), m_currentPassword(std::move(currentPassword)) {
  // SID's password follows the same rule whichever command sets it.
  if (m_type == TCG_AUTH_SID && m_newPassword.size() < kMinSidPasswordLength) refuseArgument("sid");
}

qor_status_t QorDexSetUserPassword::execute() {
  if (!m_tcgDev) return noTcgDevice();
  // SID has its own call, which takes no number, so m_number is ignored for it.
  if (m_type == TCG_AUTH_SID) return m_tcgDev->setSidPassword(m_newPassword, m_currentPassword);
  return m_tcgDev->setAuthorityPassword(m_type, m_number, m_newPassword, m_currentPassword);
}

QorDexActivateUserN::QorDexActivateUserN(std::string deviceId, uint16_t user, bool enable, std::string adminPassword,
                                         unsigned int timeout)
    : QorDexTcgOps(std::move(deviceId), timeout, true), m_user(user), m_enable(enable),
      m_password(std::move(adminPassword)) {
  // User numbers start at 1, so 0 is refused along with 1024 and above.
  if (m_user < 1 || m_user > kMaxUser) refuseArgument("UserNum");
}

qor_status_t QorDexActivateUserN::execute() {
  return m_tcgDev ? m_tcgDev->activateUser(m_password, m_user, m_enable) : noTcgDevice();
}

QorDexActivateLockingSp::QorDexActivateLockingSp(std::string deviceId, std::string sidPassword, unsigned int timeout)
    : QorDexTcgOps(std::move(deviceId), timeout, true), m_password(std::move(sidPassword)) {}

qor_status_t QorDexActivateLockingSp::execute() {
  return m_tcgDev ? m_tcgDev->activateLockingSp(m_password) : noTcgDevice();
}

QorDexReadLockingSpState::QorDexReadLockingSpState(std::string deviceId, std::string sidPassword,
                                                   unsigned int timeout)
    : QorDexTcgOps(std::move(deviceId), timeout, true), m_password(std::move(sidPassword)) {}

qor_status_t QorDexReadLockingSpState::execute() {
  return m_tcgDev ? m_tcgDev->readLockingSpState(m_password, m_state) : noTcgDevice();
}

QorDexSetSidPassword::QorDexSetSidPassword(std::string deviceId, std::string newPassword,
                                           std::string currentPassword, unsigned int timeout)
    : QorDexTcgOps(std::move(deviceId), timeout, true), m_newPassword(std::move(newPassword)),
      m_currentPassword(std::move(currentPassword)) {
  // The parameter has been moved from by now, so the check must read the member.
  if (m_newPassword.size() < kMinSidPasswordLength) refuseArgument("sid");
}

qor_status_t QorDexSetSidPassword::execute() {
  return m_tcgDev ? m_tcgDev->setSidPassword(m_newPassword, m_currentPassword) : noTcgDevice();
}

// The final false opens the device without the operation lock. No length rule applies, so a
// password of 3 bytes goes to authenticateTest as it is.
QorDexTcgAuthTest::QorDexTcgAuthTest(std::string deviceId, std::string password, _QorTcgAuthorityType type,
                                     uint16_t number, unsigned int timeout)
    : QorDexTcgOps(std::move(deviceId), timeout, false), m_password(std::move(password)), m_type(type),
      m_number(number) {}

qor_status_t QorDexTcgAuthTest::execute() {
  return m_tcgDev ? m_tcgDev->authenticateTest(m_type, m_number, m_password) : noTcgDevice();
}

QorDexTcgReadMsid::QorDexTcgReadMsid(std::string deviceId, unsigned int timeout)
    : QorDexTcgOps(std::move(deviceId), timeout, false) {}

// The PIN is a credential, so its bytes are wiped before the memory is given back. A destructor
// body runs before the members are destroyed, so the buffer still exists here.
QorDexTcgReadMsid::~QorDexTcgReadMsid() { osl_alloc_wipe(m_msid.getBuffer(), m_msid.getLength()); }

qor_status_t QorDexTcgReadMsid::execute() { return m_tcgDev ? m_tcgDev->readMsidPin(m_msid) : noTcgDevice(); }

qor_status_t QorDexTcgReadMsid::getMsid(std::string& text) {
  text.clear();
  // An unread or empty PIN gives an empty text and 0, so success alone does not show that execute
  // has run.
  if (m_msid.getLength() == 0) return 0;
  try {
    QorBufAscFld field(m_msid.getBuffer(), 0, static_cast<unsigned char>(m_msid.getLength()), "", QOR_LITTLE_ENDIAN);
    text = field.value();
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    return QOR_LIB_STATUS(kCmdFailed);
  }
  return 0;
}

QorDexTcgTPerProp::QorDexTcgTPerProp(std::string deviceId, unsigned int timeout)
    : QorDexTcgOps(std::move(deviceId), timeout, false) {}

qor_status_t QorDexTcgTPerProp::execute() { return m_tcgDev ? m_tcgDev->readTPerProperties(m_props) : noTcgDevice(); }

QorDexTcgDiscovery0::QorDexTcgDiscovery0(std::string deviceId, _QorTcgDisc0Feature which, unsigned int timeout)
    : QorDexTcgOps(std::move(deviceId), timeout, false), m_which(which) {}

QorDexTcgDiscovery0::~QorDexTcgDiscovery0() {
  // The list holds plain pointers, which the vector would not free. Features and iterators taken
  // from this object therefore end with it.
  for (_QorDiscovery0Feature* feature : m_features.items) delete feature;
}

qor_status_t QorDexTcgDiscovery0::execute() {
  return m_tcgDev ? m_tcgDev->readDiscovery0Page(m_features, m_which) : noTcgDevice();
}

std::vector<_QorDataItem>::iterator QorDexTcgDiscovery0::itemBegin(FeatureIterator& it) {
  // The end iterator points at no feature and must not be dereferenced, so it is refused by a
  // throw. Only the end is recognised: the iterator has to come from this object's present list.
  if (it == featureEnd()) throw qor_status_t(QOR_LIB_STATUS(kCmdInvalidArgument));
  return (*it)->items.begin();
}

std::vector<_QorDataItem>::iterator QorDexTcgDiscovery0::itemEnd(FeatureIterator& it) {
  if (it == featureEnd()) throw qor_status_t(QOR_LIB_STATUS(kCmdInvalidArgument));
  return (*it)->items.end();
}

QorDexPsidOps::QorDexPsidOps(std::string deviceId, std::string psid, unsigned int timeout)
    : QorDexTcgOps(std::move(deviceId), timeout, true), m_psid(std::move(psid)) {
  if (m_psid.empty()) refuseArgument("psid");
}

// The callback is not called, and the answer is the same before, during and after execute.
_QorCmdAbortType QorDexPsidOps::abort(_QorCmdAbortType (*)()) { return QOR_CMD_ABORT_NOT_POSSIBLE; }

QorDexPsidRevert::QorDexPsidRevert(std::string deviceId, std::string psid, bool lockingSpOnly, unsigned int timeout)
    : QorDexPsidOps(std::move(deviceId), std::move(psid), timeout), m_lockingSpOnly(lockingSpOnly) {}

qor_status_t QorDexPsidRevert::execute() {
  if (!m_tcgDev) return noTcgDevice();
  // The PSID is the credential on both paths; the flag only picks the device call.
  return m_lockingSpOnly ? m_tcgDev->revertLockSp(m_psid) : m_tcgDev->psidRevert(m_psid);
}

QorDexTcgRangeOps::QorDexTcgRangeOps(std::string deviceId, uint16_t range, std::string password,
                                     unsigned int timeout, bool lock)
    : QorDexTcgOps(std::move(deviceId), timeout, lock), m_range(range), m_password(std::move(password)) {
  // Range 0 passes this shared check, so a command that cannot take it has to refuse it itself, as
  // QorDexTcgRangeDel does.
  if (m_range > kMaxRange) refuseArgument("range");
}

QorDexTcgRangeDel::QorDexTcgRangeDel(std::string deviceId, uint16_t range, std::string password,
                                     unsigned int timeout)
    : QorDexTcgRangeOps(std::move(deviceId), range, std::move(password), timeout, true) {
  // In TCG storage range 0 is the global range, which covers the blocks outside the other ranges,
  // so it is not one to delete.
  if (m_range == 0) refuseArgument("range");
}

qor_status_t QorDexTcgRangeDel::execute() {
  return m_tcgDev ? m_tcgDev->eraseLockingRange(m_range, m_password) : noTcgDevice();
}

QorDexTcgRangeLock::QorDexTcgRangeLock(std::string deviceId, uint16_t range, std::vector<_QorTcgLockAcs>& locks,
                                       std::string password, uint16_t user, unsigned int timeout)
    : QorDexTcgRangeOps(std::move(deviceId), range, std::move(password), timeout, true), m_locks(locks),
      m_user(user) {}

qor_status_t QorDexTcgRangeLock::execute() {
  return m_tcgDev ? m_tcgDev->setRangeLock(m_range, m_locks, m_password, m_user) : noTcgDevice();
}

QorDexTcgRangeAcsRevoke::QorDexTcgRangeAcsRevoke(std::string deviceId, uint16_t range, bool read, bool write,
                                                 std::string password, unsigned int timeout)
    : QorDexTcgRangeOps(std::move(deviceId), range, std::move(password), timeout, true), m_read(read),
      m_write(write) {}

qor_status_t QorDexTcgRangeAcsRevoke::execute() {
  return m_tcgDev ? m_tcgDev->revokeLockingRangeAccess(m_range, m_read, m_write, m_password) : noTcgDevice();
}

QorDexTcgRangeAcs::QorDexTcgRangeAcs(std::string deviceId, uint16_t range, std::vector<_QorTcgUserAcs>& readList,
                                     std::vector<_QorTcgUserAcs>& writeList, std::string password,
                                     unsigned int timeout)
    : QorDexTcgRangeOps(std::move(deviceId), range, std::move(password), timeout, true), m_readList(readList),
      m_writeList(writeList) {}

qor_status_t QorDexTcgRangeAcs::execute() {
  // Both lists have the same type, so swapping them would compile: the read list goes first.
  return m_tcgDev ? m_tcgDev->setLockingRangeAccess(m_range, m_readList, m_writeList, m_password) : noTcgDevice();
}

QorDexTcgRangeDeinit::QorDexTcgRangeDeinit(std::string deviceId, uint16_t range, std::string password,
                                           unsigned int timeout)
    : QorDexTcgRangeOps(std::move(deviceId), range, std::move(password), timeout, true) {}

qor_status_t QorDexTcgRangeDeinit::execute() {
  return m_tcgDev ? m_tcgDev->deinitLockingRange(m_range, m_password) : noTcgDevice();
}

QorDexTcgRangeInit::QorDexTcgRangeInit(std::string deviceId, uint16_t range, uint64_t firstLba, uint64_t lastLba,
                                       std::string password, bool flag, bool readLockEnabled,
                                       bool writeLockEnabled, unsigned int timeout)
    : QorDexTcgRangeOps(std::move(deviceId), range, std::move(password), timeout, true), m_firstLba(firstLba),
      m_lastLba(lastLba), m_flag(flag), m_readLockEnabled(readLockEnabled), m_writeLockEnabled(writeLockEnabled) {}

qor_status_t QorDexTcgRangeInit::execute() {
  if (!m_tcgDev) return noTcgDevice();
  // Three bools follow the password, and the compiler would not notice a swap: the order is
  // m_flag, read lock, write lock.
  return m_tcgDev->initLockingRange(m_range, m_firstLba, m_lastLba, m_password, m_flag, m_readLockEnabled,
                                    m_writeLockEnabled);
}

// Built without the operation lock, unlike the other range commands here; execute fills m_props.
QorDexTcgRangeProp::QorDexTcgRangeProp(std::string deviceId, uint16_t range, std::string password,
                                       unsigned int timeout)
    : QorDexTcgRangeOps(std::move(deviceId), range, std::move(password), timeout, false) {}

qor_status_t QorDexTcgRangeProp::execute() {
  return m_tcgDev ? m_tcgDev->getLockingRangeProps(m_range, m_props, m_password) : noTcgDevice();
}

}  // namespace QordexCmdlib
