// The TCG logical port commands: a port named by keyword ("diag", "fw",
// "logs") or by hexadecimal number, its lock state read or changed. They
// hold the device-operation lock.
#pragma once

#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_tcg.h"

namespace QordexCmdlib {

class QorDexPortSetting : public QorDexTcgOps {
 public:
  // A port text that is no keyword and no hexadecimal number up to
  // 0xFFFFFFFF (a lower-case "0x" may lead) throws 35, context "port".
  QorDexPortSetting(std::string deviceId, std::string port, std::string password, unsigned int timeout);
  // "Diagnostic", "Firmware download", "Log access", else
  // "Vendor port [0x<id>]".
  std::string getPortName() const;

 protected:
  uint32_t m_portId = 0;
  DezozuDevlib::QorSecretText m_password;
};

class QorDexGetPortSetting : public QorDexPortSetting {
 public:
  QorDexGetPortSetting(std::string deviceId, std::string port, std::string password, unsigned int timeout);
  qor_status_t execute() override;
  bool isLocked() const { return m_locked; }
  bool isLockOnResetEnabled() const { return m_lockOnReset; }

 private:
  bool m_locked = false;
  bool m_lockOnReset = false;
};

// Changes the port's lock state and its lock on power cycle, each only
// when its set flag is true.
class QorDexChgPortSetting : public QorDexPortSetting {
 public:
  QorDexChgPortSetting(std::string deviceId, std::string port, bool setLocked, bool locked, bool setLockOnReset,
                       bool lockOnReset, std::string password, unsigned int timeout);
  qor_status_t execute() override;

 private:
  bool m_setLocked;
  bool m_locked;
  bool m_setLockOnReset;
  bool m_lockOnReset;
};

}  // namespace QordexCmdlib
