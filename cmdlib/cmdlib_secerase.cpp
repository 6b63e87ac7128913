// Security erase and sanitize with their notifier thread, the sanitize
// status and failure exit, and the ATA security password.
//
// The erase runs as one device call on the caller's thread that may last
// hours; the notifier thread only tells the caller that it still runs.
#include "cmdlib/cmdlib_secerase.h"

#include <algorithm>
#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/qorlib_secret.h"
#include "osl/osl_log.h"
#include "osl/osl_thread.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "cmdlib_secerase"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

constexpr uint16_t kTickMs = 1000;
constexpr uint16_t kFirstTickDelayMs = 3000;
constexpr uint16_t kDone = 100;
// An ATA sanitize is followed after its command returned for at most as
// long as the drive is given for the sanitize itself (the sanitize status
// command's own timeout, a day), one tick a second: a drive that stops
// reporting progress ends the following with a timeout, not a tick loop
// without end.
constexpr uint32_t kSanitizeFollowTicks = 86400;
constexpr unsigned short kTimedOut = 203;
constexpr unsigned short kEraseFailed = 69;  // "ATA Secure Erase Failed": SECURITY ERASE UNIT failed

// Shared by execute and its notifier thread; lives on execute's stack,
// which does not return before the thread has ended.
struct NotifierContext {
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::atomic<bool> timedOut{false};
  // The drive took the command: its sanitize is the one to follow.
  std::atomic<bool> accepted{false};
  QorDexSecErase::SeCallback callback = nullptr;
  void* user = nullptr;
  QorDexSanitizeStat* statusQuery = nullptr;
};

uint32_t notifierThread(void* argument) {
  auto& context = *static_cast<NotifierContext*>(argument);
  while (!context.started) osl_clib_msleep(kTickMs);
  osl_clib_msleep(kFirstTickDelayMs);
  while (!context.done) {
    context.callback(QorDexSecErase::SE_STAGE_TICK, context.user);
    osl_clib_msleep(kTickMs);
  }
  // An ATA sanitize goes on in the drive after its command has returned;
  // one the drive refused (another still running) is not followed.
  QorDexSanitizeStat* query = context.statusQuery;
  if (query != nullptr && context.accepted && query->getDeviceType() == OSL_DEV_ATA) {
    uint32_t ticks = 0;
    do {
      if (ticks++ == kSanitizeFollowTicks) {
        context.timedOut = true;
        osl_log_print(OSL_LOG_ERROR, "Error: The drive still reports its sanitize in progress at %u%% after %u s\n",
                      unsigned(query->GetProgress()), unsigned(kSanitizeFollowTicks));
        break;
      }
      context.callback(QorDexSecErase::SE_STAGE_TICK, context.user);
      osl_clib_msleep(kTickMs);
    } while (query->GetDevState() == QOR_SANITIZE_STATE_IN_PROGRESS && query->GetProgress() < kDone);
  }
  return 0;
}

}  // namespace

QorDexSanitizeStat::QorDexSanitizeStat(std::string deviceId, bool takeLock, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, takeLock, false) {}

qor_status_t QorDexSanitizeStat::execute() {
  _QorSanitizeDeviceState state = m_state;
  uint16_t progress = m_progress;
  qor_status_t status = m_device->getSanitizeStatus(state, progress);
  m_state = state;
  m_progress = progress;
  return status;
}

QorDexSecErase::QorDexSecErase(std::string deviceId, _QorSecEraseMode eraseMode, std::string password,
                               unsigned int namespaceId, bool takeLock, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, namespaceId, takeLock, false), m_eraseMode(eraseMode),
      m_sanitizeMode(QOR_SANITIZE_SECURITY_ERASE), m_password(std::move(password)) {}

QorDexSecErase::QorDexSecErase(std::string deviceId, _QorSanitizeMode sanitizeMode, bool takeLock,
                               unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, takeLock, false), m_sanitizeMode(sanitizeMode) {
  if (sanitizeMode == QOR_SANITIZE_SECURITY_ERASE)
    raiseException(QOR_LIB_STATUS(kCmdInvalidArgument), "sanitize_mode");
}

QorDexSecErase::~QorDexSecErase() { qorWipe(m_password); }

void QorDexSecErase::regSeNotifier(SeCallback callback, void* user) {
  m_callback = callback;
  m_user = user;
  m_statusQuery = nullptr;
}

void QorDexSecErase::regSeNotifier(SeCallback callback, QorDexSanitizeStat* status) {
  m_callback = callback;
  m_user = status;
  m_statusQuery = status;
}

void QorDexSecErase::unregSeNotifier() { regSeNotifier(nullptr, nullptr); }

void QorDexSecErase::setSecurityPassword(std::string password) {
  qorWipe(m_password);
  m_password = std::move(password);
}

qor_status_t QorDexSecErase::getSecEraseProperties(uint16_t& minutes, uint8_t& minPasswordLength,
                                                   uint8_t& maxPasswordLength) {
  return m_device->getSecEraseProperties(m_eraseMode, minutes, minPasswordLength, maxPasswordLength);
}

qor_status_t QorDexSecErase::checkStart() {
  constexpr unsigned short kSanitizeFailed = 191;  // "ATA Sanitize operation failed"
  if (dynamic_cast<DezozuDevlibScsi::QorScsiDev*>(m_device.get()) != nullptr) {
    // The SAS class sends neither. What a SAS drive's feature read calls
    // its security is its SANITIZE support, so the refusal says why.
    osl_log_print(OSL_LOG_CRITICAL,
                  "Critical: %s: sanitize and security erase are offered for SATA drives only; the SANITIZE "
                  "support this SAS drive reports as its security features is not used to erase it.\n",
                  m_deviceId.c_str());
    return QOR_LIB_STATUS(kCmdUnsupportedFeature);
  }
  if (m_sanitizeMode == QOR_SANITIZE_SECURITY_ERASE)
    return refuseWhileOperationUnderWay(kEraseFailed, QOR_STATES_SECURITY);
  auto* sata = dynamic_cast<DezozuDevlibSata::QorSataDev*>(m_device.get());
  if (sata != nullptr && !sata->sanitizeSupported(m_sanitizeMode)) return QOR_LIB_STATUS(kCmdUnsupportedFeature);
  return refuseWhileOperationUnderWay(kSanitizeFailed);
}

_QorCmdAbortType QorDexSecErase::abort(_QorCmdAbortType (*)()) {
  releaseLockUnlessDriveBusy();
  return QOR_CMD_ABORT_DONE;
}

qor_status_t QorDexSecErase::runOperation() {
  DriveBusyScope busy(*this);
  if (m_sanitizeMode != QOR_SANITIZE_SECURITY_ERASE) return m_device->sanitize(m_sanitizeMode);
  const qor_status_t status = m_device->securityErase(m_eraseMode, m_password);
  // The drive's answer to SECURITY ERASE UNIT is read before anything else
  // is sent: an abort (not a lost command, nor a failure for its medium) is
  // a locked drive's refusal of the password.
  m_passwordRefused = status != 0 && m_devProperty.security_locked != 0 && qor_status_code(status) == kEraseFailed &&
                      m_device->judgeFailure(status).aborted;
  return status;
}

qor_status_t QorDexSecErase::execute() {
  NotifierContext context;
  context.callback = m_callback;
  context.user = m_user;
  context.statusQuery = m_statusQuery;
  osl_thread_t thread{};
  bool notifying = false;
  if (m_callback != nullptr && osl_thread_create(&thread, notifierThread, &context) == 0) {
    notifying = true;
    m_callback(SE_STAGE_STARTED, m_user);
    context.started = true;
  }
  qor_status_t status = runOperation();
  if (notifying) {
    context.accepted = status == 0;
    context.done = true;
    osl_thread_join(&thread);
    osl_thread_close(&thread);
    if (status == 0 && context.timedOut) status = QOR_LIB_STATUS(kTimedOut);
    m_callback(status != 0 ? SE_STAGE_FAILED : SE_STAGE_COMPLETED, m_user);
  }
  return status;
}

QorDexSanitizeErrExit::QorDexSanitizeErrExit(std::string deviceId, bool takeLock, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, takeLock, false) {}

qor_status_t QorDexSanitizeErrExit::execute() { return m_device->sanitizeExitFailure(); }

QorDexSecLock::QorDexSecLock(std::string deviceId, std::string password, bool takeLock, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, takeLock, false), m_password(std::move(password)) {}

QorDexSecLock::~QorDexSecLock() { qorWipe(m_password); }

qor_status_t QorDexSecLock::execute() { return m_device->securityEnable(m_password); }

QorDexSecUnlock::QorDexSecUnlock(std::string deviceId, std::string password, bool master, bool takeLock,
                                 unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, takeLock, false), m_password(std::move(password)),
      m_master(master) {}

QorDexSecUnlock::~QorDexSecUnlock() { qorWipe(m_password); }

qor_status_t QorDexSecUnlock::execute() { return m_device->securityDisable(m_password, m_master); }

}  // namespace QordexCmdlib
