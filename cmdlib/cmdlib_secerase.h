// Sanitize and ATA security erase with a progress notifier thread, the
// sanitize status and failure exit, and setting or removing the ATA
// security password. Passwords come from the caller and are never logged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_gencmd.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

using DezozuDevlib::_QorSanitizeDeviceState;
using DezozuDevlib::_QorSanitizeMode;
using DezozuDevlib::_QorSecEraseMode;

// The drive's sanitize state and progress (percent). Before execute the
// state is 15 (nothing reported) and the progress 0. The two values may be
// read from another thread while execute writes them.
class QorDexSanitizeStat : public QorDexCmd {
 public:
  QorDexSanitizeStat(std::string deviceId, bool takeLock, unsigned int timeout);
  qor_status_t execute() override;

  _QorSanitizeDeviceState GetDevState() const { return m_state; }
  uint16_t GetProgress() const { return m_progress; }
  // Kept for the caller's progress printing; the library does not read them.
  bool getVerbose() const { return m_verbose; }
  void setVerbose(bool verbose) { m_verbose = verbose; }
  bool getInteractive() const { return m_interactive; }
  void setInteractive(bool interactive) { m_interactive = interactive; }

 private:
  std::atomic<_QorSanitizeDeviceState> m_state{DezozuDevlib::QOR_SANITIZE_STATE_NONE};
  std::atomic<uint16_t> m_progress{0};
  bool m_verbose = false;
  bool m_interactive = true;
};

// A security erase (with the caller's password) or a sanitize. With a
// callback registered, a notifier thread reports stage 0 when the operation
// starts, a tick about once a second after the first three seconds, and
// exactly one of stages 2 (completed) or 3 (failed) at the end.
class QorDexSecErase : public QorDexCmd {
 public:
  enum _QorSecEraseStage : uint32_t {
    SE_STAGE_STARTED = 0,
    SE_STAGE_TICK = 1,
    SE_STAGE_COMPLETED = 2,
    SE_STAGE_FAILED = 3,
  };
  typedef void (*SeCallback)(_QorSecEraseStage stage, void* user);

  // Security erase.
  QorDexSecErase(std::string deviceId, _QorSecEraseMode eraseMode, std::string password, unsigned int namespaceId,
                 bool takeLock, unsigned int timeout);
  // Sanitize (mode 5 throws 25, context "sanitize_mode").
  QorDexSecErase(std::string deviceId, _QorSanitizeMode sanitizeMode, bool takeLock, unsigned int timeout);
  ~QorDexSecErase() override;

  void regSeNotifier(SeCallback callback, void* user);
  // The same with a sanitize status query as the user pointer: on an ATA
  // drive, whose sanitize goes on after the command has returned, the ticks
  // go on while the query (which the callback refreshes) reports the
  // sanitize in progress, for at most a day (86400 ticks); a drive still in
  // progress then fails execute with 203 ("Command execution timed out").
  void regSeNotifier(SeCallback callback, QorDexSanitizeStat* status);
  void regSeNotifier(SeCallback callback, std::nullptr_t) { regSeNotifier(callback, static_cast<void*>(nullptr)); }
  void unregSeNotifier();
  void setEraseMode(_QorSecEraseMode mode) { m_eraseMode = mode; }
  void setSecurityPassword(std::string password);
  // Estimated time in minutes and the password lengths for the erase mode.
  qor_status_t getSecEraseProperties(uint16_t& minutes, uint8_t& minPasswordLength, uint8_t& maxPasswordLength);
  // What refuses the erase before anything is sent, so that an operator is
  // not warned of an erase that cannot start: 83 on a SAS drive (the class
  // offers neither form; one line at Critical says so) and for a sanitize
  // mode the drive does not offer (IDENTIFY DEVICE of a SATA drive); the
  // drive's state (refuseWhileOperationUnderWay): a security lock, a
  // sanitize or a format under way refuses every form (69 for a security
  // erase, 191 for a sanitize, 167 for a format), frozen security the
  // security erase (73), and so do security words that contradict each
  // other (76). 0 for a drive class that cannot tell.
  qor_status_t checkStart();
  qor_status_t execute() override;
  // After a security erase failed: the drive was locked by its security
  // password and aborted SECURITY ERASE UNIT, which a locked drive does to
  // a password that is not its user password (or to any once too many were
  // refused since it was powered on). It stays locked.
  bool passwordRefused() const { return m_passwordRefused; }
  // The erase goes on in the drive; a held lock stays until it is done.
  // Answers 0.
  _QorCmdAbortType abort(_QorCmdAbortType (*callback)()) override;

 private:
  qor_status_t runOperation();

  _QorSecEraseMode m_eraseMode = DezozuDevlib::QOR_SEC_ERASE_NORMAL;
  _QorSanitizeMode m_sanitizeMode;
  std::string m_password;
  SeCallback m_callback = nullptr;
  void* m_user = nullptr;
  QorDexSanitizeStat* m_statusQuery = nullptr;
  bool m_passwordRefused = false;
};

// Leaves the sanitize failure state.
class QorDexSanitizeErrExit : public QorDexCmd {
 public:
  QorDexSanitizeErrExit(std::string deviceId, bool takeLock, unsigned int timeout);
  qor_status_t execute() override;
};

// Sets the ATA security user password.
class QorDexSecLock : public QorDexCmd {
 public:
  QorDexSecLock(std::string deviceId, std::string password, bool takeLock, unsigned int timeout);
  ~QorDexSecLock() override;
  qor_status_t execute() override;

 private:
  std::string m_password;
};

// Removes the ATA security password (user or master).
class QorDexSecUnlock : public QorDexCmd {
 public:
  QorDexSecUnlock(std::string deviceId, std::string password, bool master, bool takeLock, unsigned int timeout);
  ~QorDexSecUnlock() override;
  qor_status_t execute() override;

 private:
  std::string m_password;
  bool m_master;
};

}  // namespace QordexCmdlib

QORDEX_API_END
