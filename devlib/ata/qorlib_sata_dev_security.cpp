// QorSataDev's ATA security slots: the security-erase estimate, the
// security erase itself (a user password set first where none is, then
// SECURITY ERASE PREPARE and SECURITY ERASE UNIT), and setting and removing
// the user password. Every capability is checked in the IDENTIFY data
// before any command is sent. A drive accepts security commands only after
// a power cycle once its BIOS or another host froze it, so the state is
// taken after one.
//
// Passwords never reach a log: the command set writes them only into the
// command's data sector, which it clears again, and the copies these slots
// are handed are wiped before they return.
#include <string>

#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/qorlib_secret.h"
#include "osl/osl_log.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

namespace {

constexpr unsigned short kSetPasswordFailed = 67;
constexpr unsigned short kFrozen = 73;
constexpr unsigned short kSecurityUnsupported = 75;
constexpr unsigned short kUnknownState = 76;
constexpr unsigned short kEnhancedUnsupported = 77;
constexpr uint8_t kMinPasswordLength = 2;
constexpr uint8_t kMaxPasswordLength = 32;

}  // namespace

qor_status_t QorSataDev::getSecEraseProperties(_QorSecEraseMode mode, uint16_t& minutes, uint8_t& minPasswordLength,
                                               uint8_t& maxPasswordLength) {
  return guarded([&]() -> qor_status_t {
    if (!security().supported) return QOR_LIB_STATUS(kSecurityUnsupported);
    minPasswordLength = kMinPasswordLength;
    maxPasswordLength = kMaxPasswordLength;
    if (mode == QOR_SEC_ERASE_ENHANCED) {
      if (!security().enhancedEraseSupported) return QOR_LIB_STATUS(kEnhancedUnsupported);
      bool extended = identifyValue("Extended time reported for enhanced erase mode") != 0;
      minutes = uint16_t(2 * identifyValue(extended ? "Extended time required for enhanced erase mode"
                                                    : "Time required for enhanced erase mode"));
    } else if (mode == QOR_SEC_ERASE_NORMAL) {
      bool extended = identifyValue("Extended time reported for normal erase mode") != 0;
      minutes = uint16_t(2 * identifyValue(extended ? "Extended time required for normal erase mode"
                                                    : "Time required for normal erase mode"));
    }
    return 0;
  });
}

qor_status_t QorSataDev::securityErase(_QorSecEraseMode mode, std::string password) {
  QorWipeOnExit wipe(password);
  return guarded([&]() -> qor_status_t {
    const DezozuDevlibSataInternal::QorAtaSecurity state = security();
    if (!state.supported) return QOR_LIB_STATUS(kSecurityUnsupported);
    bool enhanced = mode == QOR_SEC_ERASE_ENHANCED;
    if (enhanced && !state.enhancedEraseSupported) return QOR_LIB_STATUS(kEnhancedUnsupported);
    bool passwordSet = false;
    if (qor_status_t status = prepareSecurity(password, passwordSet)) return status;
    if (qor_status_t status = ataCmdSet.securityErasePrepare(timeout, quiet())) return status;
    if (qor_status_t status = ataCmdSet.securityEraseUnit(password.c_str(), enhanced, timeout, quiet()))
      return status;
    return refresh();
  });
}

qor_status_t QorSataDev::securityEnable(std::string password) {
  QorWipeOnExit wipe(password);
  return guarded([&]() -> qor_status_t {
    if (!security().supported) return QOR_LIB_STATUS(kSecurityUnsupported);
    bool passwordSet = false;
    if (qor_status_t status = prepareSecurity(password, passwordSet)) return status;
    // A drive that already has a user password keeps it: the one asked for
    // was not set, and saying otherwise would leave the operator with a
    // password that does not open the drive.
    if (!passwordSet) {
      osl_log_print(6, "Info: Security is already enabled; the user password was not changed\n");
      return QOR_LIB_STATUS(kSetPasswordFailed);
    }
    return refresh();
  });
}

qor_status_t QorSataDev::securityDisable(std::string password, bool master) {
  QorWipeOnExit wipe(password);
  return guarded([&]() -> qor_status_t {
    if (qor_status_t status = unlockAndDisable(password, master)) return status;
    return refresh();
  });
}

// Brings the drive to the state SECURITY ERASE UNIT needs: a user password
// set and the drive not frozen. passwordSet tells whether this call set it.
qor_status_t QorSataDev::prepareSecurity(const std::string& password, bool& passwordSet) {
  passwordSet = false;
  powerCycle();
  int state = security().machineState();
  switch (state) {
    case 1: {
      qor_status_t status = ataCmdSet.securitySetPassword(password.c_str(), timeout, quiet());
      powerCycle();
      passwordSet = status == 0;
      return status;
    }
    case 4:
    case 5:
      return 0;
    case 2:
    case 6:
      return QOR_LIB_STATUS(kFrozen);
    default:
      // Words that contradict each other give the drive no place in the
      // state machine: what it would do with a security command is unknown.
      return QOR_LIB_STATUS(kUnknownState);
  }
}

qor_status_t QorSataDev::unlockAndDisable(const std::string& password, bool master) {
  const DezozuDevlibSataInternal::QorAtaSecurity state = security();
  const bool enabled = state.enabled;
  const bool locked = state.locked;
  if (enabled) {
    // A bridge answers START STOP UNIT itself; it is not told to return at
    // once there.
    bool bridge = onTranslationRoute();
    setIgnoreError();
    stopUnit(!bridge);
    startUnit(!bridge);
    unsetIgnoreError();
  }
  if (locked)
    if (qor_status_t status = ataCmdSet.securityUnlock(password.c_str(), master, timeout, quiet())) return status;
  if (enabled) return ataCmdSet.securityDisablePassword(password.c_str(), master, timeout, quiet());
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibSata
