// The logical port commands: the port text made a port id, the port's
// name, and its lock state read or changed.
#include "cmdlib/cmdlib_tcg_ports.h"

#include <cstdio>
#include <limits>
#include <utility>

#include "osl/osl_strconv.h"

namespace QordexCmdlib {

namespace {

// Turns the port text into a 32-bit id once, in the shared constructor, and passes that id with
// the password to the TCG device on execute. One table serves both directions, keyword to id and
// id to name, so a listed port gets its name even when it was given as a number. Reading stores
// the two flags the device fills in; changing sends two values, each with its own set flag.
struct NamedPort {
  const char* keyword;
  uint32_t id;
  const char* name;
};
constexpr NamedPort kNamedPorts[] = {
    {"diag", 0x00010001, "Diagnostic"},
    {"fw", 0x00010002, "Firmware download"},
    {"logs", 0x00010003, "Log access"},
};

constexpr char kHexDigits[] = "0123456789ABCDEFabcdef";

}  // namespace

QorDexPortSetting::QorDexPortSetting(std::string deviceId, std::string port, std::string password,
                                     unsigned int timeout)
    : QorDexTcgOps(std::move(deviceId), timeout, true), m_password(std::move(password)) {
  for (const NamedPort& named : kNamedPorts) {
    // The match is exact, so "FW" is no keyword and, W being no hexadecimal digit, is refused
    // below.
    if (port == named.keyword) {
      m_portId = named.id;
      return;
    }
  }
  // "0x1F" becomes "1F" and gives 31; "0X1F" keeps its X and fails the digit check.
  if (port.rfind("0x", 0) == 0) port.erase(0, 2);
  uint64_t value = 0;
  // The digit check keeps out signs and blanks whatever the converter accepts. Converting in 64
  // bits lets "100000000" be seen as too large instead of wrapping to 0.
  if (port.find_first_not_of(kHexDigits) != std::string::npos || osl_strtou64(port.c_str(), 16, value) != 0 ||
      value > std::numeric_limits<uint32_t>::max())
    refuseArgument("port");
  m_portId = uint32_t(value);
}

std::string QorDexPortSetting::getPortName() const {
  for (const NamedPort& named : kNamedPorts)
    if (m_portId == named.id) return named.name;
  // The longest text, " [0xFFFFFFFF]", takes 13 characters and a NUL.
  char id[16];
  std::snprintf(id, sizeof id, " [0x%X]", unsigned(m_portId));
  return std::string("Vendor port") + id;
}

QorDexGetPortSetting::QorDexGetPortSetting(std::string deviceId, std::string port, std::string password,
                                           unsigned int timeout)
    : QorDexPortSetting(std::move(deviceId), std::move(port), std::move(password), timeout) {}

qor_status_t QorDexGetPortSetting::execute() {
  if (!m_tcgDev) return noTcgDevice();
  return m_tcgDev->getLogicalPortSetting(m_portId, m_locked, m_lockOnReset, m_password);
}

QorDexChgPortSetting::QorDexChgPortSetting(std::string deviceId, std::string port, bool setLocked, bool locked,
                                           bool setLockOnReset, bool lockOnReset, std::string password,
                                           unsigned int timeout)
    : QorDexPortSetting(std::move(deviceId), std::move(port), std::move(password), timeout), m_setLocked(setLocked),
      m_locked(locked), m_setLockOnReset(setLockOnReset), m_lockOnReset(lockOnReset) {}

qor_status_t QorDexChgPortSetting::execute() {
  if (!m_tcgDev) return noTcgDevice();
  return m_tcgDev->changeLogicalPortSetting(m_portId, m_setLocked, m_locked, m_setLockOnReset, m_lockOnReset,
                                            m_password);
}

}  // namespace QordexCmdlib
